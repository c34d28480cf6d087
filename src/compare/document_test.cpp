/*
 * Checks how document text becomes comparable rows: the bold-heading test, page marks taken from
 * form feeds and from paragraphs, the cutting of paragraphs into lines, and the choice of a reader
 * by extension. Most cases build rows or paragraphs in memory and read back the fields that were
 * set. Only the last one writes a real DOCX, into a temporary directory.
 */
#include <gtest/gtest.h>

#include "compare/compare.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::compare {
namespace {

using extract::Para;
using test::TempDir;

// Blank runs have no say either way, and a no-break space counts as blank. Without a single
// non-blank run the answer is false, so an empty paragraph is not a heading.
TEST(CompareDocument, BoldHeading) {
    struct {
        std::vector<extract::Run> runs;
        bool want;
    } cases[] = {
        {{{"Итог", true}, {"  ", false}, {"", false}, {"ОК", true}}, true},
        {{{"Итог", true}, {"всего", false}}, false},
        {{}, false},
        {{{" \t", false}, {"", true}}, false},
        {{{"\u00A0", false}, {"Раздел", true}}, true},
    };
    for (const auto& c : cases) {
        Para p;
        p.Runs = c.runs;
        EXPECT_EQ(ParaIsBoldHeading(p), c.want);
    }
}

TEST(CompareDocument, FormFeedsMarkPages) {
    std::vector<Row> rows(3);
    rows[0].LeftText = "\fпервая";
    rows[0].RightText = "\fпервая";
    rows[1].LeftText = "a";
    rows[1].RightText = "b";
    rows[2].LeftText = "конец\fначало";
    rows[2].RightText = "конец\fнач";
    // A segment that held nothing but a form feed must vanish, while one that merely contained it
    // keeps its other text and its op.
    rows[2].LeftSegs = std::vector<Seg>{{"конец\fнач", "eq"}, {"ало", "del"}};
    rows[2].Segs = std::vector<Seg>{{"\f", "eq"}, {"x", "ins"}};
    MarkFormFeedPageBreaks(rows);
    EXPECT_FALSE(rows[0].PageBreak);  // never on the first row
    EXPECT_EQ(rows[0].LeftText, "первая");
    EXPECT_FALSE(rows[1].PageBreak);
    EXPECT_TRUE(rows[2].PageBreak);
    EXPECT_EQ(rows[2].LeftText, "конецначало");
    EXPECT_EQ(rows[2].RightText, "конецнач");
    EXPECT_EQ(*rows[2].LeftSegs, (std::vector<Seg>{{"конецнач", "eq"}, {"ало", "del"}}));
    EXPECT_EQ(*rows[2].Segs, (std::vector<Seg>{{"x", "ins"}}));
}

TEST(CompareDocument, PageMarksComeFromTheRightUnlessThereIsNone) {
    Para plain{.Text = "p"};
    Para marked{.Text = "m", .PageBreakBefore = true};
    std::vector<Para> left = {marked, marked, plain, marked};
    std::vector<Para> right = {marked, plain, marked};
    std::vector<Row> rows(5);
    // row: srcA, srcB
    int src[5][2] = {{0, 0}, {1, 1}, {2, 2}, {3, -1}, {-1, -1}};
    // SrcA and SrcB index lines, not paragraphs. The two coincide here because each paragraph has
    // a single line; -1 means the row has no line on that side.
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].SrcA = src[i][0];
        rows[i].SrcB = src[i][1];
    }
    AttachParaMeta(rows, left, right);
    EXPECT_FALSE(rows[0].PageBreak);  // first row
    EXPECT_FALSE(rows[1].PageBreak);  // the right paragraph has no mark: the left one's is ignored
    EXPECT_TRUE(rows[2].PageBreak);   // the right paragraph's mark
    EXPECT_TRUE(rows[3].PageBreak);   // removed row: the left paragraph's mark
    EXPECT_FALSE(rows[4].PageBreak);
    EXPECT_FALSE(rows[4].LeftRuns);
}

TEST(CompareDocument, LinesOfParagraphsKeepTheirParagraph) {
    std::vector<Para> paras = {
        {.Text = "a\nb\r\nc",
         .Align = "right",
         .Runs = {{"a\nb", true}, {"\r\n"}, {"c", false, true}},
         .PageBreakBefore = true,
         .Heading = 2,
         .NumText = "1)",
         .NumLevel = 1},
        {.Text = ""},
        {.Text = "x\n"},
    };
    auto lines = ParaLines(paras);
    ASSERT_EQ(lines.size(), 6u);
    int paraOf[] = {0, 0, 0, 1, 2, 2};
    std::string text[] = {"a", "b", "c", "", "x", ""};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Para, paraOf[i]) << i;
        EXPECT_EQ(lines[i].Line.Text, text[i]) << i;
    }
    EXPECT_EQ(lines[0].Line.Runs.size(), 1u);
    EXPECT_EQ(lines[1].Line.Runs.at(0).Text, "b");
    EXPECT_TRUE(lines[1].Line.Runs.at(0).Bold);
    EXPECT_EQ(lines[2].Line.Runs.at(0).Text, "c");
    EXPECT_TRUE(lines[2].Line.Runs.at(0).Italic);
    EXPECT_TRUE(lines[0].Line.PageBreakBefore);
    EXPECT_FALSE(lines[1].Line.PageBreakBefore);
    EXPECT_EQ(lines[0].Line.NumText, "1)");
    EXPECT_EQ(lines[0].Line.NumLevel, 1);
    // The marker belongs to the first line alone, while heading and alignment repeat on every line
    // of the paragraph.
    EXPECT_EQ(lines[2].Line.NumText, "");
    EXPECT_EQ(lines[2].Line.Heading, 2);
    EXPECT_EQ(lines[2].Line.Align, "right");
    EXPECT_EQ(ParasText(paras), "a\nb\r\nc\n\nx\n");
}

TEST(CompareDocument, TextKindsByExtension) {
    TempDir dir;
    // The upper-case extension shows that the kind is matched without regard to case.
    test::WriteDocx(dir / "Отчёт.DOCX",
                    "<w:p><w:r><w:t>раз</w:t></w:r></w:p><w:p><w:r><w:t>два</w:t></w:r></w:p>");
    auto t = DocumentText((dir / "Отчёт.DOCX").string());
    ASSERT_TRUE(t) << t.error().Text();
    EXPECT_EQ(*t, "раз\nдва");
    auto p = DocumentParas((dir / "Отчёт.DOCX").string());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Paras.size(), 2u);
    EXPECT_EQ(p->Text, "раз\nдва");
    // None of these names needs a file behind it, since the kind is refused before a path is
    // opened. The message keeps the extension's own case, and a dot in a directory name is not an
    // extension.
    for (std::string name : {"a.doc", "a.TXT", "noext", "dir.v2/file"}) {
        auto e = DocumentParas(name);
        ASSERT_FALSE(e);
        size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos || name.find('/', dot) != std::string::npos
                              ? ""
                              : name.substr(dot);
        EXPECT_EQ(e.error().Text(), "формат не поддерживается: " + ext);
    }
}

}  // namespace
}  // namespace orvek::compare
