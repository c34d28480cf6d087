/*
 * Looks for the Downloads folder in the environment first, then under the home folder, asking the
 * file system on each call and keeping no state. "" comes back only when no home folder can be
 * found.
 */
#include "shared/userdirs/userdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "shared/strings/strings.h"

namespace orvek::userdirs {

namespace {

bool IsDir(const std::string& p) {
    std::error_code ec;
    // Passing ec makes a missing or unreadable path count as no folder instead of throwing.
    return std::filesystem::is_directory(p, ec);
}

std::string HomeDir() {
    if (const char* h = std::getenv("HOME"); h && !strings::IsBlank(h)) return h;
    // No HOME: the password database knows it.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        !strings::IsBlank(found->pw_dir)) {
        // pw_dir points into buf, so the text must be copied out before buf goes.
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string DownloadsDir() {
    if (const char* x = std::getenv("XDG_DOWNLOAD_DIR"); x && !strings::IsBlank(x) && IsDir(x)) {
        return x;
    }
    std::string home = HomeDir();
    if (home.empty()) return {};
    std::string downloads = (std::filesystem::path(home) / "Downloads").string();
    if (IsDir(downloads)) return downloads;
    return home;
}

}  // namespace orvek::userdirs
