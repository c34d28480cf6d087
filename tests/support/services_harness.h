// The five bound objects over a data folder of the test's own, started with a fake shell.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.h"
#include "services/contract.gen.h"
#include "services/services.h"
#include "support/fake_shell.h"
#include "support/testutil.h"

namespace orvek::test {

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

// A bound method called as the page calls it (JSON arguments), on this thread.
inline bridge::Reply CallBound(Services& services, const std::string& object,
                               const std::string& method, const nlohmann::json& args) {
    bridge::Registry reg;
    services.Bind(reg);
    return reg.CallNow(object, method, args);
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
