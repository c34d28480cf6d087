#include "pdftools/editor/editor.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/a4norm/a4norm.h"
#include "shared/strings/strings.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::editor {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

TEST(Editor, RenderDpi) {
    struct Case {
        double Asked;
        int Want;
    } cases[] = {{20, 96},   {47.9, 96},   {48, 48},
                 {132, 132}, {132.9, 132}, {240, 240},
                 {300, 240}, {-5, 96},     {std::numeric_limits<double>::quiet_NaN(), 96}};
    for (const auto& c : cases) EXPECT_EQ(RenderDpi(c.Asked), c.Want) << c.Asked;
}

TEST(Editor, ReplacementsKeepTheLastGoodEntryOfEachPage) {
    const std::string a = strings::Base64("first"), b = strings::Base64("second");
    std::vector<RasterPage> pages = {
        {0, a},
        {0, "  data:image/png;base64," + b + "\n"},  // later wins, prefix and blanks dropped
        {1, "data:image/png;base64,***"},            // not Base64
        {1, ""},                                     // nothing
        {2, b},
        {2, "data:" + a},  // no comma: the whole text, not Base64
        {3, a},            // outside
        {-1, a},           // outside
        {4, b},
    };
    auto got = Replacements(pages, 3);
    EXPECT_EQ(got, (std::map<int, std::string>{{0, "second"}, {2, "second"}}));
    EXPECT_TRUE(Replacements(pages, 0).empty());
}

// The image stream and content of each page as stored.
struct StoredPage {
    std::string Image, Content, Width, Filter;
};

std::vector<StoredPage> ReadPages(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<StoredPage> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto page = p.getObjectHandle();
        auto content = page.getKey("/Contents").getRawStreamData();
        StoredPage stored{.Content =
                              std::string(reinterpret_cast<const char*>(content->getBuffer()),
                                          content->getSize())};
        // A page drawn from a picture has it as /Im0; a drawn page has none.
        auto xobjects = page.getKey("/Resources").getKey("/XObject");
        if (xobjects.isDictionary() && xobjects.hasKey("/Im0")) {
            auto im = xobjects.getKey("/Im0");
            auto raw = im.getRawStreamData();
            stored.Image =
                std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            stored.Width = im.getDict().getKey("/Width").unparse();
            stored.Filter = im.getDict().getKey("/Filter").unparse();
        }
        out.push_back(std::move(stored));
    }
    return out;
}

bool Near(const uint8_t* p, std::array<int, 3> want, int tolerance = 16) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - want[c]) > tolerance) return false;
    }
    return true;
}

class EditorMerge : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteText(t / "src.pdf",
                  test::pdf::FilledPages(
                      {{595, 842, 1, 0, 0}, {595, 842, 0, 1, 0}, {595, 842, 0, 0, 1}}));
        ASSERT_TRUE(a4norm::NormalizeFile(t / "src.pdf", copy));
    }

    // What the page sends for an edited page at 132 dpi: yellow with a black top-left quarter.
    static std::string EditedPng() {
        image::Image img = image::Image::Filled(1091, 1544, 255, 220, 0, 255);
        for (int y = 0; y < 772; ++y)
            for (int x = 0; x < 545; ++x) img.At(x, y)[0] = img.At(x, y)[1] = 0;
        return image::EncodePNG(img).value();
    }

    TempDir t;
    stdfs::path copy = t / "copy.pdf";
};

TEST_F(EditorMerge, PagesAreDrawnAsPngDataUrls) {
    struct Case {
        double Dpi;
        int W, H;
    } cases[] = {{132, 1091, 1544}, {20, 794, 1123}, {300, 1984, 2807}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dpi);
        auto url = RenderPagePNGDataURL(copy, 1, c.Dpi);
        ASSERT_TRUE(url) << url.error().Text();
        const std::string prefix = "data:image/png;base64,";
        ASSERT_TRUE(url->starts_with(prefix));
        auto png = strings::FromBase64(url->substr(prefix.size()));
        ASSERT_TRUE(png);
        auto img = image::DecodePNG(*png);
        ASSERT_TRUE(img) << img.error().Text();
        EXPECT_EQ(img->Width, c.W);
        EXPECT_EQ(img->Height, c.H);
        EXPECT_TRUE(Near(img->At(c.W / 2, c.H / 2), {0, 255, 0}));
    }
    EXPECT_FALSE(RenderPagePNGDataURL(copy, 3, 132));
}

TEST_F(EditorMerge, EditedPageIsReplacedAndTheOthersAreTakenOverAsTheyAre) {
    const auto out = t / "out.pdf";
    const auto work = t / "work" / "merge";
    ASSERT_TRUE(MergePDFWithRasterPages(
        copy, {{1, "data:image/png;base64," + strings::Base64(EditedPng())}}, out, work));

    auto sizes = pdflib::PageGeometries(out);
    ASSERT_TRUE(sizes) << sizes.error().Text();
    ASSERT_EQ(sizes->size(), 3u);
    for (const auto& g : *sizes) {
        EXPECT_EQ(g.Width, 595);
        EXPECT_EQ(g.Height, 842);
    }

    // Pages 1 and 3 are the copy's pages taken over as they are: the same drawing, still
    // drawn, not made pictures.
    auto before = ReadPages(copy);
    auto after = ReadPages(out);
    ASSERT_EQ(after.size(), 3u);
    for (int i : {0, 2}) {
        EXPECT_EQ(after[i].Content, before[i].Content) << i;
        EXPECT_EQ(after[i].Image, "") << i;
    }
    EXPECT_EQ(after[1].Width, "1091");
    EXPECT_EQ(after[1].Filter, "/FlateDecode");

    // Page 2 shows the edited picture over the whole page.
    auto page = pdfrender::RenderPageImage(out.string(), 1, 72);
    ASSERT_TRUE(page) << page.error().Text();
    ASSERT_EQ(page->Width, 595);
    EXPECT_TRUE(Near(page->At(100, 100), {0, 0, 0}));
    EXPECT_TRUE(Near(page->At(450, 100), {255, 220, 0}));
    EXPECT_TRUE(Near(page->At(100, 700), {255, 220, 0}));
    EXPECT_TRUE(Near(page->At(594, 841), {255, 220, 0}));
    auto first = pdfrender::RenderPageImage(out.string(), 0, 72);
    ASSERT_TRUE(first);
    EXPECT_TRUE(Near(first->At(300, 400), {255, 0, 0}));

    // The pictures' pages were made in the work folder, which only the owner can enter.
    EXPECT_EQ(test::ModeOf(work) & 0777, 0700u);
    EXPECT_TRUE(stdfs::exists(work / "edit_raster_00001.pdf"));
}

TEST_F(EditorMerge, FailuresLeaveTheOutputAsItWas) {
    const auto out = t / "out.pdf";
    WriteText(out, "earlier result");
    const std::string png = strings::Base64(EditedPng());
    struct Case {
        std::vector<RasterPage> Pages;
        std::string Message;  // the error starts so
    } cases[] = {
        {{{3, png}, {-1, png}}, "нет данных для замены страниц"},
        {{{0, "not base64!"}, {1, "data:image/png;base64,"}}, "нет данных для замены страниц"},
        {{}, "нет данных для замены страниц"},
        {{{1, strings::Base64("no picture")}}, "страница 2: изображение в PDF: "},
    };
    for (const auto& c : cases) {
        auto st = MergePDFWithRasterPages(copy, c.Pages, out, t / "work");
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Text().starts_with(c.Message)) << st.error().Text();
        EXPECT_EQ(ReadText(out), "earlier result");
    }

    // The final write fails: nothing appears.
    auto st = MergePDFWithRasterPages(copy, {{0, png}}, t / "no" / "such" / "out.pdf", t / "work");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Text().starts_with("не удалось собрать страницы в один PDF: "))
        << st.error().Text();
    EXPECT_FALSE(stdfs::exists(t / "no"));

    // A copy that is not there.
    EXPECT_FALSE(MergePDFWithRasterPages(t / "gone.pdf", {{0, png}}, out, t / "work"));
    EXPECT_EQ(ReadText(out), "earlier result");
}

}  // namespace
}  // namespace orvek::editor
