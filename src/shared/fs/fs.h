// File helpers: temporary places, whole-file reads and writes that land atomically.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::fs {

namespace stdfs = std::filesystem;

// Owns a file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.Release()) {}
    Fd& operator=(Fd&& o) noexcept;
    ~Fd() { Close(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Close();

  private:
    int fd_ = -1;
};

// Removes a temporary file or folder with all it holds when the scope ends, unless Keep was
// called.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(stdfs::path path = {}) : path_(std::move(path)) {}
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    ~RemovedOnExit();

    const stdfs::path& Path() const { return path_; }
    void Keep() { path_.clear(); }

  private:
    stdfs::path path_;
};

// The system temporary folder ($TMPDIR or /tmp).
stdfs::path TempRoot();

// Creates a new folder "prefix" + random part inside parent (default: the temporary
// folder), mode 0700 in the temporary folder and 0755 elsewhere.
Result<stdfs::path> MakeTempDir(std::string_view prefix, const stdfs::path& parent = {});

// Creates a new empty file "prefix" + random part + suffix, mode 0600 in the temporary folder
// (it may hold a decrypted document) and 0644 elsewhere (beside the file it will replace).
Result<stdfs::path> MakeTempFile(std::string_view prefix, std::string_view suffix = {},
                                 const stdfs::path& parent = {});

// Removes the entries of dir made by MakeTempDir or MakeTempFile with one of the prefixes (the
// prefix, 12 random hexadecimal digits, then anything), owned by this user and not changed for
// maxAge: what runs that were killed left behind. A name with a leading "." (a write into such
// a file, cut short) counts as the name without it. Returns how many went.
int RemoveStaleTemps(const stdfs::path& dir, const std::vector<std::string>& prefixes,
                     std::chrono::seconds maxAge);

// Age after which a temporary entry of ours is a leftover: no job runs that long without
// writing.
inline constexpr std::chrono::hours kLeftoverAge{1};

// RemoveStaleTemps over the temporary folder with kLeftoverAge, as every start does.
int RemoveOwnLeftovers(const std::vector<std::string>& prefixes);

// Random lower-case hexadecimal text of n bytes from the kernel's generator.
std::string RandomHex(size_t bytes);

Result<std::string> ReadFile(const stdfs::path& path);

// Opens a regular file for reading, refusing what ReadFile refuses with the same errors.
Result<Fd> OpenFile(const stdfs::path& path);

// Writes every byte to fd, retrying short writes; path names the file in the error.
Status WriteAll(int fd, std::string_view bytes, const stdfs::path& path);

// Writes bytes to a temporary file beside path, flushes it and renames it over path, so
// readers see either the old or the new content, never a part.
Status WriteFileAtomic(const stdfs::path& path, std::string_view bytes, unsigned mode = 0644);
// The same with the bytes written by write into the temporary file's descriptor, piece by
// piece; a failure of write leaves path as it was.
Status WriteFileAtomicBy(const stdfs::path& path, const std::function<Status(int fd)>& write,
                         unsigned mode = 0644);

// Creates path with missing parents, each new folder mode 0755.
Status MakeDirs(const stdfs::path& path);

// Removes path and everything below it; a missing path is not an error.
Status RemoveAll(const stdfs::path& path);

// The name after the last "/" or "\\": "a/b.pdf" gives "b.pdf", "a/" gives "".
std::string BaseName(std::string_view path);

// The extension as written, dot included, from the last "." of the base name; "" without one.
std::string ExtOf(std::string_view path);

// The base name (after the last "/" or "\\") without its last extension: "a/b.tar.gz" gives
// "b.tar", ".env" gives "".
std::string SafeStem(std::string_view path);

// True when path can be examined and is not a folder.
bool FileExists(const stdfs::path& path);

// Said of a path that names a device, pipe or socket where a file is read.
inline constexpr const char* kNotAFile = "это не файл, а устройство или канал";

// True when path names a device, pipe or socket (links followed): reading it could block on
// opening or never end.
bool IsSpecialFile(const stdfs::path& path);

// Copies every byte of src to dst and flushes it to disk. The copy is made beside dst and
// renamed over it, so dst is never left half written.
Status CopyFile(const stdfs::path& src, const stdfs::path& dst);

// Renames src over dst, or copies it when renaming fails (another file system) and removes
// src. dst is never left half written.
Status MoveFile(const stdfs::path& src, const stdfs::path& dst);

}  // namespace orvek::fs
