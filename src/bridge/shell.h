// What the backend asks of whichever shell shows the page: events, dialogs, the window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/error/error.h"

namespace orvek::bridge {

struct FileFilter {
    std::string DisplayName;
    std::string Pattern;  // "*.pdf;*.PDF"
};

struct DialogOptions {
    std::string Title;
    std::string DefaultDir;
    std::string DefaultName;
    std::vector<FileFilter> Filters;
    bool CanCreateDirs = false;
};

struct Screen {
    int Width = 0;
    int Height = 0;
    bool Primary = false;
};

using DropHandler = std::function<void(const std::vector<std::string>& paths)>;

class Shell {
  public:
    virtual ~Shell() = default;

    // Delivers a named event to the page; callable from any thread, delivered in order.
    virtual void Emit(std::string_view name, const nlohmann::json& arg) = 0;

    // Dialogs: a cancelled dialog gives an empty path (or list), not an error.
    virtual Result<std::string> OpenFile(const DialogOptions& o) = 0;
    virtual Result<std::vector<std::string>> OpenFiles(const DialogOptions& o) = 0;
    virtual Result<std::string> PickFolder(const DialogOptions& o) = 0;
    virtual Result<std::string> SaveFile(const DialogOptions& o) = 0;

    // Window control; shells without a window report no screens and ignore the rest.
    virtual Result<std::vector<Screen>> Screens() = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void Center() = 0;
    virtual void Unminimise() = 0;
    virtual void Show() = 0;

    virtual void OnFileDrop(DropHandler handler) = 0;
};

// What a shell runs around its life: start-up once the window (or server) exists, shut-down
// when it closes, and bringing the window forward when another copy is started.
struct Lifecycle {
    std::function<void(Shell*)> Startup;
    std::function<void()> Shutdown;
    std::function<void()> SecondLaunch;
};

}  // namespace orvek::bridge
