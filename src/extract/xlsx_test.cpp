/*
 * Checks workbook reading from the file on disk to the cell data, the plain text and the error
 * messages that come out. Input comes from three sources: books written by libxlsxwriter, archives
 * put together from hand-written XML through WriteBook, and sample files in the test data. Most
 * tests write a book, then read it back through XlsxGrid, which keeps a window of 1000 rows by 100
 * columns with formatting, and XlsxText, which reads whole sheets. Where sheet-level errors,
 * stored values or a custom size limit matter, they go to xlsx::Workbook directly. The expected
 * strings include the Russian messages, so rewording one in the reader breaks tests here.
 */
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "extract/extract.h"
#include "extract/internal.h"
#include "extract/numfmt.h"
#include "extract/xlsx_reader.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::extract {
namespace {

using test::WriteZip;

// A workbook written by libxlsxwriter, closed on destruction of the builder.
class Book {
  public:
    explicit Book(const std::string& path) : wb_(workbook_new(path.c_str())) {
        if (!wb_) throw std::runtime_error("workbook_new failed");
    }
    lxw_worksheet* Sheet(const char* name) { return workbook_add_worksheet(wb_, name); }
    lxw_format* Format() { return workbook_add_format(wb_); }
    // Has to run before the path is read: workbook_close is what writes the file, and it also
    // frees the workbook. Pointers obtained from Sheet and Format must not be used after it.
    void Close() {
        if (workbook_close(wb_) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed");
    }

  private:
    lxw_workbook* wb_;
};

// Row and column count from 0, so At(s, 3, 2) is cell C4. A position outside the grid gives a
// static placeholder, so a value check fails with "<missing>" in the output instead of indexing
// past the end of a vector.
const XlsxCellData& At(const XlsxSheetData& s, size_t row, size_t col) {
    static const XlsxCellData none{"<missing>"};
    if (row >= s.Rows.size() || col >= s.Rows[row].size()) return none;
    return s.Rows[row][col];
}

// googletest builds a new fixture object for each test, so each one has its own dir_ and short
// file names such as "s.xlsx" can't clash between tests.
class XlsxTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) { return (dir_ / name).string(); }
    orvek::test::TempDir dir_;
};

// Pins the accepted shapes: surrounding spaces and one leading # are dropped, then 6 digits are
// kept as they are and 8 digits lose their first two, so "#80a0b0c0" gives "#A0B0C0". White
// becomes empty, as do other lengths: "##FF0000" still has 7 characters after one # is gone. The
// digits themselves are not checked, which is why "zzzzzz" passes through in upper case.
TEST(NormalizeFill, Table) {
    struct Case {
        const char* In;
        const char* Want;
    } cases[] = {{"FFFF0000", "#FF0000"},
                 {"#ffff00", "#FFFF00"},
                 {"FFFFFFFF", ""},
                 {"F00", ""},
                 {"", ""},
                 {"  00ff00 ", "#00FF00"},
                 {"#FFFFFF", ""},
                 {"#80a0b0c0", "#A0B0C0"},
                 {"##FF0000", ""},
                 {"zzzzzz", "#ZZZZZZ"}};
    for (const auto& c : cases) EXPECT_EQ(NormalizeFill(c.In), c.Want) << c.In;
}

// Only left, right and center can come out. centerContinuous folds into center, and names with no
// counterpart give an empty string, the same as no alignment at all.
TEST(MapAlign, Table) {
    struct Case {
        const char* In;
        const char* Want;
    } cases[] = {{"left", "left"},
                 {" Right ", "right"},
                 {"center", "center"},
                 {"centerContinuous", "center"},
                 {"general", ""},
                 {"justify", ""},
                 {"fill", ""},
                 {"distributed", ""},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(MapAlign(c.In), c.Want) << c.In;
}

TEST_F(XlsxTest, StylesFillsAlignmentAndFormatsFromXlsxwriter) {
    std::string path = Path("styles.xlsx");
    {
        // The inner block ends the builder's use before reading starts; Close at its end puts the
        // file on disk for XlsxGrid and XlsxText below.
        Book b(path);
        auto* ws = b.Sheet("Данные");
        auto* bold = b.Format();
        format_set_bold(bold);
        auto* italic = b.Format();
        format_set_italic(italic);
        format_set_align(italic, LXW_ALIGN_RIGHT);
        auto* red = b.Format();
        format_set_pattern(red, LXW_PATTERN_SOLID);
        format_set_bg_color(red, 0xFF0000);
        format_set_align(red, LXW_ALIGN_CENTER);
        auto* white = b.Format();
        format_set_pattern(white, LXW_PATTERN_SOLID);
        format_set_bg_color(white, 0xFFFFFF);
        auto* hatched = b.Format();
        format_set_pattern(hatched, LXW_PATTERN_GRAY_125);
        format_set_bg_color(hatched, 0x00FF00);
        auto* money = b.Format();
        format_set_num_format(money, "#,##0.00");
        auto* date = b.Format();
        format_set_num_format(date, "dd.mm.yyyy");
        auto* pct = b.Format();
        // Only a format number is set here, no format code, so the reader has to know this format
        // by its index for 0.125 to show as 12.50%.
        format_set_num_format_index(pct, 10);
        // Bold is combined with an alignment that maps to nothing, so the checks below show that
        // dropping the alignment leaves the rest of the formatting in place.
        auto* justify = b.Format();
        format_set_align(justify, LXW_ALIGN_JUSTIFY);
        format_set_bold(justify);

        worksheet_write_string(ws, 0, 0, "Жирный", bold);
        worksheet_write_string(ws, 0, 1, "Курсив", italic);
        worksheet_write_string(ws, 0, 2, "Красный", red);
        worksheet_write_string(ws, 0, 3, "Белый", white);
        worksheet_write_string(ws, 0, 4, "Штрих", hatched);
        worksheet_write_string(ws, 0, 5, " ", bold);
        worksheet_write_number(ws, 1, 0, 1234567.891, money);
        // A date is stored as a plain day number; 45292 is 1 January 2024 in the default 1900 date
        // system.
        worksheet_write_number(ws, 1, 1, 45292, date);
        worksheet_write_number(ws, 1, 2, 0.125, pct);
        worksheet_write_number(ws, 1, 3, 42, nullptr);
        worksheet_write_boolean(ws, 1, 4, 1, nullptr);
        // The last argument is the result stored next to the formula. The reader shows that stored
        // 3 and does not calculate 1+2.
        worksheet_write_formula_num(ws, 1, 5, "=1+2", nullptr, 3);
        worksheet_write_string(ws, 1, 6, "по ширине", justify);
        // row 3 left empty; row 4 starts at column C
        worksheet_write_string(ws, 3, 2, "C4", nullptr);
        b.Close();
    }
    auto grid = XlsxGrid(path);
    ASSERT_TRUE(grid) << grid.error().Text();
    ASSERT_EQ(grid->size(), 1u);
    const auto& s = (*grid)[0];
    EXPECT_EQ(s.Name, "Данные");
    // The last written row has index 3, so there are four rows even though the third one holds
    // nothing.
    ASSERT_EQ(s.Rows.size(), 4u);

    EXPECT_EQ(At(s, 0, 0).Value, "Жирный");
    EXPECT_TRUE(At(s, 0, 0).Bold);
    EXPECT_FALSE(At(s, 0, 0).Italic);
    EXPECT_TRUE(At(s, 0, 1).Italic);
    EXPECT_EQ(At(s, 0, 1).Align, "right");
    EXPECT_EQ(At(s, 0, 2).Fill, "#FF0000");
    EXPECT_EQ(At(s, 0, 2).Align, "center");
    EXPECT_EQ(At(s, 0, 3).Fill, "") << "white is no fill";
    EXPECT_EQ(At(s, 0, 4).Fill, "") << "only solid patterns count";
    EXPECT_EQ(At(s, 0, 5).Value, " ");
    EXPECT_FALSE(At(s, 0, 5).Bold) << "blank cells carry no formatting";

    EXPECT_EQ(At(s, 1, 0).Value, "1,234,567.89");
    EXPECT_EQ(At(s, 1, 1).Value, "01.01.2024");
    EXPECT_EQ(At(s, 1, 2).Value, "12.50%");
    EXPECT_EQ(At(s, 1, 3).Value, "42");
    EXPECT_EQ(At(s, 1, 4).Value, "TRUE");
    EXPECT_EQ(At(s, 1, 5).Value, "3");
    EXPECT_EQ(At(s, 1, 6).Align, "");
    EXPECT_TRUE(At(s, 1, 6).Bold);

    EXPECT_TRUE(s.Rows[2].empty()) << "empty rows keep their place";
    // C4 is the only cell written in its row; A4 and B4 are padding, so that an index in the row
    // is also the sheet column.
    ASSERT_EQ(s.Rows[3].size(), 3u);
    EXPECT_EQ(At(s, 3, 0).Value, "");
    EXPECT_EQ(At(s, 3, 2).Value, "C4");

    auto text = XlsxText(path);
    ASSERT_TRUE(text) << text.error().Text();
    // Cells are joined by tabs, each row ends with a newline, and one more newline closes the
    // sheet. The padding before C4 shows up as two leading tabs, and the empty third row as a bare
    // newline.
    EXPECT_EQ(*text,
              "Жирный\tКурсив\tКрасный\tБелый\tШтрих\t \n"
              "1,234,567.89\t01.01.2024\t12.50%\t42\tTRUE\t3\tпо ширине\n"
              "\n"
              "\t\tC4\n"
              "\n");
}

// The sheets are created in an order that differs from the alphabetical one, where "Широкий" would
// come last. Workbook keeps its parts in a map sorted by name, so the order has to come from the
// separate name list.
TEST_F(XlsxTest, SheetOrderAndRowLimits) {
    std::string path = Path("big.xlsx");
    {
        Book b(path);
        auto* wide = b.Sheet("Широкий");
        auto* first = b.Sheet("Первый");
        auto* empty = b.Sheet("Пустой");
        (void)empty;
        // Column A gets the values 1 to 1500, so a row's value is its sheet row number. The next
        // loop widens the first row to 121 cells, past the grid's 100 columns.
        for (int r = 0; r < 1500; ++r) worksheet_write_number(wide, r, 0, r + 1, nullptr);
        for (int c = 0; c < 120; ++c) worksheet_write_number(wide, 0, c + 1, c, nullptr);
        worksheet_write_string(first, 0, 0, "a", nullptr);
        b.Close();
    }
    auto grid = XlsxGrid(path);
    ASSERT_TRUE(grid) << grid.error().Text();
    ASSERT_EQ(grid->size(), 3u);
    EXPECT_EQ((*grid)[0].Name, "Широкий");
    EXPECT_EQ((*grid)[1].Name, "Первый");
    EXPECT_EQ((*grid)[2].Name, "Пустой");
    EXPECT_EQ((*grid)[0].Rows.size(), 1000u);
    EXPECT_EQ((*grid)[0].Rows[0].size(), 100u);
    EXPECT_EQ((*grid)[0].Rows[999][0].Value, "1000");
    // A sheet without cells still has its entry in the grid, with no rows.
    EXPECT_TRUE((*grid)[2].Rows.empty());

    auto text = XlsxText(path);
    ASSERT_TRUE(text) << text.error().Text();
    size_t lines = std::count(text->begin(), text->end(), '\n');
    EXPECT_EQ(lines, 1500u + 1 + 1 + 1 + 1)
        << "1500 rows, sheet end, one row, sheet end, sheet end";
    // Row 1500 stands alone on its line, which shows that the text is not cut at the grid's 1000
    // rows.
    EXPECT_NE(text->find("\n1500\n"), std::string::npos);
    // Read from the left: the newline closing the first sheet, the row "a" with its own newline,
    // the end of that sheet, then the end of the empty one.
    EXPECT_TRUE(text->ends_with("\na\n\n\n"));
}

// Workbooks with exactly the XML we want: inline and rich strings, themes, indexed colours,
// the 1904 date system, relationship targets out of the usual places.
struct Parts {
    // Each r:id has to match an id made by WriteBook, where SheetXml[i] gets rId(i + 1). An id
    // beyond those gives a sheet that is listed but has no data.
    std::string Sheets = R"(<sheet name="Один" sheetId="1" r:id="rId1"/>)";
    // Inserted as is before the sheets element, so it must be a complete element or empty.
    std::string WorkbookPr;
    // Holds only the row elements of each sheet; WriteBook adds the worksheet and sheetData tags
    // around them.
    std::vector<std::string> SheetXml;
    // Shared and Styles are the inner XML of their parts, while Theme is a whole document. An
    // empty string leaves the part out of the archive.
    std::string Shared;
    std::string Styles;
    std::string Theme;
};

// Builds the archive around p. Nothing checks or escapes the XML, so tests can pass in broken
// markup on purpose.
void WriteBook(const std::string& path, const Parts& p) {
    std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    // The first sheet gets a target starting with a slash, counted from the archive root, and lies
    // in an unusual folder. The others are relative to xl/: for i = 1 the target
    // worksheets/sheet2.xml names the entry xl/worksheets/sheet2.xml. Both forms must agree with
    // the entry names pushed further down.
    for (size_t i = 0; i < p.SheetXml.size(); ++i) {
        rels += fmt::format(
            R"(<Relationship Id="rId{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="{}"/>)",
            i + 1, i == 0 ? "/xl/data/first.xml" : fmt::format("worksheets/sheet{}.xml", i + 1));
    }
    // These relationships are written even when their parts are not, so a book with no shared
    // strings, styles or theme also tests that the reader copes with targets that don't exist.
    rels += R"(<Relationship Id="rS" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
            R"(<Relationship Id="rT" Type="x/styles" Target="styles.xml"/>)"
            R"(<Relationship Id="rH" Type="x/theme" Target="theme/theme1.xml"/></Relationships>)";
    std::vector<test::ZipEntry> e{
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             p.WorkbookPr + "<sheets>" + p.Sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", rels},
    };
    for (size_t i = 0; i < p.SheetXml.size(); ++i) {
        e.push_back({i == 0 ? "xl/data/first.xml" : fmt::format("xl/worksheets/sheet{}.xml", i + 1),
                     "<worksheet><sheetData>" + p.SheetXml[i] + "</sheetData></worksheet>"});
    }
    if (!p.Shared.empty()) e.push_back({"xl/sharedStrings.xml", "<sst>" + p.Shared + "</sst>"});
    if (!p.Styles.empty())
        e.push_back({"xl/styles.xml", "<styleSheet>" + p.Styles + "</styleSheet>"});
    if (!p.Theme.empty()) e.push_back({"xl/theme/theme1.xml", p.Theme});
    WriteZip(path, e);
}

TEST_F(XlsxTest, StringsOfEveryKind) {
    Parts p;
    // Index 1 is split into runs that must join to "богатый " with the trailing space kept and the
    // phonetic text left out. Index 2 has the _x000D_ escape for a carriage return next to
    // ordinary XML entities.
    p.Shared =
        "<si><t>просто</t></si>"
        "<si><r><rPr><b/></rPr><t>бог</t></r><r><t xml:space=\"preserve\">атый </t></r>"
        "<rPh><t>PHONETIC</t></rPh></si>"
        "<si><t>a_x000D_b &amp; &lt;c&gt;</t></si>";
    // The cells of row 2 have no r attribute, so each takes the column after the one before it.
    // Between them they cover inline, formula, boolean, error and date types, a number that
    // doesn't parse, and a formula with no stored value.
    p.SheetXml = {
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
        R"(<c r="D1" t="s"><v>99</v></c></row>)"
        R"(<row r="2"><c t="inlineStr"><is><t>встроенная</t></is></c><c t="inlineStr"><is><r><t>из </t></r><r><t>частей</t></r></is></c>)"
        R"(<c t="str"><f>A1</f><v>формула</v></c><c t="b"><v>0</v></c><c t="e"><v>#DIV/0!</v></c>)"
        R"(<c t="d"><v>2024-01-01T00:00:00</v></c><c><v>not a number</v></c><c><f>1/0</f></c></row>)"};
    WriteBook(Path("s.xlsx"), p);
    auto grid = XlsxGrid(Path("s.xlsx"));
    ASSERT_TRUE(grid) << grid.error().Text();
    const auto& s = (*grid)[0];
    ASSERT_EQ(s.Rows.size(), 2u);
    std::vector<std::string> row0, row1;
    for (const auto& c : s.Rows[0]) row0.push_back(c.Value);
    for (const auto& c : s.Rows[1]) row1.push_back(c.Value);
    // Row 1 has four cells in the XML but three here: D1 points at index 99 of three strings, and
    // a trailing cell without text takes no slot.
    EXPECT_EQ(row0, (std::vector<std::string>{"просто", "богатый ", "a\rb & <c>"}))
        << "an unknown shared string index shows nothing";
    // Seven values from eight cells, since the last one has a formula but no stored result. The
    // unparsable number is shown just as it is stored.
    EXPECT_EQ(row1, (std::vector<std::string>{"встроенная", "из частей", "формула", "FALSE",
                                              "#DIV/0!", "2024-01-01T00:00:00", "not a number"}));
}

TEST_F(XlsxTest, ThemeIndexedAndCustomFormats) {
    Parts p;
    // Moves day 0 to 1 January 1904, which the second cell, with value 0, checks.
    p.WorkbookPr = R"(<workbookPr date1904="1"/>)";
    // Theme colours are referred to by number, counted from 0: the fills below use 4 for accent1
    // and 5 for accent2.
    p.Theme =
        R"(<a:theme xmlns:a="x"><a:themeElements><a:clrScheme name="t">)"
        R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
        R"(<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>)"
        R"(<a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>)"
        R"(</a:clrScheme></a:themeElements></a:theme>)";
    // A cell's s attribute counts only the xf entries of cellXfs, and fontId only those of fonts.
    // The bold xf in cellStyleXfs and the bold font in dxfs are there to catch a reader that
    // counts them too, which would shift every index. The palette has 11 entries, so index 10 is
    // the custom 123456 while index 12 lies beyond it and falls back to the default colours.
    p.Styles =
        R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="0.000&quot; кг&quot;"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd"/></numFmts>)"
        R"(<fonts><font/><font><b val="0"/><i/></font><font><b/></font></fonts>)"
        R"(<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor theme="5"/><bgColor indexed="64"/></patternFill></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor theme="4" tint="0.39997558519241921"/></patternFill></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor indexed="10"/></patternFill></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor indexed="12"/></patternFill></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor auto="1"/></patternFill></fill>)"
        R"(<fill><patternFill><fgColor rgb="FF00FF00"/></patternFill></fill></fills>)"
        R"(<cellStyleXfs><xf fontId="2"/></cellStyleXfs>)"
        R"(<cellXfs><xf/><xf numFmtId="164" fontId="1"/><xf numFmtId="165" fillId="2"><alignment horizontal="centerContinuous"/></xf>)"
        R"(<xf fillId="3"/><xf fillId="4"/><xf fillId="5"/><xf fillId="6"/><xf fillId="7"/><xf numFmtId="7" fontId="2"/></cellXfs>)"
        R"(<dxfs><dxf><font><b/></font></dxf></dxfs>)"
        R"(<colors><indexedColors><rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/>)"
        R"(<rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/>)"
        R"(<rgbColor rgb="FF000000"/><rgbColor rgb="FF000000"/><rgbColor rgb="FF123456"/></indexedColors></colors>)";
    // The cell in column c uses style c + 1, so the checks below go through styles 1 to 8 in
    // order. The last cell asks for style 99, far past the nine that exist.
    p.SheetXml = {
        R"(<row r="1"><c s="1"><v>2.5</v></c><c s="2"><v>0</v></c><c s="3"><v>1</v></c><c s="4"><v>1</v></c>)"
        R"(<c s="5"><v>1</v></c><c s="6"><v>1</v></c><c s="7"><v>1</v></c><c s="8"><v>1234.5</v></c><c s="99"><v>7</v></c></row>)"};
    WriteBook(Path("t.xlsx"), p);
    auto grid = XlsxGrid(Path("t.xlsx"));
    ASSERT_TRUE(grid) << grid.error().Text();
    const auto& s = (*grid)[0];
    EXPECT_EQ(At(s, 0, 0).Value, "2.500 кг");
    EXPECT_TRUE(At(s, 0, 0).Italic);
    // Font 1 does have a b element, but with val="0", which switches bold off.
    EXPECT_FALSE(At(s, 0, 0).Bold);
    EXPECT_EQ(At(s, 0, 1).Value, "1904-01-01");
    EXPECT_EQ(At(s, 0, 1).Align, "center");
    EXPECT_EQ(At(s, 0, 1).Fill, "#C0504D") << "theme 5 is accent2";
    // The tint moves each channel about 40% of the way to 255. For 4F, which is 79: 79 * 0.6 + 255
    // * 0.4 = 149.4, giving 149 or 95 in hex; 81 and BD become B3 and D7 the same way.
    EXPECT_EQ(At(s, 0, 2).Fill, "#95B3D7") << "accent1 lightened by 40%";
    EXPECT_EQ(At(s, 0, 3).Fill, "#123456") << "the workbook's own palette";
    EXPECT_EQ(At(s, 0, 4).Fill, "#0000FF") << "default palette";
    EXPECT_EQ(At(s, 0, 5).Fill, "") << "automatic colour";
    EXPECT_EQ(At(s, 0, 6).Fill, "") << "no pattern type means none";
    EXPECT_EQ(At(s, 0, 7).Value, "1234.5") << "an uncovered built-in format shows the stored value";
    // Falling back to the stored value affects the text only; the font of the same style still
    // applies.
    EXPECT_TRUE(At(s, 0, 7).Bold);
    EXPECT_EQ(At(s, 0, 8).Value, "7") << "an unknown style id is General without formatting";
    EXPECT_FALSE(At(s, 0, 8).Bold);
}

TEST_F(XlsxTest, DamagedSheetIsEmptyInGridAndAnErrorInText) {
    Parts p;
    p.Sheets =
        R"(<sheet name="Хороший" sheetId="1" r:id="rId1"/><sheet name="Битый" sheetId="2" r:id="rId2"/>)"
        R"(<sheet name="Потерянный" sheetId="3" r:id="rId9"/>)";
    // The second sheet closes its row while the cell is still open, so its XML is malformed. The
    // third listed sheet refers to rId9, for which no relationship is written.
    p.SheetXml = {R"(<row r="1"><c t="inlineStr"><is><t>ok</t></is></c></row>)",
                  R"(<row r="1"><c><v>1</v></row>)"};
    WriteBook(Path("d.xlsx"), p);
    auto grid = XlsxGrid(Path("d.xlsx"));
    // One bad sheet doesn't fail the grid: it keeps its name and place with no rows, and its
    // neighbours stay readable.
    ASSERT_TRUE(grid) << grid.error().Text();
    ASSERT_EQ(grid->size(), 3u);
    EXPECT_EQ(At((*grid)[0], 0, 0).Value, "ok");
    EXPECT_EQ((*grid)[1].Name, "Битый");
    EXPECT_TRUE((*grid)[1].Rows.empty());
    EXPECT_TRUE((*grid)[2].Rows.empty());
    // Opening succeeds even though a listed sheet has no data; the error appears only when the
    // rows of that sheet are asked for.
    auto wb = xlsx::Workbook::Open(Path("d.xlsx"));
    ASSERT_TRUE(wb);
    auto lost = wb->Rows("Потерянный");
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().Text(),
              "не удалось прочитать лист «Потерянный»: в книге нет его данных");
    auto text = XlsxText(Path("d.xlsx"));
    ASSERT_FALSE(text);
    // Text is all or nothing. The sheets are read in workbook order, so the error names the second
    // one and not the third.
    EXPECT_TRUE(text.error().Text().starts_with("не удалось прочитать лист «Битый»"))
        << text.error().Text();
}

TEST_F(XlsxTest, GridStopsReadingPastItsRows) {
    Parts p;
    std::string xml;
    for (int r = 1; r <= 1001; ++r)
        xml += fmt::format(R"(<row r="{}"><c><v>{}</v></c></row>)", r, r);
    // The unclosed tail comes after row 1001, beyond the grid's window. The grid has to end the
    // parse before reaching it, while the text read runs into the mismatched closing tags and
    // fails.
    p.SheetXml = {xml + "<row><c><v>broken"};
    WriteBook(Path("tail.xlsx"), p);
    auto grid = XlsxGrid(Path("tail.xlsx"));
    ASSERT_TRUE(grid) << grid.error().Text();
    ASSERT_EQ((*grid)[0].Rows.size(), 1000u);
    EXPECT_EQ((*grid)[0].Rows[999][0].Value, "1000");
    EXPECT_FALSE(XlsxText(Path("tail.xlsx"))) << "the whole sheet is read for text";
}

// Tries both sides of the sheet limits, which are column XFD (16384) and row 1048576: XFE and
// 1048577 are each one too far. In "1A" the digits come before the letters. The far corner has to
// read, and even with every empty row counted it needs about 1.06 million slots, below
// kMaxCellSlots.
TEST_F(XlsxTest, HostileCellReferences) {
    struct Case {
        std::string Name, Sheet;
        std::string WantError;  // "" when the sheet reads
    } cases[] = {
        {"beyond last column", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)", "неверная ссылка"},
        {"beyond last row", R"(<row r="1048577"><c><v>1</v></c></row>)", "неверный номер строки"},
        {"garbage reference", R"(<row r="1"><c r="1A"><v>1</v></c></row>)", "неверная ссылка"},
        {"far corner is fine", R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)", ""},
    };
    for (const auto& c : cases) {
        Parts p;
        p.SheetXml = {c.Sheet};
        WriteBook(Path("h.xlsx"), p);
        auto text = XlsxText(Path("h.xlsx"));
        if (c.WantError.empty()) {
            EXPECT_TRUE(text) << c.Name << ": " << text.error().Text();
        } else {
            ASSERT_FALSE(text) << c.Name;
            EXPECT_NE(text.error().Text().find(c.WantError), std::string::npos)
                << c.Name << ": " << text.error().Text();
        }
    }
}

TEST_F(XlsxTest, TooManyCellSlotsIsAnError) {
    // Each row puts one cell in the last column: small XML, an enormous grid.
    Parts p;
    std::string xml;
    for (int r = 1; r <= 20; ++r) {
        xml += fmt::format(R"(<row r="{}"><c r="XFD{}"><v>1</v></c></row>)", r, r);
    }
    p.SheetXml = {xml};
    WriteBook(Path("wide.xlsx"), p);
    auto wb = xlsx::Workbook::Open(Path("wide.xlsx"));
    ASSERT_TRUE(wb) << wb.error().Text();
    // No row or column window is set, so the padding counts in full. A row takes 16384 slots: six
    // rows make 98304, and the seventh brings 114688, over the limit of 100000. Passing a small
    // limit keeps the test cheap.
    auto rows = wb->Rows("Один", SIZE_MAX, SIZE_MAX, 100'000);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().Text(),
              "не удалось прочитать лист «Один»: лист слишком велик (больше 100000 ячеек)");
    auto grid = XlsxGrid(Path("wide.xlsx"));
    ASSERT_TRUE(grid) << "the grid keeps only its window, so it reads";
    // Column XFD lies outside the 100 columns kept, so each row ends up empty, and empty rows at
    // the end are not kept.
    EXPECT_EQ((*grid)[0].Rows.size(), 0u);
}

TEST_F(XlsxTest, DamagedWorkbooks) {
    struct Case {
        std::string Name;
        std::function<void(const std::string&)> Make;
        // Only the start is compared, because the rest of a message can hold details such as the
        // line and column of an XML error.
        std::string WantPrefix;
    } cases[] = {
        {"not a zip", [](const std::string& p) { orvek::test::WriteText(p, "plain"); },
         "не удалось открыть документ: файл повреждён"},
        {"no workbook",
         [](const std::string& p) {
             WriteZip(p, {{"x.txt", "x"}});
         },
         "не удалось открыть книгу XLSX: в архиве нет описания книги"},
        {"malformed workbook",
         [](const std::string& p) {
             // The text is valid as far as it goes, so the parser can reject it only once it is
             // told that no more input follows.
             WriteZip(p, {{"xl/workbook.xml", "<workbook><sheets>"}});
         },
         "не удалось открыть книгу XLSX: xl/workbook.xml: XML повреждён"},
    };
    for (auto& c : cases) {
        std::string path = Path(c.Name + ".xlsx");
        c.Make(path);
        for (bool grid : {true, false}) {
            // Both entry points must report the same problem. A read that succeeds gives an empty
            // string, which doesn't start with the wanted prefix and so fails the check.
            std::string err = grid ? (XlsxGrid(path) ? "" : XlsxGrid(path).error().Text())
                                   : (XlsxText(path) ? "" : XlsxText(path).error().Text());
            EXPECT_TRUE(err.starts_with(c.WantPrefix)) << c.Name << ": " << err;
        }
    }
}

// ---- real workbooks ------------------------------------------------------------------------

TEST(XlsxCorpus, KnownValues) {
    auto grid =
        XlsxGrid(orvek::test::TestData("xlsx/onlyoffice_ru_sample_spreadsheet.xlsx").string());
    ASSERT_TRUE(grid) << grid.error().Text();
    ASSERT_FALSE(grid->empty());
    auto text = XlsxText(orvek::test::TestData("xlsx/InlineString.xlsx").string());
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_FALSE(text->empty());
}

// These workbooks list, per row, the expected display text, the format code and a value:
// every format we cover must show the value exactly as expected.
TEST(XlsxCorpus, FormatTablesAgreeWithExpectedTexts) {
    for (const char* name :
         {"NumberFormatTests.xlsx", "DateFormatTests.xlsx", "ElapsedFormatTests.xlsx"}) {
        auto wb = xlsx::Workbook::Open(orvek::test::TestData(std::string("xlsx/") + name).string());
        ASSERT_TRUE(wb) << name << ": " << wb.error().Text();
        auto rows = wb->Rows("Tests");
        ASSERT_TRUE(rows) << name << ": " << rows.error().Text();
        int checked = 0;
        // Row 0 is the heading. In the others column A is the expected text, B the format code and
        // C the value.
        for (size_t r = 1; r < rows->size(); ++r) {
            const auto& row = (*rows)[r];
            if (row.size() < 3 || row[2].Raw.empty()) continue;
            // Uses the stored digits, as Text has already been through the cell's own format and
            // may be rounded. std::stod throws on anything that isn't a number, which fails the
            // test.
            double v = std::stod(row[2].Raw);
            auto got = FormatNumber(v, row[1].Text, wb->Date1904());
            if (!got) continue;  // a format we do not cover
            ++checked;
            EXPECT_EQ(*got, row[0].Text) << name << " row " << r + 1 << " format " << row[1].Text;
        }
        // Skipped rows are not failures, so this makes sure that at least one row of each file was
        // compared.
        EXPECT_GT(checked, 0) << name;
    }
}

TEST(XlsxCorpus, TextFormatsAgreeWithExpectedTexts) {
    auto wb = xlsx::Workbook::Open(orvek::test::TestData("xlsx/TextFormatTests.xlsx").string());
    ASSERT_TRUE(wb) << wb.error().Text();
    auto rows = wb->Rows("Tests");
    ASSERT_TRUE(rows) << rows.error().Text();
    int checked = 0;
    for (size_t r = 1; r < rows->size(); ++r) {
        const auto& row = (*rows)[r];
        // Uses Text here and not Raw, because for a shared string Raw is just its index.
        if (row.size() < 3 || row[2].Text.empty()) continue;
        ++checked;
        EXPECT_EQ(FormatText(row[2].Text, row[1].Text), row[0].Text)
            << "row " << r + 1 << " format " << row[1].Text;
    }
    EXPECT_GT(checked, 0);
}

TEST(XlsxCorpus, EncryptedWorkbookIsReported) {
    auto r = XlsxGrid(orvek::test::TestData("xlsx/protected_passtika.xlsx").string());
    ASSERT_FALSE(r);
    // Such a file is no ZIP archive; OpenZip recognises it by its first bytes, before libzip would
    // call it damaged.
    EXPECT_NE(r.error().Text().find("защищён паролем"), std::string::npos) << r.error().Text();
}

// Either outcome is accepted for a file, but a failure must carry one of our own messages. The
// final count keeps the test from passing when no workbook could be read at all.
TEST(XlsxCorpus, EveryFileReadsOrFailsClearly) {
    int read = 0;
    for (const auto& e : std::filesystem::directory_iterator(orvek::test::TestData("xlsx"))) {
        if (e.path().extension() != ".xlsx") continue;
        auto g = XlsxGrid(e.path().string());
        auto t = XlsxText(e.path().string());
        if (g) {
            ++read;
        } else {
            EXPECT_TRUE(g.error().Text().starts_with("не удалось"))
                << e.path() << ": " << g.error().Text();
        }
        if (!t) {
            EXPECT_TRUE(t.error().Text().starts_with("не удалось"))
                << e.path() << ": " << t.error().Text();
        }
    }
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace orvek::extract
