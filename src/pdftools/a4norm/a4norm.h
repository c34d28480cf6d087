// The page editor's working copy: every page of a PDF on an A4 portrait page, so that the
// editor draws on and saves pages of one size.
#pragma once

#include <filesystem>
#include <string>

#include "image/image.h"
#include "shared/error/error.h"

namespace orvek::a4norm {

namespace stdfs = std::filesystem;

inline constexpr double kA4WidthPt = 595;
inline constexpr double kA4HeightPt = 842;
// Pictures are made for the A4 page at this resolution: 1240 x 1754 pixels.
inline constexpr int kBaseDpi = 150;
inline constexpr int kCanvasWidth = 1240;
inline constexpr int kCanvasHeight = 1754;
inline constexpr int kJpegQuality = 90;

// The resolution that renders a page of w x h points at about the size it gets on the A4
// canvas: min(595 / w, 842 / h) * base (a side below 1 counts as 1), limited to 72..240,
// rounded half away from zero.
int FittedDpi(double widthPt, double heightPt, int base = kBaseDpi);

// A rendered page fitted (Catmull-Rom) centred onto the white 1240 x 1754 canvas, as JPEG of
// quality 90. Not turned: a landscape page gets white above and below.
Result<std::string> JpegOnA4(const image::Image& page);

// Writes the working copy of source to dest (whole or not at all), kept vector: each page that
// is not A4 portrait drawn as shown, fitted and centred on an A4 portrait page (not turned: a
// landscape page gets white above and below). Errors: "не удалось открыть PDF: …", "в
// документе нет страниц" and the writer's.
Status NormalizeFile(const stdfs::path& source, const stdfs::path& dest);

}  // namespace orvek::a4norm
