// App: the application-level bound object. Owns the shell context, the OCR engine paths,
// the operation log and the update client; runs start-up and shut-down.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/shell.h"
#include "shared/error/error.h"
#include "shared/filemanager/filemanager.h"
#include "shared/oplog/oplog.h"
#include "shared/paths/paths.h"
#include "shared/resources/resources.h"
#include "shared/update/update.h"

namespace orvek {

class PDFTools;
class Stamper;
class OCR;
class Compare;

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
    paths::Locations locations = paths::Locations::ForThisProgram();
    std::string updateURL = update::kServiceURL;
    std::shared_ptr<filemanager::Launcher> launcher;  // default: the system's file manager
    const resources::Tree* resources = nullptr;       // default: the tree in this program
};

class App {
public:
    explicit App(AppConfig config = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Set by the entry before the window opens.
    PDFTools* pdftools = nullptr;
    Stamper* stamper = nullptr;
    OCR* ocr = nullptr;
    Compare* compare = nullptr;

    // Run by the shell once its window (or server) exists, and when it closes.
    void Startup(bridge::Shell* shell);
    void Shutdown();
    // Another copy of the program was started: bring the window forward.
    void SecondLaunch();

    const paths::Locations& Locations() const { return config_.locations; }
    // Sends an event to the page; dropped before start-up.
    void Emit(std::string_view name, const nlohmann::json& arg);
    bridge::Shell* Shell() const { return shell_.load(); }
    // The shell for dialogs, or an error before the window exists.
    Result<bridge::Shell*> DialogShell() const;

    // ---- bound methods ----
    Result<UISettings> LoadUISettings();
    Status SaveUISettings(std::string theme);
    std::string TesseractExe();
    std::string TessdataDir();
    bool OCROK();
    RuntimePaths GetRuntimePaths();
    Status OpenInExplorer(std::string path);
    std::string AppVersion();
    Result<update::UpdateInfo> CheckUpdate();

    Status LogOperation(std::string module, std::string operation,
                        std::optional<std::vector<std::string>> sources, std::string output,
                        std::string status, std::string note);
    Result<std::vector<oplog::Entry>> ListOperations(int64_t limit);
    Status ClearOperations();

private:
    std::shared_ptr<oplog::Log> Oplog() const;

    AppConfig config_;
    std::atomic<bridge::Shell*> shell_{nullptr};

    mutable std::mutex mu_;  // guards the fields below, which start-up and shut-down set
    std::string tesseractExe_;
    std::string tessdataDir_;
    std::shared_ptr<oplog::Log> oplog_;
    std::optional<update::Client> updater_;
};

}  // namespace orvek
