// App: the application-level bound object: settings, runtime paths, the file manager, the
// version and update check, and the operation log. Its start-up unpacks the OCR engine and
// opens the log into the shared context.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/shell.h"
#include "services/context.h"
#include "shared/error/error.h"
#include "shared/filemanager/filemanager.h"
#include "shared/oplog/oplog.h"
#include "shared/paths/paths.h"
#include "shared/resources/resources.h"
#include "shared/update/update.h"

namespace orvek {

struct UISettings {
    std::string Theme;
};

struct RuntimePaths {
    std::string ExeDir;
    std::string DataDir;
    std::string DBPath;
    std::string DBError;
};

inline constexpr const char* kAppVersion = "1.0.0";
inline constexpr const char* kProductID = "orvektoolkit";

struct AppConfig {
    std::string UpdateURL = update::kServiceURL;
    std::shared_ptr<filemanager::Launcher> Launcher;  // default: the system's file manager
    const resources::Tree* Resources = nullptr;       // default: the tree in this program
};

class App {
  public:
    explicit App(Context& ctx, AppConfig config = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Once the window (or server) exists: sizes the window, forwards file drops, unpacks the
    // OCR engine and opens the operation log. Problems go to standard error.
    void Startup(bridge::Shell* shell);
    // Closes the operation log.
    void Shutdown();
    // Another copy of the program was started: bring the window forward.
    void SecondLaunch();
    // Where the stamp library lives and why it did not open, for GetRuntimePaths.
    void SetStampLibrary(std::string dbPath, std::string dbError);

    // ---- bound methods ----
    Result<UISettings> LoadUISettings();
    Status SaveUISettings(std::string theme);
    // Whether the compression tab keeps text and forms (false until it is saved once).
    Result<bool> LoadCompressKeepText();
    Status SaveCompressKeepText(bool keepText);
    std::string TesseractExe();
    std::string TessdataDir();
    bool OCROK();
    RuntimePaths GetRuntimePaths();
    Status OpenInExplorer(std::string path);
    // The password of a protected PDF, checked, then used for that file (and tried for its
    // copies) by every later operation of this run. Kept in memory only.
    Status ProvidePassword(std::string path, std::string password);
    // Before work that runs in the background (and so cannot ask): fails for the first PDF
    // of paths that still needs a password, so that the page asks for it. Other failures are
    // left to the work itself.
    Status UnlockPDFs(std::vector<std::string> paths);
    std::string AppVersion();
    Result<update::UpdateInfo> CheckUpdate();

    Status LogOperation(std::string module, std::string operation,
                        std::optional<std::vector<std::string>> sources, std::string output,
                        std::string status, std::string note);
    Result<std::vector<oplog::Entry>> ListOperations(int64_t limit);
    Status ClearOperations();

  private:
    // The settings file as a JSON object (empty when missing or empty), and writing it whole.
    Result<nlohmann::json> ReadSettings();
    Status WriteSettings(const nlohmann::json& j);

    Context& ctx_;
    AppConfig config_;
    std::string stampsDBPath_;
    std::string stampsDBError_;

    mutable std::mutex mu_;  // over the update client, which start-up makes
    std::optional<update::Client> updater_;
};

}  // namespace orvek
