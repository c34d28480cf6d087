#include "services/app.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "pdfrender/pdfrender.h"
#include "services/ocr.h"
#include "services/pdftools.h"
#include "services/stamper.h"
#include "shared/fs/fs.h"
#include "shared/runtimedeps/runtimedeps.h"
#include "shared/strings/strings.h"

namespace orvek {

namespace {

constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 640;

void StartupProblem(const char* prefix, const Error& e) {
    std::fprintf(stderr, "%s%s\n", prefix, e.what());
}

}  // namespace

App::App(AppConfig config) : config_(std::move(config)) {
    if (!config_.launcher) config_.launcher = filemanager::SystemLauncher();
    if (config_.resources == nullptr) config_.resources = &resources::Embedded();
}

App::~App() = default;

void App::Startup(bridge::Shell* shell) {
    shell_.store(shell);

    if (shell != nullptr) {
        if (auto screens = shell->Screens()) {
            auto primary = std::find_if(screens->begin(), screens->end(),
                                        [](const bridge::Screen& s) { return s.primary; });
            if (primary != screens->end()) {
                int w = std::max(static_cast<int>(primary->width * 0.9), kMinWidth);
                int h = std::max(static_cast<int>(primary->height * 0.9), kMinHeight);
                shell->SetSize(w, h);
                shell->Center();
            }
        }
        shell->OnFileDrop(
            [this](const std::vector<std::string>& paths) { Emit("files-dropped", paths); });
    }

    const auto& loc = config_.locations;
    if (auto rt = loc.RuntimeDir(); !rt) {
        StartupProblem("runtime dir: ", rt.error());
    } else if (auto dir = loc.TesseractDir(); !dir) {
        StartupProblem("tesseract extract: ", dir.error());
    } else {
        auto r = runtimedeps::UnpackTree(*config_.resources, runtimedeps::kTesseractRoot, *dir,
                                         runtimedeps::kTesseractVersion);
        if (!r.status) StartupProblem("tesseract extract: ", r.status.error());
    }

    std::shared_ptr<oplog::Log> log;
    if (auto path = loc.OplogDB()) {
        if (auto opened = oplog::Log::Open(path->string())) {
            log = std::make_shared<oplog::Log>(std::move(*opened));
        } else {
            StartupProblem("oplog open: ", opened.error());
        }
    }

    std::lock_guard lk(mu_);
    auto exe = loc.TesseractExe();
    auto data = loc.TessdataDir();
    tesseractExe_ = exe ? exe->string() : std::string();
    tessdataDir_ = data ? data->string() : std::string();
    oplog_ = std::move(log);
    updater_.emplace(config_.updateURL, kProductID, kAppVersion);
}

void App::Shutdown() {
    if (pdftools != nullptr) pdftools->Shutdown();
    if (stamper != nullptr) stamper->Shutdown();
    if (ocr != nullptr) ocr->CleanupRenders();
    pdfrender::ClosePool();
    std::lock_guard lk(mu_);
    oplog_.reset();
}

void App::SecondLaunch() {
    if (auto* shell = shell_.load()) {
        shell->Unminimise();
        shell->Show();
    }
}

Result<bridge::Shell*> App::DialogShell() const {
    bridge::Shell* shell = shell_.load();
    if (shell == nullptr) return Fail("окно программы ещё не готово");
    return shell;
}

void App::Emit(std::string_view name, const nlohmann::json& arg) {
    if (auto* shell = shell_.load()) shell->Emit(name, arg);
}

Result<UISettings> App::LoadUISettings() {
    auto path = config_.locations.Settings();
    if (!path) return Fail(path.error());
    auto bytes = fs::ReadFile(*path);
    if (!bytes) {
        if (bytes.error().Is(ErrorKind::NotFound)) return UISettings{};
        return Fail(bytes.error());
    }
    if (bytes->empty()) return UISettings{};
    try {
        auto j = nlohmann::json::parse(*bytes);
        UISettings s;
        if (j.is_object()) {
            if (auto it = j.find("theme"); it != j.end() && !it->is_null()) it->get_to(s.Theme);
        } else if (!j.is_null()) {
            return Fail("settings.json: ожидается объект JSON");
        }
        return s;
    } catch (const nlohmann::json::exception& e) {
        return Fail(e.what());
    }
}

Status App::SaveUISettings(std::string theme) {
    auto path = config_.locations.Settings();
    if (!path) return Fail(path.error());
    nlohmann::json j = {{"theme", strings::Trim(theme)}};
    std::string text;
    try {
        text = j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return Fail(e.what());  // text that is not UTF-8
    }
    return fs::WriteFileAtomic(*path, text, 0644);
}

std::string App::TesseractExe() {
    std::lock_guard lk(mu_);
    return tesseractExe_;
}

std::string App::TessdataDir() {
    std::lock_guard lk(mu_);
    return tessdataDir_;
}

bool App::OCROK() {
    std::string exe = TesseractExe();
    struct stat st {};
    return !exe.empty() && ::stat(exe.c_str(), &st) == 0;
}

RuntimePaths App::GetRuntimePaths() {
    RuntimePaths p;
    if (const auto& dir = config_.locations.ExeDir()) {
        p.ExeDir = dir->string();
        p.DataDir = dir->string();
    }
    if (stamper != nullptr) {
        p.DBPath = stamper->DBPath();
        p.DBError = stamper->DBError();
    }
    return p;
}

Status App::OpenInExplorer(std::string path) {
    path = strings::Trim(path);
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        config_.launcher->ShowFolder(path);
    } else {
        config_.launcher->ShowItem(path);
    }
    return {};
}

std::string App::AppVersion() {
    return kAppVersion;
}

Result<update::UpdateInfo> App::CheckUpdate() {
    std::optional<update::Client> client;
    {
        std::lock_guard lk(mu_);
        client = updater_;
    }
    if (!client) return update::UpdateInfo{.Newer = false, .LatestVersion = kAppVersion};
    return client->Check();
}

std::shared_ptr<oplog::Log> App::Oplog() const {
    std::lock_guard lk(mu_);
    return oplog_;
}

Status App::LogOperation(std::string module, std::string operation,
                         std::optional<std::vector<std::string>> sources, std::string output,
                         std::string status, std::string note) {
    auto log = Oplog();
    if (!log) return {};
    oplog::Entry e;
    e.Module = std::move(module);
    e.Operation = std::move(operation);
    e.Sources = std::move(sources);
    e.Output = std::move(output);
    e.Status = std::move(status);
    e.Note = std::move(note);
    return log->Append(e);
}

Result<std::vector<oplog::Entry>> App::ListOperations(int64_t limit) {
    auto log = Oplog();
    if (!log) return std::vector<oplog::Entry>{};
    return log->List(limit);
}

Status App::ClearOperations() {
    auto log = Oplog();
    if (!log) return {};
    return log->Clear();
}

}  // namespace orvek
