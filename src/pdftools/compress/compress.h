// Compression of one PDF: every page rendered to a JPEG picture, the pictures assembled into
// a new PDF and optimised; a result that is not at least 5 % smaller is the source itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "shared/error/error.h"

namespace orvek::compress {

namespace stdfs = std::filesystem;

struct Level {
    int LongestSide = 0;  // pixels
    int Quality = 0;      // JPEG, 1..100
};

// "recommended" or "maximum" when the text contains one (any case), else "balanced".
std::string NormalizeLevel(std::string_view level);

// Limits of an exact level name ("maximum", "recommended", anything else balanced), with the
// extreme flag taking the side to 0.8 and the quality 15 lower.
Level LevelFor(std::string_view level, bool extreme);

// Render resolution for a page of w x h points so its longer side lands near L pixels:
// L * 72 / longer side, kept within 72..240 and rounded half away from zero.
int DpiFor(double widthPt, double heightPt, int longestSide);

// Shrinks so the longer side is at most L (Lanczos-3); never enlarges.
image::Image ResizeLongestSide(image::Image img, int L);

// Renders src page by page into JPEGs and writes them as a new PDF to dst.
Status RasterCompressPDF(const stdfs::path& src, const stdfs::path& dst, std::string_view level,
                         bool extreme);

struct FileOutcome {
    int64_t SourceSize = 0;
    int64_t FinalSize = 0;
    std::optional<Error> Failure;
};

// Compresses src into out (see the top of this file). The raster intermediate beside out is
// always removed.
FileOutcome OptimizeFile(const stdfs::path& src, const stdfs::path& out, std::string_view level,
                         bool extreme);

// Writes a ZIP archive (Deflate, no time stamps, UTF-8 names flagged) of the files that exist;
// names[i], when present and not empty, is file i's name in the archive. ".zip" is appended
// to the path when missing. The archive appears whole or not at all.
Status WriteZipArchive(const std::vector<std::string>& files, const std::vector<std::string>& names,
                       std::string archive);

}  // namespace orvek::compress
