#include "pdfrender/pdfrender.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "pdfrender/pool.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::pdfrender {
namespace {

using std::chrono::milliseconds;
using test::TempDir;
using test::TestData;

const bool kEngineSet = [] {
    detail::SetEngineExe(ORVEK_ENGINE_EXE);
    return true;
}();

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string Pdf(const std::string& name) {
    return TestData("pdf/" + name).string();
}

// The generated PDF with known fonts, an empty page and a blend-mode page.
class Generated : public ::testing::Test {
  protected:
    void SetUp() override { test::WriteText(path_, test::pdf::FontsAndPages()); }
    std::string Path() const { return path_.string(); }

  private:
    TempDir dir_;
    stdfs::path path_ = dir_ / "fonts.pdf";
};

size_t CountAlpha(const image::Image& img, uint8_t a) {
    size_t n = 0;
    for (size_t i = 3; i < img.Pix.size(); i += 4) n += img.Pix[i] == a;
    return n;
}

TEST(PdfRender, RasterSizesFollowDpi) {
    // alphatrans.pdf is one A4 page of 595.28 x 841.89 points.
    auto doc = Open(Pdf("alphatrans.pdf"));
    ASSERT_TRUE(doc) << doc.error().Text();
    struct Case {
        int Dpi, W, H;
    } cases[] = {{150, 1241, 1754}, {72, 596, 842}, {0, 1241, 1754}, {-5, 1241, 1754}};
    for (const auto& c : cases) {
        auto img = doc->RenderPage(0, c.Dpi);
        ASSERT_TRUE(img) << img.error().Text();
        EXPECT_EQ(img->Width, c.W) << c.Dpi;
        EXPECT_EQ(img->Height, c.H) << c.Dpi;
        EXPECT_EQ(img->Pix.size(), size_t(c.W) * c.H * 4);
    }
}

TEST(PdfRender, AbsurdResolutionIsAnErrorNotACrash) {
    auto doc = Open(Pdf("alphatrans.pdf"));
    ASSERT_TRUE(doc);
    auto img = doc->RenderPage(0, 20000);
    ASSERT_FALSE(img);
    EXPECT_TRUE(StartsWith(img.error().Text(), "рендер страницы: растр слишком велик"))
        << img.error().Text();
    // The engine is still there for sensible requests.
    EXPECT_TRUE(doc->RenderPage(0, 36));
}

TEST(PdfRender, PageSizesFollowRotation) {
    struct Case {
        const char* File;
        int Page;
        double W, H;
    } cases[] = {
        {"rotation.pdf", 0, 612, 792},
        {"rotation.pdf", 1, 792, 612},          // /Rotate 90
        {"inherited-rotate.pdf", 0, 792, 612},  // /Rotate on the Pages node
        {"sizes.pdf", 1, 649, 323},
        {"alphatrans.pdf", 0, 595.28, 841.89},
    };
    for (const auto& c : cases) {
        auto doc = Open(Pdf(c.File));
        ASSERT_TRUE(doc) << doc.error().Text();
        auto sz = doc->PageSizePt(c.Page);
        ASSERT_TRUE(sz) << sz.error().Text();
        EXPECT_NEAR(sz->Width, c.W, 0.01) << c.File << " " << c.Page;
        EXPECT_NEAR(sz->Height, c.H, 0.01) << c.File << " " << c.Page;
    }
    // A turned page renders with the exchanged size.
    auto img = RenderPageImage(Pdf("rotation.pdf"), 1, 72);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width, 792);
    EXPECT_EQ(img->Height, 612);
}

TEST(PdfRender, PageIndexOutOfRange) {
    auto doc = Open(Pdf("sizes.pdf"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->PageCount(), 3);
    const std::pair<int, std::string> cases[] = {
        {-1, "страница вне диапазона: 0 (всего 3)"},
        {3, "страница вне диапазона: 4 (всего 3)"},
        // The page number of the largest index is counted past it, not wrapped round.
        {std::numeric_limits<int>::max(), "страница вне диапазона: 2147483648 (всего 3)"},
        {std::numeric_limits<int>::min(), "страница вне диапазона: -2147483647 (всего 3)"},
    };
    for (const auto& [index, want] : cases) {
        auto sz = doc->PageSizePt(index);
        ASSERT_FALSE(sz);
        EXPECT_EQ(sz.error().Text(), want);
        auto img = doc->RenderPage(index, 72);
        ASSERT_FALSE(img);
        EXPECT_EQ(img.error().Text(), want);
        auto tb = doc->TextBlocks(index);
        ASSERT_FALSE(tb);
        EXPECT_EQ(tb.error().Text(), want);
    }
}

TEST_F(Generated, TransparencyRule) {
    auto doc = Open(Path());
    ASSERT_TRUE(doc) << doc.error().Text();
    // No transparency: opaque everywhere, the unpainted corner white.
    auto plain = doc->RenderPage(1, 72);
    ASSERT_TRUE(plain);
    EXPECT_EQ(CountAlpha(*plain, 255), size_t(plain->Width) * plain->Height);
    const uint8_t* corner = plain->At(5, 5);
    EXPECT_EQ((std::vector<uint8_t>(corner, corner + 4)),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    // Blend mode: the painted left half is opaque red, the rest stays (0, 0, 0, 0).
    auto tr = doc->RenderPage(2, 72);
    ASSERT_TRUE(tr);
    ASSERT_EQ(tr->Width, 200);
    const uint8_t* red = tr->At(50, 100);
    EXPECT_EQ((std::vector<uint8_t>(red, red + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    const uint8_t* empty = tr->At(150, 100);
    EXPECT_EQ((std::vector<uint8_t>(empty, empty + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Generated, RenderPageAtFillsTheAskedSizeIntoAReusedBuffer) {
    auto doc = Open(Path());
    ASSERT_TRUE(doc) << doc.error().Text();
    // The size a resolution gives is that resolution's picture, pixel for pixel.
    auto at72 = doc->RenderPage(0, 72);
    ASSERT_TRUE(at72);
    image::Image sized;
    ASSERT_TRUE(doc->RenderPageAt(0, at72->Width, at72->Height, sized));
    EXPECT_EQ(sized, *at72);

    // Page 3 (200 x 200 points, its left half red, the rest unpainted) stretched to fill a
    // wide picture and then a tall one, both into the buffer the first page left.
    const uint8_t* buffer = sized.Pix.data();
    struct Case {
        int W, H;
    } cases[] = {{40, 20}, {20, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        ASSERT_TRUE(doc->RenderPageAt(2, c.W, c.H, sized));
        EXPECT_EQ(sized.Width, c.W);
        EXPECT_EQ(sized.Height, c.H);
        ASSERT_EQ(sized.Pix.size(), size_t(c.W) * c.H * 4);
        EXPECT_EQ(sized.Pix.data(), buffer);
        const uint8_t* red = sized.At(c.W / 4, c.H / 2);
        EXPECT_EQ((std::vector<uint8_t>(red, red + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
        const uint8_t* empty = sized.At(c.W * 3 / 4, c.H / 2);
        EXPECT_EQ((std::vector<uint8_t>(empty, empty + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));
    }

    // Refusals leave the engine serving.
    auto bad = doc->RenderPageAt(0, 0, 10, sized);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), "неверный размер растра: 0×10");
    auto outside = doc->RenderPageAt(3, 10, 10, sized);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().Text(), "страница вне диапазона: 4 (всего 3)");
    auto huge = doc->RenderPageAt(0, 100000, 100000, sized);
    ASSERT_FALSE(huge);
    EXPECT_TRUE(StartsWith(huge.error().Text(), "рендер страницы: растр слишком велик"))
        << huge.error().Text();
    EXPECT_TRUE(doc->RenderPageAt(0, 30, 40, sized));
}

TEST(PdfRender, RealBlendModePageHasTransparentBackground) {
    auto img = RenderPageImage(Pdf("blendmode.pdf"), 0, 36);
    ASSERT_TRUE(img) << img.error().Text();
    EXPECT_GT(CountAlpha(*img, 0), 0u);
    auto opaque = RenderPageImage(Pdf("alphatrans.pdf"), 0, 36);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(CountAlpha(*opaque, 0), 0u);
}

TEST(PdfRender, FormFieldsAndAnnotationsAreDrawn) {
    // A text field without an appearance stream: only the form-fill environment draws its
    // value, in this box (72 dpi pixels); without it the box is white. At 300 dpi the box
    // lies in the page's second band.
    for (int dpi : {72, 300}) {
        SCOPED_TRACE(dpi);
        auto img = RenderPageImage(Pdf("annotation-tx.pdf"), 0, dpi);
        ASSERT_TRUE(img) << img.error().Text();
        auto at = [&](int v) { return v * dpi / 72; };
        int dark = 0;
        for (int y = at(66); y <= at(75); ++y) {
            for (int x = at(22); x <= at(90); ++x) {
                const uint8_t* p = img->At(x, y);
                dark += p[0] < 200 || p[1] < 200 || p[2] < 200;
            }
        }
        EXPECT_GT(dark, 100 * at(1) * at(1));
    }
    // A stamp annotation is part of the page as viewers show it.
    auto stamp = RenderPageImage(Pdf("red_stamp.pdf"), 0, 36);
    ASSERT_TRUE(stamp);
    int reddish = 0;
    for (size_t i = 0; i < stamp->Pix.size(); i += 4) {
        reddish += stamp->Pix[i] > 150 && stamp->Pix[i + 1] < 120 && stamp->Pix[i + 2] < 120;
    }
    EXPECT_GT(reddish, 50);
}

// A 400 x 400 point page with stripes 100 points high from the bottom: blue, green, red,
// and the top one left white.
std::string StripesPdf() {
    std::string content =
        "0 0 1 rg 0 0 400 100 re f 0 1 0 rg 0 100 400 100 re f 1 0 0 rg 0 200 400 100 re f";
    return test::pdf::Build(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R >>",
         test::pdf::Stream(content)});
}

TEST(PdfRender, PagesComeBandByBandEachInItsPlace) {
    TempDir dir;
    auto path = dir / "stripes.pdf";
    test::WriteText(path, StripesPdf());
    auto doc = Open(path.string());
    ASSERT_TRUE(doc) << doc.error().Text();

    // At 300 dpi the page is 1667 pixels square, 11 MB: several bands, one after the other.
    std::vector<Rows> bands;
    std::vector<uint8_t> joined;
    ASSERT_TRUE(doc->RenderPageRows(0, 300, [&](const Rows& band) -> Status {
        bands.push_back(band);
        joined.insert(joined.end(), band.Pix, band.Pix + size_t(band.Width) * band.Count * 4);
        return {};
    }));
    ASSERT_GT(bands.size(), 2u);
    int next = 0;
    for (const auto& b : bands) {
        EXPECT_EQ(b.Top, next);
        EXPECT_EQ(b.Width, 1667);
        EXPECT_EQ(b.Height, 1667);
        EXPECT_LE(size_t(b.Width) * b.Count * 4, size_t(1) << 20);
        next = b.Top + b.Count;
    }
    EXPECT_EQ(next, 1667);
    // The whole picture is the bands put together.
    auto whole = doc->RenderPage(0, 300);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Pix, joined);

    // Each stripe where the page has it, whichever band drew it; rows beside band edges too.
    struct Case {
        int Row;
        std::vector<uint8_t> Colour;
    } cases[] = {
        {10, {255, 255, 255, 255}}, {200, {255, 255, 255, 255}}, {410, {255, 255, 255, 255}},
        {425, {255, 0, 0, 255}},    {625, {255, 0, 0, 255}},     {830, {255, 0, 0, 255}},
        {840, {0, 255, 0, 255}},    {1040, {0, 255, 0, 255}},    {1245, {0, 255, 0, 255}},
        {1256, {0, 0, 255, 255}},   {1460, {0, 0, 255, 255}},    {1666, {0, 0, 255, 255}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        for (int x : {0, 833, 1666}) {
            const uint8_t* p = whole->At(x, c.Row);
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4), c.Colour);
        }
    }
    for (const auto& b : bands) {
        SCOPED_TRACE(b.Top);
        for (int row : {b.Top, b.Top + b.Count - 1}) {
            if (std::abs(row - 417) < 4 || std::abs(row - 834) < 4 || std::abs(row - 1250) < 4)
                continue;
            const uint8_t* p = whole->At(833, row);
            int want = row < 417 ? 0 : row < 834 ? 1 : row < 1250 ? 2 : 3;
            const uint8_t colours[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
            EXPECT_EQ(std::vector<uint8_t>(p, p + 3),
                      std::vector<uint8_t>(colours[want], colours[want] + 3));
        }
    }

    // Drawn to fill a given size, stretched: 3000 rows of 1000 pixels, the red stripe
    // from a quarter to a half of the way down.
    int rowsAt = 0;
    ASSERT_TRUE(doc->RenderPageRowsAt(0, 1000, 3000, [&](const Rows& band) -> Status {
        EXPECT_EQ(band.Top, rowsAt);
        EXPECT_EQ(band.Width, 1000);
        for (int y = band.Top; y < band.Top + band.Count; y += 50) {
            if (y > 760 && y < 1490) {
                const uint8_t* p = band.Pix + size_t(y - band.Top) * 4000 + 2000;
                EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{255, 0, 0}));
            }
        }
        rowsAt = band.Top + band.Count;
        return {};
    }));
    EXPECT_EQ(rowsAt, 3000);
    auto empty = doc->RenderPageRowsAt(0, 0, 10, [](const Rows&) -> Status { return {}; });
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().Text(), "неверный размер растра: 0×10");

    // A failure of the receiver ends the page with its own error; the document serves on.
    int calls = 0;
    auto stopped = doc->RenderPageRows(0, 300, [&](const Rows&) -> Status {
        if (++calls == 2) return Fail("диск заполнен");
        return {};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().Text(), "диск заполнен");
    EXPECT_EQ(calls, 2);
    auto again = doc->RenderPage(0, 72);
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(again->Width, 400);
    // Engine refusals are told as a render's.
    auto outside = doc->RenderPageRows(1, 72, [](const Rows&) -> Status { return {}; });
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().Text(), "страница вне диапазона: 2 (всего 1)");
    auto huge = doc->RenderPageRows(0, 9000, [](const Rows&) -> Status { return {}; });
    ASSERT_FALSE(huge);
    EXPECT_TRUE(StartsWith(huge.error().Text(), "рендер страницы: растр слишком велик"))
        << huge.error().Text();
}

TEST_F(Generated, RasterThroughTheSocketEqualsTheSharedOne) {
    // 600 dpi: the page comes in several bands either way.
    auto shared = RenderPageImage(Path(), 2, 600);
    ASSERT_TRUE(shared);
    detail::SetSharedRaster(false);
    // The idle instance was started with the shared raster; two opens reach a new one.
    auto first = Open(Path());
    auto second = Open(Path());
    detail::SetSharedRaster(true);
    ASSERT_TRUE(first && second);
    auto viaSocket = second->RenderPage(2, 600);
    ASSERT_TRUE(viaSocket) << viaSocket.error().Text();
    EXPECT_EQ(*viaSocket, *shared);
}

TEST_F(Generated, TextBlocksWithFontFlags) {
    auto doc = Open(Path());
    ASSERT_TRUE(doc);
    auto blocks = doc->TextBlocks(0);
    ASSERT_TRUE(blocks) << blocks.error().Text();
    ASSERT_EQ(blocks->size(), 4u);
    struct Want {
        const char* Text;
        double Baseline;
        bool Bold, Italic;
    } want[] = {{"Bold by name", 760, true, false},
                {"Plain text", 720, false, false},
                {"Italic flag", 680, false, true},
                {"Forced bold", 640, true, false}};
    for (size_t i = 0; i < 4; ++i) {
        const TextBlock& b = (*blocks)[i];
        EXPECT_EQ(b.Text, want[i].Text);
        EXPECT_NEAR(b.Left, 72, 3);
        // Top is the rectangle's top negated: a little above the baseline.
        EXPECT_LT(b.Top, -want[i].Baseline);
        EXPECT_GT(b.Top, -want[i].Baseline - 16);
        EXPECT_GT(b.Width, 40);
        EXPECT_EQ(b.Bold, want[i].Bold) << b.Text;
        EXPECT_EQ(b.Italic, want[i].Italic) << b.Text;
    }
    // A page without text has no blocks.
    auto none = doc->TextBlocks(1);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(Generated, PlainTextSeparatesPagesWithFormFeed) {
    auto text = PlainText(Path());
    ASSERT_TRUE(text) << text.error().Text();
    auto ff = text->find('\f');
    ASSERT_NE(ff, std::string::npos);
    std::string first = text->substr(0, ff);
    EXPECT_NE(first.find("Bold by name"), std::string::npos);
    EXPECT_NE(first.find("Forced bold"), std::string::npos);
    // Pages 2 and 3 have no text: two form feeds and nothing after them.
    EXPECT_EQ(text->substr(ff), "\f\f");
}

TEST(PdfRender, TextIsUtf8IncludingCyrillicAndOtherPlanes) {
    TempDir dir;
    auto path = dir / "ru.pdf";
    test::WriteText(path, test::pdf::CyrillicText());
    auto text = PlainText(path.string());
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_NE(text->find("АБ\U0001D400 Щ"), std::string::npos) << *text;
    auto doc = Open(path.string());
    ASSERT_TRUE(doc);
    auto blocks = doc->TextBlocks(0);
    ASSERT_TRUE(blocks);
    std::string joined;
    for (const auto& b : *blocks) joined += b.Text;
    EXPECT_NE(joined.find("АБ\U0001D400"), std::string::npos) << joined;
}

TEST(PdfRender, OpenErrors) {
    auto empty = Open("  \t");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().Text(), "файл не выбран");

    TempDir dir;
    auto missing = Open((dir / "nope.pdf").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound)) << missing.error().Text();
    EXPECT_FALSE(StartsWith(missing.error().Text(), "не удалось")) << missing.error().Text();

    auto enc = Open(TestData("pdf/issue6010_1.pdf").string());
    ASSERT_FALSE(enc);
    EXPECT_TRUE(StartsWith(enc.error().Text(), "не удалось открыть PDF: ")) << enc.error().Text();
    EXPECT_TRUE(enc.error().Is(ErrorKind::WrongPassword));

    // Only an owner password: opens without one.
    auto owner = PageCount(Pdf("empty_protected.pdf"));
    ASSERT_TRUE(owner) << owner.error().Text();
    EXPECT_GT(*owner, 0);

    auto one = PageCount(Pdf("sizes.pdf"));
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, 3);
}

TEST(PdfRender, AnOpenDocumentKeepsReadingItsOwnFile) {
    // The engine reads the file it was given as it needs pages: a file saved over the path
    // (a new file renamed into place) leaves the open document as it was; the path, once
    // gone, was never needed again. A folder is refused as a file.
    TempDir dir;
    auto path = dir / "doc.pdf";
    stdfs::copy_file(Pdf("sizes.pdf"), path);
    auto doc = Open(path.string());
    ASSERT_TRUE(doc) << doc.error().Text();
    auto before = doc->RenderPage(2, 36);
    ASSERT_TRUE(before);
    test::WriteText(dir / "new.pdf", StripesPdf());
    stdfs::rename(dir / "new.pdf", path);
    auto after = doc->RenderPage(2, 36);
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_EQ(*after, *before);
    auto size = doc->PageSizePt(1);
    ASSERT_TRUE(size);
    EXPECT_EQ(doc->PageCount(), 3);
    stdfs::remove(path);
    auto text = doc->PageText(1);
    EXPECT_TRUE(text) << text.error().Text();

    auto folder = Open(dir.Path().string());
    ASSERT_FALSE(folder);
    EXPECT_FALSE(StartsWith(folder.error().Text(), "не удалось")) << folder.error().Text();
}

bool KnownFailure(const std::string& text) {
    for (const char* p :
         {"не удалось открыть PDF: ", "не удалось прочитать PDF: ", "рендер страницы: ",
          "страница вне диапазона: ", "не удалось прочитать текст страницы: ", "страница "}) {
        if (StartsWith(text, p)) return true;
    }
    return false;
}

// Opens, renders the first page small and reads the text; returns a failure text or "".
std::string Exercise(const stdfs::path& file) {
    auto doc = Open(file.string());
    if (!doc) return doc.error().Text();
    if (doc->PageCount() > 0) {
        if (auto img = doc->RenderPage(0, 24); !img) return img.error().Text();
        if (auto tb = doc->TextBlocks(0); !tb) return tb.error().Text();
    }
    doc->Close();
    auto text = PlainText(file.string());
    return text ? "" : text.error().Text();
}

TEST(PdfRender, DamagedFilesFailCleanly) {
    int failed = 0;
    for (const auto& e : stdfs::directory_iterator(TestData("pdf-damaged"))) {
        std::string err = Exercise(e.path());
        if (!err.empty()) {
            ++failed;
            EXPECT_TRUE(KnownFailure(err)) << e.path().filename() << ": " << err;
        }
    }
    // bad1.pdf is not a PDF at all.
    EXPECT_GT(failed, 0);
    auto bad = Open(TestData("pdf-damaged/bad1.pdf").string());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(StartsWith(bad.error().Text(), "не удалось открыть PDF: "));
    // The service goes on.
    auto ok = PageCount(Pdf("rotation.pdf"));
    ASSERT_TRUE(ok) << ok.error().Text();
    EXPECT_EQ(*ok, 2);
}

TEST(PdfRender, SharedCorpusOpensOrFailsCleanly) {
    stdfs::path corpus = test::SourceDir().parent_path() / "shared" / "corpus";
    if (!stdfs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the checkout";
    for (const char* sub : {"pdf", "pdf-damaged", "pdf-encrypted"}) {
        for (const auto& e : stdfs::directory_iterator(corpus / sub)) {
            std::string err = Exercise(e.path());
            if (!err.empty()) {
                EXPECT_TRUE(KnownFailure(err)) << e.path().filename() << ": " << err;
            }
        }
    }
}

TEST(PdfRender, KilledEngineFailsTheOperationAndPoolRecovers) {
    auto doc = Open(Pdf("sizes.pdf"));
    ASSERT_TRUE(doc);
    int pid = detail::EnginePid(*doc);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    auto img = doc->RenderPage(0, 72);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().Text(), "рендер страницы: процесс PDFium аварийно завершился (сигнал 9)");
    // Later calls on the same document fail too, without hanging.
    EXPECT_FALSE(doc->PageSizePt(0));
    doc->Close();
    auto again = RenderPageImage(Pdf("sizes.pdf"), 0, 72);
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(again->Width, 612);
}

TEST(PdfRender, HungEngineTimesOut) {
    auto doc = Open(Pdf("sizes.pdf"));
    ASSERT_TRUE(doc);
    int pid = detail::EnginePid(*doc);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    detail::SetLimits(milliseconds(30'000), milliseconds(300));
    auto img = doc->RenderPage(0, 72);
    detail::SetLimits(milliseconds(30'000), milliseconds(120'000));
    ASSERT_FALSE(img);
    EXPECT_TRUE(StartsWith(img.error().Text(), "рендер страницы: процесс PDFium не ответил за"))
        << img.error().Text();
    doc->Close();
    auto again = PageCount(Pdf("sizes.pdf"));
    ASSERT_TRUE(again) << again.error().Text();
}

TEST(PdfRender, FifthOpenWaitsForAFreeInstance) {
    std::vector<Doc> docs;
    for (int i = 0; i < 4; ++i) {
        auto d = Open(Pdf("sizes.pdf"));
        ASSERT_TRUE(d) << d.error().Text();
        docs.push_back(std::move(*d));
    }
    auto fifth = std::async(std::launch::async, [] { return Open(Pdf("rotation.pdf")); });
    EXPECT_EQ(fifth.wait_for(milliseconds(300)), std::future_status::timeout);
    docs[0].Close();
    auto got = fifth.get();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->PageCount(), 2);
    // All four documents work in parallel with the fifth.
    for (size_t i = 1; i < docs.size(); ++i) EXPECT_TRUE(docs[i].RenderPage(0, 24));
}

TEST(PdfRender, FifthOpenGivesUpAfterTheWait) {
    detail::SetLimits(milliseconds(200), milliseconds(120'000));
    std::vector<Doc> docs;
    for (int i = 0; i < 4; ++i) {
        auto d = Open(Pdf("sizes.pdf"));
        ASSERT_TRUE(d);
        docs.push_back(std::move(*d));
    }
    auto fifth = Open(Pdf("sizes.pdf"));
    detail::SetLimits(milliseconds(30'000), milliseconds(120'000));
    ASSERT_FALSE(fifth);
    EXPECT_TRUE(StartsWith(fifth.error().Text(), "PDFium: ")) << fifth.error().Text();
    docs.clear();
    EXPECT_TRUE(PageCount(Pdf("sizes.pdf")));
}

TEST(PdfRender, CloseIsIdempotentAndMovesKeepTheEngine) {
    auto doc = Open(Pdf("sizes.pdf"));
    ASSERT_TRUE(doc);
    Doc moved = std::move(*doc);
    EXPECT_TRUE(moved.RenderPage(2, 24));
    moved.Close();
    moved.Close();
    auto after = moved.RenderPage(0, 24);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().Text(), "рендер страницы: документ закрыт");
}

TEST(PdfRenderDeathTest, ClosedPoolRefusesOpens) {
    // A fresh process, so that closing its pool touches nobody else's engines.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool opened = PageCount(Pdf("sizes.pdf")).has_value();
            ClosePool();
            auto r = Open(Pdf("sizes.pdf"));
            bool refused = !r && StartsWith(r.error().Text(), "PDFium: ");
            std::_Exit(opened && refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PdfRenderDeathTest, MissingEngineMakesThePoolUnavailableForGood) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir dir;
            detail::SetEngineExe(dir / "orvek-pdfium");
            auto first = Open(Pdf("sizes.pdf"));
            // A working engine appearing later changes nothing: creation is not retried.
            detail::SetEngineExe(ORVEK_ENGINE_EXE);
            auto second = PageCount(Pdf("sizes.pdf"));
            bool ok = !first && StartsWith(first.error().Text(), "PDFium недоступен: ") &&
                      !second && second.error().Text() == first.error().Text();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- engine processes that misbehave ----

stdfs::path Script(const TempDir& dir, const std::string& name, const std::string& body) {
    auto p = dir / name;
    test::WriteText(p, "#!/bin/sh\n" + body + "\n");
    stdfs::permissions(p, stdfs::perms::owner_all);
    return p;
}

// A valid ready answer: magic, status 0, length 0.
const char* kReady = R"(printf '\061\123\122\117\000\000\000\000\000\000\000\000\000\000\000\000')";

TEST(EngineProcess, MalformedOrMissingAnswers) {
    TempDir dir;
    struct Case {
        const char* Name;
        std::string Body;
        bool ReadyFails;
        const char* Want;
    } cases[] = {
        {"garbage", "printf 'garbage-garbage-garbage'; cat >/dev/null", true,
         "процесс PDFium прислал неверный ответ"},
        {"exits", "exit 3", true, "процесс PDFium завершился (код 3)"},
        {"bad-answer",
         std::string(kReady) +
             "; head -c 20 >/dev/null; printf 'XXXXXXXXXXXXXXXXXXXXXXXX'; sleep 5",
         false, "процесс PDFium прислал неверный ответ"},
        {"dies-on-request", std::string(kReady) + "; head -c 20 >/dev/null; kill -SEGV $$", false,
         "процесс PDFium аварийно завершился (сигнал 11)"},
    };
    for (const auto& c : cases) {
        auto proc = detail::Process::Start(Script(dir, c.Name, c.Body));
        ASSERT_TRUE(proc) << c.Name;
        auto ready = (*proc)->AwaitReady(milliseconds(5000));
        EXPECT_EQ(ready.has_value(), !c.ReadyFails) << c.Name;
        if (c.ReadyFails) {
            EXPECT_EQ(ready.error().Text(), c.Want) << c.Name;
            continue;
        }
        auto answer = (*proc)->Call(proto::Op::PageSize, std::string(4, '\0'), milliseconds(5000));
        ASSERT_FALSE(answer) << c.Name;
        EXPECT_EQ(answer.error().Text(), c.Want) << c.Name;
        EXPECT_TRUE((*proc)->Broken());
    }
}

// A shell command printing an engine's answer with one band of a page: w x h pixels, rows
// from top, the pixels following in the answer.
std::string BandAnswer(int w, int h, int top, int rows) {
    proto::Writer body;
    for (int v : {w, h, top, rows, 0, 0}) body.Put<int32_t>(v);
    body.Bytes().append(size_t(w) * rows * 4, '\x80');
    char head[proto::kHeaderSize];
    proto::EncodeHeader({proto::kAnswerMagic, 0, body.Bytes().size()}, head);
    std::string out = "printf '";
    for (char c : std::string(head, sizeof head) + body.Bytes()) {
        out += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
    }
    return out + "'";
}

TEST(EngineProcess, BandsThatDoNotCarryOnAreRefused) {
    // The first band of a 4 x 4 page is rows 0-1; the second must be rows 2.. of the same
    // page. Each request of a band is 44 bytes.
    TempDir dir;
    struct Case {
        const char* Name;
        std::string Second;
        bool Ok;
    } cases[] = {{"carries-on", BandAnswer(4, 4, 2, 2), true},
                 {"gap", BandAnswer(4, 4, 3, 1), false},
                 {"other-width", BandAnswer(5, 4, 2, 1), false},
                 {"past-the-end", BandAnswer(4, 4, 2, 3), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string body = std::string(kReady) + "; head -c 44 >/dev/null; " +
                           BandAnswer(4, 4, 0, 2) + "; head -c 44 >/dev/null; " + c.Second +
                           "; sleep 5";
        auto proc = detail::Process::Start(Script(dir, c.Name, body));
        ASSERT_TRUE(proc);
        detail::Session session(nullptr, std::move(*proc));
        int bands = 0;
        auto st = session.RenderRows(0, 72, 0, 0, [&](const Rows& band) -> Status {
            EXPECT_EQ(band.Top, 2 * bands);
            EXPECT_EQ(band.Count, 2);
            ++bands;
            return {};
        });
        EXPECT_EQ(st.has_value(), c.Ok);
        if (!c.Ok) {
            EXPECT_EQ(st.error().Text(), "процесс PDFium прислал неверный ответ");
        }
        EXPECT_EQ(bands, c.Ok ? 2 : 1);
    }
}

TEST(EngineProcess, MissingEngineIsAStartError) {
    auto proc = detail::Process::Start("/nonexistent/orvek-pdfium");
    EXPECT_FALSE(proc);
}

}  // namespace
}  // namespace orvek::pdfrender
