/*
 * Redraws a PDF as JPEG pictures on sheets of one size, in colour or grey and with optional noise.
 * FlattenLikeScan clamps the settings, opens the source and sends its pages one by one through
 * FlattenPageOnA4, which renders, shrinks, lays on white, adds grain and encodes. One random
 * source runs through the whole document, so the grain of a page depends on the draws made for the
 * pages before it. The output is written only after the last page has succeeded.
 */
#include "imaging/scanflatten/scanflatten.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/imageutil/imageutil.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"

namespace orvek::scanflatten {

// A value out of range moves to the nearest bound rather than being refused: 72 becomes 96 and 600
// becomes 300.
int ClampDpi(int dpi) {
    return std::clamp(dpi, 96, 300);
}

int ClampQuality(int quality) {
    return std::clamp(quality, 50, 95);
}

image::Size SheetSize(int dpi) {
    // std::lround rounds halves away from zero.
    int w = static_cast<int>(std::lround(kSheetWidthPt * dpi / 72.0));
    int h = static_cast<int>(std::lround(kSheetHeightPt * dpi / 72.0));
    return {std::max(w, 1), std::max(h, 1)};
}

int RenderDpi(double widthPt, double heightPt, int dpi) {
    // The factor that fits the page inside the sheet; sides under one point count as one, which
    // avoids dividing by zero. At 200 dpi a page twice the sheet's size is rendered at 100, and
    // one half its size at 300 instead of 400.
    double scale =
        std::min(kSheetWidthPt / std::max(widthPt, 1.0), kSheetHeightPt / std::max(heightPt, 1.0));
    return static_cast<int>(std::lround(std::clamp(scale * dpi, 72.0, 300.0)));
}

image::GrayImage ToGray(const image::Image& img) {
    image::GrayImage g{img.Width, img.Height, {}};
    g.Pix.resize(static_cast<size_t>(img.Width) * img.Height);
    for (size_t i = 0; i < g.Pix.size(); ++i) {
        const uint8_t* p = img.Pix.data() + i * 4;
        // Cuts off instead of rounding, unlike imageutil::ToGrayscale: pure green gives 149685 /
        // 1000 = 149, not 150. The weights add up to 1000, so white stays 255.
        g.Pix[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
    }
    return g;
}

namespace {

uint8_t Shifted(uint8_t v, int spread, std::uniform_int_distribution<int>& draw, Random& random) {
    // draw gives 0 to 2 * spread, so v moves by at most spread either way. With spread 6, v = 2
    // and a draw of 1 the sum is -3 and is held at 0.
    return static_cast<uint8_t>(std::clamp(v + draw(random) - spread, 0, 255));
}

}  // namespace

void AddGrain(image::GrayImage& img, int spread, Random& random) {
    // spread must not be negative, as the distribution needs its lower bound at or below its
    // upper.
    std::uniform_int_distribution<int> draw(0, 2 * spread);
    for (uint8_t& v : img.Pix) v = Shifted(v, spread, draw, random);
}

void AddGrain(image::Image& img, int spread, Random& random) {
    std::uniform_int_distribution<int> draw(0, 2 * spread);
    for (size_t i = 0; i + 3 < img.Pix.size(); i += 4) {
        // Three separate draws a pixel, so the grain is coloured; alpha is left alone.
        for (size_t c = 0; c < 3; ++c)
            img.Pix[i + c] = Shifted(img.Pix[i + c], spread, draw, random);
    }
}

namespace {

struct Choices {
    int Dpi = 0;
    int Quality = 0;
    bool Gray = false;
    bool Grain = false;
};

Result<pdflib::JpegPage> FlattenPageOnA4(pdfrender::Doc& doc, int index, pdfrender::PageSize size,
                                         const Choices& c, Random& random) {
    auto rendered = doc.RenderPage(index, RenderDpi(size.Width, size.Height, c.Dpi));
    if (!rendered) return Fail(rendered.error());
    // Shrinking comes first, so flattening and fitting work on at most kMaxRenderSide pixels a
    // side.
    image::Image picture = pdfrender::FlattenImageOnWhite(
        imageutil::ResizeLongestSide(std::move(*rendered), kMaxRenderSide));
    if (picture.Empty()) return Fail("пустое изображение страницы");

    const image::Size sheetSize = SheetSize(c.Dpi);
    image::Image sheet =
        image::FitOnWhite(picture, sheetSize.Width, sheetSize.Height, image::Filter::CatmullRom);
    picture = {};  // only the sheet is needed from here on

    Result<std::string> jpeg;
    if (c.Gray) {
        // Grey is made before the grain, so a pixel takes one draw and its noise is not averaged
        // from three.
        image::GrayImage grey = ToGray(sheet);
        sheet = {};
        if (c.Grain) AddGrain(grey, kGrayGrain, random);
        jpeg = image::EncodeJPEG(grey, c.Quality);
    } else {
        if (c.Grain) AddGrain(sheet, kColorGrain, random);
        jpeg = image::EncodeJPEG(sheet, c.Quality);
    }
    if (!jpeg) return Fail(jpeg.error());
    return pdflib::JpegPage{.Bytes = std::move(*jpeg),
                            .Width = sheetSize.Width,
                            .Height = sheetSize.Height,
                            .Gray = c.Gray,
                            .PageWidthPt = kSheetWidthPt,
                            .PageHeightPt = kSheetHeightPt};
}

int64_t ClockNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Status FlattenLikeScan(std::string_view src, std::string_view out, int dpi, int quality, bool gray,
                       bool grain, std::optional<uint64_t> seed) {
    const Choices choices{ClampDpi(dpi), ClampQuality(quality), gray, grain};
    auto doc = pdfrender::Open(src);
    if (!doc) return Wrapped("open pdf", doc.error());
    if (doc->PageCount() <= 0) return Fail("в документе нет страниц");

    // One source for the whole document; the clock makes the grain differ between runs.
    Random random(seed ? *seed : static_cast<uint64_t>(ClockNanoseconds()));
    // Only the JPEG bytes of all pages are kept until the document is written.
    std::vector<pdflib::JpegPage> pages;
    pages.reserve(static_cast<size_t>(doc->PageCount()));
    for (int i = 0; i < doc->PageCount(); ++i) {
        // Errors count pages from 1, the loop from 0.
        const std::string where = "страница " + std::to_string(i + 1);
        auto size = doc->PageSizePt(i);
        if (!size) return Wrapped(where, size.error());
        auto page = FlattenPageOnA4(*doc, i, *size, choices, random);
        if (!page) return Wrapped(where, page.error());
        pages.push_back(std::move(*page));
    }
    // The pages are all encoded by now, so the source can be closed before the output is written.
    doc->Close();
    return pdflib::BuildFromJpegs(pages, std::string(out));
}

}  // namespace orvek::scanflatten
