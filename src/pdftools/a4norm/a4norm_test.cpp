#include "pdftools/a4norm/a4norm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::a4norm {
namespace {

using test::TempDir;
using test::WriteText;

TEST(A4Norm, FittedDpi) {
    struct Case {
        double W, H;
        int Base;
        int Want;
    } cases[] = {
        {595, 842, 150, 150},    // A4 as it is
        {612, 792, 150, 146},    // Letter: min(0.972, 1.063) x 150 = 145.8
        {842, 595, 150, 106},    // landscape A4: 0.7067 x 150 = 106.0
        {1190, 1684, 201, 101},  // exactly 100.5: half away from zero
        {100, 100, 150, 240},    // small pages stop at 240
        {5000, 5000, 150, 72},   // large ones at 72
        {0, 0.5, 150, 240},      // sides below 1 count as 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FittedDpi(c.W, c.H, c.Base), c.Want) << c.W << " x " << c.H << " @" << c.Base;
    }
}

// The rows of column x that are not white, as [first, last]; {-1, -1} when all are.
std::pair<int, int> Painted(const image::Image& img, int x) {
    int first = -1, last = -1;
    for (int y = 0; y < img.Height; ++y) {
        const uint8_t* p = img.At(x, y);
        if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return {first, last};
}

TEST(A4Norm, EveryPageBecomesAnA4PictureCentredOnWhite) {
    TempDir t;
    const auto src = t / "mixed.pdf";
    WriteText(src, test::pdf::FilledPages({{612, 792, 1, 0, 0},    // Letter, red
                                           {842, 595, 0, 0, 1},    // landscape A4, blue
                                           {595, 842, 0, 0.5, 0}}  // A4, green
                                          ));
    const auto copy = t / "copy.pdf";
    ASSERT_TRUE(NormalizeFile(src, copy));

    auto pages = pdflib::PageGeometries(copy);
    ASSERT_TRUE(pages) << pages.error().Text();
    ASSERT_EQ(pages->size(), 3u);
    for (const auto& g : *pages) {
        EXPECT_EQ(g.Width, 595);
        EXPECT_EQ(g.Height, 842);
        EXPECT_EQ(g.Rotate, 0);
    }

    // Rendered back at 150 dpi, one pixel of the copy is one of the page (the render has one
    // more row: 842 points are 1754.2 pixels). Rows of the fitted picture: Letter 1240 x 1605
    // from row 74; landscape 1240 x 876 from row 439, not turned; A4 all of it.
    struct Want {
        int First, Last;
        std::array<int, 3> Colour;
    } want[] = {{74, 1678, {255, 0, 0}}, {439, 1314, {0, 0, 255}}, {0, 1754, {0, 128, 0}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto img = pdfrender::RenderPageImage(copy.string(), i, 150);
        ASSERT_TRUE(img) << img.error().Text();
        ASSERT_EQ(img->Width, 1240);
        ASSERT_EQ(img->Height, 1755);
        for (int x : {1, 620, 1237}) {
            auto [first, last] = Painted(*img, x);
            EXPECT_NEAR(first, want[i].First, 2) << x;
            EXPECT_NEAR(last, want[i].Last, 2) << x;
        }
        const uint8_t* middle = img->At(620, (want[i].First + want[i].Last) / 2);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], want[i].Colour[c], 12) << c;
    }
}

TEST(A4Norm, BadSourcesAreRefusedAndLeaveNoCopy) {
    TempDir t;
    WriteText(t / "empty.pdf", test::pdf::FilledPages({}));
    WriteText(t / "junk.pdf", "not a pdf at all");
    struct Case {
        std::string Source;
        std::string Prefix;
    } cases[] = {
        {"empty.pdf", "в документе нет страниц"},
        {"junk.pdf", "не удалось открыть PDF: "},
        {"missing.pdf", "не удалось открыть PDF: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        auto st = NormalizeFile(t / c.Source, t / "copy.pdf");
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Text().starts_with(c.Prefix)) << st.error().Text();
        EXPECT_FALSE(stdfs::exists(t / "copy.pdf"));
    }
}

}  // namespace
}  // namespace orvek::a4norm
