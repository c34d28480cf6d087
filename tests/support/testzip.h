// A small ZIP writer for the tests' fixtures, and DOCX files made with it.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvek::test {

struct ZipEntry {
    std::string Name;
    std::string Data;
    // When set, the entry holds `data` followed by `repeat` copies of `filler` and `tail`,
    // streamed without being built in memory (for oversized entries).
    std::string Filler;
    size_t Repeat = 0;
    std::string Tail;
};

namespace detail {

// Streams one entry made of a head, a filler repeated many times and a tail.
struct Gen {
    const ZipEntry* E;
    size_t Part = 0, Off = 0, Rep = 0;

    zip_int64_t Read(char* buf, zip_uint64_t len) {
        size_t n = 0;
        while (n < len) {
            const std::string* cur = nullptr;
            if (Part == 0)
                cur = &E->Data;
            else if (Part == 1)
                cur = Rep < E->Repeat ? &E->Filler : nullptr;
            else if (Part == 2)
                cur = &E->Tail;
            else
                break;
            if (!cur) {
                Part = 2;
                Off = 0;
                continue;
            }
            size_t k = std::min<size_t>(len - n, cur->size() - Off);
            std::memcpy(buf + n, cur->data() + Off, k);
            n += k;
            Off += k;
            if (Off == cur->size()) {
                Off = 0;
                if (Part == 1) {
                    if (++Rep >= E->Repeat) Part = 2;
                } else {
                    ++Part;
                }
            }
        }
        return static_cast<zip_int64_t>(n);
    }
};

inline zip_int64_t GenCallback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* g = static_cast<Gen*>(ud);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            g->Part = g->Off = g->Rep = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return g->Read(static_cast<char*>(data), len);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            delete g;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

}  // namespace detail

// Writes a ZIP archive with the entries, deflated; throws on failure.
inline void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        zip_source_t* src;
        if (e.Repeat > 0) {
            src = zip_source_function(z, detail::GenCallback, new detail::Gen{&e});
        } else {
            src = zip_source_buffer(z, e.Data.data(), e.Data.size(), 0);
        }
        if (!src) throw std::runtime_error("zip source failed");
        zip_int64_t idx = zip_file_add(z, e.Name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            throw std::runtime_error("zip_file_add failed");
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
}

// Every entry of a ZIP archive by name, read whole; throws on failure.
inline std::map<std::string, std::string> ReadZip(const std::filesystem::path& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    std::map<std::string, std::string> out;
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        zip_stat_t st;
        zip_file_t* f = nullptr;
        if (zip_stat_index(z, i, 0, &st) == 0) f = zip_fopen_index(z, i, 0);
        if (!f) {
            zip_discard(z);
            throw std::runtime_error("zip entry unreadable");
        }
        std::string data(st.size, '\0');
        zip_int64_t got = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            zip_discard(z);
            throw std::runtime_error("zip entry short");
        }
        out.emplace(st.name, std::move(data));
    }
    zip_discard(z);
    return out;
}

// The main part of a DOCX whose body holds the given inner XML.
inline std::string DocumentXml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
           "<w:body>" +
           body + "</w:body></w:document>";
}

// A DOCX with the given document body (inner XML of w:body) and optional parts.
inline void WriteDocx(const std::filesystem::path& path, const std::string& body,
                      const std::string& numbering = "", const std::string& styles = "") {
    std::vector<ZipEntry> entries{{"word/document.xml", DocumentXml(body)}};
    if (!numbering.empty()) entries.push_back({"word/numbering.xml", numbering});
    if (!styles.empty()) entries.push_back({"word/styles.xml", styles});
    WriteZip(path, entries);
}

}  // namespace orvek::test
