/*
 * Checks the marks from their wording to the finished pictures. The first tests run tables of
 * cases through the number words, the form check and the display names. The drawing tests share a
 * fixture that finds a font, and they read the PDF back with the pdftotext and pdffonts programs,
 * which must be installed. TextOf leaves its PDF on disk as mark.pdf, and later steps of the same
 * test inspect that file, so it has to be called before them.
 */
#include "stamps/marks/marks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "stamps/watermark/watermark.h"
#include "support/testutil.h"

namespace orvek::marks {
namespace {

using test::TempDir;

// The cases sit where the grammar turns: 11 to 14 take the plural despite their last digit, 21 and
// 101 go back to the singular, and thousands are feminine ("одна тысяча") while the units after
// them stay masculine ("один").
TEST(MarkWords, NumbersInWordsAndTheSheetsAgreeing) {
    struct {
        int n;
        const char* text;
    } cases[] = {
        {1, "1 (один) лист"},
        {2, "2 (два) листа"},
        {4, "4 (четыре) листа"},
        {5, "5 (пять) листов"},
        {7, "7 (семь) листов"},
        {10, "10 (десять) листов"},
        {11, "11 (одиннадцать) листов"},
        {12, "12 (двенадцать) листов"},
        {14, "14 (четырнадцать) листов"},
        {19, "19 (девятнадцать) листов"},
        {20, "20 (двадцать) листов"},
        {21, "21 (двадцать один) лист"},
        {22, "22 (двадцать два) листа"},
        {40, "40 (сорок) листов"},
        {99, "99 (девяносто девять) листов"},
        {100, "100 (сто) листов"},
        {101, "101 (сто один) лист"},
        {104, "104 (сто четыре) листа"},
        {111, "111 (сто одиннадцать) листов"},
        {112, "112 (сто двенадцать) листов"},
        {200, "200 (двести) листов"},
        {342, "342 (триста сорок два) листа"},
        {999, "999 (девятьсот девяносто девять) листов"},
        {1000, "1000 (одна тысяча) листов"},
        {1001, "1001 (одна тысяча один) лист"},
        {2002, "2002 (две тысячи два) листа"},
        {5000, "5000 (пять тысяч) листов"},
        {9999, "9999 (девять тысяч девятьсот девяносто девять) листов"},
        {11000, "11000 (одиннадцать тысяч) листов"},
        {21001, "21001 (двадцать одна тысяча один) лист"},
        {122003, "122003 (сто двадцать две тысячи три) листа"},
    };
    for (const auto& c : cases) EXPECT_EQ(SheetsText(c.n), c.text) << c.n;
    // The lowest number, and the first one past the range that is put into words.
    EXPECT_EQ(NumberWords(0), "ноль");
    EXPECT_EQ(NumberWords(1'000'000), "1000000");
}

TEST(MarkForms, AreCheckedAndTidied) {
    auto copy =
        Checked("copy", {{"name", "  И. И.\n Иванов "}, {"date", "29.02.2024"}, {"x", "y"}});
    ASSERT_TRUE(copy) << copy.error().Text();
    // The whole map is compared: the unknown "x" is gone, the missing position is there but empty,
    // and the line break inside the name has become one space.
    EXPECT_EQ(*copy, (Fields{{"position", ""}, {"name", "И. И. Иванов"}, {"date", "29.02.2024"}}));
    auto bound = Checked("bound", {{"sheets", " 007 "}});
    ASSERT_TRUE(bound);
    // Trimmed first, then stripped of leading zeros.
    EXPECT_EQ(bound->at("sheets"), "7");

    const std::string badDate = "дата: введите её в виде ДД.ММ.ГГГГ, например 05.03.2025";
    const std::string badSheets = "количество листов: введите целое число от 1 до 9999";
    // Each date fails for its own reason: "2025-03-05" has ten characters but no dots in place,
    // "5.3.2025" is too short, and the other two have the right shape but name no real day.
    // "10000" fails by its length, "0" by its value, and the byte FF can occur nowhere in UTF-8.
    struct {
        const char* kind;
        Fields fields;
        std::string error;
    } refused[] = {
        {"stamp", {}, "неизвестный вид отметки \"stamp\""},
        {"copy", {{"date", "2025-03-05"}}, badDate},
        {"copy", {{"date", "30.02.2025"}}, badDate},
        {"agreed", {{"date", "5.3.2025"}}, badDate},
        {"incoming", {{"date", "05.13.2025"}}, badDate},
        {"bound", {}, badSheets},
        {"bound", {{"sheets", "0"}}, badSheets},
        {"bound", {{"sheets", "10000"}}, badSheets},
        {"bound", {{"sheets", "7 листов"}}, badSheets},
        {"bound", {{"sheets", "-3"}}, badSheets},
        {"approved", {{"org", "\xff"}}, "поле «Организация»: неверная кодировка UTF-8"},
    };
    for (const auto& c : refused) {
        auto r = Checked(c.kind, c.fields);
        ASSERT_FALSE(r) << c.kind;
        // Texts are compared in full, so rewording a message means changing it here too.
        EXPECT_EQ(r.error().Text(), c.error) << c.kind;
    }
}

// With both a number and an organisation the number wins, and a form with no subject gives the
// bare title without a dash.
TEST(MarkForms, DisplayNames) {
    struct {
        const char* kind;
        Fields fields;
        const char* name;
    } cases[] = {
        {"copy", {{"name", "И. И. Иванов"}}, "Копия верна — И. И. Иванов"},
        {"copy", {}, "Копия верна"},
        {"bound", {{"sheets", "21"}}, "Прошито и пронумеровано — 21 лист"},
        {"incoming", {{"number", "15/3"}, {"org", "ООО «Ромашка»"}}, "Входящий — № 15/3"},
        {"incoming", {{"org", "ООО «Ромашка»"}}, "Входящий — ООО «Ромашка»"},
        {"agreed", {{"name", "П. П. Петров"}}, "Согласовано — П. П. Петров"},
        {"approved", {}, "Утверждаю"},
    };
    for (const auto& c : cases) {
        // DisplayName takes checked fields, so the cases pass through Checked first, as a caller's
        // would.
        auto checked = Checked(c.kind, c.fields);
        ASSERT_TRUE(checked) << c.kind;
        EXPECT_EQ(DisplayName(c.kind, *checked), c.name);
    }
}

class MarkDrawing : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = watermark::FindUnicodeFont(fonts.Path());
        // A fatal failure here makes gtest skip the test body, so no test runs without a font.
        ASSERT_TRUE(found) << found.error().Text();
        font = found->File;
    }

    // Returns the text of the PDF and leaves the file in dir, overwriting that of the previous
    // call. The checks inside are EXPECTs because ASSERT needs a function returning void.
    std::string TextOf(const std::string& pdf) {
        auto path = dir / "mark.pdf";
        EXPECT_TRUE(fs::WriteFileAtomic(path, pdf, 0644));
        // The final "-" sends the text to standard output, where Run collects it.
        auto text = process::Run({"pdftotext", "-enc", "UTF-8", path.string(), "-"});
        EXPECT_TRUE(text && text->ExitCode == 0);
        return text ? text->Out : "";
    }

    TempDir dir, fonts;
    stdfs::path font;
};

TEST_F(MarkDrawing, EveryTemplateKeepsItsWordsAsTextInBlueInk) {
    // Each entry of words is looked for as one piece, so it has to fit on a single row of the
    // mark. The "bound" case leaves the date out to show the blank for handwriting, and "approved"
    // leaves out the organisation.
    struct {
        const char* kind;
        Fields fields;
        std::vector<std::string> words;
        bool framed;
    } cases[] = {
        {"copy",
         {{"position", "Главный бухгалтер"}, {"name", "Е. Ю. Щёголева"}, {"date", "07.03.2025"}},
         {"Копия верна", "Главный бухгалтер", "Е. Ю. Щёголева", "07.03.2025", "________"},
         true},
        {"bound",
         {{"sheets", "7"}, {"position", "Секретарь"}, {"name", "А. Б. Вяземская"}},
         {"Прошито, пронумеровано", "и скреплено печатью", "7 (семь) листов", "Секретарь",
          "А. Б. Вяземская", "«___» ____________ 20___ г."},
         true},
        {"incoming",
         {{"org", "ООО «Ромашка»"}, {"number", "1254/к"}, {"date", "01.12.2024"}},
         {"ООО «Ромашка»", "Вх. № 1254/к", "от 01.12.2024"},
         true},
        {"agreed",
         {{"position", "Заместитель директора"},
          {"org", "АО «Северный ветер»"},
          {"name", "Ж. Э. Ёлкин"},
          {"date", "15.05.2025"}},
         {"СОГЛАСОВАНО", "Заместитель директора", "АО «Северный ветер»", "Ж. Э. Ёлкин",
          "15.05.2025"},
         false},
        {"approved",
         {{"position", "Генеральный директор"}, {"name", "Ц. Ч. Шумилов"}},
         {"УТВЕРЖДАЮ", "Генеральный директор", "Ц. Ч. Шумилов"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto drawn = Draw(c.kind, c.fields, font);
        ASSERT_TRUE(drawn) << drawn.error().Text();
        // Also writes the mark.pdf that the geometry and font checks below open.
        std::string text = TextOf(drawn->PDF);
        for (const auto& w : c.words)
            EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;

        // The page is the mark's own size; the font goes with it, subset, with a Unicode map.
        auto pages = pdflib::PageGeometries(dir / "mark.pdf");
        ASSERT_TRUE(pages);
        ASSERT_EQ(pages->size(), 1u);
        // Exact equality can be asked for because the layout rounds the page up to whole points.
        EXPECT_DOUBLE_EQ((*pages)[0].Width, drawn->WidthPt);
        EXPECT_DOUBLE_EQ((*pages)[0].Height, drawn->HeightPt);
        auto listed = process::Run({"pdffonts", (dir / "mark.pdf").string()});
        ASSERT_TRUE(listed);
        // The three columns of pdffonts are embedded, subset and Unicode map, in that order.
        EXPECT_NE(listed->Out.find("yes yes yes"), std::string::npos) << listed->Out;

        // The screen picture: the same proportions, ink only in blue, clear elsewhere; a frame
        // shows as ink down the middle of the left edge.
        auto png = image::DecodePNG(drawn->PNG);
        ASSERT_TRUE(png);
        // The bitmap's sides are rounded to whole pixels, so its proportions may be slightly off.
        EXPECT_NEAR(static_cast<double>(png->Width) / png->Height, drawn->WidthPt / drawn->HeightPt,
                    0.02);
        // Only fully clear and fully opaque pixels are counted. The half-covered ones along the
        // edges of letters are passed over, since their colour is less exact.
        int ink = 0, clear = 0, other = 0;
        for (int y = 0; y < png->Height; ++y) {
            for (int x = 0; x < png->Width; ++x) {
                const uint8_t* p = png->At(x, y);
                if (p[3] == 0) {
                    ++clear;
                } else if (p[3] == 255) {
                    // A difference of up to 2 per channel is let through for rounding.
                    bool blue = std::abs(p[0] - 0x1F) < 3 && std::abs(p[1] - 0x3F) < 3 &&
                                std::abs(p[2] - 0xA0) < 3;
                    (blue ? ink : other) += 1;
                }
            }
        }
        EXPECT_GT(ink, 500);
        EXPECT_EQ(other, 0);
        EXPECT_GT(clear, ink);
        int edge = 0;
        // At 4 pixels a point, 12 pixels are the first 3 points. The frame's line covers 0.5 to
        // 1.9 points, or pixels 2 to 7.6, and so gives full ink. Without a frame the rows start
        // only at 3 points, so no solid ink is expected here.
        for (int x = 0; x < 12; ++x) edge = std::max<int>(edge, png->At(x, png->Height / 2)[3]);
        EXPECT_EQ(edge == 255, c.framed);
    }
}

// The words for 9999 are too long for one row, while those for 2 fit, and the two forms are
// otherwise alike.
TEST_F(MarkDrawing, LongTextsWrapAndTheMarkGrowsDownwards) {
    auto one = Draw("bound", {{"sheets", "2"}}, font);
    auto many = Draw("bound", {{"sheets", "9999"}}, font);
    ASSERT_TRUE(one && many);
    // Wrap width and padding on both sides, plus one point for rounding up.
    EXPECT_LE(many->WidthPt, 230 + 2 * 8 + 1);
    EXPECT_GT(many->HeightPt, one->HeightPt);
    std::string text = TextOf(many->PDF);
    // Looked for one by one, because a row may break between any two of them.
    for (const char* w :
         {"9999", "(девять", "тысяч", "девятьсот", "девяносто", "девять)", "листов"}) {
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    }
}

TEST_F(MarkDrawing, RefusalsSayWhy) {
    // The error of the form check comes back from Draw word for word.
    auto badForm = Draw("bound", {{"sheets", "семь"}}, font);
    ASSERT_FALSE(badForm);
    EXPECT_EQ(badForm.error().Text(), "количество листов: введите целое число от 1 до 9999");
    // An empty "copy" form is valid, so only the font can be the cause of this refusal.
    auto noFont = Draw("copy", {}, dir / "нет.ttf");
    ASSERT_FALSE(noFont);
    // rfind from position 0 tests for a prefix; the path after it changes with the temporary
    // directory.
    EXPECT_EQ(noFont.error().Text().rfind("не найден файл шрифта ", 0), 0u);
}

}  // namespace
}  // namespace orvek::marks
