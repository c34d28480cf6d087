// Cropping PDF pages to a rectangle drawn on a page preview.
#pragma once

#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::pdfcrop {

// A rectangle in points on the page as shown, origin at its bottom left.
struct Rect {
    double Llx = 0, Lly = 0, Urx = 0, Ury = 0;
};

// Maps a rectangle in pixels of a preview (x, y from the top left, w x h) of a page
// previewW x previewH pixels to points on a page pageW x pageH points as shown, clamped to
// the page.
Rect MapFromPreview(int x, int y, int w, int h, int previewW, int previewH, double pageW,
                    double pageH);

// Sets the media box and crop box of the given pages (1-based; all for an empty list) of
// source to rect and writes the result to output. With removeOutside, what is drawn wholly
// outside rect leaves the pages' content and the file; without, it stays hidden in the file.
// Errors: "путь не задан", "некорректная область обрезки", "разбор области обрезки: …", and
// those of the PDF library.
Status CropPDF(std::string_view source, std::string_view output, const std::vector<int>& pages,
               const Rect& rect, bool removeOutside = false);

// Writes only page (1-based; 0 or less means 1) of source, cropped to rect, to output.
// Errors as CropPDF's and "выделение страницы: …".
Status CropSinglePage(std::string_view source, std::string_view output, int page, const Rect& rect,
                      bool removeOutside = false);

}  // namespace orvek::pdfcrop
