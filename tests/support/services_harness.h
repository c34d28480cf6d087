// The five bound objects over a data folder of the test's own, started with a fake shell.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/services.h"
#include "support/fake_shell.h"
#include "support/testutil.h"

namespace orvek::test {

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Services over dataDir with no network, no file manager and no embedded tree; started with
// shell. Call before starting anything else that depends on the data folder's content.
inline Services StartServices(const TempDir& dataDir, const resources::Tree& tree,
                              FakeShell& shell) {
    auto services = Services::Create(
        paths::Locations(dataDir.Path()),
        {.UpdateURL = "http://127.0.0.1:1", .Launcher = nullptr, .Resources = &tree});
    services.Startup(&shell);
    return services;
}

// The operation log as the page sees it, newest record first.
inline std::vector<nlohmann::json> LogEntries(App& app) {
    std::vector<nlohmann::json> out;
    auto list = app.ListOperations(0);
    if (!list) return out;
    for (const auto& e : *list) out.push_back(e);
    return out;
}

}  // namespace orvek::test
