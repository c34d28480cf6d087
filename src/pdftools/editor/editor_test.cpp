/*
 * Checks the editor's functions against real PDFs built in a temporary folder. Each fixture writes
 * a three-page source and normalises it to A4 as the working copy, which the tests then draw,
 * merge or mark. Results are judged in two ways: by the streams stored in the output, to show that
 * untouched pages were taken over unchanged, and by the rendered pixels, to show what a reader
 * sees. The failure tests put known text in the output file first and expect to find it
 * afterwards. The marks test also runs pdftotext, pdfimages and qpdf, so these must be installed.
 */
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
#include "shared/process/process.h"
#include "shared/strings/strings.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::editor {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// The cases sit on both sides of each limit: 47.9 falls back to 96 while 48 is kept, and 300 is
// cut to 240. 132.9 shows truncation rather than rounding, and NaN takes the same way as a value
// that is too low.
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
    // With three pages the valid indices are 0 to 2. Page 1 has no usable entry and is absent from
    // the result, while page 2 keeps its first entry because the later one does not decode.
    auto got = Replacements(pages, 3);
    EXPECT_EQ(got, (std::map<int, std::string>{{0, "second"}, {2, "second"}}));
    // With no pages every index is outside, so even good entries are dropped.
    EXPECT_TRUE(Replacements(pages, 0).empty());
}

// The image stream and content of each page as stored.
struct StoredPage {
    // Width and Filter hold the PDF notation of the value, such as "1091" or "/FlateDecode".
    // Image, Width and Filter stay empty for a page without /Im0.
    std::string Image, Content, Width, Filter;
};

std::vector<StoredPage> ReadPages(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<StoredPage> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto page = p.getObjectHandle();
        // A page drawn over has its content in parts; only whole ones are compared.
        StoredPage stored;
        if (auto contents = page.getKey("/Contents"); contents.isStream()) {
            // The raw bytes are taken as stored, still compressed, so a page that was merely
            // written anew with other compression would count as changed.
            auto raw = contents.getRawStreamData();
            stored.Content =
                std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        }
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

// Compares red, green and blue and ignores alpha. The tolerance absorbs small differences from
// rendering and colour conversion.
bool Near(const uint8_t* p, std::array<int, 3> want, int tolerance = 16) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - want[c]) > tolerance) return false;
    }
    return true;
}

// The three source pages are filled with red, green and blue, so a single pixel tells which page
// is being looked at.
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
        // An A4 page at 132 dpi is 1090.83 x 1543.67 pixels, which makes a picture of 1091 x 1544.
        image::Image img = image::Image::Filled(1091, 1544, 255, 220, 0, 255);
        // Half the height and just under half the width. Blue is already 0 in the yellow, so
        // clearing red and green gives black.
        for (int y = 0; y < 772; ++y)
            for (int x = 0; x < 545; ++x) img.At(x, y)[0] = img.At(x, y)[1] = 0;
        return image::EncodePNG(img).value();
    }

    // Must stay declared before copy, whose initialiser uses it: members are initialised in the
    // order of declaration.
    TempDir t;
    stdfs::path copy = t / "copy.pdf";
};

// The sizes follow from the resolution after RenderDpi, with fractions rounded up: 20 is drawn at
// 96, where 595 points are 793.33 pixels and give 794, and 300 is drawn at 240, giving 1984 x
// 2807.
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
        // Index 1 is the green page, so a mix-up between 0-based and 1-based numbers would show
        // another colour here.
        EXPECT_TRUE(Near(img->At(c.W / 2, c.H / 2), {0, 255, 0}));
    }
    // Index 3 is one past the last of three pages.
    EXPECT_FALSE(RenderPagePNGDataURL(copy, 3, 132));
}

TEST_F(EditorMerge, EditedPageIsReplacedAndTheOthersAreTakenOverAsTheyAre) {
    const auto out = t / "out.pdf";
    // Neither folder exists yet, so the merge has to make the parent as well.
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
    // These are 0-based indices, so 0 and 2 are the first and the third page.
    for (int i : {0, 2}) {
        EXPECT_EQ(after[i].Content, before[i].Content) << i;
        // A page turned into a picture would carry it as /Im0, and Image would not be empty.
        EXPECT_EQ(after[i].Image, "") << i;
    }
    // The full 1091 pixels are stored, so the picture was not scaled down on its way into the PDF.
    EXPECT_EQ(after[1].Width, "1091");
    // Flate is lossless, so the edited picture was not put through JPEG.
    EXPECT_EQ(after[1].Filter, "/FlateDecode");

    // Page 2 shows the edited picture over the whole page.
    auto page = pdfrender::RenderPageImage(out.string(), 1, 72);
    ASSERT_TRUE(page) << page.error().Text();
    ASSERT_EQ(page->Width, 595);
    // At 72 dpi a pixel is a point, and the black quarter covers about 297 x 421 of them. The
    // first probe lies inside it, the second to its right and the third below it; the last is the
    // page's bottom right pixel, which shows that the picture reaches the edge.
    EXPECT_TRUE(Near(page->At(100, 100), {0, 0, 0}));
    EXPECT_TRUE(Near(page->At(450, 100), {255, 220, 0}));
    EXPECT_TRUE(Near(page->At(100, 700), {255, 220, 0}));
    EXPECT_TRUE(Near(page->At(594, 841), {255, 220, 0}));
    auto first = pdfrender::RenderPageImage(out.string(), 0, 72);
    ASSERT_TRUE(first);
    EXPECT_TRUE(Near(first->At(300, 400), {255, 0, 0}));

    // The pictures' pages were made in the work folder, which only the owner can enter.
    EXPECT_EQ(test::ModeOf(work) & 0777, 0700u);
    // The number in the name is the 0-based index. The file is still there after the merge because
    // removing work is left to the caller.
    EXPECT_TRUE(stdfs::exists(work / "edit_raster_00001.pdf"));
}

TEST_F(EditorMerge, FailuresLeaveTheOutputAsItWas) {
    const auto out = t / "out.pdf";
    // Known text in place of a PDF, so that any write to out, even a partial one, would be
    // noticed.
    WriteText(out, "earlier result");
    const std::string png = strings::Base64(EditedPng());
    // The first three cases leave nothing to replace: indices outside the document, then text that
    // is not Base64 and an empty picture, then no entries. The fourth decodes properly but is no
    // picture, so it gets as far as building the page and is reported under its 1-based number.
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
        // The first three cases stop before the work folder is made. The fourth makes it and
        // leaves it, so the next merge below finds it already there and has to accept that.
        auto st = MergePDFWithRasterPages(copy, c.Pages, out, t / "work");
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Text().starts_with(c.Message)) << st.error().Text();
        EXPECT_EQ(ReadText(out), "earlier result");
    }

    // The final write fails: nothing appears.
    auto st = MergePDFWithRasterPages(copy, {{0, png}}, t / "no" / "such" / "out.pdf", t / "work");
    ASSERT_FALSE(st);
    // This prefix belongs to the final merge, so the picture's page had been built and only the
    // writing of out failed.
    EXPECT_TRUE(st.error().Text().starts_with("не удалось собрать страницы в один PDF: "))
        << st.error().Text();
    // The missing parent folders of out are not created either.
    EXPECT_FALSE(stdfs::exists(t / "no"));

    // A copy that is not there.
    EXPECT_FALSE(MergePDFWithRasterPages(t / "gone.pdf", {{0, png}}, out, t / "work"));
    // The failed read of the copy comes before any write, so out still holds its first text.
    EXPECT_EQ(ReadText(out), "earlier result");
}

// ---- marks as paths ----

class EditorDraw : public ::testing::Test {
  protected:
    // Pages with text rather than plain fills, so that a test can tell a page that is still text
    // from one turned into a picture.
    void SetUp() override {
        // An A4 page, a Letter page (placed on A4 in the working copy) and another A4 page.
        WriteText(t / "src.pdf", test::pdf::HelveticaPages({
                                     {595, 842, {{72, 770, "First page words"}}},
                                     {612, 792, {{72, 400, "Letter page words"}}},
                                     {595, 842, {{72, 770, "Third page words"}}},
                                 }));
        ASSERT_TRUE(a4norm::NormalizeFile(t / "src.pdf", copy));
    }

    static Ink Pen(std::string color, double width, std::vector<double> points) {
        return {.Erase = false, .Color = std::move(color), .Width = width, .Points = points};
    }
    // The white is arbitrary: OverlayOf reads only the width and the points of an eraser stroke.
    static Ink Eraser(double width, std::vector<double> points) {
        return {.Erase = true, .Color = "#ffffff", .Width = width, .Points = points};
    }

    TempDir t;
    stdfs::path copy = t / "copy.pdf";
};

// The red line is a run of its own and is masked by the eraser. The blue line and the single point
// form a second run with no eraser after it, so it is drawn without a mask. The square is given
// from its bottom right corner to its top left, which exercises the sorting of the corners.
TEST_F(EditorDraw, MarksAreWrittenAsPathsOverThePageWhichStaysText) {
    const auto out = t / "out.pdf";
    // At 132 dpi, as the surface draws: a red line, its middle erased, a blue line drawn across
    // the erased part afterwards, a filled green square and a black ellipse outline.
    DrawnPage page{
        .PageIndex = 1,
        .Resolution = 132,
        .Strokes = {Pen("#ff0000", 20, {100, 200, 500, 200, 900, 200}),
                    Eraser(40, {400, 200, 600, 200}), Pen("#0000ff", 20, {500, 100, 500, 300}),
                    Pen("#ff0000", 20, {700, 700})},  // a single point: nothing, as on screen
        .Shapes = {{.Kind = "rect",
                    .X1 = 300,
                    .Y1 = 1200,
                    .X2 = 100,
                    .Y2 = 1000,
                    .Color = "#00ff00",
                    .LineWidth = 4,
                    .Fill = true},
                   {.Kind = "ellipse",
                    .X1 = 600,
                    .Y1 = 1000,
                    .X2 = 1000,
                    .Y2 = 1400,
                    .Color = "#000000",
                    .LineWidth = 10,
                    .Fill = false}},
    };
    ASSERT_TRUE(SaveDrawnPages(copy, {page}, out));

    // Every page keeps its words; nothing became a picture.
    const char* words[] = {"First page words", "Letter page words", "Third page words"};
    for (int p = 1; p <= 3; ++p) {
        // One page at a time, so that words which ended up on another page would not count.
        auto text = process::Run(
            {"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), out.string(), "-"});
        ASSERT_TRUE(text && text->ExitCode == 0);
        EXPECT_NE(text->Out.find(words[p - 1]), std::string::npos) << p << ": " << text->Out;
    }
    auto images = process::Run({"pdfimages", "-list", out.string()});
    ASSERT_TRUE(images && images->ExitCode == 0);
    // pdfimages -list prints two header lines before its entries, so two line ends mean that the
    // document holds no image.
    EXPECT_EQ(std::count(images->Out.begin(), images->Out.end(), '\n'), 2) << images->Out;
    auto check = process::Run({"qpdf", "--check", out.string()});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->ExitCode, 0) << check->Out;

    // Pages without marks are the copy's, content byte for byte.
    auto before = ReadPages(copy);
    auto after = ReadPages(out);
    ASSERT_EQ(after.size(), 3u);
    for (int i : {0, 2}) EXPECT_EQ(after[i].Content, before[i].Content) << i;

    // The page as the surface showed it.
    auto img = pdfrender::RenderPageImage(out.string(), 1, 132);
    ASSERT_TRUE(img) << img.error().Text();
    // The same width as the surface's picture, so the probes below use the same coordinates as the
    // marks.
    ASSERT_EQ(img->Width, 1091);
    // The red line fills y 190 to 210, and the eraser clears x 380 to 620 with its round ends. So
    // 440 is erased and clear of the blue line, which covers x 490 to 510, while 850 is beyond the
    // eraser. The ellipse has its centre at 800, 1200 and radius 200, which puts its leftmost
    // outline at x = 600.
    struct Probe {
        int X, Y;
        std::array<int, 3> Want;
        const char* What;
    } probes[] = {
        {150, 200, {255, 0, 0}, "the red line"},
        {850, 200, {255, 0, 0}, "the red line after the eraser"},
        {440, 200, {255, 255, 255}, "the erased part"},
        {500, 200, {0, 0, 255}, "the blue line over the erased part"},
        {500, 130, {0, 0, 255}, "the blue line"},
        {700, 700, {255, 255, 255}, "a single point"},
        {200, 1100, {0, 255, 0}, "the filled square"},
        {600, 1200, {0, 0, 0}, "the ellipse's outline"},
        {800, 1200, {255, 255, 255}, "inside the ellipse"},
    };
    for (const auto& p : probes) {
        // A wider tolerance than the default, for pixels near antialiased edges. The casts to int
        // make the message print numbers, since a uint8_t would be printed as a character.
        EXPECT_TRUE(Near(img->At(p.X, p.Y), p.Want, 40))
            << p.What << ": " << int(img->At(p.X, p.Y)[0]) << "," << int(img->At(p.X, p.Y)[1])
            << "," << int(img->At(p.X, p.Y)[2]);
    }
}

TEST_F(EditorDraw, MarksFollowTheShownPageOfATurnedOne) {
    // A portrait page turned to landscape: the surface shows it 842 wide and 595 high.
    WriteText(t / "turned.pdf",
              test::pdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 "
                                "/Contents 4 0 R >>",
                                test::pdf::Stream("1 1 1 rg 0 0 595 842 re f")}));
    const auto out = t / "out.pdf";
    // At 72 dpi the scale is 1, so pixels and points agree and the square should cover the first
    // 100 x 100 of the page as shown. A line width of 0 is accepted for shapes, though not for
    // strokes.
    DrawnPage page{.PageIndex = 0,
                   .Resolution = 72,
                   .Shapes = {{.Kind = "rect",
                               .X1 = 0,
                               .Y1 = 0,
                               .X2 = 100,
                               .Y2 = 100,
                               .Color = "#ff0000",
                               .LineWidth = 0,
                               .Fill = true}}};
    ASSERT_TRUE(SaveDrawnPages(t / "turned.pdf", {page}, out));
    auto img = pdfrender::RenderPageImage(out.string(), 0, 72);
    ASSERT_TRUE(img) << img.error().Text();
    // 842 across confirms that the output is still shown turned.
    ASSERT_EQ(img->Width, 842);
    EXPECT_TRUE(Near(img->At(50, 50), {255, 0, 0}));
    EXPECT_TRUE(Near(img->At(50, 500), {255, 255, 255}));
    // The top left corner of the unturned page is shown at the top right, so a square placed
    // without regard to /Rotate would turn up here.
    EXPECT_TRUE(Near(img->At(800, 50), {255, 255, 255}));
}

TEST_F(EditorDraw, BadMarksAreRefusedAndTheOutputStaysAsItWas) {
    const auto out = t / "out.pdf";
    WriteText(out, "earlier result");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Page numbers in the messages are 1-based, so index 3 is reported as page 4 and index -1 as
    // page 0. 1e300 is finite and is refused by the size limit, not as an infinity. The star
    // measures 5 x 5 and has a valid colour, so it passes every earlier check and fails on its
    // kind alone.
    struct Case {
        std::vector<DrawnPage> Pages;
        std::string Message;
    } cases[] = {
        {{}, "нет данных для сохранения"},
        {{{.PageIndex = 3, .Resolution = 132}}, "нет страницы 4 (всего страниц: 3)"},
        {{{.PageIndex = -1, .Resolution = 132}}, "нет страницы 0 (всего страниц: 3)"},
        {{{.PageIndex = 0, .Resolution = 132, .Strokes = {Pen("red", 5, {1, 1, 2, 2})}}},
         "страница 1: недопустимый цвет «red»"},
        {{{.PageIndex = 0, .Resolution = 132, .Strokes = {Pen("#000000", 5, {1, nan, 2, 2})}}},
         "страница 1: недопустимые размеры рисунка"},
        {{{.PageIndex = 1, .Resolution = 132, .Strokes = {Pen("#000000", 0, {1, 1, 2, 2})}}},
         "страница 2: недопустимые размеры рисунка"},
        {{{.PageIndex = 0,
           .Resolution = 132,
           .Shapes = {{.Kind = "rect", .X1 = 1e300, .X2 = 5, .Y2 = 5, .Color = "#000000"}}}},
         "страница 1: недопустимые размеры рисунка"},
        {{{.PageIndex = 0,
           .Resolution = 132,
           .Shapes = {{.Kind = "star", .X2 = 5, .Y2 = 5, .Color = "#000000"}}}},
         "страница 1: неизвестная фигура «star»"},
    };
    for (const auto& c : cases) {
        auto st = SaveDrawnPages(copy, c.Pages, out);
        ASSERT_FALSE(st) << c.Message;
        // The whole message is compared here, not just its start as in the merge test.
        EXPECT_EQ(st.error().Text(), c.Message);
        EXPECT_EQ(ReadText(out), "earlier result");
    }
    // The entry itself is valid, even without marks, so the failure comes from the missing copy.
    EXPECT_FALSE(SaveDrawnPages(t / "gone.pdf", {{.PageIndex = 0, .Resolution = 132}}, out));
    EXPECT_EQ(ReadText(out), "earlier result");
}

}  // namespace
}  // namespace orvek::editor
