// The page organiser: page thumbnails as data URLs, colour groups of loaded files, and the
// merge of an ordered list of pages from several PDFs into one file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::organizer {

namespace stdfs = std::filesystem;

// One page of a source file as the page script sends it; only PDFPath and PageIndex
// (0-based) matter for a merge, the group and colour travel along untouched.
struct PageRef {
    std::string PDFPath;
    int PageIndex = 0;
    int GroupID = 0;
    std::string Color;
};

// One card of the organiser.
struct PageCard {
    std::string PDFPath;
    int PageIndex = 0;
    int GroupID = 0;
    std::string Color;
    std::string Thumb;  // data URL
};

// The colour of a group: the palette has 17 entries, the last repeating the seventh.
std::string GroupColor(int group);

// Thumbnail of one page (0-based): the page at 72 DPI, drawn straight at 200 pixels wide
// when wider (the size that picture shrunk would have), flattened onto white, JPEG quality
// 78, as "data:image/jpeg;base64,…".
Result<std::string> ThumbDataURL(std::string_view pdfPath, int pageIndex);

// Why FileThumbs stopped: Page is the 1-based page whose thumbnail failed, or 0 when the file
// could not be opened or counted.
struct ThumbFailure {
    int Page = 0;
    Error Cause;
};

// Thumbnails of every page of one file in page order, the file opened once; the next page
// renders while the last one is scaled and encoded.
std::expected<std::vector<std::string>, ThumbFailure> FileThumbs(std::string_view pdfPath);

// Writes the pages of refs, in order, into out; workDir is created (pages are copied
// directly, nothing is left in it). Errors: "empty page list", "extract page %s from %s: %w"
// for a reference whose source or page is at fault, "merge: %w" for the writing.
Status MergeToFile(const std::vector<PageRef>& refs, const stdfs::path& out,
                   const stdfs::path& workDir);

// Deletes the folders named "part_…" (longer than 4 characters) in folder with their contents;
// other entries stay. A folder that cannot be listed is left alone.
void RemoveWorkDirParts(const stdfs::path& folder);

}  // namespace orvek::organizer
