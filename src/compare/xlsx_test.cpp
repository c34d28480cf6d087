/*
 * Checks DiffXlsx on small workbooks built in memory, with no files involved. Sheets are paired by
 * name and cells by position, and each pair is expected to get a type, the text to show, the old
 * text and the formatting of one side. Most tests compare rows through a compact string of type
 * prefixes, while one goes through every field of a cell. Counts are checked per sheet and in the
 * totals.
 */
#include <gtest/gtest.h>

#include "compare/compare.h"

namespace orvek::compare {
namespace {

using extract::XlsxCellData;
using extract::XlsxSheetData;

// A cell with text only; the other fields keep their defaults.
XlsxCellData V(std::string v) {
    return XlsxCellData{.Value = std::move(v)};
}

// Gives one string per row, with two letters and a space for each cell: "eq" equal, "em" empty,
// "ad" add, "de" del, "ch" change. The trailing space stays, so expected strings need it too.
std::vector<std::string> Types(const XSheet& s) {
    std::vector<std::string> out;
    for (const auto& row : s.Rows) {
        std::string line;
        for (const auto& c : row) line += c.Type.substr(0, 2) + " ";
        out.push_back(line);
    }
    return out;
}

TEST(DiffXlsxTest, SameWorkbookIsEqualAndEmptyOnly) {
    // Rows of different lengths on purpose: the result keeps them unpadded, giving "" for the row
    // without cells, while Cols takes the widest row, here 3.
    std::vector<XlsxSheetData> book = {
        {"Лист1", {{V("a"), V(""), V("1")}, {}, {V(""), V("x")}}},
        {"Итоги", {{V("сумма"), V("10")}}},
    };
    XlsxDiff d = DiffXlsx(book, book);
    ASSERT_EQ(d.Sheets.size(), 2u);
    EXPECT_EQ(Types(d.Sheets[0]), (std::vector<std::string>{"eq em eq ", "", "em eq "}));
    EXPECT_EQ(d.Sheets[0].Cols, 3);
    EXPECT_EQ(d.Totals.Added + d.Totals.Removed + d.Totals.Changed, 0);
}

TEST(DiffXlsxTest, SheetOrderAndSidesOfMissingSheets) {
    std::vector<XlsxSheetData> left = {
        {"Лист1", {{V("a"), V("")}, {V(""), V("b")}}},
        {"Итоги", {{V("1")}}},
    };
    std::vector<XlsxSheetData> right = {
        {"Итоги", {{V("1")}}},
        {"Лист2", {{V("c")}, {V("d"), V("e")}}},
    };
    XlsxDiff d = DiffXlsx(left, right);
    // A sheet only in the left book keeps its place ahead of the shared one, and a sheet only in
    // the right book follows.
    ASSERT_EQ(d.Sheets.size(), 3u);
    EXPECT_EQ(d.Sheets[0].Name, "Лист1");
    EXPECT_EQ(d.Sheets[1].Name, "Итоги");
    EXPECT_EQ(d.Sheets[2].Name, "Лист2");
    EXPECT_EQ(Types(d.Sheets[0]), (std::vector<std::string>{"de em ", "em de "}));
    // Blank cells do not count: the left-only sheet has four cells but two removals, and the
    // right-only sheet has three filled cells and three additions.
    EXPECT_EQ(d.Sheets[0].Removed, 2);
    EXPECT_EQ(Types(d.Sheets[1]), (std::vector<std::string>{"eq "}));
    EXPECT_EQ(Types(d.Sheets[2]), (std::vector<std::string>{"ad ", "ad ad "}));
    EXPECT_EQ(d.Sheets[2].Added, 3);
    EXPECT_EQ(d.Sheets[2].Cols, 2);
    EXPECT_EQ(d.Totals.Added, 3);
    EXPECT_EQ(d.Totals.Removed, 2);
    EXPECT_EQ(d.Totals.Changed, 0);
}

TEST(DiffXlsxTest, CellTypesValuesAndFormattingSide) {
    // The fields are given in the order text, bold, italic, alignment, fill.
    XlsxCellData leftBold{"10", true, false, "left", "#FF0000"};
    XlsxCellData rightStyled{"12", false, true, "right", "#00FF00"};
    XlsxCellData leftOnly{"old", true, true, "center", "#0000FF"};
    XlsxCellData rightNew{"new", true, false, "", "#FFFF00"};
    XlsxCellData sameR{"same", false, false, "center", ""};
    // The left row has five cells and the right one four, so the last left cell, a single space,
    // meets nothing and counts as removed.
    std::vector<XlsxSheetData> left = {{"S", {{leftBold, leftOnly, V(""), V("same"), V(" ")}}}};
    std::vector<XlsxSheetData> right = {{"S", {{rightStyled, V(""), rightNew, sameR}}}};
    XlsxDiff d = DiffXlsx(left, right);
    ASSERT_EQ(d.Sheets.size(), 1u);
    const auto& row = d.Sheets[0].Rows.at(0);
    ASSERT_EQ(row.size(), 5u);

    // Old is filled only for a change. A removed cell carries its text in Value, so the text is
    // not lost although the new side is blank.
    struct {
        std::string type, value, old;
        bool bold, italic;
        std::string align, fill;
    } want[] = {
        {"change", "12", "10", false, true, "right", "#00FF00"},  // right cell's formatting
        {"del", "old", "", true, true, "center", "#0000FF"},      // left cell's formatting
        {"add", "new", "", true, false, "", "#FFFF00"},
        {"equal", "same", "", false, false, "center", ""},
        {"del", " ", "", false, false, "", ""},  // values are not trimmed
    };
    for (size_t k = 0; k < row.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(row[k].Type, want[k].type);
        EXPECT_EQ(row[k].Value, want[k].value);
        EXPECT_EQ(row[k].Old, want[k].old);
        EXPECT_EQ(row[k].Bold, want[k].bold);
        EXPECT_EQ(row[k].Italic, want[k].italic);
        EXPECT_EQ(row[k].Align, want[k].align);
        EXPECT_EQ(row[k].Fill, want[k].fill);
    }
    // Columns 1 and 4 are the two removals, column 2 the addition and column 0 the change; the
    // equal cell counts nowhere.
    EXPECT_EQ(d.Totals.Added, 1);
    EXPECT_EQ(d.Totals.Removed, 2);
    EXPECT_EQ(d.Totals.Changed, 1);

    // Two empty cells carry no formatting even when a side has some.
    XlsxCellData emptyStyled{"", true, true, "right", "#123456"};
    XlsxDiff e = DiffXlsx({{"S", {{emptyStyled}}}}, {{"S", {{emptyStyled}}}});
    const XCell& c = e.Sheets[0].Rows[0][0];
    EXPECT_EQ(c.Type, "empty");
    EXPECT_FALSE(c.Bold || c.Italic);
    EXPECT_EQ(c.Align, "");
    EXPECT_EQ(c.Fill, "");
}

// Rows are paired by index: "a" meets "new", "b" meets "a", and the last "b" meets nothing. One
// inserted row therefore reads as two changes and an addition.
TEST(DiffXlsxTest, RowsByPositionWithoutAlignment) {
    // A row inserted at the top makes every later row differ.
    std::vector<XlsxSheetData> left = {{"S", {{V("a")}, {V("b")}}}};
    std::vector<XlsxSheetData> right = {{"S", {{V("new")}, {V("a")}, {V("b")}}}};
    XlsxDiff d = DiffXlsx(left, right);
    EXPECT_EQ(Types(d.Sheets[0]), (std::vector<std::string>{"ch ", "ch ", "ad "}));
    EXPECT_EQ(d.Totals.Changed, 2);
    EXPECT_EQ(d.Totals.Added, 1);

    // A sheet with no rows on one side: everything of the other side shows.
    XlsxDiff unread = DiffXlsx({{"S", {}}}, {{"S", {{V("x"), V("")}}}});
    EXPECT_EQ(Types(unread.Sheets[0]), (std::vector<std::string>{"ad em "}));
    EXPECT_TRUE(DiffXlsx({}, {}).Sheets.empty());
}

}  // namespace
}  // namespace orvek::compare
