// Compression of one PDF: every page rendered to a JPEG picture, the pictures assembled into
// a new PDF and optimised; a result that is not at least 5 % smaller is the source itself.
// A second mode keeps the document and makes only its pictures smaller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Pixel size of a page's picture: the raster at DpiFor's resolution (ceil(size * dpi / 72)
// each way), then the size imageutil::ResizeLongestSide gives it. Pages are rendered at this size
// directly rather than rendered larger and shrunk.
struct PixelSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize PictureSize(double widthPt, double heightPt, int longestSide);

// Told after each page of a file: page done (1-based) of total.
using PageProgress = std::function<void(int page, int total)>;

// Renders src page by page into JPEGs and writes them as a new PDF to dst. Each page keeps
// its size in points; its picture fills it.
Status RasterCompressPDF(const stdfs::path& src, const stdfs::path& dst, std::string_view level,
                         bool extreme, const PageProgress& progress = {});

// How one file is compressed.
struct Settings {
    std::string Level = "balanced";  // exact level name
    bool Extreme = false;
    // Keep text, fonts, vectors, links and form fields; make only the pictures smaller.
    bool KeepText = false;
    // Taken off the level's JPEG quality (the target-size search lowers it step by step).
    int QualityDrop = 0;
};

// The level of settings with its quality drop applied, never below quality 10.
Level LevelOf(const Settings& s);

// "«Сбалансированный»", "«Максимальный» + экстремальный, качество 35" and so on.
std::string SettingsText(const Settings& s);

struct FileOutcome {
    int64_t SourceSize = 0;
    int64_t FinalSize = 0;
    // The result is the source byte for byte: it could not be made 5 % smaller.
    bool Unchanged = false;
    std::optional<Error> Failure;
    // With a target size: the settings the search ended at, and whether the file fits.
    std::optional<Settings> Reached;
    bool Fits = true;
};

// Compresses src into out (see the top of this file). Intermediates beside out are always
// removed.
FileOutcome CompressFile(const stdfs::path& src, const stdfs::path& out, const Settings& settings,
                         const PageProgress& progress = {});

// The same, for callers of the picture mode alone.
FileOutcome OptimizeFile(const stdfs::path& src, const stdfs::path& out, std::string_view level,
                         bool extreme);

// Compresses src to at most maxBytes: from the given settings, the level is lowered step by
// step (recommended, balanced, maximum, maximum extreme), then the JPEG quality in steps of 10
// down to 15, until the result fits or the last step is reached. Reached and Fits tell where
// it ended; out holds the last result.
FileOutcome CompressToSize(const stdfs::path& src, const stdfs::path& out, Settings settings,
                           int64_t maxBytes, const PageProgress& progress = {});

// Writes a ZIP archive (Deflate, dated as the files, UTF-8 names flagged) of the files that exist;
// names[i], when present and not empty, is file i's name in the archive. ".zip" is appended
// to the path when missing. The archive appears whole or not at all.
Status WriteZipArchive(const std::vector<std::string>& files, const std::vector<std::string>& names,
                       std::string archive);

}  // namespace orvek::compress
