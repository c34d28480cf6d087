// Shows a folder, or a file selected in its folder, in the desktop's file manager.
#pragma once

#include <memory>
#include <string>

namespace orvek::filemanager {

class Launcher {
  public:
    virtual ~Launcher() = default;
    virtual void ShowFolder(const std::string& folder) = 0;
    virtual void ShowItem(const std::string& file) = 0;
};

// The FreeDesktop file-manager service over D-Bus, falling back to xdg-open on the folder.
// Both start in the background and are not waited for; failures are dropped.
std::shared_ptr<Launcher> SystemLauncher();

// "file://" URI of an absolute path with every byte outside the unreserved set escaped.
std::string FileURI(const std::string& path);

}  // namespace orvek::filemanager
