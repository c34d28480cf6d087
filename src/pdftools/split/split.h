// Splitting one PDF into pieces (every N pages or after chosen pages) and extracting chosen
// pages into one new file. Page numbers are 1-based; the source is never changed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::split {

namespace stdfs = std::filesystem;

// "7" for one page, "4-6" for a range.
std::string RangeText(int first, int last);

// Name of a piece: the source's base name without its last extension, "_стр_", the range
// text, ".pdf".
std::string PartFileName(std::string_view source, int first, int last);

// Pieces of n pages each (the last may be shorter) in folder; returns their paths. Errors:
// "число страниц должно быть >= 1", "в документе нет страниц", the PDF library's; pieces
// written before an error stay.
Result<std::vector<std::string>> SplitEveryN(const stdfs::path& source, const stdfs::path& folder,
                                             int n);

// Pieces cut after each point p with 0 < p < page count (repeats and other points dropped),
// written in order into folder; returns their paths.
Result<std::vector<std::string>> SplitAtPoints(const stdfs::path& source, const stdfs::path& folder,
                                               const std::vector<int>& points);

// The selected pages, in the order and number given, into out. An empty selection is refused
// with "не указаны страницы".
Status ExtractPages(const stdfs::path& source, const stdfs::path& out,
                    const std::vector<std::string>& selection);

}  // namespace orvek::split
