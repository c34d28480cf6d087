// The serve shell: the page and the bound objects over HTTP on 127.0.0.1, for machines
// without a display and for end-to-end tests in a headless browser.
#pragma once

#include <memory>
#include <string>

#include "bridge/registry.h"
#include "bridge/shell.h"
#include "shared/error/error.h"
#include "shared/resources/resources.h"

namespace orvek::serve {

struct Options {
    int Port = 0;       // 0: any free port
    bool Test = false;  // adds the dialog-answer queue and the drop route
    // Fixed token instead of a random one (tests only); empty: random per run.
    std::string Token;
};

class Server final : public bridge::Shell {
  public:
    // assets: the tree holding the page under assetRoot ("page/index.html" and so on).
    Server(const bridge::Registry& registry, const resources::Tree& assets, std::string assetRoot,
           Options options);
    ~Server() override;

    // Binds 127.0.0.1 and starts listening; the port is known afterwards.
    Status Listen();
    int Port() const;
    const std::string& Token() const;
    // "http://127.0.0.1:PORT/?token=TOKEN"
    std::string Address() const;

    // Serves until Stop; Listen must have succeeded.
    void Run();
    void Stop();

    // ---- bridge::Shell ----
    void Emit(std::string_view name, const nlohmann::json& arg) override;
    Result<std::string> OpenFile(const bridge::DialogOptions& o) override;
    Result<std::vector<std::string>> OpenFiles(const bridge::DialogOptions& o) override;
    Result<std::string> PickFolder(const bridge::DialogOptions& o) override;
    Result<std::string> SaveFile(const bridge::DialogOptions& o) override;
    Result<std::vector<bridge::Screen>> Screens() override { return std::vector<bridge::Screen>{}; }
    void SetSize(int, int) override {}
    void Center() override {}
    void Unminimise() override {}
    void Show() override {}
    void OnFileDrop(bridge::DropHandler handler) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvek::serve
