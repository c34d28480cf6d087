/*
 * Creates, reads, replaces, copies and removes files through system calls, handing failures back
 * as error values. Reading starts in OpenForReading, which opens first and then checks the type on
 * the descriptor. WriteFileAtomicBy and CopyFile fill a hidden, randomly named file in the
 * target's own folder and rename it over the target as the last step; the same folder matters
 * because rename cannot cross file systems. The temporary makers put RandomHex(6), 12 digits,
 * after the prefix, and RemoveStaleTemps recognises leftovers by exactly that shape, so the two
 * must change together.
 */
#include "shared/fs/fs.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace orvek::fs {

// The descriptor held so far is closed before the other's is taken over. Without the self test,
// moving an object onto itself would close its descriptor and leave -1.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.Release();
    }
    return *this;
}

// Hands the descriptor to the caller, who must close it from then on; with fd_ at -1 the
// destructor does nothing.
int Fd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Resetting to -1 makes a second call harmless: the kernel may already have given the same number
// to another open file. The result of close is dropped here, so code that needs it calls close on
// Release() instead.
void Fd::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

RemovedOnExit::~RemovedOnExit() {
    // An empty path, left by Keep or by default construction, means there is nothing to remove. A
    // destructor has no way to return the failure, so it is dropped.
    if (!path_.empty()) (void)RemoveAll(path_);
}

stdfs::path TempRoot() {
    const char* t = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    if (t != nullptr && *t != '\0') return t;
    return "/tmp";
}

std::string RandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so each round
    // fills only what is still missing after got.
    while (got < bytes) {
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // the kernel always has randomness after boot; nothing sane to do
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    // The byte must be unsigned: a negative char shifted right would index before kHex. Byte 0xA7
    // gives "a" from the high half and "7" from the low half.
    for (unsigned char c : raw) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

namespace {

// Whether base is the shared temporary folder, where what the program keeps (decrypted copies,
// pages of protected files) must be readable by this user only.
bool IsTempRoot(const stdfs::path& base) {
    std::error_code ec;
    // Compares the folders themselves rather than their spelling, so a link to the temporary
    // folder also counts. An error, such as a missing folder, gives false.
    return stdfs::equivalent(base, TempRoot(), ec);
}

}  // namespace

Result<stdfs::path> MakeTempDir(std::string_view prefix, const stdfs::path& parent) {
    stdfs::path base = parent.empty() ? TempRoot() : parent;
    const mode_t mode = IsTempRoot(base) ? 0700 : 0755;
    // Only a name already taken leads to another try with new digits; any other error would come
    // back the same, so it ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path p = base / (std::string(prefix) + RandomHex(6));
        if (::mkdir(p.c_str(), mode) == 0) {
            ::chmod(p.c_str(), mode);  // umask may have taken bits away
            return p;
        }
        if (errno != EEXIST) return Fail(Error::FromErrno("mkdir " + p.string(), errno));
    }
    return Fail("mkdir: не удалось создать временную папку в " + base.string());
}

Result<stdfs::path> MakeTempFile(std::string_view prefix, std::string_view suffix,
                                 const stdfs::path& parent) {
    stdfs::path base = parent.empty() ? TempRoot() : parent;
    // Created private and left so: a file beside its target keeps the usual mode, as it
    // becomes the target.
    const mode_t mode = IsTempRoot(base) ? 0600 : 0644;
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path p = base / (std::string(prefix) + RandomHex(6) + std::string(suffix));
        // O_EXCL makes open fail on an existing name, so the file is always a new one. The
        // descriptor closes on return: the caller gets only the path and opens it again.
        Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Valid()) {
            ::fchmod(fd.Get(), mode);
            return p;
        }
        if (errno != EEXIST) return Fail(Error::FromErrno("open " + p.string(), errno));
    }
    return Fail("open: не удалось создать временный файл в " + base.string());
}

int RemoveStaleTemps(const stdfs::path& dir, const std::vector<std::string>& prefixes,
                     std::chrono::seconds maxAge) {
    // Lower case only, because that is what RandomHex writes.
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    auto ours = [&](std::string name) {
        // The hidden file of a write into one of our temporary files, cut short.
        if (name.starts_with('.')) name.erase(0, 1);
        for (const auto& p : prefixes) {
            // The length test comes first so that the 12 characters checked below lie inside the
            // name: with the 10 characters of "pdf_split_", a name needs at least 22.
            if (!name.starts_with(p) || name.size() < p.size() + 12) continue;
            if (std::all_of(name.begin() + static_cast<long>(p.size()),
                            name.begin() + static_cast<long>(p.size()) + 12, isHex)) {
                return true;
            }
        }
        return false;
    };
    const auto cutoff = std::chrono::system_clock::now() - maxAge;
    int removed = 0;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives 0 removed; an error while stepping on ends
    // the loop with the count so far.
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        struct stat st {};
        // lstat examines a link itself, so the owner and age checked are those of the entry that
        // would be removed, not of what it points to.
        if (!ours(name) || ::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
            continue;
        }
        if (std::chrono::system_clock::from_time_t(st.st_mtime) > cutoff) continue;
        // Only successful removals are counted; an entry that would not go does not stop the rest.
        if (RemoveAll(it->path())) ++removed;
    }
    return removed;
}

int RemoveOwnLeftovers(const std::vector<std::string>& prefixes) {
    // Only the folder TMPDIR names now is searched, so entries made under another value stay where
    // they are.
    return RemoveStaleTemps(TempRoot(), prefixes, kLeftoverAge);
}

// Opens a file for reading. Opening does not wait on a pipe (O_NONBLOCK), and devices, pipes
// and sockets are refused, since reading them could block or never end.
static Result<Fd> OpenForReading(const stdfs::path& path, struct stat& st) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) return Fail(Error::FromErrno("open " + path.string(), errno));
    // Asking the descriptor rather than the path ties the check to the file actually opened, even
    // if the path is replaced meanwhile. The caller gets the same data in st.
    if (::fstat(fd.Get(), &st) != 0) return Fail(Error::FromErrno("stat " + path.string(), errno));
    // Folders pass here and are left to the callers: OpenFile and CopyFile refuse them with
    // EISDIR, and in ReadFile the first read fails with it.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Fail(kNotAFile);
    return fd;
}

Result<std::string> ReadFile(const stdfs::path& path) {
    struct stat st {};
    auto fd = OpenForReading(path, st);
    if (!fd) return Fail(fd.error());
    std::string out;
    // The size is only a hint to save reallocations. The loop reads until end of file, so a file
    // that grows, or one under /proc that reports size 0, is still read to its end.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd->Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(Error::FromErrno("read " + path.string(), errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Result<Fd> OpenFile(const stdfs::path& path) {
    struct stat st {};
    auto fd = OpenForReading(path, st);
    if (!fd) return Fail(fd.error());
    // Worded as a read error to match what ReadFile reports for a folder.
    if (S_ISDIR(st.st_mode)) return Fail(Error::FromErrno("read " + path.string(), EISDIR));
    return fd;
}

// A write may take only part of the bytes: if 4 of 10 go out, the next round offers the remaining
// 6. Empty input succeeds without a call.
Status WriteAll(int fd, std::string_view bytes, const stdfs::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(Error::FromErrno("write " + path.string(), errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status WriteFileAtomic(const stdfs::path& path, std::string_view bytes, unsigned mode) {
    // The bytes go to the temporary file's descriptor, while errors name path, the file the caller
    // knows.
    return WriteFileAtomicBy(
        path, [&](int fd) { return WriteAll(fd, bytes, path); }, mode);
}

Status WriteFileAtomicBy(const stdfs::path& path, const std::function<Status(int fd)>& write,
                         unsigned mode) {
    stdfs::path dir = path.parent_path();
    // A bare file name has no parent, so the temporary file goes to the current folder.
    if (dir.empty()) dir = ".";
    // For "settings.json" this gives ".settings.json.tmp-" and 12 digits.
    stdfs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + RandomHex(6));
    // The mode is given at creation as well as by fchmod below, so the content is not open to more
    // users while it is being written.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.Valid()) return Fail(Error::FromErrno("open " + path.string(), errno));
    // Callers build the Error, and so read errno, before this body runs; close and unlink could
    // otherwise overwrite it.
    auto fail = [&](Error e) -> Status {
        fd.Close();
        ::unlink(tmp.c_str());
        return Fail(std::move(e));
    };
    if (auto st = write(fd.Get()); !st) return fail(st.error());
    // The umask may have removed bits at creation; this sets the exact mode.
    if (::fchmod(fd.Get(), mode) != 0)
        return fail(Error::FromErrno("chmod " + path.string(), errno));
    // Flushed before the rename, so that after a crash the target's name does not lead to content
    // that had not reached the disk.
    if (::fsync(fd.Get()) != 0) return fail(Error::FromErrno("fsync " + path.string(), errno));
    // close can report a late write error, so it is checked before the old file is replaced.
    // Release keeps fd from closing the same number again.
    if (::close(fd.Release()) != 0) return fail(Error::FromErrno("close " + path.string(), errno));
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(Error::FromErrno("rename " + path.string(), err));
    }
    return {};
}

// Works upwards by recursion until it meets an existing folder, then creates the missing ones on
// the way back: for "a/b/c" with only "a" present, "a/b" and then "a/b/c".
Status MakeDirs(const stdfs::path& path) {
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return Fail(Error::FromErrno("mkdir " + path.string(), ENOTDIR));
    }
    stdfs::path parent = path.parent_path();
    // The parent of "/" is "/" itself, so the comparison ends the recursion there.
    if (!parent.empty() && parent != path) {
        if (auto s = MakeDirs(parent); !s) return s;
    }
    // EEXIST is accepted because the folder may have appeared since stat: another process made it,
    // or path is "a/" and the recursion has just made "a".
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        return Fail(Error::FromErrno("mkdir " + path.string(), errno));
    }
    return {};
}

Status RemoveAll(const stdfs::path& path) {
    std::error_code ec;
    // Links are removed, not followed, so what they point to outside the tree stays.
    stdfs::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return Fail(Error::FromStd("remove " + path.string(), ec));
    }
    return {};
}

std::string BaseName(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ExtOf(std::string_view path) {
    // The folder part goes first, so a dot in it does not count: "/dir.d/file" has no extension.
    std::string base = BaseName(path);
    auto dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string SafeStem(std::string_view path) {
    std::string base = BaseName(path);
    // Cuts at the same dot as ExtOf, so the stem followed by the extension is again the base name.
    auto dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

bool FileExists(const stdfs::path& path) {
    struct stat st {};
    // Links are followed, so a dangling link gives false, as does any other failure of stat.
    // Devices and pipes give true.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsSpecialFile(const stdfs::path& path) {
    struct stat st {};
    // Uses stat without opening, so asking about a pipe does not wait for its other end.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Status CopyFile(const stdfs::path& src, const stdfs::path& dst) {
    struct stat st {};
    // The source is opened and checked before anything is created, so a bad source leaves no trace
    // beside dst.
    auto opened = OpenForReading(src, st);
    if (!opened) return Fail(opened.error());
    if (S_ISDIR(st.st_mode)) return Fail(Error::FromErrno("read " + src.string(), EISDIR));
    Fd in = std::move(*opened);
    stdfs::path dir = dst.parent_path();
    if (dir.empty()) dir = ".";
    stdfs::path tmp = dir / ("." + dst.filename().string() + ".tmp-" + RandomHex(6));
    Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.Valid()) return Fail(Error::FromErrno("create " + dst.string(), errno));
    auto fail = [&](Error e) -> Status {
        out.Close();
        ::unlink(tmp.c_str());
        return Fail(std::move(e));
    };
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::FromErrno("read " + src.string(), errno));
        }
        if (n == 0) break;
        // Each piece is written by its length, so zero bytes in the data are copied like others.
        if (auto st2 = WriteAll(out.Get(), std::string_view(buf, static_cast<size_t>(n)), dst);
            !st2) {
            return fail(st2.error());
        }
    }
    ::fchmod(out.Get(), 0644);
    if (::fsync(out.Get()) != 0) return fail(Error::FromErrno("fsync " + dst.string(), errno));
    // As in WriteFileAtomicBy, flushing and closing must both succeed before dst is touched.
    if (::close(out.Release()) != 0) return fail(Error::FromErrno("close " + dst.string(), errno));
    if (::rename(tmp.c_str(), dst.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(Error::FromErrno("rename " + dst.string(), err));
    }
    return {};
}

Status MoveFile(const stdfs::path& src, const stdfs::path& dst) {
    // Any failure of rename leads to the copy, so a missing src is reported by CopyFile as an open
    // error. A renamed file keeps its mode, while a copied one gets 0644.
    if (::rename(src.c_str(), dst.c_str()) == 0) return {};
    // src is removed only after the copy stands complete under dst, so a failed copy loses
    // nothing.
    if (auto st = CopyFile(src, dst); !st) return st;
    (void)::unlink(src.c_str());
    return {};
}

}  // namespace orvek::fs
