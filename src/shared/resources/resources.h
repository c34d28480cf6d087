// Folder trees carried inside the program (the OCR engine, the page). The build packs each
// tree into one blob that the linker places in the executable; this reads it in place.
//
// Blob layout (little-endian): "ORVKPACK" magic, u32 entry count, then per entry
// u8 kind (0 folder, 1 file), u32 path length, path bytes, u64 data offset, u64 data size;
// file data follows the table. Paths use "/" and are stored in walk order: a folder
// before its contents, names within a folder in byte order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::resources {

struct Entry {
    std::string Path;  // relative to the blob's root, "/"-separated
    bool IsDir = false;
    std::string_view Data;  // file bytes, empty for folders
};

class Tree {
  public:
    // Parses a blob; the bytes must outlive the tree.
    static Result<Tree> Parse(std::string_view blob);

    // Entries under root ("runtime-bin/tesseract"), root itself excluded, in walk order.
    // Paths in the result are relative to root.
    std::vector<Entry> Walk(std::string_view root) const;

    // One file by its full path, or nullptr.
    const Entry* Find(std::string_view path) const;

    const std::vector<Entry>& Entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// Packs the given folders into a blob; each folder appears under its name in `names`
// (for example "runtime-bin/tesseract"). Symbolic links are followed.
Result<std::string> Pack(const std::vector<std::pair<std::string, std::filesystem::path>>& trees);

// The tree linked into this executable; an empty tree when none was linked.
const Tree& Embedded();

}  // namespace orvek::resources
