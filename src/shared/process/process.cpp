/*
 * Starts programs through posix_spawnp. Run gives the child three pipes, and a single poll loop
 * feeds its input and collects both outputs together, so neither side blocks waiting for the
 * other. The loop normally ends when both outputs are closed, or early on a time-out or a stop
 * request, and the child is then reaped with waitpid. Spawn ties the streams to /dev/null and
 * leaves the reaping to a detached thread.
 */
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
    fs::Fd Read, Write;
};

Result<Pipe> MakePipe() {
    int fds[2];
    // O_CLOEXEC keeps the pipe ends out of other children; one that leaked would hold the pipe
    // open and delay its end-of-file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(Error::FromErrno("pipe", errno));
    return Pipe{fs::Fd(fds[0]), fs::Fd(fds[1])};
}

std::vector<std::string> BuildEnv(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        // An entry without = counts whole as the key, since find then gives npos. Inherited
        // variables that extra also sets are dropped, so the new value is the only one of its
        // name.
        std::string key(kv.substr(0, eq));
        if (!extra.contains(key)) env.emplace_back(kv);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

// The pointers lead into v's strings, so v must stay alive and unchanged until the spawn call; the
// closing nullptr marks the end of the list for exec.
std::vector<char*> CStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn file actions and attributes with their destroy calls.
struct SpawnSetup {
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // As shells do: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<Output> Run(const std::vector<std::string>& argvIn, const Options& opts) {
    if (argvIn.empty()) return Fail("run: пустая команда");
    if (opts.Stop.stop_requested()) return Fail(Error("отменено", ErrorKind::Cancelled));
    auto in = MakePipe();
    auto out = MakePipe();
    auto err = MakePipe();
    if (!in) return Fail(in.error());
    if (!out) return Fail(out.error());
    if (!err) return Fail(err.error());

    SpawnSetup s;
    // dup2 clears close-on-exec on the copies, so the child keeps 0, 1 and 2 and loses the other
    // ends at exec.
    posix_spawn_file_actions_adddup2(&s.Actions, in->Read.Get(), 0);
    posix_spawn_file_actions_adddup2(&s.Actions, out->Write.Get(), 1);
    posix_spawn_file_actions_adddup2(&s.Actions, err->Write.Get(), 2);
    if (!opts.WorkDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&s.Actions, opts.WorkDir.c_str());
    }
    // Own process group, so a time-out can kill the child's children too.
    posix_spawnattr_setflags(&s.Attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) below
    // reach the whole group.
    posix_spawnattr_setpgroup(&s.Attr, 0);
    sigset_t none;
    sigemptyset(&none);
    // The child would otherwise inherit the signals blocked in the calling thread.
    posix_spawnattr_setsigmask(&s.Attr, &none);

    std::vector<std::string> argv = argvIn;
    std::vector<std::string> env = BuildEnv(opts.Env);
    auto cargv = CStrings(argv);
    auto cenv = CStrings(env);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &s.Actions, &s.Attr, cargv.data(), cenv.data());
    if (rc != 0) return Fail(Error::FromErrno("start " + argv[0], rc));
    // The child has its own copies. A write end left open here would keep out and err from
    // reaching end-of-file, and the loop would not finish.
    in->Read.Close();
    out->Write.Close();
    err->Write.Close();

    Output result;
    std::string_view pending = opts.StdinData;
    if (pending.empty()) in->Write.Close();
    // A child that is busy writing may not read its input yet; a blocking write would then stop
    // the loop from emptying its output.
    if (in->Write.Valid()) ::fcntl(in->Write.Get(), F_SETFL, O_NONBLOCK);

    auto deadline = std::chrono::steady_clock::now() + opts.Timeout;
    bool timedOut = false, stopped = false;
    // A stop request is noticed within this long even while the child is silent.
    constexpr int kStopCheckMs = 100;
    while (out->Read.Valid() || err->Read.Valid()) {
        if (opts.Stop.stop_requested()) {
            stopped = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        // Closed pipes are left out, so places shift: with out closed, err is at 0 and the input
        // at 1. -1 marks a stream that is not polled.
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (out->Read.Valid()) fds[outIdx = n++] = {out->Read.Get(), POLLIN, 0};
        if (err->Read.Valid()) fds[errIdx = n++] = {err->Read.Get(), POLLIN, 0};
        if (in->Write.Valid()) fds[inIdx = n++] = {in->Write.Get(), POLLOUT, 0};
        int waitMs = -1;
        if (opts.Timeout.count() > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Less than 1 ms left rounds down to 0 and counts as expired.
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        // With 5000 ms left and a stop token the wait is 100, with 40 left it stays 40, and with
        // neither limit nor token it is -1, which waits for an event.
        if (opts.Stop.stop_possible() && (waitMs < 0 || waitMs > kStopCheckMs)) {
            waitMs = kStopCheckMs;
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Reads once per round, so a busy stream cannot starve the other. End-of-file or a real
        // error closes the descriptor, which is what ends the loop.
        auto drain = [](fs::Fd& fd, std::string& into) {
            char buf[65536];
            ssize_t r = ::read(fd.Get(), buf, sizeof buf);
            if (r > 0) {
                into.append(buf, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.Close();
            }
        };
        // A closed pipe may report POLLHUP without POLLIN, and the read is what shows the
        // end-of-file, so any bit counts.
        if (outIdx >= 0 && fds[outIdx].revents != 0) drain(out->Read, result.Out);
        if (errIdx >= 0 && fds[errIdx].revents != 0) drain(err->Read, result.Err);
        if (inIdx >= 0 && fds[inIdx].revents != 0) {
            ssize_t w = ::write(in->Write.Get(), pending.data(), pending.size());
            if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
            if ((w < 0 && errno != EINTR && errno != EAGAIN) || pending.empty()) {
                in->Write.Close();
            }
        }
    }
    if (timedOut || stopped) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // The child is reaped after a kill too, or it would stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) return Fail(Error("отменено", ErrorKind::Cancelled));
    if (timedOut) {
        return Fail(argv[0] + ": превышено время ожидания (" +
                    std::to_string(opts.Timeout.count() / 1000) + " с)");
    }
    result.ExitCode = DecodeStatus(status);
    return result;
}

Status Spawn(const std::vector<std::string>& argvIn) {
    if (argvIn.empty()) return Fail("run: пустая команда");
    SpawnSetup s;
    posix_spawn_file_actions_addopen(&s.Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&s.Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&s.Actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&s.Attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.Attr, &none);
    std::vector<std::string> argv = argvIn;
    auto cargv = CStrings(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &s.Actions, &s.Attr, cargv.data(), environ);
    // posix_spawnp returns the error number itself and does not report through errno.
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
