/*
 * Checks sheet naming and the Excel report built from a workbook diff. The naming table calls
 * ExcelSheetNames directly; the other tests share a fixture that turns an XlsxDiff into report
 * bytes, writes them to a temporary file and reads it back through XlsxGrid. What a cell grid
 * cannot show, such as number storage, strike-through, notes and links, is checked on the raw XML
 * parts of the archive. Most expectations rest on the same pair of fixture books, so a change to
 * those books moves several tests at once.
 */
#include <gtest/gtest.h>

#include <regex>

#include "compare/compare.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::compare {
namespace {

using extract::XlsxCellData;
using extract::XlsxSheetData;

// Names are cut to 31 letters, counted as characters and not bytes, and a suffix has to fit in
// that limit: the second long name is shortened to 27 letters so that " (2)" still fits. Clashes
// ignore case for Cyrillic and Latin alike, yet the name keeps its own case. Blank names are
// numbered by position, so a blank second sheet first becomes "Лист 2" and then "Лист 2 (2)" when
// that is taken.
TEST(ExcelSheetNamesTest, Table) {
    const std::string long32 = "Очень длинное имя листа книги 32";  // 32 letters
    struct Case {
        std::vector<std::string> In;
        std::vector<std::string> Reserved;
        std::vector<std::string> Want;
    } cases[] = {
        {{"Смета", "Итоги"}, {"Сводка"}, {"Смета", "Итоги"}},
        {{"a[1]:b*c?d/e\\f"}, {}, {"a_1__b_c_d_e_f"}},
        {{long32}, {}, {"Очень длинное имя листа книги 3"}},
        {{"Сводка", "сводка"}, {"Сводка"}, {"Сводка (2)", "сводка (3)"}},
        {{"Лист", "ЛИСТ", "List", "LIST"}, {}, {"Лист", "ЛИСТ (2)", "List", "LIST (2)"}},
        {{long32, long32},
         {},
         {"Очень длинное имя листа книги 3", "Очень длинное имя листа кни (2)"}},
        {{"", "  ", "'x'"}, {}, {"Лист 1", "Лист 2", "x"}},
        {{"Лист 2", ""}, {}, {"Лист 2", "Лист 2 (2)"}},
    };
    // The first input name labels a failure, so a case needs at least one name in In.
    for (const auto& c : cases) {
        EXPECT_EQ(ExcelSheetNames(c.In, c.Reserved), c.Want) << c.In.front();
    }
}

// gtest builds a new fixture object for each test, so the tests do not share a folder.
class XlsxReportTest : public ::testing::Test {
  protected:
    // The report written to a file of the test's folder.
    std::string Write(const XlsxDiff& diff, const std::string& a = "a.xlsx",
                      const std::string& b = "b.xlsx") {
        // A helper that returns a value cannot use ASSERT, so a failed report is recorded and an
        // empty file is written in its place. The error text is read only when the check fails.
        auto bytes = XlsxReport(diff, a, b);
        EXPECT_TRUE(bytes) << bytes.error().Text();
        std::string path = (dir / "report.xlsx").string();
        test::WriteText(path, bytes ? *bytes : "");
        return path;
    }
    // An unreadable file gives an empty list besides the recorded failure, which is why callers
    // check the sheet count before indexing.
    std::vector<XlsxSheetData> Grid(const std::string& path) {
        auto g = extract::XlsxGrid(path);
        EXPECT_TRUE(g) << g.error().Text();
        return g ? *g : std::vector<XlsxSheetData>{};
    }
    static XlsxDiff FixturePair() {
        auto a = extract::XlsxGrid(test::TestData("compare/book_a.xlsx"));
        auto b = extract::XlsxGrid(test::TestData("compare/book_b.xlsx"));
        EXPECT_TRUE(a && b);
        return DiffXlsx(*a, *b);
    }

    test::TempDir dir;
};

// Out-of-range positions give a placeholder whose text matches no expected value, so a short sheet
// fails a comparison instead of reading past the end. The placeholder is static because a
// reference to it is returned.
const XlsxCellData& At(const XlsxSheetData& s, size_t row, size_t col) {
    static const XlsxCellData none{"<missing>"};
    if (row >= s.Rows.size() || col >= s.Rows[row].size()) return none;
    return s.Rows[row][col];
}

// A row past the end gives the same empty list as a row without cells, so tests that care about
// the difference compare the row count first.
std::vector<std::string> RowValues(const XlsxSheetData& s, size_t row) {
    std::vector<std::string> out;
    if (row < s.Rows.size()) {
        for (const auto& c : s.Rows[row]) out.push_back(c.Value);
    }
    return out;
}

TEST_F(XlsxReportTest, SheetsKeepValuesAndFormattingAndFillChangedCells) {
    std::string path = Write(FixturePair());
    auto book = Grid(path);
    // The summary comes first, followed by one sheet per compared sheet in diff order.
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0].Name, "Сводка");
    EXPECT_EQ(book[1].Name, "Смета");
    EXPECT_EQ(book[2].Name, "Итоги");
    const auto& est = book[1];

    // Positions count from zero: {1, 1} is B2, {3, 2} is C4 and {4, 0} is A5.
    struct Case {
        size_t Row, Col;
        const char* Value;
        const char* Fill;
        bool Bold;
        const char* Align;
    } cases[] = {
        {0, 0, "Позиция", "#D9E1F2", true, "left"},  // equal: the cell's own look
        {0, 1, "Кол-во", "#D9E1F2", true, "center"},
        {0, 2, "Цена", "#D9E1F2", true, "right"},
        {1, 0, "Бумага А4", "", false, ""},
        {1, 1, "120", "#FFEB9C", false, ""},       // changed
        {3, 2, "1500", "#FFC7CE", false, ""},      // removed
        {4, 0, "Картридж", "#C6EFCE", false, ""},  // added
        {4, 2, "5100", "#C6EFCE", false, ""},
    };
    for (const auto& c : cases) {
        const auto& cell = At(est, c.Row, c.Col);
        EXPECT_EQ(cell.Value, c.Value) << c.Row << "," << c.Col;
        EXPECT_EQ(cell.Fill, c.Fill) << c.Value;
        EXPECT_EQ(cell.Bold, c.Bold) << c.Value;
        EXPECT_EQ(cell.Align, c.Align) << c.Value;
    }
    // The italic НДС label of the totals sheet, and a changed cell taking the new side's fill.
    EXPECT_TRUE(At(book[2], 1, 0).Italic);
    // Row 2, column 1 is B3, a cell the summary test lists as added, hence the same fill as the
    // added cells above.
    EXPECT_EQ(At(book[2], 2, 1).Value, "согласовано");
    EXPECT_EQ(At(book[2], 2, 1).Fill, "#C6EFCE");
    EXPECT_EQ(At(book[2], 2, 1).Align, "center");

    // Cell values come back as strings, so number storage has to be checked in the XML. The
    // pattern leaves no room for a type attribute between the style and the value, which means a
    // text cell holding 120 would not match.
    auto parts = test::ReadZip(path);
    // Numbers stay numbers; a removed cell is struck through.
    EXPECT_TRUE(std::regex_search(parts["xl/worksheets/sheet2.xml"],
                                  std::regex(R"(<c r="B2" s="\d+"><v>120</v></c>)")));
    EXPECT_NE(parts["xl/styles.xml"].find("<strike/>"), std::string::npos);
}

TEST_F(XlsxReportTest, ChangedCellsCarryTheOldValueInAComment) {
    auto parts = test::ReadZip(Write(FixturePair()));
    std::string comments;
    for (const auto& [name, data] : parts) {
        // Notes are gathered from several parts into one string; the expected list below relies on
        // the parts coming in sheet order.
        if (name.starts_with("xl/comments")) comments += data;
    }
    // Captures the cell reference and the first text run after it. The custom raw-string delimiter
    // is needed because the pattern itself contains a parenthesis followed by a quote.
    std::regex one(R"re(<comment ref="([A-Z]+\d+)"[^>]*>.*?<t[^>]*>([^<]*)</t>)re");
    std::vector<std::string> found;
    for (std::sregex_iterator it(comments.begin(), comments.end(), one), end; it != end; ++it) {
        found.push_back((*it)[1].str() + " " + (*it)[2].str());
    }
    // Exactly the three changed cells have notes; added and removed ones have none.
    EXPECT_EQ(found, (std::vector<std::string>{"B2 Было: 100", "B1 Было: 4900", "B2 Было: 980"}));
    EXPECT_NE(comments.find("<author>Orvek Toolkit</author>"), std::string::npos);
}

TEST_F(XlsxReportTest, SummaryListsEveryChangeWithTotals) {
    std::string path = Write(FixturePair(), "book_a.xlsx", "book_b.xlsx");
    // The sheet is copied out of a temporary list, so a reference here would dangle.
    auto sum = Grid(path).at(0);
    // Rows 0 to 6 hold the title, file names and totals (5 + 1 + 3 = 9), row 7 is blank, row 8 is
    // the header and changes start at row 9, ordered by sheet, then row, then column.
    std::vector<std::vector<std::string>> head = {
        {"Сравнение книг"},
        {"Книга A (старая)", "book_a.xlsx"},
        {"Книга B (новая)", "book_b.xlsx"},
        {"Добавлено", "5"},
        {"Удалено", "1"},
        {"Изменено", "3"},
        {"Всего изменений", "9"},
        {},
        {"Лист", "Ячейка", "Было", "Стало", "Тип"},
        {"Смета", "B2", "100", "120", "изменено"},
        {"Смета", "C4", "1500", "", "удалено"},
        {"Смета", "A5", "", "Картридж", "добавлено"},
        {"Смета", "B5", "", "2", "добавлено"},
        {"Смета", "C5", "", "5100", "добавлено"},
        {"Итоги", "B1", "4900", "5600", "изменено"},
        {"Итоги", "B2", "980", "1120", "изменено"},
        {"Итоги", "A3", "", "Статус", "добавлено"},
        {"Итоги", "B3", "", "согласовано", "добавлено"},
    };
    ASSERT_EQ(sum.Rows.size(), head.size());
    for (size_t r = 0; r < head.size(); ++r) EXPECT_EQ(RowValues(sum, r), head[r]) << r;
    EXPECT_EQ(At(sum, 9, 4).Fill, "#FFEB9C");
    EXPECT_EQ(At(sum, 10, 4).Fill, "#FFC7CE");
    EXPECT_EQ(At(sum, 11, 4).Fill, "#C6EFCE");

    // Each cell reference leads to its cell.
    auto sheet = test::ReadZip(path)["xl/worksheets/sheet1.xml"];
    EXPECT_NE(sheet.find(R"(location="'Смета'!C4")"), std::string::npos);
    EXPECT_NE(sheet.find(R"(location="'Итоги'!B3")"), std::string::npos);
}

// The first sheet is named like the report's own summary, so it gets a suffix, and the second has
// four characters Excel forbids, each replaced by an underscore.
TEST_F(XlsxReportTest, IdenticalBooksAndAwkwardSheetNames) {
    std::vector<XlsxSheetData> book = {
        {"Сводка", {{{.Value = "a"}, {.Value = "7"}}}},
        {"Q1/Q2: [итог]", {{{.Value = "x", .Bold = true}}}},
    };
    auto out = Grid(Write(DiffXlsx(book, book)));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].Name, "Сводка (2)");
    EXPECT_EQ(out[2].Name, "Q1_Q2_ _итог_");
    EXPECT_EQ(RowValues(out[1], 0), (std::vector<std::string>{"a", "7"}));
    EXPECT_EQ(At(out[1], 0, 0).Fill, "");
    EXPECT_TRUE(At(out[2], 0, 0).Bold);
    EXPECT_EQ(RowValues(out[0], 6), (std::vector<std::string>{"Всего изменений", "0"}));
    // With no changes, a single message takes the place of the first change row, right below the
    // header.
    EXPECT_EQ(RowValues(out[0], 9), std::vector<std::string>{"Различий нет"});
}

}  // namespace
}  // namespace orvek::compare
