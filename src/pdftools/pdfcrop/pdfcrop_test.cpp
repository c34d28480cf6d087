#include "pdftools/pdfcrop/pdfcrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdflib/pdflib.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::pdfcrop {
namespace {

using test::TempDir;
using test::WriteText;

TEST(PdfCrop, PreviewPixelsMapToPointsFromTheBottomLeft) {
    struct Case {
        const char* Name;
        int X, Y, W, H, PW, PH;
        double PageW, PageH;
        Rect Want;
    } cases[] = {
        {"whole A4 preview", 0, 0, 1157, 1637, 1157, 1637, 595, 842, {0, 0, 595, 842}},
        {"top left quarter",
         0,
         0,
         578,
         818,
         1157,
         1637,
         595,
         842,
         {0, 842 - 818 * 842.0 / 1637, 578 * 595.0 / 1157, 842}},
        {"bottom right corner", 100, 150, 100, 50, 200, 200, 400, 100, {200, 0, 400, 25}},
        {"beyond the edges is clamped", -20, -10, 300, 300, 200, 200, 400, 100, {0, 0, 400, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Rect r = MapFromPreview(c.X, c.Y, c.W, c.H, c.PW, c.PH, c.PageW, c.PageH);
        EXPECT_NEAR(r.Llx, c.Want.Llx, 1e-9);
        EXPECT_NEAR(r.Lly, c.Want.Lly, 1e-9);
        EXPECT_NEAR(r.Urx, c.Want.Urx, 1e-9);
        EXPECT_NEAR(r.Ury, c.Want.Ury, 1e-9);
    }
}

class PdfCropFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<test::pdf::Page> pages;
        for (int i = 1; i <= 10; ++i) pages.push_back({595, 842, {{72, 700, "page"}}});
        WriteText(source, test::pdf::HelveticaPages(pages));
    }
    std::vector<pdflib::PageGeometry> Geometry(const stdfs::path& p) {
        return pdflib::PageGeometries(p).value_or(std::vector<pdflib::PageGeometry>{});
    }

    TempDir tmpRoot;
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    TempDir work;
    stdfs::path source = work / "ten.pdf";
    stdfs::path out = work / "out.pdf";
};

TEST_F(PdfCropFiles, OnePageOfTenComesOutAloneAndCropped) {
    const Rect quarter{0, 421.0079, 297.2472, 842};
    ASSERT_TRUE(CropSinglePage(source.string(), out.string(), 4, quarter));
    auto g = Geometry(out);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].MediaBox, (pdflib::Box{0, 421.0079, 297.2472, 842}));
    EXPECT_EQ(g[0].CropBox, g[0].MediaBox);
    // The one-page file in between is gone.
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdfcrop_one_").empty());

    // Page 0 or less means the first.
    ASSERT_TRUE(CropSinglePage(source.string(), out.string(), 0, {1, 2, 3, 4}));
    EXPECT_EQ(Geometry(out).size(), 1u);
}

TEST_F(PdfCropFiles, AllOrSelectedPagesKeepTheirCount) {
    ASSERT_TRUE(CropPDF(source.string(), out.string(), {}, {10.123456, 20, 300, 400}));
    auto g = Geometry(out);
    ASSERT_EQ(g.size(), 10u);
    for (const auto& p : g) {
        // Four decimals, as the rectangle is written.
        EXPECT_EQ(p.CropBox, (pdflib::Box{10.1235, 20, 300, 400}));
    }
    ASSERT_TRUE(CropPDF(source.string(), out.string(), {2, 9}, {0, 0, 100, 100}));
    g = Geometry(out);
    ASSERT_EQ(g.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        bool cropped = i == 1 || i == 8;
        EXPECT_EQ(g[static_cast<size_t>(i)].Width, cropped ? 100 : 595) << i;
    }
}

TEST_F(PdfCropFiles, BadRectanglesPathsAndSourcesAreRefused) {
    WriteText(work / "damaged.pdf", "%PDF-1.4\nnot really");
    const Rect ok{0, 0, 100, 100};
    struct Case {
        const char* Name;
        std::string Src, Out;
        int Page;  // 0: all pages through CropPDF
        Rect R;
        std::string Text;  // the error starts with it
    } cases[] = {
        {"no source", "  ", out.string(), 0, ok, "путь не задан"},
        {"no output", source.string(), "", 1, ok, "путь не задан"},
        {"empty width",
         source.string(),
         out.string(),
         0,
         {5, 0, 5, 10},
         "некорректная область обрезки"},
        {"upside down",
         source.string(),
         out.string(),
         1,
         {0, 10, 5, 0},
         "некорректная область обрезки"},
        {"not a number",
         source.string(),
         out.string(),
         0,
         {0, 0, NAN, 10},
         "некорректная область обрезки"},
        {"infinite",
         source.string(),
         out.string(),
         0,
         {0, 0, INFINITY, 10},
         "разбор области обрезки: "},
        {"page beyond the end", source.string(), out.string(), 11, ok, "выделение страницы: "},
        {"damaged", (work / "damaged.pdf").string(), out.string(), 0, ok,
         (work / "damaged.pdf").string() + ": файл повреждён или это не PDF"},
        {"damaged, one page", (work / "damaged.pdf").string(), out.string(), 1, ok,
         "выделение страницы: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto st = c.Page == 0 ? CropPDF(c.Src, c.Out, {}, c.R)
                              : CropSinglePage(c.Src, c.Out, c.Page, c.R);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().substr(0, c.Text.size()), c.Text);
        EXPECT_FALSE(stdfs::exists(out));
    }
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdfcrop_one_").empty());
}

}  // namespace
}  // namespace orvek::pdfcrop
