/*
 * Finds the folder of the running executable and builds the program's paths below it, creating
 * folders on the way: TesseractExe and TessdataDir go through TesseractDir, which goes through
 * RuntimeDir, and the first failure is handed up unchanged.
 */
#include "shared/paths/paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "shared/fs/fs.h"

namespace orvek::paths {

Result<stdfs::path> ExecutableDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) return Fail(Error::FromErrno("readlink /proc/self/exe", errno));
    // readlink adds no closing zero, so the text is built from the length it returned.
    stdfs::path exe(std::string(buf, static_cast<size_t>(n)));
    std::error_code ec;
    stdfs::path resolved = stdfs::canonical(exe, ec);
    if (!ec) exe = resolved;  // keep the unresolved path when resolving fails
    return exe.parent_path();
}

Result<stdfs::path> Locations::InExeDir(const char* name) const {
    // An unknown executable folder is kept as an error and comes back on each lookup.
    if (!exeDir_) return Fail(exeDir_.error());
    return *exeDir_ / name;
}

Result<stdfs::path> Locations::RuntimeDir() const {
    auto dir = InExeDir("runtime");
    if (!dir) return dir;
    if (auto st = fs::MakeDirs(*dir); !st) return Fail(st.error());
    return dir;
}

Result<stdfs::path> Locations::TesseractDir() const {
    auto rt = RuntimeDir();
    if (!rt) return rt;
    stdfs::path dir = *rt / "tesseract";
    if (auto st = fs::MakeDirs(dir); !st) return Fail(st.error());
    return dir;
}

Result<stdfs::path> Locations::TesseractExe() const {
    auto dir = TesseractDir();
    if (!dir) return dir;
    return *dir / kTesseractExeName;
}

Result<stdfs::path> Locations::TessdataDir() const {
    auto dir = TesseractDir();
    if (!dir) return dir;
    // Only the parent folder is created; tessdata itself may not exist.
    return *dir / "tessdata";
}

}  // namespace orvek::paths
