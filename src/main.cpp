// Process entry: creates the bound objects and hands them to a shell.
//
//   orvek                      the window (or, without a display, the serve shell)
//   orvek --serve [--port N] [--test]
//   --log-calls (window) writes each bound call's name to standard error, for tests
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "bridge/registry.h"
#include "services/services.h"
#include "shared/heap/heap.h"
#include "shared/resources/resources.h"
#include "shell/desktop/desktop.h"
#include "shell/serve/serve.h"

namespace {

struct Args {
    bool Serve = false;
    bool Test = false;
    bool LogCalls = false;
    int Port = 0;
};

bool ParseArgs(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--serve") {
            a.Serve = true;
        } else if (s == "--test") {
            a.Test = true;
        } else if (s == "--log-calls") {
            a.LogCalls = true;
        } else if (s == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || p < 0 || p > 65535) return false;
            a.Port = static_cast<int>(p);
        } else {
            return false;
        }
    }
    return true;
}

// SIGINT and SIGTERM must run the shut-down, whichever thread they land on: libraries start
// threads of their own before main (the web engine's), with nothing blocked. So the two
// signals are caught from the first line of main: the handler notes the signal and writes it
// to a pipe, which the serve shell's waiter reads; the window's loop takes them over later.
int g_stopPipe[2] = {-1, -1};
volatile sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int sig) {
    g_stopSignal = sig;
    if (g_stopPipe[1] >= 0) {
        char c = static_cast<char>(sig);
        (void)!::write(g_stopPipe[1], &c, 1);
    }
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void CatchStopSignals() {
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) g_stopPipe[0] = g_stopPipe[1] = -1;
    if (g_stopPipe[1] >= 0) ::fcntl(g_stopPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The program's own threads leave them to the one that waits for them, so that no other
    // call is cut short by a handler.
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int RunServe(orvek::Services& services, const orvek::bridge::Registry& registry, const Args& a) {
    orvek::serve::Server server(registry, orvek::resources::Embedded(), "page",
                                {.Port = a.Port, .Test = a.Test, .Token = {}});
    if (auto st = server.Listen(); !st) {
        std::fprintf(stderr, "Error: %s\n", st.error().what());
        return 1;
    }
    services.Startup(&server);

    // Ctrl+C or a termination request ends serving; shut-down then runs as usual. One that
    // came during start-up is in the pipe already.
    std::thread([&server] {
        sigset_t set = StopSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        char sig = 0;
        while (g_stopPipe[0] >= 0 && ::read(g_stopPipe[0], &sig, 1) < 0 && errno == EINTR) {
        }
        server.Stop();
    }).detach();

    std::printf("%s\n", server.Address().c_str());
    std::fflush(stdout);
    server.Run();
    services.Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CatchStopSignals();
    orvek::heap::KeepLargeBlocks();
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: orvek [--log-calls] | orvek --serve [--port N] [--test]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    // The window, unless asked to serve or there is no display to show it on.
    std::optional<orvek::desktop::Instance> instance;
    if (!args.Serve) {
        if (orvek::desktop::InitDisplay(argc, argv)) {
            instance.emplace(orvek::desktop::Instance::Claim());
            if (instance->state() == orvek::desktop::Instance::State::Other) return 0;
        } else {
            std::fprintf(stderr, "orvek: no display found; serving the page instead\n");
            args.Serve = true;
        }
    }

    orvek::AppConfig config;
    // End-to-end tests point the update check at a local server.
    if (const char* url = std::getenv("ORVEK_UPDATE_URL"); args.Test && url != nullptr) {
        config.UpdateURL = url;
    }
    auto services =
        orvek::Services::Create(orvek::paths::Locations::ForThisProgram(), std::move(config));
    orvek::bridge::Registry registry;
    services.Bind(registry);

    if (args.Serve) return RunServe(services, registry, args);

    orvek::desktop::Run(services.Lifecycle(), registry, orvek::resources::Embedded(), "page",
                        *instance,
                        {.LogCalls = args.LogCalls, .StopAsked = [] { return g_stopSignal != 0; }});
    return 0;
}
