// The scan-like form of a stamped document: every page one JPEG picture of its own size,
// optionally grey and slightly grainy, so nothing on it can be taken apart any more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "shared/error/error.h"

namespace orvek::scan {

namespace stdfs = std::filesystem;

struct Options {
    int Dpi = 200;         // 72..400
    int JpegQuality = 85;  // 40..100
    bool Grayscale = false;
    bool LightNoise = false;  // every value moved by up to 3 either way
};

inline constexpr int kNoise = 3;

// The options over their defaults: missing keys keep them, numbers are clamped. JSON errors
// come back as the parser gives them.
Result<Options> ParseOptions(std::string_view json);

// Writes the scan-like form of pdf to out (whole or not at all). The grain's generator is
// seeded from the system unless a seed is given, so two saves differ. Errors: "нет страниц",
// "страница N: …", "страница N: JPEG: …", and those of the libraries.
Status PDFToScanPDF(const stdfs::path& pdf, const stdfs::path& out, const Options& options,
                    std::optional<uint64_t> seed = std::nullopt);

// The same for a PDF held in memory, through a temporary file "scan_src_*.pdf".
Status FromResultBytes(std::string_view pdf, const stdfs::path& out, const Options& options,
                       std::optional<uint64_t> seed = std::nullopt);

}  // namespace orvek::scan
