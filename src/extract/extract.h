// Document extraction: paragraph records out of DOCX and PDF, cell grids out of XLSX, and
// plain text of all three. Every function opens, reads and closes its file; nothing is cached.
#pragma once

#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek::extract {

// One run of text with its own character formatting.
struct Run {
    std::string Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

// One paragraph, one table row (DOCX) or one visual line (PDF).
struct Para {
    std::string Text;              // runs joined; tab U+0009, line break U+000A; row: cells by tab
    std::string Align;             // "", "center", "right" or "justify"
    std::vector<Run> Runs;         // empty for table rows
    bool PageBreakBefore = false;  // a page starts with this record
    int Heading = 0;               // 0 body text, 1..9 heading level
    std::string NumText;           // list marker as printed, "" when not numbered
    int NumLevel = 0;              // list level 0..8 of the marker, 0 without one
    std::vector<std::string> Cells;  // table rows only: one text per cell
};

// One cell of a sheet as shown: display text and the formatting the comparison shows.
struct XlsxCellData {
    std::string Value;  // displayed text
    bool Bold = false;
    bool Italic = false;
    std::string Align;  // "", "left", "center" or "right"
    std::string Fill;   // "" or "#RRGGBB" (upper-case hex) of a solid fill
};

// One sheet: row k is sheet row k+1, cell c of a row is column c+1; rows may differ in length.
struct XlsxSheetData {
    std::string Name;
    std::vector<std::vector<XlsxCellData>> Rows;
};

// Paragraph and table-row records of a DOCX file in document order. A ZIP without
// "word/document.xml" gives an empty list and no error.
Result<std::vector<Para>> DocxParagraphs(const std::string& path);

// The records' texts joined by one line feed (no trailing one).
Result<std::string> DocxText(const std::string& path);

// Plain text of a PDF as the rendering service gives it, pages separated by a form feed.
Result<std::string> PDFText(const std::string& path);

// One record per visual text line of a PDF, pages in order; the first line of every page
// after the first carries PageBreakBefore.
Result<std::vector<Para>> PDFParagraphs(const std::string& path);

// Sheets of a workbook in workbook order, at most 1000 rows of at most 100 cells each.
Result<std::vector<XlsxSheetData>> XlsxGrid(const std::string& path);

// Every sheet's rows as tab-separated lines, each sheet followed by an empty line.
Result<std::string> XlsxText(const std::string& path);

}  // namespace orvek::extract
