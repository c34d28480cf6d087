#include "pdftools/a4norm/a4norm.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"

namespace orvek::a4norm {

int FittedDpi(double widthPt, double heightPt, int base) {
    double scale =
        std::min(kA4WidthPt / std::max(widthPt, 1.0), kA4HeightPt / std::max(heightPt, 1.0));
    // std::lround rounds halves away from zero.
    return static_cast<int>(std::lround(std::clamp(scale * base, 72.0, 240.0)));
}

Result<std::string> JpegOnA4(const image::Image& page) {
    return image::EncodeJPEG(
        image::FitOnWhite(page, kCanvasWidth, kCanvasHeight, image::Filter::CatmullRom),
        kJpegQuality);
}

Status NormalizeFile(const stdfs::path& source, const stdfs::path& dest) {
    // Pages stay vector: only the pages the user draws on become pictures when saved.
    auto st = pdflib::PlaceOnA4(source, {}, dest);
    if (!st && st.error().Text() != "в документе нет страниц") {
        return Wrapped("не удалось открыть PDF", st.error());
    }
    return st;
}

}  // namespace orvek::a4norm
