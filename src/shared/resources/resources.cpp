/*
 * Packs folder trees into one blob and reads such a blob back. Pack collects folders and files in
 * a map sorted by WalkLess and writes the magic, a count, a table of entries and then the file
 * bytes end to end. Tree::Parse reads the same fields in the same order, so the two must change
 * together. Embedded parses the blob linked into the program once and keeps the tree for the rest
 * of the run.
 */
#include "shared/resources/resources.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "shared/fs/fs.h"

// Placed by the build's assembler stub; weak so that programs without a blob still link.
extern "C" {
extern const char orvek_resources_begin[] __attribute__((weak));
extern const char orvek_resources_end[] __attribute__((weak));
}

namespace orvek::resources {

namespace {

constexpr std::string_view kMagic = "ORVKPACK";

template <typename T>
bool ReadInt(std::string_view& in, T& v) {
    // in moves forward only on success. memcpy is needed because the packed fields are not
    // aligned: a 4-byte length follows a 1-byte kind.
    if (in.size() < sizeof(T)) return false;
    std::memcpy(&v, in.data(), sizeof(T));
    in.remove_prefix(sizeof(T));
    return true;
}

template <typename T>
void WriteInt(std::string& out, T v) {
    // Bytes go out in the machine's own order, as ReadInt takes them, so the blob must be packed
    // and read on machines with the same byte order.
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

// Walk order: compare "/"-separated components one by one, so a folder comes right
// before its own contents.
bool WalkLess(std::string_view a, std::string_view b) {
    // Plain comparison would put a-b before a/b, because - sorts before /, and split a from its
    // contents. Here the first parts are a and a-b, so a/b comes first.
    for (;;) {
        auto ea = a.find('/');
        auto eb = b.find('/');
        std::string_view ca = a.substr(0, ea), cb = b.substr(0, eb);
        if (ca != cb) return ca < cb;
        // The path that ends first is the folder and goes first; equal paths give false, as the
        // map's ordering requires.
        if (ea == std::string_view::npos || eb == std::string_view::npos) {
            return ea == std::string_view::npos && eb != std::string_view::npos;
        }
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

}  // namespace

Result<Tree> Tree::Parse(std::string_view blob) {
    Tree t;
    if (blob.empty()) return t;
    std::string_view in = blob;
    if (!in.starts_with(kMagic)) return Fail("resources: неверный формат");
    in.remove_prefix(kMagic.size());
    uint32_t count = 0;
    if (!ReadInt(in, count)) return Fail("resources: обрезанный заголовок");
    t.entries_.reserve(count);
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind = 0;
        uint32_t len = 0;
        uint64_t off = 0, size = 0;
        if (!ReadInt(in, kind) || !ReadInt(in, len) || in.size() < len) {
            return Fail("resources: обрезанная таблица");
        }
        Entry e;
        e.Path.assign(in.substr(0, len));
        in.remove_prefix(len);
        if (!ReadInt(in, off) || !ReadInt(in, size)) return Fail("resources: обрезанная таблица");
        e.IsDir = kind == 0;
        t.entries_.push_back(std::move(e));
        spans.emplace_back(off, size);
    }
    std::string_view data = in;
    for (size_t i = 0; i < spans.size(); ++i) {
        auto [off, size] = spans[i];
        // Subtracting avoids overflow: with off 10 and a size of 2^64 - 5 the sum would wrap to 5
        // and pass, while size > data.size() - off catches it.
        if (off > data.size() || size > data.size() - off)
            return Fail("resources: данные за концом");
        t.entries_[i].Data = data.substr(off, size);
    }
    return t;
}

std::vector<Entry> Tree::Walk(std::string_view root) const {
    // The closing slash keeps fonts from matching fonts2/x, and the root itself is left out.
    std::string prefix = std::string(root) + "/";
    std::vector<Entry> out;
    for (const auto& e : entries_) {
        if (e.Path.size() > prefix.size() && e.Path.starts_with(prefix)) {
            Entry rel = e;
            rel.Path = e.Path.substr(prefix.size());
            out.push_back(std::move(rel));
        }
    }
    return out;
}

// The pointer leads into the tree's own entries, so it must not outlive the tree; a folder's path
// gives nullptr.
const Entry* Tree::Find(std::string_view path) const {
    for (const auto& e : entries_) {
        if (!e.IsDir && e.Path == path) return &e;
    }
    return nullptr;
}

Result<std::string> Pack(const std::vector<std::pair<std::string, std::filesystem::path>>& trees) {
    namespace stdfs = std::filesystem;
    struct Item {
        bool IsDir;
        stdfs::path Source;
    };
    std::map<std::string, Item, decltype(&WalkLess)> items(&WalkLess);
    for (const auto& [name, dir] : trees) {
        // Every folder on the way to the tree's root is part of the tree too.
        std::string acc;
        for (auto part : stdfs::path(name)) {
            acc = acc.empty() ? part.string() : acc + "/" + part.string();
            // emplace keeps an entry that is already there, so trees such as a/b and a/c can share
            // the folder a.
            items.emplace(acc, Item{true, {}});
        }
        std::error_code ec;
        stdfs::recursive_directory_iterator it(
            dir, stdfs::directory_options::follow_directory_symlink, ec);
        if (ec) return Fail(Error::FromStd("pack " + dir.string(), ec));
        for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) return Fail(Error::FromStd("pack " + dir.string(), ec));
            std::string rel = stdfs::relative(it->path(), dir).generic_string();
            bool isDir = it->is_directory();
            items[name + "/" + rel] = Item{isDir, isDir ? stdfs::path{} : it->path()};
        }
    }
    std::string table, data;
    WriteInt<uint32_t>(table, static_cast<uint32_t>(items.size()));
    for (const auto& [path, item] : items) {
        // A folder gets size 0 and the current end of data as its offset, which Parse accepts.
        uint64_t off = data.size(), size = 0;
        if (!item.IsDir) {
            auto bytes = fs::ReadFile(item.Source);
            if (!bytes) return Fail(bytes.error());
            size = bytes->size();
            data += *bytes;
        }
        WriteInt<uint8_t>(table, item.IsDir ? 0 : 1);
        WriteInt<uint32_t>(table, static_cast<uint32_t>(path.size()));
        table += path;
        WriteInt<uint64_t>(table, off);
        WriteInt<uint64_t>(table, size);
    }
    // Tree a with one file b of 5 bytes: 12 bytes of magic and count, 22 for a, 24 for a/b (1 + 4
    // + 3 + 8 + 8), then the data at byte 58.
    return std::string(kMagic) + table + data;
}

const Tree& Embedded() {
    static const Tree tree = [] {
        // A weak symbol that nothing defines has a null address, which means no blob was linked
        // in.
        if (orvek_resources_begin == nullptr || orvek_resources_end == nullptr) return Tree{};
        std::string_view blob(orvek_resources_begin,
                              static_cast<size_t>(orvek_resources_end - orvek_resources_begin));
        auto t = Tree::Parse(blob);
        // A blob that does not parse gives an empty tree without an error.
        return t ? std::move(*t) : Tree{};
    }();
    return tree;
}

}  // namespace orvek::resources
