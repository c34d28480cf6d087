/*
 * Checks how PDF text becomes paragraphs, at two levels. The first tests pass hand-made blocks and
 * strings straight to the grouping and splitting functions, where positions can be set exactly.
 * The later ones write small PDFs to a temporary directory, or open a stored drawing, and go
 * through the rendering service, comparing text, page breaks and errors with what the service
 * itself returns.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "extract/extract.h"
#include "extract/internal.h"
#include "pdfrender/pdfrender.h"
#include "shared/utf8/utf8.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::extract {
namespace {

// Top grows down the page here, so a block with a smaller top comes out first.
PDFTextBlock Block(double top, double left, double width, const std::string& text,
                   bool bold = false, bool italic = false) {
    return PDFTextBlock{top, left, width, {Run{text, bold, italic, false}}};
}

std::vector<std::string> Texts(const std::vector<Para>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.Text);
    return out;
}

// The rows fix both sides of the tolerance and the anchoring on a line's first block. In the
// three-block row 106 is within reach of 103 but not of the anchor 100, so "c" gets its own line.
TEST(GroupBlocksIntoLines, Tolerance) {
    struct Case {
        std::string Name;
        std::vector<PDFTextBlock> Blocks;
        std::vector<std::string> Want;
    } cases[] = {
        {"within 4 points", {Block(100, 10, 10, "a"), Block(103.5, 30, 10, "b")}, {"a b"}},
        {"exactly 4 points", {Block(100, 10, 10, "a"), Block(104, 30, 10, "b")}, {"a b"}},
        {"beyond 4 points",
         {Block(104.5, 10, 10, "lower"), Block(100, 30, 10, "upper")},
         {"upper", "lower"}},
        {"anchored on the first block",
         {Block(100, 10, 10, "a"), Block(103, 30, 10, "b"), Block(106, 50, 10, "c")},
         {"a b", "c"}},
        {"left to right within a line",
         {Block(101, 300, 10, "third"), Block(100, 10, 10, "first"), Block(102, 100, 10, "second")},
         {"first second third"}},
        {"blank lines are dropped", {Block(100, 10, 10, "  "), Block(200, 10, 10, "x")}, {"x"}},
        {"no blocks", {}, {}},
    };
    // Width 0 turns alignment off, so only the grouping and the text matter.
    for (const auto& c : cases)
        EXPECT_EQ(Texts(GroupBlocksIntoLines(c.Blocks, 0)), c.Want) << c.Name;
}

TEST(GroupBlocksIntoLines, JitteredTopsLoseAndRepeatNothing) {
    // Tops a few points apart chain across the tolerance, so the block order is not
    // transitive; every block must still come out exactly once.
    std::vector<PDFTextBlock> blocks;
    std::vector<std::string> want;
    unsigned seed = 7;
    for (int i = 0; i < 400; ++i) {
        // Unsigned arithmetic wraps by definition, so each run sees the same 400 positions and a
        // failure can be repeated.
        seed = seed * 1103515245 + 12345;
        // Tops fall between 100.0 and 129.9 in steps of 0.1, dense enough for many blocks to lie
        // within 4 points of several others.
        double top = 100 + (seed >> 8) % 300 / 10.0;
        double left = (seed >> 4) % 500;
        want.push_back("w" + std::to_string(i));
        blocks.push_back(Block(top, left, 5, want.back()));
    }
    std::vector<std::string> got;
    for (const auto& line : GroupBlocksIntoLines(blocks, 595)) {
        for (const auto& r : line.Runs) {
            // Separator runs hold exactly one space and no label does, so this leaves just the
            // block labels.
            if (r.Text != " ") got.push_back(r.Text);
        }
    }
    // Which line a block lands on is not the point here; sorting both sides compares them as
    // collections, where a lost or repeated label still shows.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST(GroupBlocksIntoLines, SpacesBetweenBlocksAndRuns) {
    auto lines =
        GroupBlocksIntoLines({Block(100, 10, 40, "Итого", true), Block(100, 60, 20, "100")}, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "Итого 100");
    // Three runs: the bold word, the inserted space, which must not take over the bold, and the
    // number.
    ASSERT_EQ(lines[0].Runs.size(), 3u);
    EXPECT_TRUE(lines[0].Runs[0].Bold);
    EXPECT_EQ(lines[0].Runs[1].Text, " ");
    EXPECT_FALSE(lines[0].Runs[1].Bold);
    EXPECT_EQ(lines[0].Runs[2].Text, "100");

    struct Case {
        std::string A, B, Want;
        // Two runs mean no space was inserted, because one of the blocks already had a space or
        // tab at the joint.
        size_t Runs;
    } cases[] = {
        {"Итого ", "100", "Итого 100", 2},
        {"Итого\t", "100", "Итого\t100", 2},
        {"Итого", " 100", "Итого 100", 2},
        {"Итого", "\t100", "Итого\t100", 2},
    };
    for (const auto& c : cases) {
        auto l = GroupBlocksIntoLines({Block(100, 10, 40, c.A), Block(100, 60, 20, c.B)}, 0);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].Text, c.Want);
        EXPECT_EQ(l[0].Runs.size(), c.Runs) << c.Want;
    }
}

// At width 595 the margin tolerance is 35.7, centring needs a left above 71.4 and right alignment
// one above 178.5. So a right edge of 560 (gap 35) passes while 555 (gap 40) fails, and the left
// edges 60 and 170 each fall short of their limit.
TEST(GroupBlocksIntoLines, Alignment) {
    struct Case {
        std::string Name;
        double Left, Right, Width;
        std::string Want;
    } cases[] = {
        {"centred", 250, 345, 595, "center"},
        {"right", 450, 560, 595, "right"},
        {"right gap too wide", 450, 555, 595, ""},
        {"left", 72, 300, 595, ""},
        {"centred but too far left", 60, 535, 595, ""},
        {"right edge but starts left of 30%", 170, 580, 595, ""},
        {"past the right edge counts as no gap", 400, 610, 595, "right"},
        {"no page width", 250, 345, 0, ""},
    };
    for (const auto& c : cases) {
        auto l = GroupBlocksIntoLines({Block(100, c.Left, c.Right - c.Left, "x")}, c.Width);
        ASSERT_EQ(l.size(), 1u) << c.Name;
        EXPECT_EQ(l[0].Align, c.Want) << c.Name;
    }
    // The line's extent is taken over all its blocks.
    auto l = GroupBlocksIntoLines({Block(100, 250, 40, "a"), Block(101, 300, 45, "b")}, 595);
    EXPECT_EQ(l[0].Align, "center");
}

// Only '\n' splits. The '\r' of a "\r\n" pair is dropped, while the last '\r', with no '\n' after
// it, survives.
TEST(SplitTextParas, LinesAndFormFeeds) {
    EXPECT_EQ(Texts(SplitTextParas("")), (std::vector<std::string>{""}));
    EXPECT_EQ(Texts(SplitTextParas("\f\f")), (std::vector<std::string>{"\f\f"}));
    EXPECT_EQ(Texts(SplitTextParas("a\r\nb\n\nc\fd\r")),
              (std::vector<std::string>{"a", "b", "", "c\fd\r"}));
}

// ---- through the rendering service ---------------------------------------------------------

class PdfTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name,
                      const std::vector<std::vector<test::pdf::Line>>& pages) {
        auto p = dir_ / name;
        orvek::test::WriteText(p, test::LinesPdf(pages));
        return p.string();
    }
    // GoogleTest builds a new fixture for each test, so each one gets its own directory object.
    orvek::test::TempDir dir_;
};

TEST_F(PdfTest, LinesPerPageWithPageBreaks) {
    // In the PDF the second coordinate counts upwards, so 800 lies above 780. "Hello" and "there"
    // differ by one point and join into one line. The middle page is empty.
    std::string path = Write(
        "three.pdf",
        {{{72, 800, "Hello"}, {200, 801, "there"}, {72, 780, "World"}}, {}, {{72, 800, "Third"}}});
    auto paras = PDFParagraphs(path);
    ASSERT_TRUE(paras) << paras.error().Text();
    ASSERT_EQ(Texts(*paras), (std::vector<std::string>{"Hello there", "World", "Third"}));
    EXPECT_FALSE((*paras)[0].PageBreakBefore);
    EXPECT_FALSE((*paras)[1].PageBreakBefore);
    // The empty page yields no paragraph, so two page changes show up as one break, on the first
    // line after them.
    EXPECT_TRUE((*paras)[2].PageBreakBefore);
    std::string joined;
    for (const auto& r : (*paras)[0].Runs) joined += r.Text;
    EXPECT_EQ(joined, "Hello there") << "the runs make up the line";

    auto text = PDFText(path);
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, *pdfrender::PlainText(path));
    // Three pages give two form feeds: the plain text keeps the empty page that the paragraphs
    // skip.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\f'), 2);
}

// With no lines on any page the result comes from the plain text. Its form feeds are not split
// points, so three empty pages give one paragraph holding two of them, and a single page gives one
// empty paragraph.
TEST_F(PdfTest, NoTextFallsBackToPlainText) {
    auto one = PDFParagraphs(Write("one.pdf", {{}}));
    ASSERT_TRUE(one) << one.error().Text();
    EXPECT_EQ(Texts(*one), (std::vector<std::string>{""}));
    auto three = PDFParagraphs(Write("empty3.pdf", {{}, {}, {}}));
    ASSERT_TRUE(three) << three.error().Text();
    EXPECT_EQ(Texts(*three), (std::vector<std::string>{"\f\f"}));
}

TEST_F(PdfTest, Errors) {
    // A path of spaces is trimmed to nothing and rejected like an empty one, before the service is
    // called.
    for (const char* p : {"", "   "}) {
        auto a = PDFParagraphs(p);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().Text(), "файл не выбран");
        auto b = PDFText(p);
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().Text(), "файл не выбран");
    }
    auto bad = dir_ / "bad.pdf";
    orvek::test::WriteText(bad, "not a pdf");
    auto r = PDFParagraphs(bad.string());
    ASSERT_FALSE(r);
    // The expected message is taken from the service at run time, so the test does not depend on
    // its wording.
    auto direct = pdfrender::Open(bad.string());
    ASSERT_FALSE(direct);
    EXPECT_EQ(r.error().Text(), direct.error().Text()) << "the service's error, unchanged";
}

// A drawing whose font codes are UTF-8 and whose Unicode map is broken, with its margin labels
// set vertically one character at a time.
TEST(PdfBrokenUnicodeMap, LettersComeFromTheFontCodes) {
    std::string path = test::TestData("pdf/issue20232.pdf").string();
    auto paras = PDFParagraphs(path);
    ASSERT_TRUE(paras) << paras.error().Text();
    std::string all;
    // Paragraphs are joined with newlines, so a label is found only if its characters came
    // together, in order, within one paragraph.
    for (const auto& p : *paras) all += p.Text + "\n";
    for (const char* label :
         {"Инв. № подл.", "Подп. и дата", "Взам. инв. №", "Перв. примен.", "Справ. №"}) {
        EXPECT_NE(all.find(label), std::string::npos) << label << " in\n" << all;
    }
    auto text = PDFText(path);
    ASSERT_TRUE(text) << text.error().Text();
    for (const std::string& t : {all, *text}) {
        // This range holds Korean Hangul in Unicode, which has no place in a drawing with Russian
        // labels; a hit means the broken map was used. Both the paragraphs and the plain text are
        // checked.
        for (char32_t c : utf8::Decode(t)) EXPECT_FALSE(c >= 0xAC00 && c <= 0xD7FF) << t;
    }
    EXPECT_NE(text->find("Инв. №"), std::string::npos) << *text;
}

}  // namespace
}  // namespace orvek::extract
