/*
 * Carries out the calls of the application's window: start and shutdown, settings, PDF passwords,
 * showing files, update checks and the operation log. Startup attaches the shell, unpacks
 * Tesseract, opens the log and creates the update client; a failed unpacking or opening is printed
 * and the start goes on. Later calls reach the shell, log and OCR paths through ctx_, and log
 * calls made without a log count as successful. The settings methods share ReadSettings and
 * WriteSettings, and each save replaces the whole file.
 */
#include "services/app.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "pdflib/pdflib.h"
#include "services/contract.gen.h"
#include "shared/fs/fs.h"
#include "shared/jsontext/jsontext.h"
#include "shared/passwords/passwords.h"
#include "shared/runtimedeps/runtimedeps.h"
#include "shared/strings/strings.h"

namespace orvek {

namespace {

// Lower bounds for the window size that Startup sets, whatever the screen measures.
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 640;

void StartupProblem(const char* prefix, const Error& e) {
    std::fprintf(stderr, "%s%s\n", prefix, e.what());
}

}  // namespace

App::App(Context& ctx, AppConfig config) : ctx_(ctx), config_(std::move(config)) {
    // Both defaults are filled in here, so later code uses Launcher and Resources without checking
    // for null.
    if (!config_.Launcher) config_.Launcher = filemanager::SystemLauncher();
    if (config_.Resources == nullptr) config_.Resources = &resources::Embedded();
}

App::~App() = default;

// The shell may be null; then sizing and file drops are left out and the rest still runs. It is
// attached before the drop handler is set, since that handler sends its event through ctx_.
void App::Startup(bridge::Shell* shell) {
    ctx_.AttachShell(shell);

    if (shell != nullptr) {
        if (auto screens = shell->Screens()) {
            auto primary = std::find_if(screens->begin(), screens->end(),
                                        [](const bridge::Screen& s) { return s.Primary; });
            if (primary != screens->end()) {
                // Nine tenths of the primary screen: 1920 x 1080 gives 1728 x 972. On a 1024 x 768
                // screen the width would be 921, so the minimum of 1024 is used.
                int w = std::max(static_cast<int>(primary->Width * 0.9), kMinWidth);
                int h = std::max(static_cast<int>(primary->Height * 0.9), kMinHeight);
                shell->SetSize(w, h);
                shell->Center();
            }
        }
        // The handler keeps this, so the App must outlive any drop the shell reports.
        shell->OnFileDrop([this](const std::vector<std::string>& paths) {
            contract::EmitFilesDropped(ctx_, paths);
        });
    }

    const auto& loc = ctx_.Locations();
    // Each step needs the directory before it, so the chain stops at the first failure and prints
    // only that one.
    if (auto rt = loc.RuntimeDir(); !rt) {
        StartupProblem("runtime dir: ", rt.error());
    } else if (auto dir = loc.TesseractDir(); !dir) {
        StartupProblem("tesseract extract: ", dir.error());
    } else {
        auto r = runtimedeps::UnpackTree(*config_.Resources, runtimedeps::kTesseractRoot, *dir,
                                         runtimedeps::kTesseractVersion);
        if (!r.Outcome) StartupProblem("tesseract extract: ", r.Outcome.error());
    }

    // Stays null when the log has no path or does not open; ListOperations then returns an empty
    // list.
    std::shared_ptr<oplog::Log> log;
    if (auto path = loc.OplogDB()) {
        if (auto opened = oplog::Log::Open(path->string())) {
            log = std::make_shared<oplog::Log>(std::move(*opened));
        } else {
            StartupProblem("oplog open: ", opened.error());
        }
    }

    auto exe = loc.TesseractExe();
    auto data = loc.TessdataDir();
    // A path that could not be found is stored as an empty string.
    ctx_.SetOCRPaths({.Exe = exe ? exe->string() : std::string(),
                      .Tessdata = data ? data->string() : std::string()});
    ctx_.SetOplog(std::move(log));
    // CheckUpdate reads updater_ under the same lock.
    std::lock_guard lk(mu_);
    updater_.emplace(config_.UpdateURL, kProductID, kAppVersion);
}

void App::Shutdown() {
    ctx_.SetOplog(nullptr);
}

void App::SecondLaunch() {
    // There may be no shell to raise, for one before Startup has attached it.
    if (auto* shell = ctx_.Shell()) {
        shell->Unminimise();
        shell->Show();
    }
}

// Keeps both texts only for GetRuntimePaths, which returns them as they are.
void App::SetStampLibrary(std::string dbPath, std::string dbError) {
    stampsDBPath_ = std::move(dbPath);
    stampsDBError_ = std::move(dbError);
}

// A missing file, an empty one and a JSON null all count as no settings yet and give an empty
// object, so callers can look up keys right away. Any other failure is an error, as is JSON of
// another type, such as an array.
Result<nlohmann::json> App::ReadSettings() {
    auto path = ctx_.Locations().Settings();
    if (!path) return Fail(path.error());
    auto bytes = fs::ReadFile(*path);
    if (!bytes) {
        if (bytes.error().Is(ErrorKind::NotFound)) return nlohmann::json::object();
        return Fail(bytes.error());
    }
    if (bytes->empty()) return nlohmann::json::object();
    auto j = jsontext::Parse(*bytes);
    if (!j) return Wrapped("settings.json", j.error());
    if (j->is_null()) return nlohmann::json::object();
    if (!j->is_object()) return Fail("settings.json: ожидается объект JSON");
    return j;
}

Status App::WriteSettings(const nlohmann::json& j) {
    auto path = ctx_.Locations().Settings();
    if (!path) return Fail(path.error());
    std::string text;
    try {
        // Indents by two spaces; dump throws when a string is not valid UTF-8, and the catch turns
        // that into an ordinary error.
        text = j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return Fail(e.what());  // text that is not UTF-8
    }
    return fs::WriteFileAtomic(*path, text, 0644);
}

Result<UISettings> App::LoadUISettings() {
    auto j = ReadSettings();
    if (!j) return Fail(j.error());
    UISettings s;
    try {
        // A missing or null theme leaves the default of UISettings, while a value that is not a
        // string makes get_to throw and is reported.
        if (auto it = j->find("theme"); it != j->end() && !it->is_null()) it->get_to(s.Theme);
    } catch (const nlohmann::json::exception& e) {
        return Fail(e.what());
    }
    return s;
}

Status App::SaveUISettings(std::string theme) {
    // Trimmed before the comparison, so " light " is stored as "light"; case counts, so "Light" is
    // refused.
    theme = strings::Trim(theme);
    // The page offers four themes; anything else (a long text, say) is not stored.
    static constexpr std::string_view kThemes[] = {"", "midnight", "light", "ocean", "ember"};
    if (std::find(std::begin(kThemes), std::end(kThemes), theme) == std::end(kThemes)) {
        return Fail("неизвестная тема оформления");
    }
    // The file holds the theme and, once chosen, the compression mode, which stays.
    nlohmann::json out = {{"theme", theme}};
    // The new object starts with the theme alone, so a stored mode has to be copied over or the
    // save would drop it. A failed read does not stop the save.
    if (auto j = ReadSettings(); j && j->contains("compressKeepText")) {
        out["compressKeepText"] = (*j)["compressKeepText"];
    }
    return WriteSettings(out);
}

Result<bool> App::LoadCompressKeepText() {
    auto j = ReadSettings();
    if (!j) return Fail(j.error());
    auto it = j->find("compressKeepText");
    // The type is checked before get, which would throw on anything but a boolean. A missing key,
    // null or a text such as "yes" therefore reads as false.
    return it != j->end() && it->is_boolean() && it->get<bool>();
}

Status App::SaveCompressKeepText(bool keepText) {
    // The theme stays as stored; a file that cannot be read is written anew.
    nlohmann::json out = {{"compressKeepText", keepText}};
    if (auto j = ReadSettings(); j && j->contains("theme")) out["theme"] = (*j)["theme"];
    return WriteSettings(out);
}

std::string App::TesseractExe() {
    return ctx_.GetOCRPaths().Exe;
}

std::string App::TessdataDir() {
    return ctx_.GetOCRPaths().Tessdata;
}

bool App::OCROK() {
    return ctx_.OCROK();
}

// The data directory is the program's own directory; both stay empty when that cannot be found.
RuntimePaths App::GetRuntimePaths() {
    RuntimePaths p;
    if (const auto& dir = ctx_.Locations().ExeDir()) {
        p.ExeDir = dir->string();
        p.DataDir = dir->string();
    }
    p.DBPath = stampsDBPath_;
    p.DBError = stampsDBError_;
    return p;
}

Status App::ProvidePassword(std::string path, std::string password) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (password.empty()) return Fail("Введите пароль");
    // Opening the file with the password is the test of it, so only a password that worked is
    // remembered.
    auto info = pdflib::ReadEncryption(path, password);
    if (!info) {
        // Said without the file, so the page asks again instead of starting over.
        if (info.error().Is(ErrorKind::WrongPassword)) return Fail("Неверный пароль");
        return Fail(info.error());
    }
    // The password is moved only here, after its last use. It is kept under the trimmed path, the
    // form UnlockPDFs also looks up.
    passwords::Remember(path, std::move(password));
    return {};
}

Status App::UnlockPDFs(std::vector<std::string> paths) {
    for (auto& path : paths) {
        path = strings::Trim(path);
        if (!strings::EndsWithNoCase(path, ".pdf")) continue;
        auto encrypted = pdflib::IsEncrypted(path);
        if (!encrypted && encrypted.error().Is(ErrorKind::WrongPassword))
            return Fail(encrypted.error());
    }
    return {};
}

// Refused paths also return success, with nothing shown. A zero byte is refused because c_str()
// would end there and stat would look at a shorter path.
Status App::OpenInExplorer(std::string path) {
    path = strings::Trim(path);
    // Only a path, never a web address, a URI or something the file manager could take for an
    // option: it must be absolute and whole. A missing file still shows its folder.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) return {};
    struct stat st {};
    // stat follows links, so a link to a directory opens as a folder. When stat fails, the path is
    // treated as an item.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        config_.Launcher->ShowFolder(path);
    } else {
        config_.Launcher->ShowItem(path);
    }
    return {};
}

std::string App::AppVersion() {
    return kAppVersion;
}

Result<update::UpdateInfo> App::CheckUpdate() {
    std::optional<update::Client> client;
    {
        // The client is copied under the lock and asked outside it, so a slow check does not hold
        // up others who need mu_. Before Startup there is no client, and the answer is the running
        // version with nothing newer.
        std::lock_guard lk(mu_);
        client = updater_;
    }
    if (!client) return update::UpdateInfo{.Newer = false, .LatestVersion = kAppVersion};
    return client->Check();
}

Status App::LogOperation(std::string module, std::string operation,
                         std::optional<std::vector<std::string>> sources, std::string output,
                         std::string status, std::string note) {
    // The named fields must stay in the order in which the struct declares them. Sources passes
    // through as an optional, which keeps no list distinct from an empty one.
    return ctx_.Log({.Module = std::move(module),
                     .Operation = std::move(operation),
                     .Sources = std::move(sources),
                     .Output = std::move(output),
                     .Status = std::move(status),
                     .Note = std::move(note)});
}

Result<std::vector<oplog::Entry>> App::ListOperations(int64_t limit) {
    // Taken once into a local, so the null check and the call use the same log even if Shutdown
    // clears it in between.
    auto log = ctx_.Oplog();
    if (!log) return std::vector<oplog::Entry>{};
    return log->List(limit);
}

Status App::ClearOperations() {
    auto log = ctx_.Oplog();
    // Without a log there is nothing to clear, which counts as done.
    if (!log) return {};
    return log->Clear();
}

}  // namespace orvek
