// A tiny ZIP writer for the extraction tests' fixtures.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvek::extract::test {

struct ZipEntry {
    std::string name;
    std::string data;
    // When set, the entry holds `data` followed by `repeat` copies of `filler` and `tail`,
    // streamed without being built in memory (for oversized entries).
    std::string filler;
    size_t repeat = 0;
    std::string tail;
};

// Writes a ZIP archive with the entries, deflated; throws on failure.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

// A DOCX with the given document body (inner XML of w:body) and optional parts.
std::string DocumentXml(const std::string& body);
void WriteDocx(const std::string& path, const std::string& body, const std::string& numbering = "",
               const std::string& styles = "");

}  // namespace orvek::extract::test
