// The page editor's pages: pictures of the working copy for the drawing surface, and the
// saved document, in which the marks drawn on a page are written over it as vector paths (or,
// for older callers, edited pages are replaced by the pictures the page sends back).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdflib/pdflib.h"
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

// A pencil or eraser stroke in pixels of the page's picture: the eraser takes away what the
// pencil drew before it (not the page), as on the drawing surface.
struct Ink {
    bool Erase = false;
    std::string Color;           // "#rrggbb"; the eraser's is not used
    double Width = 0;            // pixels
    std::vector<double> Points;  // x0, y0, x1, y1, …
};

// A rectangle or ellipse by two opposite corners, in pixels of the page's picture.
struct Outline {
    std::string Kind;  // "rect" or "ellipse"
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    std::string Color;
    double LineWidth = 0;
    bool Fill = false;
};

// The marks of one page, drawn on its picture at Resolution (as RenderDpi takes it): strokes
// first, in order, then the shapes over them.
struct DrawnPage {
    int PageIndex = 0;  // 0-based
    double Resolution = 0;
    std::vector<Ink> Strokes;
    std::vector<Outline> Shapes;
};

// The marks as vector drawing over a page of widthPt x heightPt points as shown. Errors:
// "страница N: недопустимый цвет «…»", "страница N: недопустимые размеры рисунка".
Result<pdflib::Overlay> OverlayOf(const DrawnPage& page, double widthPt, double heightPt);

// Writes out (whole or not at all) with the pages of copy in order, the marks of each page
// in pages drawn over it as paths; pages without marks are taken over as they are. Errors:
// "нет страницы N (всего страниц: M)", "нет данных для сохранения", OverlayOf's, the writer's.
Status SaveDrawnPages(const stdfs::path& copy, const std::vector<DrawnPage>& pages,
                      const stdfs::path& out);

}  // namespace orvek::editor
