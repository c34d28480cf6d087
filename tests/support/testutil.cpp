/*
 * Gives tests scratch folders, temporary environment values and plain file access. TempDir and
 * ScopedEnv make their change in the constructor and undo it in the destructor, so nested
 * ScopedEnv objects for one variable unwind in reverse order. Failing to create a folder or open a
 * file to read throws, which stops the test at once.
 */
#include "support/testutil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shared/fs/fs.h"

namespace orvek::test {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before the change, as setenv may invalidate the pointer from getenv. A variable that
    // was unset leaves old_ empty, so the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

TempDir::TempDir() {
    auto p = fs::MakeTempDir("orvek_test_");
    if (!p) throw std::runtime_error(p.error().Text());
    path_ = *p;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give the bits back first.
    for (auto it = stdfs::recursive_directory_iterator(path_, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder on the next increment, so access restored here comes in
        // time.
        if (it->is_directory(ec))
            stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    // Errors go to ec and are dropped, since an exception leaving a destructor would end the
    // process.
    stdfs::remove_all(path_, ec);
}

void WriteText(const stdfs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const stdfs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

unsigned ModeOf(const stdfs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 gives 0644. A failed stat
    // also gives 0.
    return st.st_mode & 07777;
}

std::vector<std::string> Names(const stdfs::path& dir, std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& e : stdfs::directory_iterator(dir)) {
        auto n = e.path().filename().string();
        if (n.starts_with(prefix)) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ReadLines(const stdfs::path& path) {
    std::vector<std::string> out;
    if (!stdfs::exists(path)) return out;
    std::string all = ReadText(path), line;
    for (char c : all) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last line feed is left out: "a\nb" gives just "a".
    return out;
}

stdfs::path SourceDir() {
    return ORVEK_SOURCE_DIR;
}
stdfs::path TestData(const std::string& name) {
    return SourceDir() / "testdata" / name;
}

}  // namespace orvek::test
