/*
 * Shows a file or folder in the desktop's file manager without making the caller wait. Each
 * request runs on its own detached thread, which first asks the FileManager1 service over the
 * session bus and, if that fails, starts xdg-open on the folder. Failures are not reported back.
 * Paths travel as percent-encoded file URIs in both cases.
 */
#include "shared/filemanager/filemanager.h"

#include <gio/gio.h>

#include <filesystem>
#include <thread>

#include "shared/process/process.h"

namespace orvek::filemanager {

namespace {

// Calls org.freedesktop.FileManager1.<method>([uri], "") on the session bus.
bool CallFileManager(const char* method, const std::string& uri) {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) {
        g_clear_error(&err);
        return false;
    }
    // The "^as" format reads a null-terminated array, so the trailing nullptr marks its end.
    const char* uris[] = {uri.c_str(), nullptr};
    // The call takes over the floating parameter tuple, so only the reply needs releasing. It
    // waits at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    bool ok = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&err);
    g_object_unref(bus);
    return ok;
}

class System final : public Launcher {
  public:
    void ShowFolder(const std::string& folder) override { Start("ShowFolders", folder, folder); }
    void ShowItem(const std::string& file) override {
        // The fallback opens the containing folder, not the file. A bare name has no parent path,
        // and then the fallback is skipped.
        Start("ShowItems", file, std::filesystem::path(file).parent_path().string());
    }

  private:
    static void Start(const char* method, std::string target, std::string folder) {
        // The strings are moved into the thread because it outlives this call; `method` may stay a
        // pointer since both callers pass literals.
        std::thread([method, target = std::move(target), folder = std::move(folder)] {
            if (CallFileManager(method, FileURI(target))) return;
            if (!folder.empty()) (void)process::Spawn({"xdg-open", FileURI(folder)});
        }).detach();
    }
};

}  // namespace

std::string FileURI(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, so that bytes above 127 give a table index from 0 to 15 after the shift, not a
    // negative one.
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::shared_ptr<Launcher> SystemLauncher() {
    return std::make_shared<System>();
}

}  // namespace orvek::filemanager
