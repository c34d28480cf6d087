/*
 * Checks the watermark functions from the settings text through to rendered pages. The first tests
 * work on plain values: parsing and range checks, then the placement arithmetic with hand-computed
 * results. The font test searches a temporary folder, with fontconfig and the known files switched
 * off where they would hide what is being tested. The page tests share a fixture that draws a mark
 * into a PDF, renders it at one pixel a point and measures the grey pixels, so page coordinates
 * can be compared with pixel bounds. Text extraction and font embedding are checked by running
 * pdftotext and pdffonts on the file the fixture wrote last.
 */
#include "stamps/watermark/watermark.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::watermark {
namespace {

using test::TempDir;

TEST(WatermarkSettings, ParsesTheSharedText) {
    // Stray blanks, a capitalised key and an upper-case position value must all be accepted, while
    // the blank inside the font name has to survive the trimming.
    auto s = ParseSettings(" Opacity:0.45 , angle: 90, position:BR, scale:0.9, font: DejaVu Sans ");
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_DOUBLE_EQ(s->Opacity, 0.45);
    EXPECT_FALSE(s->Diagonal);
    EXPECT_DOUBLE_EQ(s->Angle, 90);
    EXPECT_EQ(s->Pos, Position::BottomRight);
    EXPECT_DOUBLE_EQ(s->Scale, 0.9);
    EXPECT_EQ(s->Font, "DejaVu Sans");

    auto defaults = ParseSettings("");
    ASSERT_TRUE(defaults);
    EXPECT_DOUBLE_EQ(defaults->Opacity, 0.3);
    EXPECT_DOUBLE_EQ(defaults->Scale, 0.5);
    EXPECT_EQ(defaults->Pos, Position::Center);
    EXPECT_DOUBLE_EQ(defaults->Angle, 0);

    // Opacity outside 0.1 to 0.6 is pulled to the nearer limit instead of being refused: 1 becomes
    // 0.6 and 0 becomes 0.1. Scale is not clamped, so 3 comes back as it is.
    auto clamped = ParseSettings("opacity:1, diagonal:true");
    ASSERT_TRUE(clamped);
    EXPECT_DOUBLE_EQ(clamped->Opacity, 0.6);
    EXPECT_TRUE(clamped->Diagonal);
    EXPECT_DOUBLE_EQ(ParseSettings("opacity:0")->Opacity, 0.1);
    EXPECT_DOUBLE_EQ(ParseSettings("scale:3")->Scale, 3);

    // Covers a word for a number, scales at and below zero, unknown values and keys, a key without
    // a colon, and infinity. Searching backwards from position 0 can match only at the start, so
    // the prefix must open the message.
    for (const char* bad : {"opacity:half", "scale:0", "scale:-1", "position:middle",
                            "diagonal:yes", "colour:red", "angle", "angle:inf"}) {
        auto r = ParseSettings(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().Text().rfind("неверные настройки водяного знака: ", 0), 0u)
            << r.error().Text();
    }
}

// Runs each record through both Checked and AddImage and expects the same message from both, so a
// caller who fills in Settings directly cannot get round the limits of the text form.
TEST(WatermarkSettings, NumbersOutsideTheirRangeNeverReachThePage) {
    const char* angle =
        "неверные настройки водяного знака: angle: угол должен быть от -360 до 360 "
        "градусов";
    const char* scale = "неверные настройки водяного знака: scale: масштаб не больше 10";
    struct Case {
        const char* Name;
        Settings Given;
        const char* Error;  // nullptr: accepted
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits themselves are allowed: -360 and 10 pass, 360.5 does not. NaN fails every ordered
    // comparison, so a NaN scale must be reported as not above zero, whereas infinity is above
    // zero and meets the upper limit. An infinite opacity is an error and is not clamped to 0.6.
    const Case cases[] = {
        {"a whole turn either way", {.Angle = -360, .Scale = 10}, nullptr},
        {"angle 1e308", {.Angle = 1e308}, angle},
        {"angle just past a turn", {.Angle = 360.5}, angle},
        {"angle not a number", {.Angle = nan}, angle},
        {"scale 1e300", {.Scale = 1e300}, scale},
        {"scale infinite", {.Scale = inf}, scale},
        {"scale not a number",
         {.Scale = nan},
         "неверные настройки водяного знака: scale: масштаб должен быть больше нуля"},
        {"opacity infinite",
         {.Opacity = inf},
         "неверные настройки водяного знака: opacity: ожидается число"},
    };
    // A bare page of 200 x 200 points is enough here, since only success or failure is looked at.
    // At scale 10 the accepted mark is 2000 points wide, far larger than the page, and still has
    // to be drawn.
    TempDir t;
    test::WriteText(t / "in.pdf", test::pdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
                                                    "200 200] >>"}));
    auto png = image::EncodePNG(image::Image::Filled(4, 4, 0, 0, 0, 255));
    ASSERT_TRUE(png);
    test::WriteText(t / "mark.png", *png);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto checked = Checked(c.Given);
        // The record and the page's text are held to the same rules, and so is drawing.
        auto st = AddImage(t / "in.pdf", t / "out.pdf", t / "mark.png", c.Given);
        if (c.Error == nullptr) {
            EXPECT_TRUE(checked) << checked.error().Text();
            EXPECT_TRUE(st) << st.error().Text();
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().Text(), c.Error);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.Error);
    }
    auto text = ParseSettings("angle:1e308");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(), angle);
    // The accepted case in the loop has already written out.pdf. It must go first, or the check
    // below would find that file and say nothing about the refused call.
    std::error_code ec;
    stdfs::remove(t / "out.pdf", ec);
    ASSERT_FALSE(AddImage(t / "in.pdf", t / "out.pdf", t / "mark.png", Settings{.Angle = 1e308}));
    EXPECT_FALSE(stdfs::exists(t / "out.pdf"));
}

TEST(WatermarkSettings, TheFontIsAddedOnlyWhenNoneIsNamed) {
    // The added font is joined with a comma, but settings of blanks alone count as empty, so no
    // comma may lead the result. A font key in any case blocks the addition.
    EXPECT_EQ(WithFontName("opacity:0.3", "DejaVu Sans"), "opacity:0.3, font:DejaVu Sans");
    EXPECT_EQ(WithFontName("  ", "DejaVu Sans"), "font:DejaVu Sans");
    EXPECT_EQ(WithFontName("FONT:Arial, opacity:0.3", "DejaVu Sans"), "FONT:Arial, opacity:0.3");
    EXPECT_EQ(WithFontName("opacity:0.3", ""), "opacity:0.3");
}

TEST(WatermarkLayout, PositionsAnglesScaleAndDiagonal) {
    // A mark 100 x 20 on A4 at scale 0.5: 297.5 wide, 59.5 high.
    Settings s;
    struct Case {
        Position Pos;
        double Angle;
        double X, Y;
    };
    // Offsets run from the page centre with y upwards, so the page edges lie at ±297.5 and ±421.
    // Top left gives x = -297.5 + 148.75 = -148.75 and y = 421 - 29.75 = 391.25. Turned by 90
    // degrees the half sizes swap, giving x = -267.75 and y = 272.25.
    const double w = 297.5, h = 59.5;
    for (auto c : std::vector<Case>{{Position::Center, 0, 0, 0},
                                    {Position::TopLeft, 0, -297.5 + w / 2, 421 - h / 2},
                                    {Position::TopRight, 0, 297.5 - w / 2, 421 - h / 2},
                                    {Position::BottomLeft, 0, -297.5 + w / 2, -421 + h / 2},
                                    {Position::BottomRight, 0, 297.5 - w / 2, -421 + h / 2},
                                    // Turned upright, the box is h wide and w high.
                                    {Position::TopLeft, 90, -297.5 + h / 2, 421 - w / 2}}) {
        s.Pos = c.Pos;
        s.Angle = c.Angle;
        Layout at = Place(s, 100, 20, 595, 842);
        // The scale in the layout is a factor on the mark's natural size, not the setting itself:
        // 0.5 × 595 / 100 = 2.975.
        EXPECT_NEAR(at.Scale, 2.975, 1e-9);
        EXPECT_NEAR(at.X, c.X, 1e-9) << int(c.Pos) << " " << c.Angle;
        EXPECT_NEAR(at.Y, c.Y, 1e-9) << int(c.Pos) << " " << c.Angle;
        EXPECT_DOUBLE_EQ(at.Angle, c.Angle);
    }
    // A tall mark is sized by the page height.
    EXPECT_NEAR(Place(s, 20, 100, 595, 842).Scale, 0.5 * 842 / 100, 1e-9);
    // The settings still hold the top left position and the 90 degrees of the last case, so the
    // checks below also show that the diagonal overrides both. On A4 its angle is about 54.75
    // degrees.
    s.Diagonal = true;
    Layout d = Place(s, 100, 20, 595, 842);
    EXPECT_NEAR(d.Angle, std::atan2(842, 595) * 180 / M_PI, 1e-9);
    EXPECT_EQ(d.X, 0);
    EXPECT_EQ(d.Y, 0);
}

// ---- fonts ----

TEST(WatermarkFonts, FindsCopiesAndExplainsAMissingFont) {
    TempDir dir;
    const stdfs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(HasCyrillic(dejavu));
    EXPECT_FALSE(HasCyrillic(dir / "missing.ttf"));

    // With fontconfig off, no known files and a font folder that does not exist yet, there is
    // nowhere left to find a font.
    auto none = FindUnicodeFont(dir / "fonts", {.Fontconfig = false, .KnownFiles = {}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Text().rfind("не найден шрифт с кириллицей: ", 0), 0u);

    // A known file is taken and kept beside the program; later searches find the copy first.
    auto found = FindUnicodeFont(dir / "fonts", {.Fontconfig = false, .KnownFiles = {dejavu}});
    ASSERT_TRUE(found) << found.error().Text();
    EXPECT_EQ(found->Name, "DejaVu Sans");
    EXPECT_EQ(found->File, dir / "fonts" / "DejaVuSans.ttf");
    EXPECT_EQ(test::ReadText(found->File), test::ReadText(dejavu));
    // Both outside sources are off this time, so the answer can come only from the copy the
    // previous search left in the folder.
    auto again = FindUnicodeFont(dir / "fonts", {.Fontconfig = false, .KnownFiles = {}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->File, found->File);

    // fontconfig knows at least the font the set-up installs.
    auto any = FindUnicodeFont(dir / "other", {.KnownFiles = {}});
    ASSERT_TRUE(any) << any.error().Text();
    EXPECT_TRUE(HasCyrillic(any->File));

    // The family matches in lower case, and the copy in the folder is preferred to the same family
    // installed on the system.
    auto named = FontByName("dejavu sans", dir / "fonts");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->File, found->File);
    auto unknown = FontByName("No Such Family", dir / "fonts");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().Text(), "шрифт «No Such Family» не найден");
}

// ---- marks on rendered pages ----

struct Ink {
    int Count = 0;
    // The minimums start above and the maximums below any pixel position, so the first grey pixel
    // sets all four. With a Count of 0 the bounds mean nothing.
    int MinX = 1 << 30, MinY = 1 << 30, MaxX = -1, MaxY = -1;
    // The 1 is added because a pixel covers a whole unit: columns 0 to 594 have their centre at
    // 297.5, not 297.
    double CenterX() const { return (MinX + MaxX + 1) / 2.0; }
    double CenterY() const { return (MinY + MaxY + 1) / 2.0; }
};

// Pixels that are neither white nor black: the translucent grey of the mark.
Ink GreyInk(const image::Image& img) {
    Ink ink;
    for (int y = 0; y < img.Height; ++y) {
        for (int x = 0; x < img.Width; ++x) {
            const uint8_t* p = img.At(x, y);
            // Equal channels rule out colours, and the band rules out white and solid black.
            // Mid-grey at opacity 0.5 over white comes to about 191, at 0.3 to about 217, both
            // inside it. Smoothed edges of black text can fall in the band too.
            if (p[0] > 120 && p[0] < 240 && p[0] == p[1] && p[1] == p[2]) {
                ++ink.Count;
                ink.MinX = std::min(ink.MinX, x);
                ink.MaxX = std::max(ink.MaxX, x);
                ink.MinY = std::min(ink.MinY, y);
                ink.MaxY = std::max(ink.MaxY, y);
            }
        }
    }
    return ink;
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and font copy.
// If SetUp fails an ASSERT, the test body is not run.
class Marking : public ::testing::Test {
  protected:
    void SetUp() override {
        auto f = FindUnicodeFont(dir / "fonts");
        ASSERT_TRUE(f) << f.error().Text();
        font = *f;
        // Two A4 pages with a line of text each, and two empty ones where only the mark's
        // grey is grey.
        test::WriteText(dir / "in.pdf",
                        test::pdf::HelveticaPages({{595, 842, {{72, 760, "Page one text"}}},
                                                   {595, 842, {{72, 760, "Page two text"}}}}));
        test::WriteText(dir / "blank.pdf",
                        test::pdf::HelveticaPages({{595, 842, {}}, {595, 842, {}}}));
    }

    // Writes the mark to out.pdf and returns one page of it as a picture. Each call replaces
    // out.pdf, so a test that reads the file afterwards sees the last call's result. The checks
    // are EXPECT because ASSERT needs a function returning void.
    image::Image Text(const std::string& text, const std::string& settings, int page = 0,
                      const std::string& source = "blank.pdf") {
        auto s = ParseSettings(settings);
        EXPECT_TRUE(s);
        auto st = AddText(dir / source, dir / "out.pdf", text, *s, font);
        EXPECT_TRUE(st) << st.error().Text();
        // At 72 dots an inch one pixel is one point, so A4 becomes 595 x 842 pixels. Rows count
        // down from the top, unlike the y of a PDF page.
        auto img = pdfrender::RenderPageImage((dir / "out.pdf").string(), page, 72);
        EXPECT_TRUE(img);
        return img ? *img : image::Image{};
    }

    TempDir dir;
    Font font;
};

TEST_F(Marking, TextLandsWhereThePositionAndAngleSay) {
    // Scale 0.5: the mark's box is 297.5 points wide; the ink sits inside it.
    Ink tl = GreyInk(Text("КОПИЯ", "opacity:0.5, position:tl"));
    // This stops the test when hardly anything was drawn, before the bounds below are read.
    ASSERT_GT(tl.Count, 1000);
    EXPECT_LT(tl.MinX, 20);
    EXPECT_LT(tl.MinY, 40);
    EXPECT_NEAR(tl.MaxX, 297, 20);

    Ink br = GreyInk(Text("КОПИЯ", "opacity:0.5, position:br"));
    // These mirror the top left limits: 595 - 20 = 575 and 842 - 40 = 802.
    EXPECT_GT(br.MaxX, 575);
    EXPECT_GT(br.MaxY, 802);
    EXPECT_NEAR(br.MinX, 595 - 297, 20);

    Ink centre = GreyInk(Text("КОПИЯ", "opacity:0.5"));
    EXPECT_NEAR(centre.CenterX(), 297.5, 10);
    EXPECT_NEAR(centre.CenterY(), 421, 15);
    EXPECT_GT(centre.MaxX - centre.MinX, 2 * (centre.MaxY - centre.MinY));

    // Turned 90 degrees: standing upright, as tall as the box was wide.
    Ink up = GreyInk(Text("КОПИЯ", "opacity:0.5, angle:90"));
    EXPECT_GT(up.MaxY - up.MinY, 2 * (up.MaxX - up.MinX));
    EXPECT_NEAR(up.MaxY - up.MinY, 297, 25);

    // 45 degrees and the diagonal rise to the right: ink both left-low and right-high.
    for (const char* settings : {"opacity:0.5, angle:45", "opacity:0.5, diagonal:true"}) {
        Ink slanted = GreyInk(Text("КОПИЯ", settings));
        EXPECT_NEAR(slanted.CenterX(), 297.5, 15) << settings;
        EXPECT_NEAR(slanted.CenterY(), 421, 25) << settings;
        // At 45 degrees a box 297.5 points wide rises about 210 points along its length, so 100
        // leaves ample room for the margins around the letters.
        EXPECT_GT(slanted.MaxY - slanted.MinY, 100) << settings;
    }
    // Every page carries it.
    EXPECT_GT(GreyInk(Text("КОПИЯ", "opacity:0.5", 1)).Count, 1000);
}

TEST_F(Marking, TheMarkIsTranslucentRealTextInAnEmbeddedSubsetFont) {
    image::Image page = Text("КОПИЯ", "opacity:0.3, scale:0.9", 0, "in.pdf");
    // Mid-grey at 0.3 over white: 255 - 0.3 × 127 where the letters are solid.
    int darkest = 255;
    // Row 421 is the middle of the page and runs through the centred mark. Taking the darkest
    // pixel picks the inside of a stroke over its smoothed edge, about 217 here.
    for (int x = 0; x < page.Width; ++x) darkest = std::min<int>(darkest, page.At(x, 421)[0]);
    EXPECT_NEAR(darkest, 255 - 0.3 * 127, 4);
    // The page's own text is still drawn, black, under the mark's layer.
    int textDarkest = 255;
    // The text's baseline is 760 points up from the bottom, which is row 842 - 760 = 82 from the
    // top, so rows 70 to 83 cover its letters.
    for (int y = 70; y < 84; ++y) {
        for (int x = 72; x < 150; ++x) textDarkest = std::min<int>(textDarkest, page.At(x, y)[0]);
    }
    EXPECT_LT(textDarkest, 60);

    auto text = process::Run({"pdftotext", "-enc", "UTF-8", (dir / "out.pdf").string(), "-"});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->ExitCode, 0);
    EXPECT_NE(text->Out.find("КОПИЯ"), std::string::npos) << text->Out;
    EXPECT_NE(text->Out.find("Page one text"), std::string::npos);
    auto fonts = process::Run({"pdffonts", (dir / "out.pdf").string()});
    ASSERT_TRUE(fonts);
    // "ABCDEF+DejaVuSans  CID TrueType  Identity-H  yes yes yes": embedded, subset, Unicode map.
    bool found = false;
    // The plus sign ends the tag put before a subset font's name, so each step lands on one such
    // font and reads on to the end of its line. Fonts without a tag are passed over.
    for (size_t at = fonts->Out.find('+'); at != std::string::npos;
         at = fonts->Out.find('+', at + 1)) {
        size_t end = fonts->Out.find('\n', at);
        std::string line = fonts->Out.substr(at, end - at);
        if (line.find("TrueType") != std::string::npos) {
            // Without this flag the test would pass when no TrueType line was listed at all.
            found = true;
            EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(found) << fonts->Out;
}

TEST_F(Marking, LeadingSpacesAreKept) {
    // The same box size, the letters pushed right by the two spaces.
    Ink plain = GreyInk(Text("КОПИЯ", "opacity:0.5, position:tl"));
    Ink spaced = GreyInk(Text("  КОПИЯ", "opacity:0.5, position:tl"));
    // Both marks sit in the same corner, so a larger left bound can come only from the spaces. Had
    // they been trimmed, the two bounds would be equal.
    EXPECT_GT(spaced.MinX, plain.MinX + 15);
    auto text = process::Run({"pdftotext", "-enc", "UTF-8", (dir / "out.pdf").string(), "-"});
    ASSERT_TRUE(text);
    EXPECT_NE(text->Out.find("КОПИЯ"), std::string::npos);
}

TEST_F(Marking, PicturesKeepTheirTransparencyAndErrorsLeaveNoFile) {
    // A blue square with a transparent middle over the page's text line.
    image::Image frame = image::Image::Filled(100, 100, 0, 0, 255, 255);
    // Clears the alpha of the middle 50 x 50 pixels, leaving a blue border 25 pixels wide.
    for (int y = 25; y < 75; ++y) {
        for (int x = 25; x < 75; ++x) frame.At(x, y)[3] = 0;
    }
    test::WriteText(dir / "frame.png", *image::EncodePNG(frame));
    ASSERT_TRUE(
        AddImage(dir / "in.pdf", dir / "pic.pdf", dir / "frame.png", "opacity:0.6, scale:0.5"));
    auto img = pdfrender::RenderPageImage((dir / "pic.pdf").string(), 0, 72);
    ASSERT_TRUE(img);
    // The frame is 297.5 points square at the centre; its middle shows the page, its edge the blue.
    const uint8_t* middle = img->At(297, 421);
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[2], 255);
    // The scale factor is 2.975, so the hole reaches about 74 points from the centre and the
    // picture about 149. A point 120 above the centre is therefore in the border. Blue at 0.6 over
    // white leaves red at about 102 and blue at 255.
    const uint8_t* edge = img->At(297, 421 - 120);
    EXPECT_LT(edge[0], 150);
    EXPECT_GT(edge[2], 200);
    EXPECT_EQ(pdflib::PageCount(dir / "pic.pdf").value_or(0), 2);

    // The name ends in .png but the content is plain text, so the type has to be judged by the
    // bytes.
    test::WriteText(dir / "fake.png", "not a picture");
    auto bad = AddImage(dir / "in.pdf", dir / "bad.pdf", dir / "fake.png", "");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().Text().find("неподдерживаемый формат изображения"), std::string::npos);
    auto badSettings =
        AddTextUnicode(dir / "in.pdf", dir / "bad.pdf", "КОПИЯ", "opacity:x", dir / "fonts");
    ASSERT_FALSE(badSettings);
    // The settings parse well here; the call fails later, when the family is looked up.
    auto badFont =
        AddTextUnicode(dir / "in.pdf", dir / "bad.pdf", "КОПИЯ", "font:Nope", dir / "fonts");
    ASSERT_FALSE(badFont);
    EXPECT_EQ(badFont.error().Text(), "шрифт «Nope» не найден");
    // AddText takes the font record as given, with no search, so the absent file shows up only
    // when it is opened.
    auto goneFont =
        AddText(dir / "in.pdf", dir / "bad.pdf", "КОПИЯ", {}, {"DejaVu Sans", dir / "gone.ttf"});
    ASSERT_FALSE(goneFont);
    EXPECT_EQ(goneFont.error().Text(), "не удалось открыть шрифт " + (dir / "gone.ttf").string());
    // The bytes FF and FE never occur in UTF-8, so this text cannot be decoded.
    auto badText = AddText(dir / "in.pdf", dir / "bad.pdf", "\xff\xfe", {}, font);
    ASSERT_FALSE(badText);
    EXPECT_EQ(badText.error().Text(), "текст водяного знака: неверная кодировка UTF-8");
    // All five failed calls above were aimed at bad.pdf, so this one check covers every one of
    // them.
    EXPECT_FALSE(fs::FileExists(dir / "bad.pdf"));
    EXPECT_EQ(test::Names(dir.Path(), ".bad"), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvek::watermark
