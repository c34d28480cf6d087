/*
 * Tests the DOCX reader from small helpers up to whole files. The first tables call the counter,
 * heading, toggle and integer helpers directly. The fixture tests build WordprocessingML strings,
 * pack them into a fresh archive in a temporary directory, run DocxParagraphs or DocxText on it
 * and compare the resulting Para records. Later cases feed damaged, oversized or deeply nested
 * archives and expect a readable Russian error instead of records. The last tests run sample
 * documents from the test data directory, some against text exported by an office suite.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "extract/extract.h"
#include "extract/internal.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::extract {
namespace {

using test::WriteDocx;
using test::WriteZip;

// Aggregate whose field order matters, since the tests fill it by position: {0, "upperRoman",
// "%1.", 3} is level 0 in Roman numerals starting at 3. Leaving out the fourth value starts the
// level at 1.
struct Lvl {
    int Ilvl;
    std::string Fmt;
    std::string Text;
    int Start = 1;
};
struct Abstract {
    int Id;
    std::vector<Lvl> Levels;
};

// Builds a numbering part from abstract definitions and (numId, abstractNumId) pairs. Values go
// into the attributes unescaped, so a level text holding a quote, < or & would make the XML
// malformed.
std::string NumberingXml(const std::vector<Abstract>& abstracts,
                         const std::vector<std::pair<int, int>>& nums) {
    std::string x =
        R"(<?xml version="1.0"?><w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    for (const auto& a : abstracts) {
        x += fmt::format(R"(<w:abstractNum w:abstractNumId="{}">)", a.Id);
        for (const auto& l : a.Levels) {
            x += fmt::format(
                R"(<w:lvl w:ilvl="{}"><w:start w:val="{}"/><w:numFmt w:val="{}"/><w:lvlText w:val="{}"/></w:lvl>)",
                l.Ilvl, l.Start, l.Fmt, l.Text);
        }
        x += "</w:abstractNum>";
    }
    // Several pairs may name the same abstract definition; SharedAbstractCountsSeparately uses {3,
    // 5} and {4, 5} for that.
    for (auto [num, abs] : nums) {
        x += fmt::format(R"(<w:num w:numId="{}"><w:abstractNumId w:val="{}"/></w:num>)", num, abs);
    }
    return x + "</w:numbering>";
}

// The text is inserted as raw XML, which lets the entity test pass references such as &amp;
// through to the parser. The preserve attribute marks blanks at the edges, as in " a2 ", as
// significant.
std::string P(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}
// Parameters come as list id, then level, while the XML holds the level first, so the format
// arguments are in the opposite order. Swapping two calls' integers would still compile and select
// a different list.
std::string NumP(int numId, int ilvl, const std::string& text) {
    return fmt::format(
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="{}"/><w:numId w:val="{}"/></w:numPr></w:pPr><w:r><w:t>{}</w:t></w:r></w:p>)",
        ilvl, numId, text);
}

std::vector<std::string> Texts(const std::vector<Para>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.Text);
    return out;
}

// googletest constructs a new fixture for each test, so tests do not share the directory or the
// files written in it.
class DocxTest : public ::testing::Test {
  protected:
    // Packs the given parts into t.docx and returns its records. A failed read is recorded with
    // EXPECT and gives an empty vector, because the ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    std::vector<Para> Read(const std::string& body, const std::string& numbering = "",
                           const std::string& styles = "") {
        std::string path = (dir_ / "t.docx").string();
        WriteDocx(path, body, numbering, styles);
        auto r = DocxParagraphs(path);
        // The error is asked for only when there is no value, as the message expression is
        // evaluated on its own terms.
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Text());
        return r ? *r : std::vector<Para>{};
    }
    // Keeps one entry per record, with an empty string where a record has no marker, so positions
    // in the result match paragraph positions in the body.
    std::vector<std::string> Markers(const std::string& body, const std::string& numbering) {
        std::vector<std::string> out;
        for (const auto& p : Read(body, numbering)) out.push_back(p.NumText);
        return out;
    }
    orvek::test::TempDir dir_;
};

// ---- number formats ----------------------------------------------------------------------

TEST(FormatCounter, Table) {
    // Letter formats repeat the letter once the alphabet runs out: 53 in Latin is (53-1)/26 = 2
    // full rounds and remainder 0, hence "aaa". The Russian list has 28 letters, leaving out ё, й,
    // ъ, ы and ь, so 10 is "к", 26 is "Э" and 29 starts again at "аа". Roman numerals add further
    // m's past 3999, and zero has no Roman or letter form, so it gives an empty string.
    struct Case {
        int N;
        const char* Format;
        const char* Want;
    } cases[] = {
        {1, "decimal", "1"},        {12, "decimalZero", "12"},       {7, "ordinal", "7"},
        {4, "lowerRoman", "iv"},    {1994, "lowerRoman", "mcmxciv"}, {4000, "lowerRoman", "mmmm"},
        {9, "upperRoman", "IX"},    {0, "lowerRoman", ""},           {1, "lowerLetter", "a"},
        {26, "lowerLetter", "z"},   {27, "lowerLetter", "aa"},       {28, "lowerLetter", "bb"},
        {53, "lowerLetter", "aaa"}, {3, "upperLetter", "C"},         {0, "lowerLetter", ""},
        {1, "russianLower", "а"},   {9, "russianLower", "и"},        {10, "russianLower", "к"},
        {25, "russianLower", "щ"},  {28, "russianLower", "я"},       {29, "russianLower", "аа"},
        {30, "russianUpper", "ББ"}, {26, "russianUpper", "Э"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatCounter(c.N, c.Format), c.Want) << c.N << " " << c.Format;
    }
}

TEST(HeadingLevel, Table) {
    // The first number of each style is a zero-based outline level, and the heading level is one
    // more: 8 gives 9. Level 9 counts as no heading. A usable outline level wins over the id, so
    // "Heading3" with outline 1 must give 2.
    StyleMap styles{{"Outlined", {0, -1, 0}},
                    {"Deep", {8, -1, 0}},
                    {"TooDeep", {9, -1, 0}},
                    {"Heading3", {1, -1, 0}}};
    // Ids missing from the map are judged by their spelling: a known heading word in some
    // languages, with case ignored and an optional blank, then one digit, or a digit alone.
    // Two-digit forms such as "01", "10" and "Heading10" give 0.
    struct Case {
        const char* Id;
        int Want;
    } cases[] = {
        {"", 0},
        {"Heading1", 1},
        {"heading 2", 2},
        {"Überschrift3", 0},
        {"berschrift4", 4},
        {"Titre5", 5},
        {"Заголовок6", 6},
        {"ЗАГОЛОВОК 7", 7},
        {"2", 2},
        {"01", 0},
        {"10", 0},
        {"Heading10", 0},
        {"Outlined", 1},
        {"Deep", 9},
        {"TooDeep", 0},
        {"Heading3", 2},
        {"Normal", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(HeadingLevelFor(c.Id, &styles), c.Want) << c.Id;
}

// A toggle element without a value means on. Only 0, false and off switch it off, after trimming
// blanks and ignoring case; an unknown or empty value still counts as on.
TEST(BoolToggle, Table) {
    EXPECT_TRUE(BoolToggle(std::nullopt));
    for (const char* v : {"1", "true", "on", " On ", "x", ""}) EXPECT_TRUE(BoolToggle(v)) << v;
    for (const char* v : {"0", "false", "off", " OFF ", "False"}) EXPECT_FALSE(BoolToggle(v)) << v;
}

// Outer blanks and a single sign are accepted, but the rest must be digits to the end. "1x"
// therefore gives the default rather than 1, and so does a number too large for int.
TEST(AtoiDefault, Table) {
    EXPECT_EQ(AtoiDefault(" 12 ", 5), 12);
    EXPECT_EQ(AtoiDefault("-3", 5), -3);
    EXPECT_EQ(AtoiDefault("+4", 5), 4);
    for (const char* v : {"", "x", "1x", "+-1", "99999999999", "1.5"}) {
        EXPECT_EQ(AtoiDefault(v, 5), 5) << v;
    }
}

// ---- list markers --------------------------------------------------------------------------

TEST_F(DocxTest, RussianLetterListPastYa) {
    std::string body;
    // One item more than the 28 letters in use, so the last one shows the wrap: index 27 is the
    // 28th item, "я)", and index 28 is the 29th, "аа)".
    for (int i = 0; i < 29; ++i) body += NumP(1, 0, "пункт");
    auto m = Markers(body, NumberingXml({{0, {{0, "russianLower", "%1)"}}}}, {{1, 0}}));
    ASSERT_EQ(m.size(), 29u);
    EXPECT_EQ(m[0], "а)");
    EXPECT_EQ(m[1], "б)");
    EXPECT_EQ(m[23], "ш)");
    EXPECT_EQ(m[24], "щ)");
    EXPECT_EQ(m[25], "э)");
    EXPECT_EQ(m[26], "ю)");
    EXPECT_EQ(m[27], "я)");
    EXPECT_EQ(m[28], "аа)");
}

TEST_F(DocxTest, RussianUpperAndRomanWithStart) {
    // The second definition passes 3 as Start, so its first paragraph shows III and its second IV,
    // while list 1 keeps its own count from 1.
    std::string num = NumberingXml(
        {{0, {{0, "russianUpper", "%1."}}}, {1, {{0, "upperRoman", "%1.", 3}}}}, {{1, 0}, {2, 1}});
    auto m = Markers(NumP(1, 0, "x") + NumP(1, 0, "y") + NumP(2, 0, "a") + NumP(2, 0, "b"), num);
    EXPECT_EQ(m, (std::vector<std::string>{"А.", "Б.", "III.", "IV."}));
}

TEST_F(DocxTest, MultiLevelCountersAndRestarts) {
    // The first two paragraphs sit at level 1 before any level 0 item. Their %1 shows the start
    // value without using it up, so "c" is still "1." and not "2.". Each level 0 item restarts
    // level 1, which is why "d" is "1.1." again and "g" is "2.1.".
    std::string num =
        NumberingXml({{0, {{0, "decimal", "%1."}, {1, "decimal", "%1.%2."}}}}, {{1, 0}});
    auto paras = Read(NumP(1, 1, "a") + NumP(1, 1, "b") + NumP(1, 0, "c") + NumP(1, 1, "d") +
                          NumP(1, 1, "e") + NumP(1, 0, "f") + NumP(1, 1, "g"),
                      num);
    std::vector<std::string> got;
    for (const auto& p : paras) got.push_back(p.NumText);
    EXPECT_EQ(got, (std::vector<std::string>{"1.1.", "1.2.", "1.", "1.1.", "1.2.", "2.", "2.1."}));
    EXPECT_EQ(paras[0].NumLevel, 1);
    EXPECT_EQ(paras[2].NumLevel, 0);
}

TEST_F(DocxTest, MixedFormatsInOneTemplate) {
    // Each placeholder is written in the format of the level it names, not of the level being
    // printed: in "%1.%2)" the %1 stays Roman and the %2 is a Russian letter, giving "I.б)". The
    // template "(%3)" shows its own level alone.
    std::string num = NumberingXml(
        {{0,
          {{0, "upperRoman", "%1."}, {1, "russianLower", "%1.%2)"}, {2, "lowerLetter", "(%3)"}}}},
        {{1, 0}});
    auto m = Markers(NumP(1, 0, "") + NumP(1, 1, "") + NumP(1, 1, "") + NumP(1, 2, "") +
                         NumP(1, 0, "") + NumP(1, 1, ""),
                     num);
    EXPECT_EQ(m, (std::vector<std::string>{"I.", "I.а)", "I.б)", "(a)", "II.", "II.а)"}));
}

// Counters belong to the numId, not to the shared abstract definition: list 4 starts at 1 between
// two items of list 3, and list 3 then goes on to 2.
TEST_F(DocxTest, SharedAbstractCountsSeparately) {
    std::string num = NumberingXml({{5, {{0, "decimal", "%1."}}}}, {{3, 5}, {4, 5}});
    EXPECT_EQ(Markers(NumP(3, 0, "a") + NumP(4, 0, "b") + NumP(3, 0, "c"), num),
              (std::vector<std::string>{"1.", "1.", "2."}));
}

TEST_F(DocxTest, Bullets) {
    std::string num = NumberingXml({{0,
                                     {{0, "bullet", "\xEF\x82\xB7"},  // U+F0B7
                                      {1, "bullet", "–"},
                                      {2, "bullet", "o"},
                                      {3, "bullet", "§"},
                                      {4, "bullet", " "},
                                      {5, "bullet", "·"},
                                      {6, "bullet", "➢x"},
                                      {7, "none", "%8."},
                                      {8, "decimal", ""}}}},
                                   {{1, 0}});
    std::string body;
    // One paragraph for each level 0 to 8. The three added after them cover a second count at
    // level 8, a level past the last one and a list id that is not defined.
    for (int l = 0; l < 9; ++l) body += NumP(1, l, "x");
    body += NumP(1, 8, "x") + NumP(1, 9, "x") + NumP(7, 0, "x");
    auto paras = Read(body, num);
    std::vector<std::string> got;
    for (const auto& p : paras) got.push_back(p.NumText);
    // An empty level text at level 8 means "%9."; a level past 8 and an unknown id give none.
    EXPECT_EQ(
        got, (std::vector<std::string>{"•", "–", "•", "•", "•", "•", "➢", "", "1.", "2.", "", ""}));
    EXPECT_EQ(paras[1].NumLevel, 1);
    // This paragraph asked for level 7, so the check shows that the level is dropped together with
    // the marker.
    EXPECT_EQ(paras[7].NumLevel, 0) << "no marker, no level";
}

// The default template holds only the level's own number, so level 1 reads "a." and not "1.a.".
TEST_F(DocxTest, EmptyLevelTextUsesDefaultTemplate) {
    std::string num = NumberingXml({{0, {{0, "decimal", ""}, {1, "lowerLetter", ""}}}}, {{1, 0}});
    EXPECT_EQ(Markers(NumP(1, 0, "") + NumP(1, 1, "") + NumP(1, 1, ""), num),
              (std::vector<std::string>{"1.", "a.", "b."}));
}

TEST_F(DocxTest, NumberingFromParagraphStyle) {
    // Three kinds of style in one part: a paragraph style that carries numbering, a character
    // style whose outline level 4 would mean heading 5 if it were used, and a style without a
    // type, which is read like a paragraph style and turns outline 2 into heading 3.
    std::string styles =
        R"(<w:styles xmlns:w="x"><w:style w:type="paragraph" w:styleId="ListPara"><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)"
        R"(<w:style w:type="character" w:styleId="Heading1"><w:pPr><w:outlineLvl w:val="4"/></w:pPr></w:style>)"
        R"(<w:style w:styleId="Lvl"><w:pPr><w:outlineLvl w:val="2"/></w:pPr></w:style></w:styles>)";
    std::string num =
        NumberingXml({{0, {{0, "decimal", "%1."}, {1, "decimal", "%1.%2."}}}}, {{1, 0}});
    // The blanks around the style id are deliberate: the lookup has to trim them before it can
    // find "ListPara".
    auto styled = [](const std::string& style, const std::string& text) {
        return fmt::format(
            R"(<w:p><w:pPr><w:pStyle w:val=" {} "/></w:pPr><w:r><w:t>{}</w:t></w:r></w:p>)", style,
            text);
    };
    auto paras = Read(styled("ListPara", "a") + styled("ListPara", "b") + styled("Heading1", "h") +
                          styled("Lvl", "l"),
                      num, styles);
    ASSERT_EQ(paras.size(), 4u);
    EXPECT_EQ(paras[0].NumText, "1.1.");
    EXPECT_EQ(paras[1].NumText, "1.2.");
    EXPECT_EQ(paras[1].NumLevel, 1);
    EXPECT_EQ(paras[2].Heading, 1) << "character styles are not read; the id still names a level";
    EXPECT_EQ(paras[3].Heading, 3);
}

// ---- body ----------------------------------------------------------------------------------

TEST_F(DocxTest, LineBreakInParagraphAndCell) {
    // Both br and cr become a newline in a body paragraph. In a table cell they become blanks, and
    // the one left at the end by cr is trimmed away, while the tab stays.
    std::string runs =
        "<w:r><w:t>Текст</w:t></w:r><w:r><w:br/></w:r><w:r><w:t>дальше</w:t><w:tab/><w:t>x</w:t>"
        "<w:cr/></w:r>";
    auto paras = Read("<w:p>" + runs + "</w:p><w:tbl><w:tr><w:tc><w:p>" + runs +
                      "</w:p></w:tc></w:tr></w:tbl>");
    ASSERT_EQ(paras.size(), 2u);
    EXPECT_EQ(paras[0].Text, "Текст\nдальше\tx\n");
    EXPECT_EQ(paras[0].Runs.size(), 3u);
    EXPECT_EQ(paras[1].Cells, (std::vector<std::string>{"Текст дальше\tx"}));
    // A table row carries its content in Cells and Text only; run formatting is not kept for it.
    EXPECT_TRUE(paras[1].Runs.empty());
}

TEST_F(DocxTest, RunToggles) {
    auto run = [](const std::string& props, const std::string& text) {
        return "<w:r><w:rPr>" + props + "</w:rPr><w:t>" + text + "</w:t></w:r>";
    };
    // The bold inside pPr formats the paragraph mark and must not leak into the runs, so "g",
    // which has no properties, stays plain. An underline without a value counts as on and "none"
    // as off.
    auto paras =
        Read("<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr>" + run(R"(<w:b w:val="0"/>)", "a") +
             run("<w:b/>", "b") + run(R"(<w:b w:val="1"/><w:i w:val="off"/>)", "c") +
             run(R"(<w:i/><w:u w:val="none"/>)", "d") + run(R"(<w:u w:val="single"/>)", "e") +
             run("<w:u/>", "f") + "<w:r><w:t>g</w:t></w:r><w:r/></w:p>");
    ASSERT_EQ(paras.size(), 1u);
    const auto& r = paras[0].Runs;
    // The text has seven letters but there are eight runs, because the empty run at the end gets a
    // record too.
    ASSERT_EQ(r.size(), 8u);
    struct Want {
        const char* Text;
        bool B, I, U;
    } want[] = {{"a", 0, 0, 0}, {"b", 1, 0, 0}, {"c", 1, 0, 0}, {"d", 0, 1, 0},
                {"e", 0, 0, 1}, {"f", 0, 0, 1}, {"g", 0, 0, 0}, {"", 0, 0, 0}};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(r[k].Text, want[k].Text);
        EXPECT_EQ(r[k].Bold, want[k].B) << k;
        EXPECT_EQ(r[k].Italic, want[k].I) << k;
        EXPECT_EQ(r[k].Underline, want[k].U) << k;
    }
    EXPECT_EQ(paras[0].Text, "abcdefg");
}

TEST_F(DocxTest, Alignment) {
    // Values are matched exactly, unlike the toggles: "Center" and " center" give no alignment.
    // Left and start also give an empty string, so left is the unmarked default.
    struct Case {
        const char* Val;
        const char* Want;
    } cases[] = {{"center", "center"},
                 {"right", "right"},
                 {"end", "right"},
                 {"both", "justify"},
                 {"distribute", "justify"},
                 {"left", ""},
                 {"start", ""},
                 {"Center", ""},
                 {" center", ""}};
    std::string body;
    for (const auto& c : cases) {
        body += fmt::format(
            R"(<w:p><w:pPr><w:jc w:val="{}"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>)", c.Val);
    }
    // This paragraph has no runs, yet it still yields a record, which accounts for the one extra
    // in the size check.
    body += R"(<w:p><w:pPr><w:jc w:val="center"/><w:jc/></w:pPr></w:p>)";
    auto paras = Read(body);
    ASSERT_EQ(paras.size(), std::size(cases) + 1);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(paras[k].Align, cases[k].Want) << k;
    EXPECT_EQ(paras.back().Align, "center") << "jc without val keeps the alignment";
}

TEST_F(DocxTest, PageBreakPlacement) {
    // A break before any text marks its own paragraph; a break after text marks the next one, so
    // "three" passes its flag to "four". A rendered break inside "five" does the same for "six",
    // even though more text follows it in that paragraph. The type value is trimmed and compared
    // without regard to case.
    auto paras = Read(
        P("one") +
        R"(<w:p><w:r><w:br w:type="page"/><w:t>two</w:t></w:r></w:p>)"      // break at the start
        R"(<w:p><w:r><w:t>three</w:t><w:br w:type=" PAGE "/></w:r></w:p>)"  // after text
        + P("four") +
        R"(<w:p><w:r><w:t>five</w:t></w:r><w:r><w:lastRenderedPageBreak/><w:t>x</w:t></w:r></w:p>)" +
        P("six"));
    ASSERT_EQ(paras.size(), 6u);
    std::vector<bool> got;
    for (const auto& p : paras) got.push_back(p.PageBreakBefore);
    EXPECT_EQ(got, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST(CollapseEmptyPages, Table) {
    // In pairs text and flag before the call, and Want holds the flags after it. Text made only of
    // blanks counts as empty. In the first row records 1 to 3 all ask for a new page with nothing
    // between them, so only record 3 keeps its flag and no blank pages remain.
    struct Case {
        std::string Name;
        std::vector<std::pair<std::string, bool>> In;
        std::vector<bool> Want;
    } cases[] = {
        {"run of breaks keeps the last",
         {{"A", false}, {"", true}, {" ", true}, {"", true}, {"B", false}},
         {false, false, false, true, false}},
        {"breaks before any text go",
         {{"", false}, {"", true}, {"A", true}, {"B", true}},
         {false, false, false, true}},
        {"first record keeps its break",
         {{"", true}, {"", true}, {"A", false}},
         {true, false, false}},
        {"breaks with content between stay",
         {{"A", false}, {"B", true}, {"C", true}},
         {false, true, true}},
        {"trailing empty break moves nothing back",
         {{"A", false}, {"B", true}, {"", true}},
         {false, true, true}},
    };
    for (auto& c : cases) {
        std::vector<Para> paras;
        for (auto& [t, b] : c.In) {
            Para p;
            p.Text = t;
            p.PageBreakBefore = b;
            paras.push_back(p);
        }
        // Works in place and changes flags only, so the number and order of records must stay as
        // they were for the comparison to line up.
        CollapseEmptyPages(paras);
        std::vector<bool> got;
        for (const auto& p : paras) got.push_back(p.PageBreakBefore);
        EXPECT_EQ(got, c.Want) << c.Name;
    }
}

TEST_F(DocxTest, EmptyPagesCollapseInDocument) {
    // The paragraph holds a break and no text, so the flag falls on the paragraph itself. That
    // leaves flags on records 1, 2 and 3, of which only the last survives, and "B" has none of its
    // own.
    std::string brk = R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)";
    auto paras = Read(P("A") + brk + brk + brk + P("B"));
    ASSERT_EQ(paras.size(), 5u);
    EXPECT_FALSE(paras[1].PageBreakBefore);
    EXPECT_FALSE(paras[2].PageBreakBefore);
    EXPECT_TRUE(paras[3].PageBreakBefore);
    EXPECT_FALSE(paras[4].PageBreakBefore);
}

TEST_F(DocxTest, TablesIncludingNested) {
    auto cell = [](const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; };
    std::string nested =
        "<w:tbl><w:tr>" + cell(P("inner1")) + cell(P("inner2")) + "</w:tr></w:tbl>";
    // Each outer row becomes one record, which gives five with the paragraphs around the table.
    // Paragraphs in a cell are joined with a blank and the result is trimmed: "a1" and " a2 " give
    // "a1  a2" with two blanks. A nested table is flattened into the cell around it, an empty cell
    // keeps its place as "", and a row without cells still yields a record.
    std::string body = P("before") + "<w:tbl>" + "<w:tr>" + cell(P("a1") + P(" a2 ")) +
                       cell(P("b")) + "</w:tr>" + "<w:tr>" + cell(P("c") + nested) + cell("") +
                       "</w:tr>" + "<w:tr></w:tr></w:tbl>" + P("after");
    auto paras = Read(body);
    ASSERT_EQ(paras.size(), 5u);
    EXPECT_EQ(paras[1].Cells, (std::vector<std::string>{"a1  a2", "b"}));
    EXPECT_EQ(paras[1].Text, "a1  a2\tb");
    EXPECT_EQ(paras[2].Cells, (std::vector<std::string>{"c inner1 inner2", ""}));
    EXPECT_TRUE(paras[3].Cells.empty());
    EXPECT_EQ(paras[3].Text, "");
    EXPECT_EQ(paras[4].Text, "after");
}

TEST_F(DocxTest, EntitiesAndCharacterReferences) {
    // 1046 and 0x416 are the same code point, so both references give Ж. U+1F600 lies outside the
    // basic plane and must come out as four UTF-8 bytes. Inside CDATA, < and & are plain
    // characters.
    auto paras = Read(P("&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos; &#1046;&#x416; &#x1F600;") +
                      "<w:p><w:r><w:t><![CDATA[<x> & y]]></w:t></w:r></w:p>");
    ASSERT_EQ(paras.size(), 2u);
    EXPECT_EQ(paras[0].Text, "<a> & \"b\" 'c' ЖЖ \xF0\x9F\x98\x80");
    EXPECT_EQ(paras[1].Text, "<x> & y");
}

TEST_F(DocxTest, DeclaredEncodingsAreHonoured) {
    std::string path = (dir_ / "enc.docx").string();
    // The byte E9 alone is not valid UTF-8, so this text is readable only if the declared encoding
    // is applied.
    std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:document><w:body><w:p><w:r><w:t>caf\xE9"
        "</w:t></w:r></w:p></w:body></w:document>";
    std::string ascii =
        "<w:document><w:body><w:p><w:r><w:t>Жук</w:t></w:r></w:p></w:body></w:document>";
    std::string utf16 = "\xFF\xFE";           // little-endian with its byte-order mark
    // Low byte first, to match the mark: Ж is U+0416 and is written as 16 04. This document has no
    // XML declaration, so the mark is all that tells the parser the encoding.
    for (char32_t c : utf8::Decode(ascii)) {  // all in the basic plane: one unit each
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    for (const auto& [xml, want] :
         {std::pair{latin1, std::string("café")}, std::pair{utf16, std::string("Жук")}}) {
        WriteZip(path, {{"word/document.xml", xml}});
        auto r = DocxParagraphs(path);
        ASSERT_TRUE(r) << r.error().Text();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0].Text, want);
    }
}

TEST_F(DocxTest, OnlyTextElementsAreRead) {
    // Deleted text and field instructions live in elements of their own and are skipped, even
    // inside a run. A text element outside any paragraph adds no record.
    auto paras = Read(
        R"(<w:p><w:r><w:t>keep</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>)"
        R"(<w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:t>!</w:t></w:r></w:p>)"
        R"(<w:t>outside</w:t>)");
    ASSERT_EQ(paras.size(), 1u);
    EXPECT_EQ(paras[0].Text, "keep!");
}

TEST_F(DocxTest, TextBoxesAreReadOnceAndKeepTheirParagraph) {
    // The same box appears under Choice and again under Fallback, and only one copy may be read.
    // Its paragraph ends inside the outer one, so its record comes first, and the outer paragraph
    // must then go on with its own state.
    std::string box =
        "<w:r><w:t>before </w:t></w:r><w:r><mc:AlternateContent xmlns:mc=\"m\"><mc:Choice>"
        "<w:drawing><w:txbxContent><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/>"
        "</w:rPr><w:t>в рамке</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice>"
        "<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>в рамке</w:t></w:r></w:p>"
        "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent><w:t>after</w:t></w:r>";
    auto paras = Read(R"(<w:p><w:pPr><w:jc w:val="right"/></w:pPr>)" + box + "</w:p>" + P("next"));
    ASSERT_EQ(Texts(paras), (std::vector<std::string>{"в рамке", "before after", "next"}));
    EXPECT_EQ(paras[0].Align, "center");
    EXPECT_TRUE(paras[0].Runs[0].Bold);
    // Alignment and run formatting of the outer paragraph must survive the box: still "right", and
    // the run that goes on with "after" has not picked up the bold.
    EXPECT_EQ(paras[1].Align, "right");
    ASSERT_EQ(paras[1].Runs.size(), 2u);
    EXPECT_FALSE(paras[1].Runs[1].Bold);
}

TEST_F(DocxTest, DocxTextJoinsRecords) {
    std::string path = (dir_ / "j.docx").string();
    WriteDocx(path, P("a") + P("") + "<w:tbl><w:tr><w:tc>" + P("x") + "</w:tc><w:tc>" + P("y") +
                        "</w:tc></w:tr></w:tbl>" + P("b"));
    auto t = DocxText(path);
    ASSERT_TRUE(t) << t.error().Text();
    // Records are joined by a newline with none at the end, so the empty paragraph shows as an
    // empty line. Cells of a row are separated by tabs.
    EXPECT_EQ(*t, "a\n\nx\ty\nb");
}

// ---- damaged and hostile input ------------------------------------------------------------

TEST_F(DocxTest, MissingDocumentPartIsEmpty) {
    std::string path = (dir_ / "m.docx").string();
    // The name differs from word/document.xml only in case, which shows that parts are looked up
    // exactly. An archive without the main part gives an empty result, not an error.
    WriteZip(path, {{"word/Document.xml", "<x/>"}, {"other.txt", "x"}});
    auto r = DocxParagraphs(path);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_TRUE(r->empty());
}

TEST_F(DocxTest, BrokenNumberingAndStylesAreIgnored) {
    // Numbering and styles only add detail to the body, so damage in them costs the marker but not
    // the text.
    auto paras = Read(NumP(1, 0, "a"), "<w:numbering><w:abstractNum", "not xml at all <<<");
    ASSERT_EQ(paras.size(), 1u);
    EXPECT_EQ(paras[0].NumText, "");
    EXPECT_EQ(paras[0].Text, "a");
}

TEST_F(DocxTest, TruncatedNumberingKeepsWhatWasRead) {
    std::string num = NumberingXml({{0, {{0, "decimal", "%1)"}}}}, {{1, 0}});
    // Dropping five characters leaves "</w:numbe". The definition and the list before it are
    // complete by then, so the marker must still be produced.
    num = num.substr(0, num.size() - 5);  // cut inside the closing tag
    EXPECT_EQ(Markers(NumP(1, 0, "a"), num), (std::vector<std::string>{"1)"}));
}

TEST_F(DocxTest, DamagedInputsGiveErrors) {
    struct Case {
        std::string Name;
        // Puts the damaged input at the given path. The missing file case does nothing, so the
        // path does not exist when it is read. The pipe has no writer, so a plain blocking open
        // for reading would hang the test; the kind of file has to be checked first.
        std::function<void(const std::string&)> Make;
        std::string WantPrefix;
    } cases[] = {
        {"text file", [](const std::string& p) { orvek::test::WriteText(p, "hello"); },
         "не удалось открыть документ: файл повреждён или не является ZIP-архивом"},
        {"missing file", [](const std::string&) {}, "не удалось открыть документ: файл не найден"},
        {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "не удалось открыть документ: это не файл, а устройство или канал"},
        {"malformed body",
         [](const std::string& p) {
             // The paragraph is never closed, so the closing body tag does not match the open
             // element.
             WriteZip(p, {{"word/document.xml", "<w:document><w:body><w:p></w:body>"}});
         },
         "не удалось прочитать документ DOCX: word/document.xml: XML повреждён"},
        {"truncated archive",
         [](const std::string& p) {
             WriteDocx(p, P("some text"));
             std::string bytes = orvek::test::ReadText(p);
             // A ZIP keeps its central directory at the end, so half a file has lost it and fails
             // as an archive rather than as a document.
             orvek::test::WriteText(p, bytes.substr(0, bytes.size() / 2));
         },
         "не удалось открыть документ: файл повреждён или не является ZIP-архивом"},
        {"corrupted entry data",
         [](const std::string& p) {
             std::string body;
             // Enough varied text that the damaged bytes up to offset 399 fall on compressed data.
             // The directory at the end stays whole, so the archive still opens and the failure
             // comes later, when the entry is read; hence the different prefix.
             for (int i = 0; i < 200; ++i) body += P("строка номер " + std::to_string(i));
             WriteDocx(p, body);
             std::string bytes = orvek::test::ReadText(p);
             // Past the local header and name, inside the deflated data.
             for (size_t i = 60; i < 400; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
             orvek::test::WriteText(p, bytes);
         },
         "не удалось прочитать документ DOCX: "},
        {"deep nesting",
         [](const std::string& p) {
             std::string x;
             // Every tag is closed properly, so depth is the only reason to refuse this input.
             for (int i = 0; i < 5000; ++i) x += "<a>";
             for (int i = 0; i < 5000; ++i) x += "</a>";
             WriteZip(p, {{"word/document.xml", x}});
         },
         "не удалось прочитать документ DOCX: word/document.xml: XML повреждён: слишком глубокая"},
        {"entity expansion bomb",
         [](const std::string& p) {
             std::string x = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
             std::string prev = "a";
             // Each entity refers ten times to the one before: a has 10 characters, e0 has 100,
             // and e8 would expand to 10^10. The parser has to give up before expanding it.
             for (int i = 0; i < 9; ++i) {
                 std::string name = "e" + std::to_string(i);
                 x += "<!ENTITY " + name + " \"";
                 for (int k = 0; k < 10; ++k) x += "&" + prev + ";";
                 x += "\">";
                 prev = name;
             }
             x += "]><d><p><r><t>&" + prev + ";</t></r></p></d>";
             WriteZip(p, {{"word/document.xml", x}});
         },
         "не удалось прочитать документ DOCX: word/document.xml: XML повреждён"},
    };
    for (auto& c : cases) {
        std::string path = (dir_ / (c.Name + ".docx")).string();
        c.Make(path);
        auto r = DocxParagraphs(path);
        // Stops at the first input that is read successfully, because the check below needs an
        // error to look at. Only the start of the message is compared, which leaves room for
        // details after it.
        ASSERT_FALSE(r) << c.Name;
        EXPECT_TRUE(r.error().Text().starts_with(c.WantPrefix))
            << c.Name << ": " << r.error().Text();
    }
}

TEST_F(DocxTest, OversizedEntryIsRefused) {
    std::string path = (dir_ / "big.docx").string();
    test::ZipEntry e{"word/document.xml", "<w:document><w:body>"};
    e.Filler = std::string(1 << 16, ' ');
    // Shifting by 16 counts whole 64 KiB blocks, and one more always passes the limit, even if the
    // limit is not a multiple of 64 KiB. With a limit of 1 MiB this would be 16 + 1 blocks. Blanks
    // are legal there, so only the size can be at fault.
    e.Repeat = (kMaxEntryBytes >> 16) + 1;
    e.Tail = "</w:body></w:document>";
    WriteZip(path, {e});
    auto r = DocxParagraphs(path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find("слишком велика"), std::string::npos) << r.error().Text();
}

TEST_F(DocxTest, OneHugeRunIsRefusedWithoutKeepingItsText) {
    // 60 MB of text in a single run of a small archive.
    std::string path = (dir_ / "huge-run.docx").string();
    test::ZipEntry e{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>"};
    e.Filler = std::string(1 << 16, 'a');
    // 60 MiB in 64 KiB blocks is 960 copies.
    e.Repeat = (size_t{60} << 20) >> 16;
    e.Tail = "</w:t></w:r></w:p></w:body></w:document>";
    WriteZip(path, {e});
    auto r = DocxParagraphs(path);
    ASSERT_FALSE(r);
    // The whole message is compared, which tells the limit on total text apart from the limit on
    // the size of one archive entry.
    EXPECT_EQ(r.error().Text(),
              "не удалось прочитать документ DOCX: документ слишком велик (больше 50 МБ текста)");
}

TEST_F(DocxTest, EmptyElementFloodIsRefused) {
    // Millions of empty paragraphs squeeze into a small archive.
    std::string path = (dir_ / "flood.docx").string();
    test::ZipEntry e{"word/document.xml", "<w:document><w:body>"};
    e.Filler = "<w:p/>";
    // At six bytes each these elements come to about 3 MB and hold no text, so neither byte count
    // explains a refusal; the number of elements has to be limited as well.
    e.Repeat = 500'001;
    e.Tail = "</w:body></w:document>";
    WriteZip(path, {e});
    auto r = DocxParagraphs(path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find("слишком велик"), std::string::npos) << r.error().Text();
}

// ---- real documents ----------------------------------------------------------------------

TEST(DocxCorpus, EncryptedPackageIsReported) {
    auto r = DocxParagraphs(orvek::test::TestData("docx/bug53475-password-is-pass.docx").string());
    ASSERT_FALSE(r);
    // Password protection must be named as the cause and not reported as a damaged file or a
    // missing ZIP archive.
    EXPECT_NE(r.error().Text().find("защищён паролем"), std::string::npos) << r.error().Text();
}

// Words of a text, list markers included, as a sorted list; soft hyphens and the byte-order
// mark do not count.
std::vector<std::string> Words(std::string text) {
    // Both marks are removed as UTF-8 byte sequences before the text is split, so a word with a
    // soft hyphen inside stays one word.
    for (const char* drop : {"\xEF\xBB\xBF", "\xC2\xAD"}) {
        for (size_t at; (at = text.find(drop)) != std::string::npos;) text.erase(at, strlen(drop));
    }
    std::vector<std::string> out;
    std::string cur;
    // The added blank flushes the last word. Going byte by byte does not break UTF-8, since bytes
    // of multibyte characters never equal these ASCII separators. A no-break space is not a
    // separator and stays inside its word.
    for (char c : text + " ") {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Sorting hides differences in order but keeps duplicates, so a word read twice still makes
    // the lists differ.
    std::sort(out.begin(), out.end());
    return out;
}

// Where the office suite's own text export and ours must hold the same words: nothing lost,
// nothing doubled, list markers numbered alike.
TEST(DocxCorpus, SameWordsAsTheOfficeSuite) {
    for (const char* name :
         {"ComplexNumberedLists", "Docx4j_Russian", "NumberingWithOutOfOrderId",
          "example_numbering", "heading123", "merged_cells", "par-rendered-page-breaks",
          "run_styles", "strict", "test-docx2python-conversion-google_docs", "txt-font-props"}) {
        auto paras =
            DocxParagraphs(orvek::test::TestData(std::string("docx/") + name + ".docx").string());
        ASSERT_TRUE(paras) << name << ": " << paras.error().Text();
        std::string ours;
        // The blank makes a marker a word of its own, as "1." and "Text"; where there is no marker
        // it disappears in the split.
        for (const auto& p : *paras) ours += p.NumText + " " + p.Text + "\n";
        std::string office = orvek::test::ReadText(
            orvek::test::TestData(std::string("docx/office-text/") + name + ".txt"));
        EXPECT_EQ(Words(ours), Words(office)) << name;
    }
}

TEST(DocxCorpus, EveryFileReadsOrFailsClearly) {
    auto dir = orvek::test::TestData("docx");
    int read = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // The iterator does not descend into subdirectories, and this check skips the office-text
        // folder and other entries without the extension.
        if (e.path().extension() != ".docx") continue;
        auto r = DocxParagraphs(e.path().string());
        if (r) {
            ++read;
        } else {
            EXPECT_TRUE(r.error().Text().starts_with("не удалось"))
                << e.path() << ": " << r.error().Text();
        }
    }
    // Without this check the test would also pass on an empty directory or if every file failed
    // with a well-formed message.
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace orvek::extract
