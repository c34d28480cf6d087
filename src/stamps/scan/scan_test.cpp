/*
 * Tests the conversion of a PDF into pages that are single pictures: how options are read, what
 * the pages hold, how the grain depends on the seed, and what happens on bad input. The conversion
 * tests work in a temporary folder, write a small PDF, convert it, and read the result back in
 * several independent ways: page geometry, picture dictionaries, extracted text and rendered
 * pixels. PageImages supplies the picture data and leaves it to the tests to compare sizes and
 * colour spaces.
 */
#include "stamps/scan/scan.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::scan {
namespace {

using test::TempDir;

// Numbers out of range move to the nearer end rather than failing: dpi 10 becomes 72, and 1e300
// becomes 400 without overflowing an int. An empty string and a null value both leave the
// defaults.
TEST(ScanOptions, DefaultsAndClamps) {
    struct Case {
        const char* Json;
        int Dpi, Quality;
        bool Grey, Noise;
    };
    for (auto c :
         std::vector<Case>{{"", 200, 85, false, false},
                           {"  {}  ", 200, 85, false, false},
                           {R"({"dpi":1000})", 400, 85, false, false},
                           {R"({"dpi":10,"jpegQuality":5})", 72, 40, false, false},
                           {R"({"dpi":1e300,"jpegQuality":150})", 400, 100, false, false},
                           {R"({"grayscale":true,"lightNoise":true})", 200, 85, true, true},
                           {R"({"dpi":300,"jpegQuality":null})", 300, 85, false, false}}) {
        auto o = ParseOptions(c.Json);
        ASSERT_TRUE(o) << c.Json << ": " << o.error().Text();
        EXPECT_EQ(o->Dpi, c.Dpi) << c.Json;
        EXPECT_EQ(o->JpegQuality, c.Quality) << c.Json;
        EXPECT_EQ(o->Grayscale, c.Grey) << c.Json;
        EXPECT_EQ(o->LightNoise, c.Noise) << c.Json;
    }
    // Broken syntax, a value of the wrong type and a top level that is no object are errors. rfind
    // with position 0 tests the start of the message alone, so the parser's own wording may
    // follow.
    for (const char* bad : {"{", R"({"dpi":"high"})", "[]"}) {
        auto o = ParseOptions(bad);
        ASSERT_FALSE(o) << bad;
        EXPECT_EQ(o.error().Text().rfind("неверные параметры сканирования", 0), 0u);
    }
}

struct PageImage {
    int Width = 0, Height = 0;
    std::string ColorSpace, Filter;
};

// The one picture of each page, read with the PDF library.
std::vector<PageImage> PageImages(const stdfs::path& pdf) {
    QPDF q;
    q.processFile(pdf.c_str());
    std::vector<PageImage> out;
    for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
        auto images = page.getImages();
        // EXPECT is used because ASSERT needs a function returning void; the next line therefore
        // guards begin() itself. A page without a picture leaves the result shorter, which the
        // callers' size checks catch.
        EXPECT_EQ(images.size(), 1u);
        if (images.empty()) continue;
        auto dict = images.begin()->second.getDict();
        out.push_back({dict.getKey("/Width").getIntValueAsInt(),
                       dict.getKey("/Height").getIntValueAsInt(),
                       dict.getKey("/ColorSpace").getName(), dict.getKey("/Filter").getName()});
    }
    return out;
}

TEST(ScanPdf, EveryPageOnePictureOfItsOwnSize) {
    TempDir dir;
    // The converter's temporary file lands in this folder, so the last check of the test can see
    // whether one was left behind.
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    std::string src = test::TextPdf({{"first", 300, 200}, {"second", 595, 842}});
    auto out = dir / "scan.pdf";
    // 144 dpi is two pixels to a point: a page of 300 × 200 points gives a picture of 600 × 400,
    // and 595 points give 1190 pixels.
    ASSERT_TRUE(FromResultBytes(src, out, {.Dpi = 144}));
    auto sizes = pdflib::PageGeometries(out);
    ASSERT_TRUE(sizes);
    ASSERT_EQ(sizes->size(), 2u);
    EXPECT_DOUBLE_EQ((*sizes)[0].Width, 300);
    EXPECT_DOUBLE_EQ((*sizes)[1].Height, 842);
    auto images = PageImages(out);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].Width, 600);
    EXPECT_EQ(images[0].Height, 400);
    EXPECT_EQ(images[1].Width, 1190);
    EXPECT_EQ(images[0].ColorSpace, "/DeviceRGB");
    EXPECT_EQ(images[0].Filter, "/DCTDecode");
    // Nothing on the page is text any more.
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("first"), std::string::npos);
    EXPECT_EQ(test::Names(dir.Path(), "scan_src_"), std::vector<std::string>{});
}

TEST(ScanPdf, GreyAndGrain) {
    TempDir dir;
    auto src = dir / "in.pdf";
    test::WriteText(src, test::TextPdf({{"grey", 200, 100}}));
    Options o{.Dpi = 72, .Grayscale = true, .LightNoise = true};
    // The same seed twice and then another one: a and b must match pixel for pixel, c must not.
    ASSERT_TRUE(PDFToScanPDF(src, dir / "a.pdf", o, 1));
    ASSERT_TRUE(PDFToScanPDF(src, dir / "b.pdf", o, 1));
    ASSERT_TRUE(PDFToScanPDF(src, dir / "c.pdf", o, 2));
    auto images = PageImages(dir / "a.pdf");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].ColorSpace, "/DeviceGray");
    auto a = pdfrender::RenderPageImage((dir / "a.pdf").string(), 0, 72);
    auto b = pdfrender::RenderPageImage((dir / "b.pdf").string(), 0, 72);
    auto c = pdfrender::RenderPageImage((dir / "c.pdf").string(), 0, 72);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->Pix, b->Pix);
    EXPECT_NE(a->Pix, c->Pix);
    // Grain stays within a few steps of white on the empty part of the page.
    const uint8_t* corner = a->At(190, 5);
    // Grain takes at most 3 from white's 255; the rest of the room down to 240 allows for JPEG
    // loss.
    EXPECT_GE(corner[0], 240);
    EXPECT_EQ(corner[0], corner[1]);
}

TEST(ScanPdf, Errors) {
    TempDir dir;
    auto bad = dir / "bad.pdf";
    test::WriteText(bad, "not a pdf");
    EXPECT_FALSE(PDFToScanPDF(bad, dir / "out.pdf", {}));
    EXPECT_FALSE(PDFToScanPDF(dir / "missing.pdf", dir / "out.pdf", {}));
    // Neither failed conversion may leave an output file.
    EXPECT_FALSE(stdfs::exists(dir / "out.pdf"));
}

}  // namespace
}  // namespace orvek::scan
