/*
 * Checks page export and flattening onto white. The export tests draw PDFs through the engine
 * executable into a temporary folder, then look at the returned paths and read files back to
 * compare sizes and pixels. The refusal cases look at the error texts and at what was not created.
 * The flattening tests work on small pictures built in memory and need no engine.
 */
#include <gtest/gtest.h>

#include "pdfrender/pdfrender.h"
#include "pdfrender/pool.h"
#include "shared/fs/fs.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::pdfrender {
namespace {

using test::TempDir;
using test::TestData;

// The variable exists for its side effect: the engine path is set during static initialisation,
// before a test can open a document.
const bool kEngineSet = [] {
    detail::SetEngineExe(ORVEK_ENGINE_EXE);
    return true;
}();

std::string Sizes() {
    return TestData("pdf/sizes.pdf").string();
}  // 3 pages

std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(stdfs::path(p).filename().string());
    return out;
}

// ASSERT macros return without a value, so they cannot be used in a function that returns a
// picture. One that does not decode is reported and becomes an empty picture, which the callers'
// size and pixel checks then reject.
image::Image Load(const std::string& path) {
    auto bytes = fs::ReadFile(path);
    EXPECT_TRUE(bytes);
    auto img = image::Decode(*bytes);
    EXPECT_TRUE(img) << path;
    return img ? *img : image::Image{};
}

TEST(ExportPages, AllPagesAsPngInOrder) {
    TempDir dir;
    auto out = dir / "nested" / "pages";
    // The spaces and capitals check that the format is normalised, the two zeros ask for the whole
    // document, and neither folder level exists beforehand.
    auto files = ExportPagesRange(Sizes(), out.string(), " PNG ", 72, 0, 0);
    ASSERT_TRUE(files) << files.error().Text();
    EXPECT_EQ(Names(*files),
              (std::vector<std::string>{"page-0001.png", "page-0002.png", "page-0003.png"}));
    EXPECT_EQ(stdfs::path((*files)[0]).parent_path(), out);
    auto second = Load((*files)[1]);
    // At 72 dpi a point is one pixel, so these are the page's own measures in points.
    EXPECT_EQ(second.Width, 649);
    EXPECT_EQ(second.Height, 323);
    EXPECT_EQ(test::ModeOf((*files)[0]), 0644u);
}

TEST(ExportPages, LargePagesAreTheRenderedPicturePixelForPixel) {
    // At 300 dpi each page comes in several bands, written as they come.
    TempDir dir;
    auto files = ExportPagesRange(Sizes(), dir.Path().string(), "png", 300, 1, 3);
    ASSERT_TRUE(files) << files.error().Text();
    ASSERT_EQ(files->size(), 3u);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        auto rendered = RenderPageImage(Sizes(), page, 300);
        ASSERT_TRUE(rendered);
        // Over 2 MiB of pixels makes sure the page is too big for a single band; a small page
        // would pass without testing how bands join.
        ASSERT_GT(rendered->Pix.size(), size_t(2) << 20);
        EXPECT_EQ(Load((*files)[size_t(page)]), *rendered);
    }
}

TEST(ExportPages, JpgFormatAndRange) {
    TempDir dir;
    // A last page above the count means the last page; dpi 0 means 150.
    auto files = ExportPagesRange(Sizes(), dir.Path().string(), "JPG", 0, 2, 99);
    ASSERT_TRUE(files) << files.error().Text();
    EXPECT_EQ(Names(*files), (std::vector<std::string>{"page-0002.jpg", "page-0003.jpg"}));
    auto bytes = fs::ReadFile((*files)[1]);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(image::Sniff(*bytes), image::Format::JPEG);
    auto size = image::DecodeSize(*bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (image::Size{1650, 1275}));  // 792 x 612 points at 150 dpi
}

TEST(ExportPages, Refusals) {
    TempDir dir;
    auto gifDir = dir / "gif";
    // The path is empty as well, so getting the format's error shows that the format is checked
    // first.
    auto gif = ExportPagesRange("", gifDir.string(), " GIF", 72, 0, 0);
    ASSERT_FALSE(gif);
    EXPECT_EQ(gif.error().Text(), "неподдерживаемый формат: gif");
    EXPECT_FALSE(stdfs::exists(gifDir));  // the format is checked before anything is made

    auto noPath = ExportPagesRange("  ", dir.Path().string(), "png", 72, 0, 0);
    ASSERT_FALSE(noPath);
    EXPECT_EQ(noPath.error().Text(), "файл не выбран");

    // Both numbers exist in the three-page file, so only their order is wrong: from is 3 and to is
    // 2.
    auto range = ExportPagesRange(Sizes(), dir.Path().string(), "png", 72, 3, 2);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().Text(), "неверный диапазон страниц");

    auto enc = ExportPagesRange(TestData("pdf/issue6010_1.pdf").string(), dir.Path().string(),
                                "png", 72, 0, 0);
    ASSERT_FALSE(enc);
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the engine's own wording open.
    EXPECT_EQ(enc.error().Text().rfind("не удалось открыть PDF: ", 0), 0u);
}

TEST(ExportPages, TransparentPageKeepsAlphaInPngAndIsWhiteInJpeg) {
    TempDir dir;
    auto pdf = dir / "t.pdf";
    test::WriteText(pdf, test::pdf::FontsAndPages());  // page 3: red left half, rest unpainted
    auto png = ExportPagesRange(pdf.string(), (dir / "png").string(), "png", 72, 3, 3);
    ASSERT_TRUE(png) << png.error().Text();
    auto p = Load((*png)[0]);
    ASSERT_EQ(p.Width, 200);
    // The page is 200 pixels wide, so x = 150 falls in the unpainted half and x = 50 in the red
    // one.
    EXPECT_EQ(p.At(150, 100)[3], 0);
    EXPECT_EQ(p.At(50, 100)[3], 255);

    auto jpg = ExportPagesRange(pdf.string(), (dir / "jpg").string(), "jpeg", 72, 3, 3);
    ASSERT_TRUE(jpg) << jpg.error().Text();
    auto j = Load((*jpg)[0]);
    const uint8_t* w = j.At(150, 100);
    // JPEG is lossy, so the colours are held to bounds and not to exact values.
    EXPECT_GE(w[0], 250);
    EXPECT_GE(w[1], 250);
    EXPECT_GE(w[2], 250);
    const uint8_t* r = j.At(50, 100);
    EXPECT_GE(r[0], 240);
    EXPECT_LE(r[1], 15);
}

TEST(FlattenOnWhite, Cases) {
    auto clear = image::Image::Filled(3, 2);
    auto flat = FlattenImageOnWhite(clear);
    EXPECT_EQ(flat, image::Image::Filled(3, 2, 255, 255, 255, 255));
    EXPECT_EQ(clear, image::Image::Filled(3, 2));  // the source is unchanged

    auto opaque = image::Image::Filled(2, 2, 10, 20, 30, 255);
    // One pixel differs from the rest, so a result filled with a single colour would not pass.
    opaque.At(1, 1)[0] = 200;
    EXPECT_EQ(FlattenImageOnWhite(opaque), opaque);

    // Half-transparent black over white: 255 * (1 - 128/255) rounded.
    auto half = image::Image::Filled(1, 1, 0, 0, 0, 128);
    auto h = FlattenImageOnWhite(half);
    EXPECT_EQ((std::vector<uint8_t>(h.Pix.begin(), h.Pix.end())),
              (std::vector<uint8_t>{127, 127, 127, 255}));
}

TEST(FlattenOnWhite, InPlaceMatchesDrawingOntoWhiteForEveryAlpha) {
    // Every alpha with colours spread over the range, against source-over drawing on white.
    auto src = image::Image::Filled(256, 3);
    for (int a = 0; a < 256; ++a) {
        for (int y = 0; y < 3; ++y) {
            uint8_t* p = src.At(a, y);
            // The column number is the alpha, and the rows vary the colour under it: column 100 in
            // row 1 gives 785 & 255 = 17.
            p[0] = static_cast<uint8_t>((a * 7 + y * 85) & 255);
            p[1] = static_cast<uint8_t>(255 - a);
            p[2] = static_cast<uint8_t>(y * 127);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    auto expected = image::Image::Filled(256, 3, 255, 255, 255, 255);
    // The general drawing routine serves as the reference, so a change in rounding in either place
    // shows up here.
    image::DrawOver(expected, src, 0, 0);
    auto inPlace = src;
    FlattenOnWhiteInPlace(inPlace);
    EXPECT_EQ(inPlace, expected);
    EXPECT_EQ(FlattenImageOnWhite(src), expected);
}

}  // namespace
}  // namespace orvek::pdfrender
