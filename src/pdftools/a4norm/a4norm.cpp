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
    auto doc = pdfrender::Open(source.string());
    if (!doc) return Wrapped("не удалось открыть PDF", doc.error());
    const int count = doc->PageCount();
    if (count <= 0) return Fail("в документе нет страниц");
    // Only the JPEG bytes of the pages are kept until the copy is written. The engine renders
    // each page while this process fits and encodes the one before.
    std::vector<pdflib::JpegPage> pages;
    pages.reserve(static_cast<size_t>(count));
    std::future<Result<std::string>> fitting;
    auto finish = [&](int index) -> Status {
        auto jpeg = fitting.get();
        if (!jpeg) return Wrapped(fmt::format("страница {}", index + 1), jpeg.error());
        pages.push_back({.Bytes = std::move(*jpeg),
                         .Width = kCanvasWidth,
                         .Height = kCanvasHeight,
                         .PageWidthPt = kA4WidthPt,
                         .PageHeightPt = kA4HeightPt});
        return {};
    };
    for (int i = 0; i < count; ++i) {
        auto size = doc->PageSizePt(i);
        Result<image::Image> page = size ? doc->RenderPage(i, FittedDpi(size->Width, size->Height))
                                         : Result<image::Image>(Fail(size.error()));
        if (fitting.valid()) {
            if (auto st = finish(i - 1); !st) return st;
        }
        if (!page) return Wrapped(fmt::format("страница {}", i + 1), page.error());
        fitting =
            std::async(std::launch::async, [page = std::move(*page)] { return JpegOnA4(page); });
    }
    if (auto st = finish(count - 1); !st) return st;
    doc->Close();
    return pdflib::BuildFromJpegs(pages, dest);
}

}  // namespace orvek::a4norm
