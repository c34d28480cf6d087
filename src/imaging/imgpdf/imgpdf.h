// PNG and JPEG pictures into one PDF, one picture a page.
#pragma once

#include <string>
#include <vector>

#include "pdflib/pdflib.h"
#include "shared/error/error.h"

namespace orvek::imgpdf {

// Writes one page per picture, in list order, each page as large in points as its picture
// is in pixels as shown. JPEG files are stored byte for byte (their EXIF orientation turns the
// page's drawing, not the pixels); PNG files are stored losslessly, their transparency as a
// soft mask. Errors: "нет изображений", "путь не задан", "path: неподдерживаемый формат
// изображения", "path: декодирование изображения: …", and those of reading and writing.
Status ImagesToPDF(const std::vector<std::string>& images, const std::string& out);

// A picture file's bytes ready for a PDF page or mark: JPEG kept byte for byte with its frame
// and EXIF orientation, PNG decoded (grey when it has no colour, alpha only when it has
// transparent parts). Errors: "неподдерживаемый формат изображения" and the decoders'.
Result<pdflib::PicturePage> PictureOf(std::string bytes);

}  // namespace orvek::imgpdf
