/*
 * Checks the placement code in two layers. The first tests angles, scales, page turns and payload
 * parsing as plain numbers. The second stamps small PDFs built in memory, renders the result at 72
 * dpi, where one pixel is one point, and looks for coloured areas at the expected places. The
 * Stamping fixture supplies the picture library, counts lookups, and on each Apply also compares
 * the file written to disk with the copy made in memory. Placements measure y upwards from the
 * bottom edge while images count rows downwards, so expected rows are the page height less y.
 */
#include "stamps/placement/placement.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <limits>
#include <map>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::placement {
namespace {

using test::TempDir;

// ---- the numbers ----

TEST(PlacementMath, ScreenAnglesBecomeCounterClockwise) {
    struct Case {
        double Screen, Pdf;
    };
    // The last entries cover angles beyond one turn and fractions. -540 reduces to 180 and stays
    // 180, since the result's range excludes -180.
    for (auto c : std::vector<Case>{{0, 0},
                                    {90, -90},
                                    {270, 90},
                                    {-90, 90},
                                    {180, 180},
                                    {450, -90},
                                    {-540, 180},
                                    {30.5, -30.5}}) {
        EXPECT_DOUBLE_EQ(MarkAngle(c.Screen), c.Pdf) << c.Screen;
    }
}

TEST(PlacementMath, ScalesOfSealsAndBoxes) {
    struct Case {
        const char* Kind;
        image::Size Picture;
        int BoxW, BoxH;
        double Scale;
    };
    // The expected scales are worked by hand from 72 / 96 = 0.75 points per pixel. The signature
    // is limited by width, 339 * 0.75 / 600 = 0.42375, and the square code by height, 113 * 0.75 /
    // 320 = 0.26484375. A height of -5 counts as no box in MarkScale itself; the stamping refuses
    // it earlier.
    const std::vector<Case> cases = {
        // A seal is 38 mm on its longest side whatever the box says.
        {"stamp", {800, 600}, 500, 500, kSealPt / 800},
        {"stamp", {300, 400}, 0, 0, kSealPt / 400},
        // A signature fits its box, proportions kept.
        {"signature", {600, 200}, 339, 113, 0.42375},
        {"signature", {600, 200}, 339, 339, 0.42375},
        {"otherstamp", {600, 200}, 1000, 113, 113 * 0.75 / 200},
        {"qr", {320, 320}, 339, 113, 0.26484375},
        // No box: 113 pixels high, the width following the picture.
        {"signature", {600, 200}, 0, 0, 113 * 0.75 / 200},
        {"qr", {320, 320}, 0, -5, 113 * 0.75 / 320},
    };
    for (const auto& c : cases) {
        PlacedItem item{.Kind = c.Kind, .PreviewW = c.BoxW, .PreviewH = c.BoxH};
        auto s = MarkScale(item, c.Picture);
        ASSERT_TRUE(s) << c.Kind;
        EXPECT_NEAR(*s, c.Scale, 1e-12) << c.Kind << " " << c.BoxW << "x" << c.BoxH;
    }
    // 38 / 25.4 * 72, the seal's length in points that the other expectations build on.
    EXPECT_NEAR(kSealPt, 107.71653543307086, 1e-12);
    auto seal = MarkScale({.Kind = "stamp"}, {800, 600});
    // Scaling both sides by one factor keeps the proportions: the longer side gets the full 38 mm
    // and the shorter three quarters of it.
    EXPECT_NEAR(800 * *seal, 107.7165, 1e-4);
    EXPECT_NEAR(600 * *seal, 80.787, 1e-3);
    auto unknown = MarkScale({.Kind = "sticker"}, {10, 10});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().Text(), "неизвестный вид отметки «sticker»");
}

// The screen draws with these sizes, so they must be the ones the stamping uses.
TEST(PlacementDefaults, AreTheSizesTheStampingUses) {
    Defaults d;
    EXPECT_EQ(d.FrameDpi, 96);
    EXPECT_EQ(d.PointsPerInch, 72);
    // 210 mm is 793.70 pixels at 96 per inch and 297 mm is 1122.52, so these values also pin the
    // rounding to the nearest pixel.
    EXPECT_EQ(d.FrameWidthPx, 794);  // A4, 210 by 297 mm
    EXPECT_EQ(d.FrameHeightPx, 1123);
    EXPECT_EQ(d.SealMm, 38);
    EXPECT_NEAR(d.SealBoxPx, 143.62204724409449, 1e-9);
    // The seal's box in pixels, brought back to points, must give the stamping's own size. This
    // works only because the box is left unrounded.
    EXPECT_NEAR(d.SealBoxPx * d.PointsPerInch / d.FrameDpi, kSealPt, 1e-12);
    // 30 mm is 113.39 pixels, rounded to 113; the width is three times the rounded height, not a
    // rounded 90 mm, which would be 340.
    EXPECT_EQ(d.BoxHeightPx, 113);
    EXPECT_EQ(d.BoxWidthPx, 339);
    // A picture of the box's proportions fills the default box exactly.
    auto scale = MarkScale(
        {.Kind = "signature", .PreviewW = d.BoxWidthPx, .PreviewH = d.BoxHeightPx}, {600, 200});
    ASSERT_TRUE(scale);
    // 339 pixels are 254.25 points, and 600 * 0.42375 is the same, so neither side limits the
    // other.
    EXPECT_NEAR(600 * *scale, d.BoxWidthPx * 0.75, 1e-9);
}

TEST(PlacementPayload, ReadsWhatThePageSendsAndRefusesFractions) {
    // The second item carries the hard cases: an ID one above 2^53, a width written as 339.0 and
    // no rotation at all.
    auto p = ParsePayload(R"({"pages":[{"pageIndex":1,"items":[
        {"kind":"stamp","id":7,"xUi":297.5,"yUi":421,"rotationUi":-15,"previewW":0,"previewH":0},
        {"kind":"qr","id":9007199254740993,"xUi":10,"yUi":20,"previewW":339.0,"previewH":113}]}],
        "pageViewRotationDeg":[0,90]})");
    ASSERT_TRUE(p) << p.error().Text();
    ASSERT_EQ(p->Pages.size(), 1u);
    EXPECT_EQ(p->Pages[0].PageIndex, 1);
    ASSERT_EQ(p->Pages[0].Items.size(), 2u);
    const auto& seal = p->Pages[0].Items[0];
    EXPECT_EQ(seal.Kind, "stamp");
    EXPECT_EQ(seal.ID, 7);
    EXPECT_DOUBLE_EQ(seal.XUi, 297.5);
    EXPECT_DOUBLE_EQ(seal.RotationUi, -15);
    const auto& code = p->Pages[0].Items[1];
    // Reading the ID through a double would round it to 9007199254740992 and pick another library
    // entry.
    EXPECT_EQ(code.ID, 9007199254740993);
    EXPECT_EQ(code.PreviewW, 339);
    EXPECT_DOUBLE_EQ(code.RotationUi, 0);  // missing
    EXPECT_EQ(p->PageViewRotationDeg, (std::vector<int>{0, 90}));

    // Both lists are optional, so an empty object is a valid payload; that nothing is placed
    // becomes an error only when stamping.
    auto empty = ParsePayload(R"({})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->Pages.empty());

    struct Bad {
        const char* Json;
        const char* Says;
    };
    // Each case pairs a payload with the part of the message that tells where the fault is, so the
    // path built from nested indexes is tested too. The last payload is cut short and fails in the
    // parser, ahead of any reading of fields.
    for (auto b : std::vector<Bad>{
             {R"({"pages":[{"pageIndex":0,"items":[{"kind":"qr","previewW":12.5}]}]})",
              "pages[0].items[0].previewW: ожидается целое число"},
             {R"({"pages":[{"pageIndex":0,"items":[{"kind":"qr","previewH":"12"}]}]})",
              "pages[0].items[0].previewH: ожидается целое число"},
             {R"({"pages":{}})", "pages: ожидается список"},
             {R"({"pages":[{"pageIndex":0.5}]})", "pages[0].pageIndex"},
             {R"({"pages":[], "pageViewRotationDeg":[90, "x"]})", "pageViewRotationDeg[1]"},
             {R"([1,2])", "ожидается объект"},
             {R"({"pages":[)", "неверные данные: "}}) {
        auto r = ParsePayload(b.Json);
        ASSERT_FALSE(r) << b.Json;
        // Only a part is compared, because the rest of the message describes the offending value
        // or comes from the parser.
        EXPECT_NE(r.error().Text().find(b.Says), std::string::npos) << r.error().Text();
    }
}

TEST(PlacementMath, ViewTurnsComeFromTheViewAndPortraitPreviews) {
    // Page 2 has a rotation of its own and page 3 a landscape preview turned portrait; pages 1 and
    // 4 are plain, so each effect can be told apart by its page number.
    workdoc::DocumentMeta meta{.Pages = 4,
                               .Landscape = {false, false, true, false},
                               .PageRotate = {0, 90, 0, 0},
                               .PreviewRotateToPortrait = {false, false, true, false}};
    // Views unturned: only the preview turned portrait turns its page.
    EXPECT_EQ(ViewTurns(meta, {}, meta.PageRotate), (std::map<int, int>{{3, 90}}));
    workdoc::DocumentMeta upright = meta;
    upright.PreviewRotateToPortrait = {false, false, false, false};
    upright.Landscape = upright.PreviewRotateToPortrait;
    EXPECT_TRUE(ViewTurns(upright, {0, 0, 0, 0}, upright.PageRotate).empty());
    // A view turned 90; a preview turned portrait adds its quarter; 45 is no quarter turn.
    auto t = ViewTurns(meta, {90, 0, 0, 45}, meta.PageRotate);
    // Page 4 is left out because 45 is not a quarter turn, not because it was unturned.
    EXPECT_EQ(t, (std::map<int, int>{{1, 90}, {3, 90}}));
    // -90 is three quarters clockwise; 360 is none.
    t = ViewTurns(meta, {-90, 360}, meta.PageRotate);
    EXPECT_EQ(t, (std::map<int, int>{{1, 270}, {3, 90}}));
    // When the page's own rotation is in the view's already, the file's 90 is undone.
    t = ViewTurns(meta, {0, 0, 0, 0}, meta.PageRotate, {false, true, false, false});
    EXPECT_EQ(t, (std::map<int, int>{{2, 270}, {3, 90}}));
}

// ---- stamping, checked on the rendered page ----

// A picture of w x h pixels of one colour; transparent outside a centred disc when disc.
std::string Png(int w, int h, uint8_t r, uint8_t g, uint8_t b, bool disc = false) {
    image::Image img = image::Image::Filled(w, h, r, g, b, 255);
    if (disc) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Half a pixel is added to measure from pixel centres, which keeps the disc
                // symmetrical about the middle of the picture.
                double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
                // Only the alpha byte is cleared; the colour stays, so a renderer that ignored
                // transparency would paint the full rectangle.
                if (dx * dx + dy * dy > (w / 2.0) * (w / 2.0)) img.At(x, y)[3] = 0;
            }
        }
    }
    return *image::EncodePNG(img);
}

// A picture whose left quarter is red and the rest blue.
std::string RedLeftBlue(int w, int h) {
    image::Image img = image::Image::Filled(w, h, 0, 0, 255, 255);
    for (int y = 0; y < h; ++y) {
        // The division is whole, so a width of 600 gives 150 red columns. The uneven split makes a
        // mirrored or wrongly turned picture detectable, which a plain colour would not.
        for (int x = 0; x < w / 4; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = 255;
            p[2] = 0;
        }
    }
    return *image::EncodePNG(img);
}

std::string Jpeg(int w, int h) {
    // The green level of 160 lies well above the 110 that Is asks for, leaving room for what JPEG
    // coding changes.
    return *image::EncodeJPEG(image::Image::Filled(w, h, 0, 160, 0, 255), 90);
}

// Gathers the extent of the pixels of one colour. The starting limits are inside out, so the first
// pixel found sets all four.
struct Bounds {
    int Count = 0;
    double MinX = 1e9, MinY = 1e9, MaxX = -1, MaxY = -1, SumX = 0, SumY = 0;
    // Min and Max are the first and last pixels included, hence the added 1: columns 10 to 19 are
    // 10 wide with their centre at 15.
    double CenterX() const { return (MinX + MaxX + 1) / 2; }
    double CenterY() const { return (MinY + MaxY + 1) / 2; }
    double Width() const { return MaxX - MinX + 1; }
    double Height() const { return MaxY - MinY + 1; }
    // The average position of the matching pixels, which shows on which side a colour lies. It
    // needs at least one pixel found, as Count is the divisor.
    double MeanX() const { return SumX / Count + 0.5; }
    double MeanY() const { return SumY / Count + 0.5; }
};

enum class Colour { Red, Blue, Green, Black };

// The thresholds leave a margin for lossy coding and smoothed edges. A blended pixel at the border
// of two colours may match none of them, which is why sizes are compared with a tolerance of a
// point or two.
bool Is(const uint8_t* p, Colour c) {
    switch (c) {
        case Colour::Red:
            return p[0] > 200 && p[1] < 80 && p[2] < 80;
        case Colour::Blue:
            return p[0] < 80 && p[1] < 80 && p[2] > 200;
        case Colour::Green:
            return p[0] < 80 && p[1] > 110 && p[2] < 80;
        case Colour::Black:
            return p[0] < 40 && p[1] < 40 && p[2] < 40;
    }
    return false;
}

// Where a colour is on a page rendered at 72 dpi: one pixel a point, y downwards.
Bounds Find(const image::Image& img, Colour c) {
    Bounds b;
    for (int y = 0; y < img.Height; ++y) {
        for (int x = 0; x < img.Width; ++x) {
            // Scattered pixels count as well as solid areas, so a test's source page must not hold
            // the colour it looks for.
            if (!Is(img.At(x, y), c)) continue;
            ++b.Count;
            b.MinX = std::min<double>(b.MinX, x);
            b.MaxX = std::max<double>(b.MaxX, x);
            b.MinY = std::min<double>(b.MinY, y);
            b.MaxY = std::max<double>(b.MaxY, y);
            b.SumX += x;
            b.SumY += y;
        }
    }
    return b;
}

// Pages with an optional own rotation and a black square at the centre of their media box.
std::string Pages(const std::vector<std::pair<std::pair<int, int>, int>>& pages) {
    // Object number n is entry n - 1. The second entry is held empty until the page numbers it has
    // to list are known.
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& [size, rotate] : pages) {
        // Each page adds two objects, itself and its content, so the pages are objects 3, 5, 7 and
        // the streams 4, 6, 8.
        int page = static_cast<int>(objs.size()) + 1;
        kids += fmt::format("{} 0 R ", page);
        objs.push_back(fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} /Contents {} 0 R >>",
            size.first, size.second, rotate, page + 1));
        // The rectangle starts 10 points left of and below the centre: on a 595 x 842 page at
        // 287.5, 411, with sides of 20.
        objs.push_back(test::pdf::Stream(
            fmt::format("0 g {} {} 20 20 re f", size.first / 2.0 - 10, size.second / 2.0 - 10)));
    }
    objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
    return test::pdf::Build(objs);
}

class Stamping : public ::testing::Test {
  protected:
    TempDir dir;
    std::map<std::pair<std::string, int64_t>, std::string> library;
    // Calls to the library so far, by which tests see that a picture used many times is fetched
    // once.
    int lookups = 0;

    Lookup Library() {
        // The lambda holds a pointer to the fixture, so pictures added to library later are found
        // by a Lookup made earlier.
        return [this](std::string_view kind, int64_t id) -> Result<std::string> {
            ++lookups;
            auto it = library.find({std::string(kind), id});
            // A text that the placement code does not produce itself, so a test can tell that the
            // lookup's error came through unchanged.
            if (it == library.end()) return Fail("sql: no rows in result set");
            return it->second;
        };
    }

    stdfs::path Source(const std::string& bytes) {
        // One file name is used for every source, so a second call within a test replaces the
        // first document.
        test::WriteText(dir / "in.pdf", bytes);
        return dir / "in.pdf";
    }

    // Stamps and renders page index of the result at 72 dpi.
    image::Image Apply(const stdfs::path& src, const std::vector<PagePlacements>& pages,
                       int index = 0, const std::vector<int>& view = {}) {
        // The rotations must come from this very file, because the stamping takes them as what the
        // pages have now.
        auto meta = workdoc::ReadPDFMeta(src);
        EXPECT_TRUE(meta);
        auto st = ApplyToPDF(src, dir / "out.pdf", *meta, pages, Library(), view);
        EXPECT_TRUE(st) << st.error().Text();
        auto img = pdfrender::RenderPageImage((dir / "out.pdf").string(), index, 72);
        EXPECT_TRUE(img) << img.error().Text();

        // Kept in memory instead, it is the same copy, and its page sizes are known without
        // reading it back.
        const int counted = lookups;
        auto bytes = ApplyToMemory(src, *meta, pages, Library(), view);
        lookups = counted;
        EXPECT_TRUE(bytes) << bytes.error().Text();
        if (bytes) test::WriteText(dir / "memory.pdf", *bytes);
        auto written = pdflib::PageGeometries(dir / "out.pdf");
        auto kept = pdflib::PageGeometries(dir / "memory.pdf");
        EXPECT_TRUE(written && kept);
        if (written && kept) {
            auto known = ResultPageSizes(*meta, view);
            EXPECT_EQ(kept->size(), written->size());
            EXPECT_EQ(known.size(), written->size());
            // Stops at the shortest list: a difference in length is reported by the checks above
            // and does not lead to reading past an end.
            for (size_t i = 0; i < std::min({kept->size(), known.size(), written->size()}); ++i) {
                const auto& w = (*written)[i];
                const auto& k = (*kept)[i];
                EXPECT_TRUE(k.Width == w.Width && k.Height == w.Height && k.Rotate == w.Rotate &&
                            k.MediaBox == w.MediaBox && k.CropBox == w.CropBox)
                    << i;
                // ResultPageSizes works from the metadata alone, so this compares its forecast
                // with the pages as written.
                EXPECT_NEAR(known[i].WidthPt, w.Width, 1e-6) << i;
                EXPECT_NEAR(known[i].HeightPt, w.Height, 1e-6) << i;
            }
        }
        auto fromMemory = pdfrender::RenderPageImage((dir / "memory.pdf").string(), index, 72);
        // Compares the rendered pixels of the two copies, so content that differs on the page is
        // caught even where the geometry agrees.
        EXPECT_TRUE(fromMemory && img && *fromMemory == *img);
        // EXPECT does not stop the test, so a failed rendering comes back as an empty image for
        // the caller's own checks to meet.
        return img ? *img : image::Image{};
    }
};

TEST_F(Stamping, SealAtTheCentreOfAnA4PageLandsAtItsCentre) {
    // At 400 x 300 the longer side is scaled to 107.7 points, which gives the shorter 80.8.
    library[{"stamp", 1}] = Png(400, 300, 255, 0, 0);
    auto img = Apply(Source(Pages({{{595, 842}, 0}})),
                     {{0, {{.Kind = "stamp", .ID = 1, .XUi = 297.5, .YUi = 421}}}});
    ASSERT_EQ(img.Width, 595);
    auto red = Find(img, Colour::Red);
    // The extent depends on the outermost red pixels only, so the page's black square under the
    // seal does not disturb it.
    EXPECT_NEAR(red.CenterX(), 297.5, 1);
    EXPECT_NEAR(red.CenterY(), 421, 1);
    EXPECT_NEAR(red.Width(), 107.7, 1.5);
    EXPECT_NEAR(red.Height(), 80.8, 1.5);
}

TEST_F(Stamping, SignatureFillsItsBoxAtItsPlaceAndTurnsClockwiseAsOnScreen) {
    // Three to one, the same proportions as the 339 x 113 box, so the picture fills the box on
    // both sides.
    library[{"signature", 2}] = RedLeftBlue(600, 200);
    auto src = Source(Pages({{{595, 842}, 0}}));
    // Box 339 x 113 pixels centred 150 points from the left, 700 up: 254.25 x 84.75 points.
    auto img = Apply(src, {{0,
                            {{.Kind = "signature",
                              .ID = 2,
                              .XUi = 150,
                              .YUi = 700,
                              .PreviewW = 339,
                              .PreviewH = 113}}}});
    Bounds all = Find(img, Colour::Blue);
    Bounds red = Find(img, Colour::Red);
    // The two colours make up the mark together: the left edge comes from the red part and the
    // right edge from the blue.
    EXPECT_NEAR((red.MinX + all.MaxX + 1) / 2, 150, 1.5);
    EXPECT_NEAR(all.CenterY(), 842 - 700, 1.5);
    EXPECT_NEAR(all.MaxX - red.MinX + 1, 254.25, 2);
    EXPECT_NEAR(all.Height(), 84.75, 2);
    EXPECT_LT(red.MeanX(), all.MeanX());  // red on the left

    // Turned 90 degrees clockwise on screen: standing upright, the red end at the top.
    img = Apply(src, {{0,
                       {{.Kind = "signature",
                         .ID = 2,
                         .XUi = 300,
                         .YUi = 400,
                         .RotationUi = 90,
                         .PreviewW = 339,
                         .PreviewH = 113}}}});
    all = Find(img, Colour::Blue);
    red = Find(img, Colour::Red);
    // Turned by 90, the short side lies across the page and the long one along it, so the width is
    // now the box's 84.75 points.
    EXPECT_NEAR(all.Width(), 84.75, 2);
    // The red end is on top, so the mark runs from the first red row to the last blue one.
    EXPECT_NEAR(all.MaxY - red.MinY + 1, 254.25, 2);
    EXPECT_NEAR((red.MinY + all.MaxY + 1) / 2, 842 - 400, 1.5);
    // Rows count downwards, so the smaller mean is the higher one. An anticlockwise turn would put
    // red at the bottom and fail here.
    EXPECT_LT(red.MeanY(), all.MeanY());
}

TEST_F(Stamping, PositionsFollowThePageAsShown) {
    library[{"stamp", 1}] = Png(100, 100, 255, 0, 0);
    // A portrait media box shown landscape by its own rotation, and one turned by the view.
    auto src = Source(Pages({{{595, 842}, 90}, {{595, 842}, 0}}));
    // One placement serves both pages. It is off centre on purpose, since a seal in the middle
    // would land correctly even with the page's sides mixed up.
    PlacedItem seal{.Kind = "stamp", .ID = 1, .XUi = 100, .YUi = 100};
    auto img = Apply(src, {{0, {seal}}, {1, {seal}}}, 0);
    ASSERT_EQ(img.Width, 842);
    auto red = Find(img, Colour::Red);
    EXPECT_NEAR(red.CenterX(), 100, 1);
    // The shown page is 595 points high, so 100 points from its bottom edge is row 495.
    EXPECT_NEAR(red.CenterY(), 595 - 100, 1);
    EXPECT_NEAR(red.Width(), 107.7, 1.5);

    // The second page has no rotation of its own; the view's 90 alone makes it 842 wide, and the
    // same placement must land at the same spot as on the first page.
    img = Apply(src, {{0, {seal}}, {1, {seal}}}, 1, {0, 90});
    ASSERT_EQ(img.Width, 842);  // turned by the view
    red = Find(img, Colour::Red);
    EXPECT_NEAR(red.CenterX(), 100, 1);
    EXPECT_NEAR(red.CenterY(), 595 - 100, 1);
}

TEST_F(Stamping, SealsGoOverOtherMarksWhateverTheOrder) {
    // A seal with its own transparency, drawn as it is over the signature.
    library[{"stamp", 1}] = Png(100, 100, 255, 0, 0, /*disc=*/true);
    // With no box given, this 3 to 1 picture becomes 254.25 x 84.75 points, wider than the 107.7
    // point seal, so blue remains visible at its sides.
    library[{"signature", 1}] = Png(300, 100, 0, 0, 255);
    auto src = Source(Pages({{{595, 842}, 0}, {{595, 842}, 0}}));
    PlacedItem seal{.Kind = "stamp", .ID = 1, .XUi = 200, .YUi = 200};
    PlacedItem sign{.Kind = "signature", .ID = 1, .XUi = 200, .YUi = 200};
    for (int page : {0, 1}) {
        // The two pages list the same marks in opposite orders; the rendered centre must be red on
        // both.
        auto img = Apply(src, {{0, {sign, seal}}, {1, {seal, sign}}}, page);
        // The centre would be blue if the signature had been drawn last, which is what the second
        // page's order would give without the sorting.
        EXPECT_TRUE(Is(img.At(200, 842 - 200), Colour::Red)) << "page " << page;
        EXPECT_GT(Find(img, Colour::Blue).Count, 0);
    }
}

TEST_F(Stamping, TransparentPartsShowThePageAndJpegIsStoredOnce) {
    // A disc seal at the page centre, where the page has a black square.
    library[{"stamp", 1}] = Png(200, 200, 255, 0, 0, /*disc=*/false);
    // Starts fully transparent and makes only a band opaque, between 80 and 100 pixels from the
    // centre. Scaled to 107.7 points, the hole has a radius of about 43 points, ample for the 20
    // point square behind it.
    library[{"stamp", 2}] = [] {
        image::Image ring = image::Image::Filled(200, 200, 255, 0, 0, 0);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                double r = std::hypot(x + 0.5 - 100, y + 0.5 - 100);
                if (r > 80 && r < 100) ring.At(x, y)[3] = 255;
            }
        }
        return *image::EncodePNG(ring);
    }();
    std::string jpeg = Jpeg(120, 80);
    library[{"otherstamp", 3}] = jpeg;
    auto src = Source(Pages({{{595, 842}, 0}, {{595, 842}, 0}, {{595, 842}, 0}}));
    PlacedItem ring{.Kind = "stamp", .ID = 2, .XUi = 297.5, .YUi = 421};
    PlacedItem photo{.Kind = "otherstamp", .ID = 3, .XUi = 100, .YUi = 100};
    // The photo is placed four times over three pages, twice at the same spot on the last, so both
    // sharing across pages and sharing within one are covered.
    auto img = Apply(src, {{0, {ring, photo}}, {1, {photo}}, {2, {photo, photo}}});
    EXPECT_TRUE(Is(img.At(297, 421), Colour::Black));  // the page shows through the ring
    EXPECT_GT(Find(img, Colour::Red).Count, 500);
    EXPECT_GT(Find(img, Colour::Green).Count, 1000);
    // The JPEG's bytes are in the file as they were, once for the three pages; each picture
    // was looked up once.
    auto out = test::ReadText(dir / "out.pdf");
    // Searching for the raw bytes works only if the JPEG goes into the PDF without being decoded
    // and compressed again.
    size_t first = out.find(jpeg);
    ASSERT_NE(first, std::string::npos);
    // A second copy of the same bytes would mean that the picture was stored per page or per mark.
    EXPECT_EQ(out.find(jpeg, first + 1), std::string::npos);
    // The ring and the photo, however many times each is placed.
    EXPECT_EQ(lookups, 2);
}

TEST_F(Stamping, PicturesScannedOnWhiteLetThePageShowButCodesDoNot) {
    // A JPEG signature: white paper with a blue stroke across its middle.
    image::Image paper = image::Image::Filled(200, 100, 255, 255, 255, 255);
    for (int y = 45; y < 55; ++y) {
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = paper.At(x, y);
            // Clearing red and green leaves the blue of the white paper, so the stroke is pure
            // blue.
            p[0] = p[1] = 0;
        }
    }
    library[{"signature", 1}] = *image::EncodeJPEG(paper, 95);
    // Like the signature a JPEG without transparency, so only the kind can explain why the two are
    // drawn differently.
    library[{"qr", 2}] = *image::EncodeJPEG(image::Image::Filled(100, 100, 255, 255, 255, 255), 95);
    // Each over the page's black square at the centre, the signature a little above it so its
    // stroke lies on white paper.
    auto src = Source(Pages({{{595, 842}, 0}, {{595, 842}, 0}}));
    // The box is 150 x 75 points around y = 441. Its paper spans 403.5 to 478.5 and covers the
    // black square at 411 to 431, while the stroke, 7.5 points high, stays above the square.
    PlacedItem sign{
        .Kind = "signature", .ID = 1, .XUi = 297.5, .YUi = 441, .PreviewW = 200, .PreviewH = 100};
    PlacedItem code{
        .Kind = "qr", .ID = 2, .XUi = 297.5, .YUi = 421, .PreviewW = 100, .PreviewH = 100};
    auto signed_ = Apply(src, {{0, {sign}}});
    // Multiplying by white leaves black as it is; drawn opaquely, the paper would have hidden the
    // square.
    EXPECT_TRUE(Is(signed_.At(297, 421), Colour::Black));  // the text under the paper shows
    EXPECT_GT(Find(signed_, Colour::Blue).Count, 100);     // the stroke on white paper
    auto coded = Apply(src, {{0, {code}}});
    const uint8_t* under = coded.At(297, 421);
    // The same black square is covered here, since a code is drawn without multiplying.
    EXPECT_TRUE(under[0] > 200 && under[1] > 200 && under[2] > 200);  // a code keeps its white
}

TEST_F(Stamping, APDFMarkGoesInAsVectorsFillingItsBox) {
    // A 200 x 100 point form: blue all over, with a line of text.
    library[{"signature", 7}] = test::pdf::Build(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << "
         "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
         test::pdf::Stream(
             "0 0 1 rg 0 0 200 100 re f 0 g BT /F1 12 Tf 10 40 Td (Mark form) Tj ET")});
    auto src = Source(Pages({{{595, 842}, 0}, {{595, 842}, 0}}));
    // A box of 400 x 200 pixels is 300 x 150 points; upright on page 1, turned on page 2.
    PlacedItem mark{
        .Kind = "signature", .ID = 7, .XUi = 250, .YUi = 600, .PreviewW = 400, .PreviewH = 200};
    // Only the rotation differs, so the two pages share one library entry and one form.
    PlacedItem turned = mark;
    turned.RotationUi = 90;
    auto img = Apply(src, {{0, {mark}}, {1, {turned}}});
    auto blue = Find(img, Colour::Blue);
    EXPECT_NEAR(blue.CenterX(), 250, 1.5);
    EXPECT_NEAR(blue.CenterY(), 842 - 600, 1.5);
    EXPECT_NEAR(blue.Width(), 300, 2);
    EXPECT_NEAR(blue.Height(), 150, 2);
    // Two marks on two pages, but the form is fetched and written to its temporary file once.
    EXPECT_EQ(lookups, 1);
    // Text that can be read back from the result shows that the mark was not turned into a picture
    // on the way.
    EXPECT_EQ(test::PageTexts(dir / "out.pdf"),
              (std::vector<std::string>{"Mark form", "Mark form"}));
    auto second = pdfrender::RenderPageImage((dir / "out.pdf").string(), 1, 72);
    ASSERT_TRUE(second);
    blue = Find(*second, Colour::Blue);
    // The quarter turn swaps the sides: 300 x 150 points becomes 150 x 300.
    EXPECT_NEAR(blue.Width(), 150, 2);
    EXPECT_NEAR(blue.Height(), 300, 2);
}

TEST_F(Stamping, NumbersOutsideTheirRangeAreRefusedBeforeDrawing) {
    library[{"qr", 1}] = Png(10, 10, 255, 0, 0);
    auto src = Source(Pages({{{595, 842}, 0}, {{595, 842}, 0}}));
    auto meta = workdoc::ReadPDFMeta(src);
    ASSERT_TRUE(meta);
    const double inf = std::numeric_limits<double>::infinity();
    // The item under test is placed second on the second page, so the expected "отметка 2 на
    // странице 2" also shows that both numbers count from 1.
    struct Case {
        const char* Name;
        PlacedItem Item;
        const char* Error;  // nullptr: drawn
    };
    // The first case sits exactly on kMaxCoordinate in both directions and must be drawn, which
    // fixes the limit as inclusive. The others go past one limit each, including values that are
    // not finite.
    const Case cases[] = {
        {"far but possible", {.Kind = "qr", .ID = 1, .XUi = -28800, .YUi = 28800}, nullptr},
        {"x = 1e300",
         {.Kind = "qr", .ID = 1, .XUi = 1e300},
         "отметка 2 на странице 2: положение вне допустимых пределов"},
        {"y infinite",
         {.Kind = "qr", .ID = 1, .YUi = -inf},
         "отметка 2 на странице 2: положение вне допустимых пределов"},
        {"y not a number",
         {.Kind = "qr", .ID = 1, .YUi = std::nan("")},
         "отметка 2 на странице 2: положение вне допустимых пределов"},
        {"turn 1e308",
         {.Kind = "qr", .ID = 1, .RotationUi = 1e308},
         "отметка 2 на странице 2: угол вне допустимых пределов"},
        {"box of two thousand million pixels",
         {.Kind = "qr", .ID = 1, .PreviewH = 2147483647},
         "отметка 2 на странице 2: размер вне допустимых пределов"},
        {"negative box",
         {.Kind = "qr", .ID = 1, .PreviewW = -5},
         "отметка 2 на странице 2: размер вне допустимых пределов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The valid first mark makes sure that one bad item fails the entire call instead of being
        // skipped.
        const std::vector<PagePlacements> pages = {
            {1, {{.Kind = "qr", .ID = 1, .XUi = 100, .YUi = 100}, c.Item}}};
        auto st = ApplyToPDF(src, dir / "out.pdf", *meta, pages, Library(), {});
        if (c.Error == nullptr) {
            EXPECT_TRUE(st) << st.error().Text();
        } else {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().Text(), c.Error);
            EXPECT_TRUE(st.error().Is(ErrorKind::BadArgument));
        }
        // Each case starts without a file from the one before. The overload with an error code
        // does not throw on file system errors.
        std::error_code ec;
        stdfs::remove(dir / "out.pdf", ec);
    }
}

TEST_F(Stamping, AHundredThousandMarksShareTheirPictureAndAllAreDrawn) {
    library[{"stamp", 1}] = Png(10, 10, 255, 0, 0);
    library[{"qr", 2}] = Png(10, 10, 0, 0, 255);
    auto src = Source(Pages({{{595, 842}, 0}}));
    auto meta = workdoc::ReadPDFMeta(src);
    ASSERT_TRUE(meta);
    constexpr int kMarks = 100000;
    std::vector<PlacedItem> items;
    items.reserve(kMarks);
    for (int i = 0; i < kMarks; ++i) {
        // Even items are seals and odd ones codes, which makes 50,000 of each. The remainders keep
        // every centre within the 595 x 842 page.
        items.push_back({.Kind = i % 2 == 0 ? "stamp" : "qr",
                         .ID = i % 2 == 0 ? 1 : 2,
                         .XUi = static_cast<double>(i % 595),
                         .YUi = static_cast<double>(i % 842)});
    }
    auto st = ApplyToPDF(src, dir / "out.pdf", *meta, {{0, items}}, Library(), {});
    ASSERT_TRUE(st) << st.error().Text();

    QPDF pdf;
    pdf.processFile((dir / "out.pdf").c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    // Read through the page's attribute, so resources inherited from a parent node would be found
    // as well.
    auto xobjects = page.getAttribute("/Resources", false).getKey("/XObject");
    int names = 0;
    // Counts the names given to marks and passes over any other objects in the page's resources.
    for (const auto& key : xobjects.getKeys()) names += key.starts_with("/OrvekMark") ? 1 : 0;
    EXPECT_EQ(names, 2);  // one a picture, not one a mark
    std::string contents;
    // A page's content may be split over several streams, so they are decoded and joined in order
    // before counting.
    for (auto& stream : page.getPageContents()) {
        auto data = stream.getStreamData(qpdf_dl_generalized);
        contents.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    size_t drawn = 0;
    // Do is the PDF operator that paints a named object, so each occurrence stands for one mark
    // drawn.
    for (size_t at = contents.find(" Do "); at != std::string::npos;
         at = contents.find(" Do ", at + 1)) {
        ++drawn;
    }
    EXPECT_EQ(drawn, static_cast<size_t>(kMarks));
}

TEST_F(Stamping, NothingToApplyAndLookupErrors) {
    library[{"stamp", 1}] = Png(10, 10, 255, 0, 0);
    auto src = Source(Pages({{{595, 842}, 0}}));
    auto meta = workdoc::ReadPDFMeta(src);
    ASSERT_TRUE(meta);
    PlacedItem seal{.Kind = "stamp", .ID = 1, .XUi = 10, .YUi = 10};
    struct Case {
        std::vector<PagePlacements> Pages;
        std::string Error;
    };
    // The first four cases leave no marks: an empty list, an index on either side of the valid
    // range, and a list cancelled by a later empty one. In the last two the lookup fails, and for
    // the unknown kind that happens before the kind is judged.
    const std::vector<Case> cases = {
        {{}, "на страницах нет размещённых отметок"},
        {{{-1, {seal}}}, "на страницах нет размещённых отметок"},
        {{{1, {seal}}}, "на страницах нет размещённых отметок"},  // index equal to the page count
        {{{0, {seal}}, {0, {}}},
         "на страницах нет размещённых отметок"},  // the last list of a page counts
        {{{0, {{.Kind = "stamp", .ID = 99}}}}, "sql: no rows in result set"},
        {{{0, {{.Kind = "sticker", .ID = 1}}}}, "sql: no rows in result set"},
    };
    for (const auto& c : cases) {
        auto st = ApplyToPDF(src, dir / "none.pdf", *meta, c.Pages, Library(), {});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.Error);
    }
    // Now the lookup succeeds, so the unknown kind gets as far as MarkScale and fails there with
    // its own message.
    library[{"sticker", 1}] = Png(10, 10, 255, 0, 0);
    auto st = ApplyToPDF(src, dir / "none.pdf", *meta, {{0, {{.Kind = "sticker", .ID = 1}}}},
                         Library(), {});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "неизвестный вид отметки «sticker»");
    // The bytes do not begin as a PDF does, so they go to the picture decoder, and its error must
    // arrive unchanged.
    library[{"stamp", 5}] = "GIF89a not supported";
    st = ApplyToPDF(src, dir / "none.pdf", *meta, {{0, {{.Kind = "stamp", .ID = 5}}}}, Library(),
                    {});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "неподдерживаемый формат изображения");
    // All the failures above come before anything is drawn, so none of them may leave an output
    // file behind.
    EXPECT_FALSE(fs::FileExists(dir / "none.pdf"));
}

}  // namespace
}  // namespace orvek::placement
