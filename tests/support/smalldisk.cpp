/*
 * Gives a test a real file system of limited size by mounting a tmpfs on a fresh temporary folder.
 * The constructor first moves the process into its own mount namespace, and any failing step
 * leaves its reason in why_.
 */
#include "support/smalldisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shared/fs/fs.h"

namespace orvek::test {

namespace {

bool WriteProc(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    // Buffered text reaches the kernel only here, so a refused write shows in the stream state
    // only after the flush.
    f.flush();
    return static_cast<bool>(f);
}

// Enters a mount namespace of this process's own once, so the mounts vanish with it.
std::string EnterPrivateMounts() {
    // The static runs the lambda once per process; later disks reuse its result, a failure
    // included.
    static std::string why = []() -> std::string {
        // Read before unshare, because in a new user namespace the ids show as unmapped until the
        // maps are written.
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (uid == 0) {
            if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        } else {
            // The kernel refuses a new user namespace to a process with several threads, so the
            // first SmallDisk must come before any are started.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                return std::string("user namespace not allowed: ") + std::strerror(errno);
            }
            // An unprivileged process may write gid_map only after setgroups is denied.
            WriteProc("/proc/self/setgroups", "deny");
            // For user 1000 the line is "0 1000 1": one id, root inside, 1000 outside.
            if (!WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                return "cannot map the user into its namespace";
            }
        }
        // Stops later mounts from spreading back to the parent namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making mounts private: ") + std::strerror(errno);
        }
        return "";
    }();
    return why;
}

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
    auto dir = fs::MakeTempDir("orvek-smalldisk-");
    if (!dir) {
        why_ = dir.error().Text();
        return;
    }
    path_ = *dir;
    why_ = EnterPrivateMounts();
    if (!why_.empty()) return;
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mounting tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // Detaching works even with files still open, and must come first so that RemoveAll can remove
    // the mount point.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) (void)fs::RemoveAll(path_);
}

void SmallDisk::FillLeaving(std::size_t keep) {
    ::unlink((path_ / "filler").c_str());
    struct statvfs st {};
    if (::statvfs(path_.c_str(), &st) != 0) return;
    // f_bavail counts blocks of f_frsize bytes: 256 blocks of 4096 give 1048576, so keep = 4096
    // writes 1044480 bytes.
    std::size_t free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
    if (free <= keep) return;
    fs::Fd fd(::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    std::vector<char> zeros(free - keep, 'x');
    (void)fs::WriteAll(fd.Get(), std::string_view(zeros.data(), zeros.size()), path_ / "filler");
}

}  // namespace orvek::test
