// The serve shell, as built, ends through its shut-down whenever SIGTERM or SIGINT comes, even
// in the middle of its start-up, and leaves nothing in the temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/testutil.h"

extern char** environ;

namespace orvek {
namespace {

using namespace std::chrono_literals;

// The program and its PDF engine in a folder of their own: data lives beside the program.
class ServeSignals : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        const stdfs::path built(ORVEK_BINARY);
        for (const char* name : {"orvek", "orvek-pdfium", "libpdfium.so"}) {
            const auto from = built.parent_path() / name;
            if (!stdfs::exists(from)) continue;
            std::error_code ec;
            stdfs::create_hard_link(from, *dir_ / name, ec);
            if (ec) stdfs::copy_file(from, *dir_ / name);
        }
    }
    static void TearDownTestSuite() { delete dir_; }

    static inline test::TempDir* dir_ = nullptr;
};

// Starts the serve shell with its own temporary and home folders.
pid_t Start(const stdfs::path& exe, const stdfs::path& tmp, const stdfs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        if (!v.starts_with("TMPDIR=") && !v.starts_with("HOME=")) env.push_back(v);
    }
    env.push_back("TMPDIR=" + tmp.string());
    env.push_back("HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = exe.string(), serve = "--serve", testing = "--test";
    char* argv[] = {arg0.data(), serve.data(), testing.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts as a user's shell would start it: nothing blocked, default actions.
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &stops);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// The wait status of pid, or nothing when it has not ended within limit (it is then killed).
std::optional<int> WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// Whether pid has a handler for sig yet. Before its first line of main a process cannot have
// one (the loader is still at work), and a loaded machine can take longer than the test's
// delays to get there; a signal then ends it as it would end any program.
bool Catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigCgt:")) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }
    return false;
}

TEST_F(ServeSignals, AStopSignalAtAnyMomentRunsTheShutDown) {
    struct Case {
        const char* Name;
        int Signal;
        std::chrono::milliseconds After;
    };
    const Case cases[] = {
        {"SIGTERM during start-up", SIGTERM, 500ms},
        {"SIGINT during start-up", SIGINT, 500ms},
        {"SIGTERM while serving", SIGTERM, 5000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempDir run;
        stdfs::create_directory(run / "tmp");
        stdfs::create_directory(run / "home");
        const pid_t pid = Start(*dir_ / "orvek", run / "tmp", run / "home");
        ASSERT_GT(pid, 0);
        const auto started = std::chrono::steady_clock::now();
        while (!Catches(pid, c.Signal) && std::chrono::steady_clock::now() - started < 30s) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_until(started + c.After);
        ASSERT_EQ(::kill(pid, c.Signal), 0);
        auto status = WaitFor(pid, 60s);
        ASSERT_TRUE(status) << "still running a minute after the signal";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(test::Names(run / "tmp"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace orvek
