// Process entry: creates the bound objects and hands them to a shell.
//
//   orvek                      the window (or, without a display, the serve shell)
//   orvek --serve [--port N] [--test]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bridge/registry.h"
#include "services/services.h"
#include "shared/resources/resources.h"
#include "shell/serve/serve.h"

namespace {

struct Args {
    bool serve = false;
    bool test = false;
    int port = 0;
};

bool ParseArgs(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--serve") {
            a.serve = true;
        } else if (s == "--test") {
            a.test = true;
        } else if (s == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || p < 0 || p > 65535) return false;
            a.port = static_cast<int>(p);
        } else {
            return false;
        }
    }
    return true;
}

bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

int RunServe(orvek::Services& services, const orvek::bridge::Registry& registry, const Args& a) {
    orvek::serve::Server server(registry, orvek::resources::Embedded(), "page",
                                {.port = a.port, .test = a.test, .token = {}});
    if (auto st = server.Listen(); !st) {
        std::fprintf(stderr, "Error: %s\n", st.error().what());
        return 1;
    }
    services.app->Startup(&server);

    // Ctrl+C or a termination request ends serving; shut-down then runs as usual.
    std::thread([&server] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int sig = 0;
        sigwait(&set, &sig);
        server.Stop();
    }).detach();

    std::printf("%s\n", server.Address().c_str());
    std::fflush(stdout);
    server.Run();
    services.app->Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: orvek [--serve [--port N] [--test]]\n");
        return 2;
    }
    // Threads started from here on inherit this mask; one thread waits for the signals.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    orvek::AppConfig config;
    // End-to-end tests point the update check at a local server.
    if (const char* url = std::getenv("ORVEK_UPDATE_URL"); args.test && url != nullptr) {
        config.updateURL = url;
    }
    auto services = orvek::Services::Create(std::move(config));
    orvek::bridge::Registry registry;
    services.Bind(registry);

    if (!args.serve) {
        if (HaveDisplay()) {
            std::fprintf(stderr, "orvek: the desktop window is not part of this build; "
                                 "serving the page instead\n");
        } else {
            std::fprintf(stderr, "orvek: no display found; serving the page instead\n");
        }
    }
    return RunServe(services, registry, args);
}
