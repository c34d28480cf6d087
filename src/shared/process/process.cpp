#include "shared/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "shared/fs/fs.h"

extern char** environ;

namespace orvek::process {

namespace {

struct Pipe {
    fs::Fd read, write;
};

Result<Pipe> MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(Error::FromErrno("pipe", errno));
    return Pipe{fs::Fd(fds[0]), fs::Fd(fds[1])};
}

std::vector<std::string> BuildEnv(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        std::string key(kv.substr(0, eq));
        if (!extra.contains(key)) env.emplace_back(kv);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

std::vector<char*> CStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn file actions and attributes with their destroy calls.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<Output> Run(const std::vector<std::string>& argvIn, const Options& opts) {
    if (argvIn.empty()) return Fail("run: пустая команда");
    auto in = MakePipe();
    auto out = MakePipe();
    auto err = MakePipe();
    if (!in) return Fail(in.error());
    if (!out) return Fail(out.error());
    if (!err) return Fail(err.error());

    SpawnSetup s;
    posix_spawn_file_actions_adddup2(&s.actions, in->read.Get(), 0);
    posix_spawn_file_actions_adddup2(&s.actions, out->write.Get(), 1);
    posix_spawn_file_actions_adddup2(&s.actions, err->write.Get(), 2);
    if (!opts.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&s.actions, opts.workDir.c_str());
    }
    // Own process group, so a time-out can kill the child's children too.
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&s.attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.attr, &none);

    std::vector<std::string> argv = argvIn;
    std::vector<std::string> env = BuildEnv(opts.env);
    auto cargv = CStrings(argv);
    auto cenv = CStrings(env);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &s.actions, &s.attr, cargv.data(), cenv.data());
    if (rc != 0) return Fail(Error::FromErrno("start " + argv[0], rc));
    in->read.Close();
    out->write.Close();
    err->write.Close();

    Output result;
    std::string_view pending = opts.stdinData;
    if (pending.empty()) in->write.Close();
    if (in->write.Valid()) ::fcntl(in->write.Get(), F_SETFL, O_NONBLOCK);

    auto deadline = std::chrono::steady_clock::now() + opts.timeout;
    bool timedOut = false;
    while (out->read.Valid() || err->read.Valid()) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (out->read.Valid()) fds[outIdx = n++] = {out->read.Get(), POLLIN, 0};
        if (err->read.Valid()) fds[errIdx = n++] = {err->read.Get(), POLLIN, 0};
        if (in->write.Valid()) fds[inIdx = n++] = {in->write.Get(), POLLOUT, 0};
        int waitMs = -1;
        if (opts.timeout.count() > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [](fs::Fd& fd, std::string& into) {
            char buf[65536];
            ssize_t r = ::read(fd.Get(), buf, sizeof buf);
            if (r > 0) {
                into.append(buf, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.Close();
            }
        };
        if (outIdx >= 0 && fds[outIdx].revents != 0) drain(out->read, result.out);
        if (errIdx >= 0 && fds[errIdx].revents != 0) drain(err->read, result.err);
        if (inIdx >= 0 && fds[inIdx].revents != 0) {
            ssize_t w = ::write(in->write.Get(), pending.data(), pending.size());
            if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
            if ((w < 0 && errno != EINTR && errno != EAGAIN) || pending.empty()) {
                in->write.Close();
            }
        }
    }
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        return Fail(argv[0] + ": превышено время ожидания (" +
                    std::to_string(opts.timeout.count() / 1000) + " с)");
    }
    result.exitCode = DecodeStatus(status);
    return result;
}

Status Spawn(const std::vector<std::string>& argvIn) {
    if (argvIn.empty()) return Fail("run: пустая команда");
    SpawnSetup s;
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.attr, &none);
    std::vector<std::string> argv = argvIn;
    auto cargv = CStrings(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &s.actions, &s.attr, cargv.data(), environ);
    if (rc != 0) return Fail(Error::FromErrno("start " + argv[0], rc));
    // Reap it in the background so it does not stay a zombie.
    std::thread([pid] {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace orvek::process
