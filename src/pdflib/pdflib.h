// Our one layer over the PDF manipulation library: building, optimising and reading PDF
// structure. No other module includes the library's headers; its exceptions become errors here.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek::pdflib {

namespace stdfs = std::filesystem;

// One page's picture: the bytes of a baseline or progressive JPEG file.
struct JpegPage {
    std::string bytes;
    int width = 0;   // pixels
    int height = 0;  // pixels
    bool gray = false;
};

// Number of pages, with damaged files repaired where the library can.
Result<int> PageCount(const stdfs::path& pdf);

// Writes a new PDF with one page per picture, in order: each page as large in points as its
// picture in pixels, the picture filling it at scale 1.
Status BuildFromJpegs(const std::vector<JpegPage>& pages, const stdfs::path& out);

// Rewrites a PDF smaller: object streams, streams recompressed, identical image and content
// streams shared, unreferenced objects dropped. Damaged input is repaired where possible.
Status Optimize(const stdfs::path& in, const stdfs::path& out);

// One page of a source file; page is 1-based.
struct PageRef {
    stdfs::path source;
    int page = 0;
};

// Writes the given pages, in order, as one new PDF. A page may come several times and from
// any number of sources; each occurrence is its own page with its own annotations, and form
// fields keep working (a repeated page's fields get distinct names). Each source is read once.
Status MergePages(const std::vector<PageRef>& pages, const stdfs::path& out);

// Writes all pages of the inputs, file after file, as one new PDF.
Status MergeFiles(const std::vector<stdfs::path>& inputs, const stdfs::path& out);

}  // namespace orvek::pdflib
