// Our one layer over the PDF manipulation library: building, optimising and reading PDF
// structure. No other module includes the library's headers; its exceptions become errors here.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek::pdflib {

namespace stdfs = std::filesystem;

// One page's picture: the bytes of a baseline or progressive JPEG file.
struct JpegPage {
    std::string Bytes;
    int Width = 0;   // pixels
    int Height = 0;  // pixels
    bool Gray = false;
    // Size of the page in points, the picture filling it; 0: as many points as pixels.
    double PageWidthPt = 0;
    double PageHeightPt = 0;
};

// Number of pages, with damaged files repaired where the library can.
Result<int> PageCount(const stdfs::path& pdf);

// Writes a new PDF with one page per picture, in order: each page of the size given (or as
// large in points as its picture in pixels), the picture filling it.
Status BuildFromJpegs(const std::vector<JpegPage>& pages, const stdfs::path& out);

// Rewrites a PDF smaller: object streams, streams recompressed, identical image and content
// streams shared, unreferenced objects dropped. Damaged input is repaired where possible.
Status Optimize(const stdfs::path& in, const stdfs::path& out);

// Errors about a source read "path: what", with the what wrapped inside: "файл не найден"
// (NotFound), "файл защищён паролем" (WrongPassword), "файл повреждён или это не PDF: …",
// "нет страницы N (всего страниц: M)". Results are written to a temporary file beside the
// target and renamed into place, so a failed call leaves no partial output.

// One page of a source file; page is 1-based.
struct PageRef {
    stdfs::path Source;
    int Page = 0;
};

// Writes the given pages, in order, as one new PDF. A page may come several times and from
// any number of sources; each occurrence is its own page with its own annotations, and form
// fields keep working (a repeated page's fields get distinct names). Each source is read once.
// When a source or page is at fault and failedRef is given, it receives that ref's index.
Status MergePages(const std::vector<PageRef>& pages, const stdfs::path& out,
                  std::size_t* failedRef = nullptr);

// Writes all pages of the inputs, file after file, as one new PDF.
Status MergeFiles(const std::vector<stdfs::path>& inputs, const stdfs::path& out);

// Page selection texts: "7" is one page, "2-5" the pages 2 to 5 and "5-2" the same pages
// backwards; white space around numbers is ignored. Resolves them in order, repeats kept,
// against a document of count pages. Errors: "неверный выбор страниц: "…"" and
// "страница N вне документа (всего страниц: M)".
Result<std::vector<int>> SelectPages(const std::vector<std::string>& selection, int count);

// Writes the selected pages of in, in selection order with repeats, as a new PDF.
Status CollectPages(const stdfs::path& in, const std::vector<std::string>& selection,
                    const stdfs::path& out);

// One piece of a split: its pages (1-based, in order) and its file.
struct Piece {
    std::vector<int> Pages;
    stdfs::path Out;
};

// Writes each piece from one reading of in, in order; stops at the first error, pieces
// written before it stay.
Status SplitInto(const stdfs::path& in, const std::vector<Piece>& pieces);

// Writes a copy of in in which each selected page (every page for an empty selection) turns
// by angle degrees clockwise from its present rotation. angle must be a multiple of 90.
Status RotatePages(const stdfs::path& in, int angle, const std::vector<std::string>& selection,
                   const stdfs::path& out);

// The same with an angle per page number (multiples of 90); pages not named stay as they are.
Status RotatePages(const stdfs::path& in, const std::map<int, int>& angles, const stdfs::path& out);

// Options of the picture-only compression.
struct ImageShrink {
    // Resolution (pixels per inch) wanted for pictures on a page of that size in points.
    std::function<double(double widthPt, double heightPt)> PageDpi;
    int Quality = 65;  // JPEG quality 1..100
    // Called after each page's pictures are done (page is 1-based).
    std::function<void(int page, int total)> Progress;
};

// Rewrites in to out with its pictures made smaller and everything else kept: text, fonts,
// drawings, links, bookmarks, annotations and form fields. A picture larger than the largest
// size at which it is drawn needs at the page's resolution is resampled down; 8-bit grey and
// colour pictures are stored as JPEG when that is smaller. Other pictures (masks, 1-bit
// scans, CMYK, indexed colours, 16 bits, JBIG2, JPEG 2000) stay as they are, and so do
// pictures drawn nowhere or only inside patterns, Type 3 glyphs and soft masks, and all of
// them when PageDpi is not set. The file is written with object streams, streams recompressed
// and identical streams stored once.
Status ShrinkImages(const stdfs::path& in, const stdfs::path& out, const ImageShrink& opts);

}  // namespace orvek::pdflib
