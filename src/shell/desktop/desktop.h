// The desktop shell: one GTK 3 window with a WebKitGTK web view showing the page.
#pragma once

#include <functional>
#include <string>

#include "bridge/registry.h"
#include "bridge/shell.h"
#include "shared/resources/resources.h"

namespace orvek::desktop {

// Fixed id of the program; a second copy started by the same user finds the first by it.
inline constexpr const char* kInstanceID = "5f0c2a7e-8d41-4b9a-a3e6-1c7d92b04f58";

// The claim on being the one running copy: a listening socket in the abstract namespace,
// named after the program id and the user, which the kernel drops with the process.
class Instance {
  public:
    enum class State { First, Other, Failed };
    // Claims the name, or asks the copy that holds it to come forward.
    static Instance Claim();
    State state() const { return state_; }
    int fd() const { return fd_; }
    Instance(Instance&& o) noexcept : state_(o.state_), fd_(o.fd_) { o.fd_ = -1; }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    Instance& operator=(Instance&&) = delete;
    ~Instance();

  private:
    Instance(State s, int fd) : state_(s), fd_(fd) {}
    State state_;
    int fd_;
};

// Opens the display; false when there is none.
bool InitDisplay(int& argc, char**& argv);

struct Options {
    bool LogCalls = false;  // write each bound call's name to standard error (tests)
    // Whether SIGINT or SIGTERM came before the window took them over: it then closes at once.
    std::function<bool()> StopAsked;
};

// Opens the window, runs life.startup once it exists, serves the page's calls and events,
// and runs life.shutdown when it closes.
// InitDisplay must have succeeded; instance is the claim from Instance::Claim (its socket
// brings the window forward when another copy starts).
void Run(bridge::Lifecycle life, const bridge::Registry& registry, const resources::Tree& assets,
         const std::string& assetRoot, Instance& instance, Options options = {});

}  // namespace orvek::desktop
