// Comparison: side-by-side line rows of two texts with inline segments of changed lines,
// and the cell-by-cell difference of two workbooks; both exported as office files.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extract.h"
#include "shared/error/error.h"

namespace orvek::compare {

// A piece of a changed line: "eq", "del" or "ins".
struct Seg {
    std::string Text;
    std::string Op;
    bool operator==(const Seg&) const = default;
};

// A formatted run as the page draws it; the shape of extract::Run.
struct FmtRun {
    std::string Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool operator==(const FmtRun&) const = default;
};

// One row of the side-by-side result. Type pairs: equal/equal, del/empty, empty/add,
// change/change. The formatting fields are filled by the comparison service.
struct Row {
    std::string LeftText;
    std::string RightText;
    std::string LeftType;                       // "equal", "del", "change" or "empty"
    std::string RightType;                      // "equal", "add", "change" or "empty"
    std::optional<std::vector<Seg>> LeftSegs;   // changed rows only: "eq" and "del"
    std::optional<std::vector<Seg>> RightSegs;  // changed rows only: "eq" and "ins"
    std::optional<std::vector<Seg>> Segs;       // changed rows only: both, in difference order
    int SrcA = -1;  // line index in the left text, -1 without a left line
    int SrcB = -1;

    std::string LeftAlign;
    bool LeftBold = false;
    std::optional<std::vector<FmtRun>> LeftRuns;
    std::string RightAlign;
    bool RightBold = false;
    std::optional<std::vector<FmtRun>> RightRuns;
    int LeftHeading = 0;
    int RightHeading = 0;
    std::string LeftNum;
    std::string RightNum;
    int LeftNumLevel = 0;
    int RightNumLevel = 0;
    std::optional<std::vector<std::string>> LeftCells;  // table rows only
    std::optional<std::vector<std::string>> RightCells;
    bool PageBreak = false;  // a new page starts at this row
};

// Numbers of empty/add, del/empty and change/change rows (or cells).
struct Stats {
    int Added = 0;
    int Removed = 0;
    int Changed = 0;
};

struct TextDiff {
    std::vector<Row> Rows;
    Stats Totals;
};

// Differences a comparison may leave out of account. Only the compared form of the texts
// changes: rows and segments keep the original characters.
struct TextOptions {
    // Quotation marks (« » „ “ ” " ‹ › ‚ ‘ ’ ') count as one mark; hyphens, dashes and the
    // minus sign (- ‐ ‑ ‒ – — ― −) as one dash.
    bool IgnoreQuotes = false;
    bool IgnoreYo = false;  // ё counts as е, Ё as Е
    // Spaces of every kind (ordinary, non-breaking, thin, wide, zero-width) are left out.
    // Tabs (between table cells) and line ends still count.
    bool IgnoreSpaces = false;
};

// Line-by-line comparison of two texts; CR LF counts as LF and a missing final line feed
// is supplied. Lines are matched by their compared form (see TextOptions): an equal row
// then may hold two different texts. Never fails.
TextDiff DiffTexts(std::string_view left, std::string_view right, const TextOptions& options = {});

// One compared cell of a workbook.
struct XCell {
    std::string Value;  // right value, or the left one of a removed cell
    std::string Old;    // left value of a changed cell
    std::string Type;   // "empty", "equal", "add", "del" or "change"
    bool Bold = false;
    bool Italic = false;
    std::string Align;
    std::string Fill;
};

// One compared sheet; row j compares row j of both sides.
struct XSheet {
    std::string Name;
    int Cols = 0;
    std::vector<std::vector<XCell>> Rows;
    int Added = 0;
    int Removed = 0;
    int Changed = 0;
};

struct XlsxDiff {
    std::vector<XSheet> Sheets;
    Stats Totals;
};

// Sheets matched by name (left order, then the right's new ones), cells by position, values
// compared exactly. Never fails.
XlsxDiff DiffXlsx(const std::vector<extract::XlsxSheetData>& left,
                  const std::vector<extract::XlsxSheetData>& right);

// ---- a workbook comparison as an XLSX report ----

// Names Excel accepts for the given sheet names, in order: at most 31 characters, none of
// []:*?/\ (each becomes "_"), no apostrophe at either end, "Лист N" (N from 1) for a blank
// one, and unique without regard to case among themselves and the reserved names (" (2)",
// " (3)", … appended).
std::vector<std::string> ExcelSheetNames(const std::vector<std::string>& names,
                                         const std::vector<std::string>& reserved = {});

// The bytes of an XLSX report of a workbook comparison: first the sheet «Сводка» with the
// two file names, the totals and one row a change (Лист, Ячейка, Было, Стало, Тип), then
// every compared sheet with its values, bold, italic, alignment and fill; added, removed
// and changed cells are filled green, red and yellow, removed ones struck through, and a
// changed cell carries its old value in a comment «Было: …».
Result<std::string> XlsxReport(const XlsxDiff& diff, const std::string& nameA,
                               const std::string& nameB);

// ---- a document comparison as Word files ----

// What both exports say besides the rows.
struct DocxMeta {
    std::string NameA;  // file names, for the table's heading
    std::string NameB;
    std::string Author = "Orvek Toolkit";  // of every tracked change
    std::time_t Time = 0;                  // of every tracked change (UTC) and the heading's date
};

// The bytes of a DOCX holding side B with side A's differences as tracked changes: removed
// and added rows as deleted and inserted paragraphs (their paragraph marks too) or table
// rows, changed rows word by word, a changed alignment, heading or list level as a paragraph
// property change. Paragraphs keep heading styles, alignment, page marks, bold, italic and
// underline; list markers are written as text. Accepting every change gives B's text,
// rejecting every one A's; rows that are equal under the options carry B's text.
Result<std::string> TrackedChangesDocx(const std::vector<Row>& rows, const DocxMeta& meta,
                                       const TextOptions& options = {});

// The bytes of a DOCX table of differences: a heading, both file names and the date, then
// one table row a difference (№, Было, Стало, Тип) with deleted words struck through in red
// and inserted ones bold and underlined. Equal rows, and differences of blank lines only,
// are left out.
Result<std::string> DifferencesTableDocx(const std::vector<Row>& rows, const DocxMeta& meta);

// ---- a document as compared ----

// Text of a PDF, DOCX or XLSX document by its extension (any case); other kinds are refused
// with "формат не поддерживается: .ext".
Result<std::string> DocumentText(const std::string& path);

// Paragraph records (empty when the kind gives only text) and the text compared for them.
struct DocParas {
    std::vector<extract::Para> Paras;
    std::string Text;  // one paragraph (or line) per line
};
Result<DocParas> DocumentParas(const std::string& path);

// Texts joined by line feeds.
std::string ParasText(const std::vector<extract::Para>& paras);

// One line of the compared text: the paragraph it came from, cut down to that line (its own
// runs; the page mark and list marker only on the paragraph's first line).
struct ParaLine {
    int Para = -1;
    extract::Para Line;
};
std::vector<ParaLine> ParaLines(const std::vector<extract::Para>& paras);

// Copies to every row the formatting of the paragraphs its left and right lines came from,
// and the page marks.
void AttachParaMeta(std::vector<Row>& rows, const std::vector<extract::Para>& left,
                    const std::vector<extract::Para>& right);
// Rows holding a form feed start a page; the form feeds are removed.
void MarkFormFeedPageBreaks(std::vector<Row>& rows);
// At least one non-blank run, and every non-blank run bold.
bool ParaIsBoldHeading(const extract::Para& p);

}  // namespace orvek::compare
