/*
 * These tests build small PDFs as text or write pictures out as pages, run the page functions of
 * the library on them, and read the result back. Results are checked in three ways: through the
 * library's own PageGeometries, through QPDF for exact dictionary values and stream bytes, and
 * through command line tools, which must be installed, for what another reader sees. Each test
 * works in a TempDir of its own. Expected boxes and matrices are written out as numbers, so a
 * change in rounding, number format or axis direction shows up as a failure.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "shared/process/process.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::pdflib {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// A PDF of the given page dictionaries' extra entries, written object by object.
std::string PagesPdf(const std::vector<std::string>& pageEntries,
                     const std::string& inherited = "") {
    // Objects 1 and 2 are the catalog and the page tree, so the first page becomes object 3, the
    // second object 4 and so on. The tree's slot stays empty here because its /Kids list is
    // complete only after the loop.
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& e : pageEntries) {
        kids += fmt::format("{} 0 R ", objs.size() + 1);
        objs.push_back("<< /Type /Page /Parent 2 0 R " + e + " >>");
    }
    objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, pageEntries.size(),
                          inherited);
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        // The offset has to be taken before the object is appended: the cross-reference table
        // points at the first byte of "N 0 obj".
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objs[i]);
    }
    size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objs.size() + 1);
    // Each entry is exactly 20 bytes with its space and newline, as the format demands; readers
    // find entry N by multiplying.
    for (size_t off : offsets) out += fmt::format("{:010d} 00000 n \n", off);
    // /Size is the highest object number plus one, since the free entry 0 counts too.
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objs.size() + 1, xref);
    return out;
}

// What one page holds after writing, copied out as plain strings so that it outlives the QPDF
// object it came from. RawData is the image stream still encoded, while Content and SMaskData are
// decoded.
struct Stored {
    std::string MediaBox, Content, Filter, ColorSpace, RawData, SMaskData;
    bool HasSMask = false;
};

// Expects the layout that BuildFromPictures gives a page: one content stream, and one image called
// /Im0 in the page's own resources. Dictionary values are compared in QPDF's unparsed form, hence
// the blanks in "[ 0 0 40 30 ]".
std::vector<Stored> ReadPictures(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<Stored> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto page = p.getObjectHandle();
        auto im = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
        auto d = im.getDict();
        Stored s{page.getKey("/MediaBox").unparse(),
                 std::string(reinterpret_cast<const char*>(
                                 page.getKey("/Contents").getStreamData()->getBuffer()),
                             page.getKey("/Contents").getStreamData()->getSize()),
                 d.getKey("/Filter").unparse(), d.getKey("/ColorSpace").unparse()};
        // The raw data skips the filters, which lets a JPEG be compared with its source file byte
        // for byte.
        auto raw = im.getRawStreamData();
        s.RawData.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        if (d.getKey("/SMask").isStream()) {
            s.HasSMask = true;
            auto m = d.getKey("/SMask").getStreamData();
            s.SMaskData.assign(reinterpret_cast<const char*>(m->getBuffer()), m->getSize());
        }
        out.push_back(s);
    }
    return out;
}

// Covers a JPEG and raw pixels, each upright and turned. Orientations 6 and 8 swap the sides of
// the page, so 40 x 30 is shown as 30 x 40; orientation 3 keeps them.
TEST(PdflibPages, PicturesBecomePagesOfTheirShownSize) {
    TempDir t;
    const std::string jpeg = ReadText(TestData("images/tjs_simple-90.jpg"));
    // 3 x 2 pixels: colour with a soft mask, and grey without one.
    const std::string rgb =
        "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\x01\x02\x03";
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once. There is one alpha byte for each of the 3 x 2 pixels.
    const std::string alpha("\x00\x40\x80\xC0\xFF\x7F", 6);
    std::vector<PicturePage> pages = {
        {.Width = 40, .Height = 30, .Jpeg = jpeg, .Components = 3},
        {.Width = 40, .Height = 30, .Jpeg = jpeg, .Components = 3, .Orientation = 6},
        {.Width = 3, .Height = 2, .Color = rgb, .Alpha = alpha},
        {.Width = 3, .Height = 2, .Color = rgb.substr(0, 6), .Orientation = 3},
        {.Width = 3, .Height = 2, .Color = rgb.substr(0, 6), .Orientation = 8},
    };
    auto out = t / "out.pdf";
    ASSERT_TRUE(BuildFromPictures(pages, out));
    auto got = ReadPictures(out);
    // Must hold before got is indexed below.
    ASSERT_EQ(got.size(), pages.size());

    // The JPEG is stored byte for byte.
    EXPECT_EQ(got[0].Filter, "/DCTDecode");
    EXPECT_EQ(got[0].RawData, jpeg);
    EXPECT_EQ(got[0].ColorSpace, "/DeviceRGB");
    EXPECT_FALSE(got[0].HasSMask);

    // An image fills the unit square, and the matrix places that square on the page. For
    // orientation 6, "0 -40 30 0 0 40" sends the stored top left corner (0, 1) to (30, 40), the
    // top right of the page, which is a quarter turn clockwise. Orientation 8 sends the same
    // corner to (0, 0), a quarter turn the other way.
    struct Want {
        const char* MediaBox;
        const char* Matrix;
    } want[] = {
        {"[ 0 0 40 30 ]", "40 0 0 30 0 0"}, {"[ 0 0 30 40 ]", "0 -40 30 0 0 40"},
        {"[ 0 0 3 2 ]", "3 0 0 2 0 0"},     {"[ 0 0 3 2 ]", "-3 0 0 -2 3 2"},
        {"[ 0 0 2 3 ]", "0 3 -2 0 2 0"},
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].MediaBox, want[i].MediaBox);
        EXPECT_EQ(got[i].Content, fmt::format("q {} cm /Im0 Do Q", want[i].Matrix));
    }

    // Pixels are kept exactly, the alpha as the soft mask.
    EXPECT_EQ(got[2].Filter, "/FlateDecode");
    EXPECT_EQ(got[2].ColorSpace, "/DeviceRGB");
    ASSERT_TRUE(got[2].HasSMask);
    EXPECT_EQ(got[2].SMaskData, alpha);
    EXPECT_EQ(got[3].ColorSpace, "/DeviceGray");
    EXPECT_FALSE(got[3].HasSMask);
}

// With a page size given, the picture keeps its proportions, takes the smaller of the two possible
// scales and is centred along the side that has room left.
TEST(PdflibPages, PicturesAreFittedAndCentredOnAPageSizeGiven) {
    TempDir t;
    const std::string rgb =
        "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\x01\x02\x03";
    std::vector<PicturePage> pages = {
        {.Width = 3, .Height = 2, .Color = rgb, .PageWidthPt = 595, .PageHeightPt = 842},
        // Shown 2 x 3: as high as the page, centred across.
        {.Width = 3,
         .Height = 2,
         .Color = rgb,
         .Orientation = 6,
         .PageWidthPt = 595,
         .PageHeightPt = 842},
    };
    auto out = t / "out.pdf";
    ASSERT_TRUE(BuildFromPictures(pages, out));
    auto got = ReadPictures(out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].MediaBox, "[ 0 0 595 842 ]");
    // The scale is min(595 / 3, 842 / 2) = 198.333333. The picture is then 396.666667 high, and
    // half of the remaining 445.333333 gives the offset 222.666667. The second matrix is the same
    // one used without a page size.
    EXPECT_EQ(got[0].Content,
              "q 198.333333 0 0 198.333333 0 222.666667 cm 3 0 0 2 0 0 cm /Im0 Do Q");
    EXPECT_EQ(got[1].MediaBox, "[ 0 0 595 842 ]");
    // Turned, the picture measures 2 x 3, so the scale is min(595 / 2, 842 / 3) = 280.666667. Its
    // width becomes 561.333333, which leaves 16.833333 on either side.
    EXPECT_EQ(got[1].Content,
              "q 280.666667 0 0 280.666667 16.833333 0 cm 0 -3 2 0 0 3 cm /Im0 Do Q");
}

// The cases are an empty list, a zero width, 3 bytes for 4 pixels (neither grey nor colour), 2
// alpha bytes for one pixel, and a JPEG with 2 components.
TEST(PdflibPages, PicturesThatDoNotFitTheirSizeAreRefused) {
    TempDir t;
    auto out = t / "out.pdf";
    const std::vector<std::vector<PicturePage>> cases = {
        {},
        {{.Width = 0, .Height = 2, .Color = "ab"}},
        {{.Width = 2, .Height = 2, .Color = "abc"}},
        {{.Width = 1, .Height = 1, .Color = "a", .Alpha = "ab"}},
        {{.Width = 1, .Height = 1, .Jpeg = "x", .Components = 2}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(BuildFromPictures(cases[i], out));
        // All cases share one output path, so a file left behind by one of them would also fail
        // those after it.
        EXPECT_FALSE(stdfs::exists(out));
    }
}

// Width and Height describe the page after rotation, while the boxes stay in the page's unrotated
// coordinates. Rotate is expected in the range 0 to 359, so -90 comes back as 270.
TEST(PdflibPages, GeometryIsTheVisibleBoxAsShown) {
    TempDir t;
    auto in = t / "in.pdf";
    WriteText(in, PagesPdf(
                      {
                          "/MediaBox [0 0 595 842] /Rotate 0", "/MediaBox [0 0 595 842] /Rotate 90",
                          "/MediaBox [10 20 210 120] /CropBox [0 30 110 500] /Rotate -90",
                          "",  // inherits from the page tree
                      },
                      "/MediaBox [0 0 300 200] /Rotate 180"));
    auto g = PageGeometries(in);
    ASSERT_TRUE(g) << g.error().Text();
    ASSERT_EQ(g->size(), 4u);
    // The third page shows how the values combine: the crop box is cut to the media box, [10 30
    // 110 120], which is 100 x 90, and the turn by 270 makes that 90 x 100. The last page takes
    // both its box and its rotation from the page tree.
    struct Want {
        double W, H;
        Box Crop;
        int Rotate;
    } want[] = {
        {595, 842, {0, 0, 595, 842}, 0},
        {842, 595, {0, 0, 595, 842}, 90},
        {90, 100, {10, 30, 110, 120}, 270},
        {300, 200, {0, 0, 300, 200}, 180},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*g)[i].Width, want[i].W);
        EXPECT_EQ((*g)[i].Height, want[i].H);
        EXPECT_EQ((*g)[i].CropBox, want[i].Crop);
        EXPECT_EQ((*g)[i].Rotate, want[i].Rotate);
    }
}

// Corners may come in any order and are sorted, so "10 20 5 1" becomes {5, 1, 10, 20}. Too few
// numbers, a value that is no number, another type and a missing bracket give no box.
TEST(PdflibPages, BoxTextIsParsedOrRefused) {
    struct Case {
        const char* Text;
        bool Ok;
        Box Want;
    } cases[] = {
        {"[0.0000 0.0000 595.0000 842.0000]", true, {0, 0, 595, 842}},
        {"[ 10 20 5 1 ]", true, {5, 1, 10, 20}},
        {"[1 2 3]", false, {}},
        {"[1 2 3 /x]", false, {}},
        {"(text)", false, {}},
        {"[1 2", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto b = ParseBox(c.Text);
        ASSERT_EQ(b.has_value(), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(*b, c.Want);
        }
    }
}

TEST(PdflibPages, BoxesFollowThePageAsShown) {
    TempDir t;
    auto in = t / "in.pdf";
    auto out = t / "out.pdf";
    // Media box 200 x 100 away from the origin; the same shown rectangle on each rotation.
    WriteText(in, PagesPdf({"/MediaBox [10 20 210 120]", "/MediaBox [10 20 210 120] /Rotate 90",
                            "/MediaBox [10 20 210 120] /Rotate 180",
                            "/MediaBox [10 20 210 120] /Rotate 270", "/MediaBox [10 20 210 120]"}));
    // The rectangle is measured from the lower left corner of the page as shown, not from the
    // origin of its coordinates. Page numbers start at 1.
    ASSERT_TRUE(SetPageBoxes(in, {1, 2, 3, 4}, {0, 0, 50, 25}, out));
    auto g = PageGeometries(out);
    ASSERT_TRUE(g) << g.error().Text();
    // On the page turned by 90 the shown lower left corner is the stored lower right one, and the
    // sides swap: 50 x 25 becomes 25 wide and 50 high, so x runs from 210 - 25 = 185 and y from 20
    // to 70. Turned by 180 it sits at the upper right, by 270 at the upper left.
    const Box want[] = {
        {10, 20, 60, 45},  {185, 20, 210, 70}, {160, 95, 210, 120},
        {10, 70, 35, 120}, {10, 20, 210, 120},  // not selected: as it was
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*g)[i].MediaBox, want[i]);
        EXPECT_EQ((*g)[i].CropBox, want[i]);
    }
    // The shown size of a cropped page is the rectangle's.
    EXPECT_EQ((*g)[1].Width, 50);
    EXPECT_EQ((*g)[1].Height, 25);

    // All pages, with a rectangle larger than the pages: clipped to each.
    ASSERT_TRUE(SetPageBoxes(in, {}, {-5, -5, 1000.5, 60.25}, out));
    g = PageGeometries(out);
    ASSERT_TRUE(g);
    // The shown top edge at 60.25 lies at 20 + 60.25 = 80.25 here. On the page turned by 90 it is
    // measured from the right side instead: 210 - 60.25 = 149.75.
    EXPECT_EQ((*g)[0].CropBox, (Box{10, 20, 210, 80.25}));
    EXPECT_EQ((*g)[1].CropBox, (Box{149.75, 20, 210, 120}));
}

TEST(PdflibPages, BadBoxesPagesAndSourcesLeaveNoOutput) {
    TempDir t;
    auto in = t / "in.pdf";
    auto out = t / "out.pdf";
    WriteText(in, PagesPdf({"/MediaBox [0 0 100 100]"}));
    WriteText(t / "damaged.pdf", "%PDF-1.4\nthis is not a PDF at all");
    // Text is the start of the expected message. For a damaged file the library's own detail
    // follows it, so only the prefix is compared.
    struct Case {
        stdfs::path In;
        std::vector<int> Pages;
        Box Shown;
        std::string Text;
    } cases[] = {
        {in, {2}, {0, 0, 10, 10}, in.string() + ": нет страницы 2 (всего страниц: 1)"},
        {in, {1}, {200, 200, 300, 300}, "область обрезки вне страницы 1"},
        {t / "missing.pdf", {}, {0, 0, 10, 10}, (t / "missing.pdf").string() + ": файл не найден"},
        {t / "damaged.pdf",
         {},
         {0, 0, 10, 10},
         (t / "damaged.pdf").string() + ": файл повреждён или это не PDF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto st = SetPageBoxes(c.In, c.Pages, c.Shown, out);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().substr(0, c.Text.size()), c.Text);
        // The output path is new to this test, so its absence shows that a refused call creates
        // nothing there.
        EXPECT_FALSE(stdfs::exists(out));
    }
    auto g = PageGeometries(t / "damaged.pdf");
    ASSERT_FALSE(g);
    EXPECT_NE(g.error().Text().find("файл повреждён или это не PDF"), std::string::npos);
}

// Pages that are not A4 portrait go onto A4 portrait pages as drawings, not pictures: their
// text is still text, read by another tool; a link keeps its place over what it covered.
TEST(PdflibPages, PagesGoOntoA4KeptVector) {
    TempDir t;
    using test::pdf::Stream;
    // Objects are numbered by their place in this list, and the references depend on it: pages are
    // 3, 5, 7 and 10, the shared font is 9 and the link is 11. Inserting an entry in the middle
    // means renumbering.
    WriteText(t / "mixed.pdf",
              test::pdf::Build({
                  "<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 10 0 R] /Count 4 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                  "/F1 9 0 R >> >> /Contents 4 0 R /Annots [11 0 R] >>",
                  Stream("BT /F1 24 Tf 72 700 Td (Letter words) Tj ET"),
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << "
                  "/F1 9 0 R >> >> /Contents 6 0 R >>",
                  Stream("BT /F1 24 Tf 72 500 Td (Landscape words) Tj ET"),
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Resources "
                  "<< /Font << /F1 9 0 R >> >> /Contents 8 0 R >>",
                  Stream("BT /F1 24 Tf 72 700 Td (Turned words) Tj ET"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << "
                  "/F1 9 0 R >> >> /Contents 12 0 R >>",
                  "<< /Type /Annot /Subtype /Link /Rect [72 690 250 730] /Border [0 0 0] /Dest "
                  "[5 0 R /Fit] >>",
                  Stream("BT /F1 24 Tf 72 700 Td (A4 words) Tj ET"),
              }));
    const auto out = t / "a4.pdf";
    ASSERT_TRUE(PlaceOnA4(t / "mixed.pdf", {false, true, false, false}, out));

    auto check = process::Run({"qpdf", "--check", out.string()});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->ExitCode, 0) << check->Out << check->Err;
    // The spaces in the lines searched for follow the column layout of pdfinfo for page numbers of
    // one digit.
    auto info = process::Run({"pdfinfo", "-f", "1", "-l", "4", out.string()});
    ASSERT_TRUE(info && info->ExitCode == 0);
    for (int p = 1; p <= 4; ++p) {
        EXPECT_NE(info->Out.find(fmt::format("Page    {} size:  595 x 842 pts", p)),
                  std::string::npos)
            << info->Out;
        EXPECT_NE(info->Out.find(fmt::format("Page    {} rot:   0\n", p)), std::string::npos)
            << info->Out;
    }
    const char* words[] = {"Letter words", "Landscape words", "Turned words", "A4 words"};
    for (int p = 1; p <= 4; ++p) {
        auto text = process::Run(
            {"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), out.string(), "-"});
        ASSERT_TRUE(text && text->ExitCode == 0);
        EXPECT_NE(text->Out.find(words[p - 1]), std::string::npos) << p << ": " << text->Out;
    }
    auto images = process::Run({"pdfimages", "-list", out.string()});
    ASSERT_TRUE(images && images->ExitCode == 0);
    // The listing has two header lines even when it is empty, so two newlines mean that no page
    // was turned into a picture.
    EXPECT_EQ(std::count(images->Out.begin(), images->Out.end(), '\n'), 2) << images->Out;

    QPDF pdf;
    pdf.processFile(out.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // The Letter page is scaled by min(595 / 612, 842 / 792) and centred upright, its link
    // with it.
    const double scale = 595.0 / 612.0, dy = (842 - 792 * scale) / 2;
    auto rect = pages[0].getObjectHandle().getKey("/Annots").getArrayItem(0).getKey("/Rect");
    ASSERT_TRUE(rect.isRectangle());
    auto r = rect.getArrayAsRectangle();
    EXPECT_NEAR(r.llx, 72 * scale, 0.01);
    EXPECT_NEAR(r.lly, 690 * scale + dy, 0.01);
    EXPECT_NEAR(r.urx, 250 * scale, 0.01);
    EXPECT_NEAR(r.ury, 730 * scale + dy, 0.01);
    // The page already A4 portrait is taken over as it was.
    auto content = pages[3].getObjectHandle().getKey("/Contents").getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content->getBuffer()), content->getSize()),
              "BT /F1 24 Tf 72 700 Td (A4 words) Tj ET");
}

TEST(PdflibPages, PagesShowingTheSameContentShareOneFormOnA4) {
    // Three Letter pages drawn by one content stream (as a document repeating a page is
    // stored), and a fourth with a crop box of its own.
    TempDir t;
    using test::pdf::Stream;
    // The 2000 lines make the content far larger than the rest of the file, so the size check at
    // the end measures how often it is stored.
    std::string heavy = "BT /F1 24 Tf 72 700 Td (Shared words) Tj ET\n";
    for (int i = 0; i < 2000; ++i)
        heavy += fmt::format("{} {} m {} {} l S\n", i % 600, i, i, i % 700);
    WriteText(t / "shared.pdf",
              test::pdf::Build({
                  "<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 612 "
                  "792] /Resources << /Font << /F1 8 0 R >> >> >>",
                  "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
                  "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
                  "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
                  "<< /Type /Page /Parent 2 0 R /CropBox [0 0 612 600] /Contents 7 0 R >>",
                  Stream(heavy),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
              }));
    const auto out = t / "a4.pdf";
    ASSERT_TRUE(PlaceOnA4(t / "shared.pdf", {}, out));
    QPDF pdf;
    pdf.processFile(out.c_str());
    // Object identities are collected rather than contents: pages that share a form name the same
    // object under /Pg0.
    std::set<QPDFObjGen> forms;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto xobjects = page.getObjectHandle().getKey("/Resources").getKey("/XObject");
        ASSERT_TRUE(xobjects.isDictionary());
        forms.insert(xobjects.getKey("/Pg0").getObjGen());
    }
    // One form serves the three equal pages. The page with its own crop box shows a different area
    // of the same content and needs a second one.
    EXPECT_EQ(forms.size(), 2u);
    for (int p = 1; p <= 4; ++p) {
        auto text = process::Run(
            {"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), out.string(), "-"});
        ASSERT_TRUE(text && text->ExitCode == 0);
        EXPECT_NE(text->Out.find("Shared words"), std::string::npos) << p;
    }
    // The content is stored once per form, not once per page.
    EXPECT_LT(stdfs::file_size(out), stdfs::file_size(t / "shared.pdf") * 2);
}

}  // namespace
}  // namespace orvek::pdflib
