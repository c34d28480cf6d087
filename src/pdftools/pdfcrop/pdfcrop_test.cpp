/*
 * Checks the pixel-to-point mapping by arithmetic and the two crop functions on real files in
 * temporary directories. The fixture writes a ten-page source for each test and sends temporary
 * files to a directory of its own, where leftovers can be counted. Results are read back in two
 * ways: page boxes through the PDF library, and text, pictures and file size through qpdf,
 * pdftotext and pdfimages, which must be installed for the last test.
 */
#include "pdftools/pdfcrop/pdfcrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pdflib/pdflib.h"
#include "shared/process/process.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::pdfcrop {
namespace {

using test::TempDir;
using test::WriteText;

TEST(PdfCrop, PreviewPixelsMapToPointsFromTheBottomLeft) {
    // The previews differ in scale per axis, so swapped axes would show. In the clamped case sx is
    // 2 and sy is 0.5: the left edge -20 * 2 = -40 becomes 0, the right edge 280 * 2 = 560 becomes
    // 400, the bottom 100 - 290 * 0.5 = -45 becomes 0 and the top 105 becomes 100.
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
    // The members below are already initialised when this runs, so source has its path; out is
    // left uncreated, which the refusal test relies on.
    void SetUp() override {
        std::vector<test::pdf::Page> pages;
        for (int i = 1; i <= 10; ++i) pages.push_back({595, 842, {{72, 700, "page"}}});
        WriteText(source, test::pdf::HelveticaPages(pages));
    }
    // A file that cannot be read gives an empty list, so callers compare the size before they
    // index, or fail on it.
    std::vector<pdflib::PageGeometry> Geometry(const stdfs::path& p) {
        return pdflib::PageGeometries(p).value_or(std::vector<pdflib::PageGeometry>{});
    }

    TempDir tmpRoot;
    // Declared after tmpRoot because members are initialised in order and this one needs its path.
    // TMPDIR is thus set before a crop makes its temporary file, and a search of tmpRoot sees only
    // this test's files.
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    TempDir work;
    stdfs::path source = work / "ten.pdf";
    stdfs::path out = work / "out.pdf";
};

TEST_F(PdfCropFiles, OnePageOfTenComesOutAloneAndCropped) {
    // The edges have at most four decimals, so the trip through the text form leaves them
    // unchanged and the box can be compared exactly.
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
    // The empty list selects all ten pages. 10.123456 is chosen to need rounding: its text is
    // 10.1235, so the box read back differs from the one passed in.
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
        // The page list counts from 1 and the geometry from 0, so pages 2 and 9 are found at 1 and
        // 8. The other eight must keep their width of 595.
        bool cropped = i == 1 || i == 8;
        EXPECT_EQ(g[static_cast<size_t>(i)].Width, cropped ? 100 : 595) << i;
    }
}

TEST_F(PdfCropFiles, BadRectanglesPathsAndSourcesAreRefused) {
    // It starts with a PDF header, so the refusal has to come from reading the structure, not from
    // a missing signature.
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
        // Page 0 is a marker of this table and never reaches CropSinglePage, which would take it
        // as the first page.
        auto st = c.Page == 0 ? CropPDF(c.Src, c.Out, {}, c.R)
                              : CropSinglePage(c.Src, c.Out, c.Page, c.R);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().substr(0, c.Text.size()), c.Text);
        // The cases share out, so a file written by one failing case would also fail the cases
        // after it.
        EXPECT_FALSE(stdfs::exists(out));
    }
    // Some single-page cases fail after the temporary file was made, for instance page 11 of ten;
    // the guard in CropSinglePage has to remove it on those returns too.
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdfcrop_one_").empty());
}

// What the independent tools read from a file: its text, its picture list lines and its size.
struct Seen {
    std::string Text;
    int Images = 0;
    uintmax_t Bytes = 0;
};

// Uses EXPECT throughout, since ASSERT cannot be used in a function that returns a value. Each
// result is therefore tested before it is read, and a tool that did not run leaves the field at
// its default.
Seen Look(const stdfs::path& pdf) {
    Seen s;
    // qpdf ends with a nonzero code for warnings as well as errors, so a file it had to repair
    // does not pass.
    auto check = process::Run({"qpdf", "--check", pdf.string()});
    EXPECT_TRUE(check && check->ExitCode == 0) << (check ? check->Out + check->Err : "");
    auto text = process::Run({"pdftotext", pdf.string(), "-"});
    EXPECT_TRUE(text && text->ExitCode == 0);
    if (text) s.Text = text->Out;
    auto list = process::Run({"pdfimages", "-list", pdf.string()});
    EXPECT_TRUE(list && list->ExitCode == 0);
    // Two heading lines, then one line a picture.
    if (list) s.Images = static_cast<int>(std::count(list->Out.begin(), list->Out.end(), '\n')) - 2;
    s.Bytes = stdfs::file_size(pdf);
    return s;
}

// One page w x h points (turned by rotate) with a line of text near its top, one near its
// bottom, and a noisy 160 x 160 picture drawn over its lower part; the text and the picture
// are placed in the page's own, unturned, space.
std::string TopAndBottom(double w, double h, int rotate) {
    // 160 * 160 pixels of three bytes make 76800 bytes. Noise hardly compresses, so the picture
    // dominates the file size however its stream is stored, and the size comparison in the test
    // stays meaningful.
    std::string noise(160 * 160 * 3, '\0');
    uint32_t x = 12345;
    for (auto& c : noise) {
        // The unsigned product wraps, which is well defined, and the fixed seed gives the same
        // picture on every run.
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 16);
    }
    // The picture and the lower line must stay below half the height, where the tests cut. For h =
    // 842 the picture is 341 high and starts at 40, so it ends at 381, under 421; the text lines
    // sit at 782 and 60.
    const std::string content = fmt::format(
        "q {} 0 0 {} 40 40 cm /Im1 Do Q\n"
        "BT /F1 14 Tf 60 {} Td (TOPWORDS here) Tj ET\n"
        "BT /F1 14 Tf 60 {} Td (BOTTOMWORDS there) Tj ET\n",
        w - 80, h / 2 - 80, h - 60, 60);
    // The position of each string is its object number: the content is 4, the font 5 and the
    // picture 6, as the references inside say. Inserting or moving one means renumbering those.
    return test::pdf::Build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} /Resources "
                    "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 4 0 R >>",
                    w, h, rotate),
        test::pdf::Stream(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        fmt::format("<< /Type /XObject /Subtype /Image /Width 160 /Height 160 /ColorSpace "
                    "/DeviceRGB /BitsPerComponent 8 /Length {} >>\nstream\n{}\nendstream",
                    noise.size(), noise),
    });
}

TEST_F(PdfCropFiles, RemovingOutsideTakesTheTextAndPictureBelowTheFrameOutOfTheFile) {
    struct Case {
        const char* Name;
        double W, H;
        int Rotate;
        // For the turned page a point (x, y) is shown at (y, 595 - x). The top line at (60, 782)
        // lands at (782, 535), inside the frame, and the bottom line at (60, 60) lands at (60,
        // 535), left of 421.
        Rect Top;  // the page's upper half (in its own space) as shown
    } cases[] = {
        {"A4", 595, 842, 0, {0, 421, 595, 842}},
        {"Letter", 612, 792, 0, {0, 396, 612, 792}},
        // Turned a quarter clockwise, the page's top is shown on the right.
        {"A4 turned", 595, 842, 90, {421, 0, 842, 595}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto src = work / "two.pdf";
        WriteText(src, TopAndBottom(c.W, c.H, c.Rotate));
        const Seen before = Look(src);
        // Without these two checks the later absence of the words and the picture would prove
        // nothing.
        ASSERT_NE(before.Text.find("BOTTOMWORDS"), std::string::npos);
        ASSERT_EQ(before.Images, 1);

        const auto kept = work / "kept.pdf";
        // removeOutside is left at false here: the picture must survive in the file, and this size
        // is the yardstick for the trimmed one.
        ASSERT_TRUE(CropPDF(src.string(), kept.string(), {}, c.Top));
        const Seen hidden = Look(kept);
        EXPECT_EQ(hidden.Images, 1);

        const auto trimmed = work / "trimmed.pdf";
        ASSERT_TRUE(CropPDF(src.string(), trimmed.string(), {}, c.Top, true));
        const Seen gone = Look(trimmed);
        EXPECT_NE(gone.Text.find("TOPWORDS here"), std::string::npos) << gone.Text;
        EXPECT_EQ(gone.Text.find("BOTTOMWORDS"), std::string::npos) << gone.Text;
        EXPECT_EQ(gone.Images, 0);
        // The picture was most of the file.
        EXPECT_LT(gone.Bytes * 10, hidden.Bytes) << gone.Bytes << " " << hidden.Bytes;
        RecordProperty(std::string(c.Name) + " bytes kept / removed",
                       fmt::format("{} / {}", hidden.Bytes, gone.Bytes));
        // Removing content must not change the frame itself, so both ways have to give the same
        // crop box.
        EXPECT_EQ(Geometry(trimmed)[0].CropBox, Geometry(kept)[0].CropBox);

        // One page out of a longer file goes the same way.
        ASSERT_TRUE(CropSinglePage(src.string(), trimmed.string(), 1, c.Top, true));
        EXPECT_EQ(Look(trimmed).Text.find("BOTTOMWORDS"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvek::pdfcrop
