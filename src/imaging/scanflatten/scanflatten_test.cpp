/*
 * Pins down the numbers and pictures that flattening produces. The plain tests check arithmetic
 * alone: limits, sheet and render sizes, grey weights and grain. The fixture tests go through
 * whole files: a source PDF is written to a temporary folder, FlattenLikeScan turns it into
 * another PDF, ReadSheets pulls out the stored JPEGs with qpdf, and Decoded turns one into pixels.
 * Pixels are compared with a tolerance because JPEG is lossy, while sameness of two runs is judged
 * on the stored bytes. Each fixture test gets its own folder, so file names may recur between
 * tests.
 */
#include "imaging/scanflatten/scanflatten.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <array>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::scanflatten {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

struct PageSpec {
    double Width, Height;  // points
};

// One output page as the PDF library stores it.
struct SheetPage {
    double PageW = 0, PageH = 0;  // points
    int ImageW = 0, ImageH = 0;
    std::string ColorSpace;
    std::string Jpeg;  // the stream as stored
};

// Reads the written file back through qpdf, so what is checked is the stored PDF and not the
// writer's own idea of it. The result has one entry per page that holds a picture.
std::vector<SheetPage> ReadSheets(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<SheetPage> out;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto box = page.getAttribute("/MediaBox", false).getArrayAsRectangle();
        auto images = page.getImages();
        EXPECT_EQ(images.size(), 1u);
        // A page without a picture has already failed the check above; skipping it avoids
        // dereferencing an empty map and leaves the list short, which the callers' size checks
        // notice.
        if (images.empty()) continue;
        auto im = images.begin()->second;
        auto dict = im.getDict();
        // Raw data is the stream before any PDF filter is undone, that is, the JPEG file itself.
        // It is copied into a string below, so it outlives the QPDF object.
        auto raw = im.getRawStreamData();
        out.push_back(
            {box.urx - box.llx, box.ury - box.lly, dict.getKey("/Width").getIntValueAsInt(),
             dict.getKey("/Height").getIntValueAsInt(), dict.getKey("/ColorSpace").getName(),
             std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize())});
    }
    return out;
}

// A failed decode marks the test as failed and yields an empty image, so callers must check the
// size before they touch pixels.
image::Image Decoded(const SheetPage& p) {
    auto img = image::DecodeJPEG(p.Jpeg);
    EXPECT_TRUE(img) << (img ? "" : img.error().Text());
    return img ? *img : image::Image{};
}

// Compares the first three bytes at p and ignores alpha. The default tolerance leaves room for
// JPEG loss: 29 may come back as anything from 17 to 41.
bool Near(const uint8_t* p, std::array<int, 3> c, int tolerance = 12) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(p[i] - c[i]) > tolerance) return false;
    }
    return true;
}

TEST(ScanFlatten, LimitsSheetAndRenderResolution) {
    struct {
        int in, dpi, quality;
    } clamps[] = {{50, 96, 50},   {30, 96, 50},   {96, 96, 95},   {200, 200, 95},
                  {300, 300, 95}, {600, 300, 95}, {100, 100, 95}, {-5, 96, 50}};
    // One input goes through both limits, so each row gives two answers: 200 is a valid resolution
    // and stays, but as a quality it is cut to 95.
    for (auto c : clamps) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ClampDpi(c.in), c.dpi);
        EXPECT_EQ(ClampQuality(c.in), c.quality);
    }
    EXPECT_EQ(ClampQuality(82), 82);
    EXPECT_EQ(ClampQuality(95), 95);

    // 595 * 200 / 72 = 1652.8 and 842 * 200 / 72 = 2338.9 give 1653 x 2339. At 96 the width is
    // 793.3, rounded down, and the height 1122.7, rounded up, so both directions of rounding are
    // covered.
    struct {
        int dpi, w, h;
    } sheets[] = {{200, 1653, 2339}, {150, 1240, 1754}, {300, 2479, 3508}, {96, 793, 1123}};
    for (auto s : sheets) {
        SCOPED_TRACE(s.dpi);
        EXPECT_EQ(SheetSize(s.dpi), (image::Size{s.w, s.h}));
    }

    // Landscape at 200: min(595 / 842, 842 / 595) * 200 = 141.3, so 141. The 5000-point page would
    // need only 11.4 and is lifted to 72; the sizeless one, taken as 1 x 1, would need 595 * 96
    // and is cut to 300.
    struct {
        double w, h;
        int dpi, render;
    } renders[] = {
        {595, 842, 200, 200},    // A4 fills the sheet
        {842, 595, 200, 141},    // landscape: fitted by its width
        {612, 792, 200, 194},    // Letter: fitted by its width
        {297.5, 421, 150, 300},  // A6 would need 300 exactly
        {100, 100, 300, 300},    // tiny page: capped
        {5000, 5000, 96, 72},    // huge page: floor
        {0, 0, 96, 300},         // no size counts as one point
    };
    for (auto r : renders) {
        SCOPED_TRACE(fmt::format("{}x{} at {}", r.w, r.h, r.dpi));
        EXPECT_EQ(RenderDpi(r.w, r.h, r.dpi), r.render);
    }
}

TEST(ScanFlatten, GreyIsTheWeightedSumOfTheChannels) {
    // The division drops the fraction: pure green is 587 * 255 / 1000 = 149.685 and must give 149,
    // not 150. The white pixel with alpha 0 must still give 255, since alpha has no say.
    struct {
        std::array<uint8_t, 4> rgba;
        uint8_t grey;
    } cases[] = {
        {{255, 0, 0, 255}, 76},    {{0, 255, 0, 255}, 149}, {{0, 0, 255, 255}, 29},
        {{255, 255, 255, 0}, 255}, {{10, 20, 30, 255}, 18}, {{0, 0, 0, 255}, 0},
    };
    image::Image img = image::Image::Filled(static_cast<int>(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::copy(cases[i].rgba.begin(), cases[i].rgba.end(), img.At(static_cast<int>(i), 0));
    }
    image::GrayImage g = ToGray(img);
    ASSERT_EQ(g.Pix.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(g.Pix[i], cases[i].grey) << i;
}

TEST(ScanFlatten, GrainStaysWithinItsSpreadAndClampsAtWhite) {
    struct {
        bool colour;
        uint8_t value;
        int lo, hi;
    } cases[] = {
        {false, 255, 249, 255},                    // upward draws clamp at white
        {false, 128, 122, 134}, {false, 2, 0, 8},  // downward draws clamp at black
        {true, 255, 251, 255},  {true, 128, 124, 132},
    };
    for (auto c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.colour ? "colour" : "grey", c.value));
        // The fixed seed makes the set of values the same on each run. With 4096 or more draws
        // over at most 13 values, each value in range has ample chance to turn up.
        Random random(7);
        std::set<int> seen;
        if (c.colour) {
            image::Image img = image::Image::Filled(64, 64, c.value, c.value, c.value, 255);
            AddGrain(img, kColorGrain, random);
            // The three channels share one set, as they have the same start value and spread;
            // alpha must keep its 255 in each pixel.
            for (size_t i = 0; i < img.Pix.size(); i += 4) {
                for (size_t k = 0; k < 3; ++k) seen.insert(img.Pix[i + k]);
                ASSERT_EQ(img.Pix[i + 3], 255);
            }
        } else {
            image::GrayImage img{64, 64, std::vector<uint8_t>(64 * 64, c.value)};
            AddGrain(img, kGrayGrain, random);
            seen.insert(img.Pix.begin(), img.Pix.end());
        }
        // Every value in range is reached and nothing beyond it.
        EXPECT_EQ(*seen.begin(), c.lo);
        EXPECT_EQ(*seen.rbegin(), c.hi);
        // Both ends are checked above, so the count proves there is no gap between them. For grey
        // 2 the range is 0..8: nine values, with the draws below -2 all landing on 0.
        EXPECT_EQ(static_cast<int>(seen.size()), c.hi - c.lo + 1);
    }
}

TEST(ScanFlatten, GrainDrawsPixelByPixelAndChannelByChannel) {
    // A ramp so that each draw's place matters.
    image::Image img = image::Image::Filled(5, 3);
    // The 60 bytes run from 40 to 99, so a shift of at most 4 stays within 36..103 and clamping
    // cannot hide a wrong draw.
    for (size_t i = 0; i < img.Pix.size(); ++i) img.Pix[i] = static_cast<uint8_t>(40 + i);
    image::Image grained = img;
    Random random(42);
    AddGrain(grained, kColorGrain, random);

    Random again(42);
    // Replays the draws from the same seed as 0..8 and subtracts 4. The test therefore fixes the
    // kind of distribution and its bounds as well as the order: changing either changes the grain
    // that a seed gives.
    std::uniform_int_distribution<int> draw(0, 2 * kColorGrain);
    for (size_t i = 0; i < img.Pix.size(); ++i) {
        // Alpha bytes take no draw. If one were spent on them, each later channel would get its
        // neighbour's value.
        int want = i % 4 == 3 ? img.Pix[i] : img.Pix[i] + draw(again) - kColorGrain;
        EXPECT_EQ(grained.Pix[i], want) << i;
    }
}

class ScanFlattenFiles : public ::testing::Test {
  protected:
    // Pages wholly painted in one colour, so the picture's place on the sheet shows against
    // the white around it.
    stdfs::path Pdf(const std::string& name, const std::vector<PageSpec>& pages,
                    std::array<double, 3> rgb = {0, 0, 1}) {
        // Page sizes and fill go to the PDF builder together; all pages of one file share the
        // colour. Writing the same name again replaces the earlier source, which the loop over
        // page shapes relies on.
        std::vector<test::pdf::Filled> filled;
        for (const auto& p : pages) filled.push_back({p.Width, p.Height, rgb[0], rgb[1], rgb[2]});
        WriteText(dir / name, test::pdf::FilledPages(filled));
        return dir / name;
    }
    TempDir dir;
};

TEST_F(ScanFlattenFiles, EveryPageBecomesAPictureOnAnA4Sheet) {
    // Pictures of pages of other shapes are fitted and centred; the bands come from
    // sheet 1653 x 2339 at 200 DPI and the fitted render sizes.
    struct {
        const char* name;
        PageSpec page;
        bool gray;
        // Landscape scaled to the sheet's 1653 pixels of width is 1653 * 595 / 842 = 1168 rows
        // high, which leaves (2339 - 1168) / 2 = 585 above it. Letter gives 2139 rows and a band
        // of 100.
        int top;  // first picture row; the picture ends as far from the bottom
    } cases[] = {
        {"a4", {595, 842}, true, 0},          {"a4 colour", {595, 842}, false, 0},
        {"landscape", {842, 595}, true, 585}, {"landscape colour", {842, 595}, false, 585},
        {"letter", {612, 792}, true, 100},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Pdf("in.pdf", {c.page});
        auto out = dir / "out.pdf";
        ASSERT_TRUE(FlattenLikeScan(src.string(), out.string(), 200, 90, c.gray, false));
        auto sheets = ReadSheets(out);
        ASSERT_EQ(sheets.size(), 1u);
        const SheetPage& s = sheets[0];
        EXPECT_DOUBLE_EQ(s.PageW, 595);
        EXPECT_DOUBLE_EQ(s.PageH, 842);
        EXPECT_EQ(s.ImageW, 1653);
        EXPECT_EQ(s.ImageH, 2339);
        EXPECT_EQ(s.ColorSpace, c.gray ? "/DeviceGray" : "/DeviceRGB");
        image::Image img = Decoded(s);
        ASSERT_EQ(img.Width, 1653);
        ASSERT_EQ(img.Height, 2339);
        // Blue is 29 in grey.
        const std::array<int, 3> fill = c.gray ? std::array{29, 29, 29} : std::array{0, 0, 255};
        const std::array<int, 3> white{255, 255, 255};
        // Columns near the left edge, in the middle and near the right edge: the fitted pages must
        // fill the whole width.
        for (int x : {10, 826, 1642}) {
            SCOPED_TRACE(x);
            EXPECT_TRUE(Near(img.At(x, 1169), fill));
            // Samples are taken about six rows to either side of the expected edge, so that
            // rounding and JPEG smear at the border do not decide the result.
            EXPECT_TRUE(Near(img.At(x, c.top + 6), fill));
            EXPECT_TRUE(Near(img.At(x, img.Height - 1 - c.top - 6), fill));
            // An A4 page has no band, and rows above its top would lie outside the picture.
            if (c.top > 0) {
                EXPECT_TRUE(Near(img.At(x, c.top - 6), white));
                EXPECT_TRUE(Near(img.At(x, 3), white));
                EXPECT_TRUE(Near(img.At(x, img.Height - c.top + 5), white));
                EXPECT_TRUE(Near(img.At(x, img.Height - 4), white));
            }
        }
    }
}

TEST_F(ScanFlattenFiles, ResolutionAndQualityAreLimited) {
    auto src = Pdf("in.pdf", {{595, 842}, {842, 595}});
    auto run = [&](int dpi, int quality) {
        auto out = dir / fmt::format("out-{}-{}.pdf", dpi, quality);
        auto st = FlattenLikeScan(src.string(), out.string(), dpi, quality, true, false);
        EXPECT_TRUE(st) << (st ? "" : st.error().Text());
        return ReadSheets(out);
    };
    // Only the picture streams are compared, so differences elsewhere in the PDF files do not
    // count.
    auto jpegs = [](const std::vector<SheetPage>& pages) {
        std::vector<std::string> out;
        for (const auto& p : pages) out.push_back(p.Jpeg);
        return out;
    };
    auto low = run(50, 30);
    ASSERT_EQ(low.size(), 2u);
    for (const auto& p : low)
        EXPECT_EQ((image::Size{p.ImageW, p.ImageH}), (image::Size{793, 1123}));
    // Values below the limits must give the very bytes of the limits themselves, 96 DPI and
    // quality 50.
    EXPECT_EQ(jpegs(low), jpegs(run(96, 50)));
    // Quality 51 must differ, otherwise the equality above would also hold if the quality were
    // ignored. The pair 94 and 95 does the same for the upper limit.
    EXPECT_NE(jpegs(low), jpegs(run(96, 51)));
    EXPECT_EQ(jpegs(run(96, 100)), jpegs(run(96, 95)));
    EXPECT_NE(jpegs(run(96, 94)), jpegs(run(96, 95)));

    auto high = run(600, 82);
    ASSERT_EQ(high.size(), 2u);
    for (const auto& p : high)
        EXPECT_EQ((image::Size{p.ImageW, p.ImageH}), (image::Size{2479, 3508}));
}

TEST_F(ScanFlattenFiles, OnlyGrainMakesRunsDiffer) {
    // Text on white: the grain shows on the white as much as on the letters.
    auto src = dir / "text.pdf";
    WriteText(src, test::pdf::HelveticaPages({{595, 842, {{72, 760, "Scan look"}}}}));
    // Each run overwrites the same output, so the JPEG is returned as a copy before the next run
    // starts.
    auto run = [&](bool gray, bool grain, std::optional<uint64_t> seed) {
        auto out = dir / "out.pdf";
        auto st = FlattenLikeScan(src.string(), out.string(), 120, 82, gray, grain, seed);
        EXPECT_TRUE(st) << (st ? "" : st.error().Text());
        auto sheets = ReadSheets(out);
        return sheets.empty() ? std::string() : sheets[0].Jpeg;
    };
    for (bool gray : {true, false}) {
        SCOPED_TRACE(gray ? "grey" : "colour");
        std::string plain = run(gray, false, std::nullopt);
        // Failed runs return empty strings, which would compare equal to each other; this stops
        // the test before they can pass for identical pictures.
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(plain, run(gray, false, std::nullopt));
        std::string grained = run(gray, true, std::nullopt);
        EXPECT_NE(grained, plain);
        EXPECT_NE(grained, run(gray, true, std::nullopt));
        // A given seed repeats its grain.
        EXPECT_EQ(run(gray, true, 5), run(gray, true, 5));
        // Different seeds must differ too, or a seed that was accepted but ignored could pass the
        // repeat check.
        EXPECT_NE(run(gray, true, 5), run(gray, true, 6));
    }
}

TEST_F(ScanFlattenFiles, WhitePageKeepsItsWhiteWithoutGrain) {
    auto src = Pdf("white.pdf", {{595, 842}}, {1, 1, 1});
    for (bool gray : {true, false}) {
        auto out = dir / "out.pdf";
        ASSERT_TRUE(FlattenLikeScan(src.string(), out.string(), 96, 95, gray, false));
        image::Image img = Decoded(ReadSheets(out).at(0));
        ASSERT_FALSE(img.Empty());
        // Walks all pixels, four bytes each, so a faint line along a border would be caught as
        // well. The printed number is the pixel's index, not the byte's.
        for (size_t i = 0; i < img.Pix.size(); i += 4) {
            ASSERT_TRUE(Near(&img.Pix[i], {255, 255, 255}, 1)) << i / 4;
        }
    }
}

TEST_F(ScanFlattenFiles, BadInputIsRefusedAndNothingIsWrittenOrLost) {
    // The first file has a PDF header but no objects; the second is well formed with an empty page
    // tree, so it opens and is refused only for having no pages.
    WriteText(dir / "damaged.pdf", "%PDF-1.7\nthis is not a document\n");
    WriteText(dir / "none.pdf", test::pdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                                                  "<< /Type /Pages /Kids [] /Count 0 >>"}));
    auto good = Pdf("good.pdf", {{595, 842}});
    struct {
        std::string src, out, error;
    } cases[] = {
        {(dir / "missing.pdf").string(), (dir / "out.pdf").string(), "open pdf: "},
        {(dir / "damaged.pdf").string(), (dir / "out.pdf").string(), "open pdf: "},
        {(dir / "none.pdf").string(), (dir / "out.pdf").string(), "в документе нет страниц"},
        {"", (dir / "out.pdf").string(), "open pdf: файл не выбран"},
        {good.string(), (dir / "no such folder" / "out.pdf").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src + " -> " + c.out);
        // Taken before the earlier target is written, so that file has to be removed again before
        // the two listings are compared.
        const auto before = test::Names(dir.Path());
        // An earlier file at the target stays as it was.
        const bool targetExists = stdfs::exists(stdfs::path(c.out).parent_path());
        // Where the parent folder is missing no earlier file can be placed, and the case checks
        // only that the call fails and leaves nothing behind.
        if (targetExists) WriteText(c.out, "earlier");
        auto st = FlattenLikeScan(c.src, c.out, 200, 82, true, true);
        ASSERT_FALSE(st);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the system's wording after it open.
        EXPECT_EQ(st.error().Text().rfind(c.error, 0), 0u) << st.error().Text();
        if (targetExists) {
            EXPECT_EQ(ReadText(c.out), "earlier");
            stdfs::remove(c.out);
        }
        // Equal listings mean that no temporary or half-written file stays behind after a failure.
        EXPECT_EQ(test::Names(dir.Path()), before);
    }
}

}  // namespace
}  // namespace orvek::scanflatten
