// Helpers shared by the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek {
namespace stdfs = std::filesystem;
}

namespace orvek::test {

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const stdfs::path& Path() const { return path_; }
    stdfs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    stdfs::path path_;
};

// Sets an environment variable (or unsets it, given nullopt) for the life of the object, then
// puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

void WriteText(const stdfs::path& path, const std::string& text);
std::string ReadText(const stdfs::path& path);
unsigned ModeOf(const stdfs::path& path);

// Names of the entries of a folder that start with prefix, sorted.
std::vector<std::string> Names(const stdfs::path& dir, std::string_view prefix = "");
// Lines of a file, each ended by a line feed (kept out); none when the file is missing. A
// stand-in program's log of calls is read this way.
std::vector<std::string> ReadLines(const stdfs::path& path);

// Folder of the checkout, and of fixtures.
stdfs::path SourceDir();
stdfs::path TestData(const std::string& name);

}  // namespace orvek::test

// A test binary may define this to act as a child program: when the test re-runs its own
// binary with ORVEK_TEST_HOOK set, main calls it instead of running the tests.
extern "C" int orvek_test_hook(const char* name) __attribute__((weak));
