// Pictures into one PDF, one picture (or TIFF page) a page.
#pragma once

#include <string>
#include <vector>

#include "pdflib/pdflib.h"
#include "shared/error/error.h"

namespace orvek::imgpdf {

enum class PageSize { Picture, A4, Letter };
enum class Orientation { Auto, Portrait, Landscape };

// How pictures are laid on pages. Picture: each page as large as its picture at the picture's
// own resolution (72 dpi when it states none) plus the margins; A4 and Letter: the sheet,
// upright or lying as Turn says (Auto: lying for a picture wider than tall), the picture
// fitted inside the margins with its proportions kept and centred.
struct Layout {
    PageSize Size = PageSize::Picture;
    Orientation Turn = Orientation::Auto;
    double MarginMm = 0;  // 0 to 50
};

// The page in points for a picture w x h pixels as shown at dpi (0: none stated).
struct PageBox {
    double Width = 0, Height = 0, Margin = 0;
};
PageBox PageFor(const Layout& layout, int w, int h, int dpi);

// Writes the pictures' pages, in list order, laid out by layout. JPEG, PNG, TIFF (every page),
// BMP, GIF (its first frame) and WebP are read. JPEG files are stored byte for byte (their
// EXIF orientation turns the page's drawing, not the pixels); the others are stored
// losslessly, transparency as a soft mask. Errors: "нет изображений", "путь не задан",
// "поля должны быть от 0 до 50 мм", "path: неподдерживаемый формат изображения",
// "path: декодирование изображения: …", and those of reading and writing.
Status ImagesToPDF(const std::vector<std::string>& images, const std::string& out,
                   const Layout& layout = {});

// A picture file's bytes ready for a PDF page or mark: JPEG kept byte for byte with its frame
// and EXIF orientation, PNG decoded (grey when it has no colour, alpha only when it has
// transparent parts). Errors: "неподдерживаемый формат изображения" and the decoders'.
Result<pdflib::PicturePage> PictureOf(std::string bytes);

}  // namespace orvek::imgpdf
