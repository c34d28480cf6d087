// The page editor's pages: pictures of the working copy for the drawing surface, and the
// saved document, in which edited pages are replaced by the pictures the page sends back.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek::editor {

namespace stdfs = std::filesystem;

// One edited page as the page sends it.
struct RasterPage {
    int PageIndex = 0;      // 0-based
    std::string PNGBase64;  // standard Base64, with or without a "data:…," prefix
};

// The resolution a page is drawn at: below 48 (or not a number) 96, above 240 240, truncated.
int RenderDpi(double resolution);

// Page index (0-based) of pdf at RenderDpi(resolution) as "data:image/png;base64,…".
Result<std::string> RenderPagePNGDataURL(const stdfs::path& pdf, int index, double resolution);

// The bytes each page is replaced with: entries outside 0..pageCount-1, not Base64 or empty
// are left out, and a later entry for a page wins.
std::map<int, std::string> Replacements(const std::vector<RasterPage>& pages, int pageCount);

// Writes out (whole or not at all) with the pages of copy in order, each page named in pages
// replaced by its picture fitted centred on an A4 page, the others taken over as they are.
// work is made (0700) for the pictures' pages; the caller removes it. Errors: "размеры страниц:
// …", "нет данных для замены страниц", "страница N: изображение в PDF: …", "merge: …".
Status MergePDFWithRasterPages(const stdfs::path& copy, const std::vector<RasterPage>& pages,
                               const stdfs::path& out, const stdfs::path& work);

}  // namespace orvek::editor
