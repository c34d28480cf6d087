/*
 * Gives services their surroundings: the shell is one atomic pointer, while the log and the OCR
 * paths are replaced and copied out under one mutex, so callers use their copy after the lock is
 * released.
 */
#include "services/context.h"

#include <sys/stat.h>

namespace orvek {

void Context::Emit(std::string_view name, const nlohmann::json& arg) const {
    if (auto* shell = shell_.load()) shell->Emit(name, arg);
}

Result<bridge::Shell*> Context::Dialogs() const {
    bridge::Shell* shell = shell_.load();
    if (shell == nullptr) return Fail("окно программы ещё не готово");
    return shell;
}

void Context::SetOplog(std::shared_ptr<oplog::Log> log) {
    std::lock_guard lk(mu_);
    oplog_ = std::move(log);
}

std::shared_ptr<oplog::Log> Context::Oplog() const {
    std::lock_guard lk(mu_);
    return oplog_;
}

Status Context::Log(const oplog::Entry& entry) const {
    // The copied shared pointer keeps the log alive through Append even if SetOplog replaces it
    // meanwhile, and the append itself runs outside the mutex.
    auto log = Oplog();
    if (!log) return {};
    return log->Append(entry);
}

ops::Job Context::Job(std::function<void(const ops::Progress&)> onProgress,
                      std::stop_token stop) const {
    return {.OnProgress = std::move(onProgress), .Stop = std::move(stop), .Log = Oplog()};
}

void Context::SetOCRPaths(OCRPaths paths) {
    std::lock_guard lk(mu_);
    ocrPaths_ = std::move(paths);
}

OCRPaths Context::GetOCRPaths() const {
    std::lock_guard lk(mu_);
    return ocrPaths_;
}

bool Context::OCROK() const {
    std::string exe = GetOCRPaths().Exe;
    struct stat st {};
    return !exe.empty() && ::stat(exe.c_str(), &st) == 0;
}

}  // namespace orvek
