// A document comparison as Word files: the new version with the differences as tracked
// changes, and a table of the differences.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "shared/error/error.h"

namespace orvek::compare {

// What both exports say besides the rows.
struct DocxMeta {
    std::string NameA;  // file names, for the table's heading
    std::string NameB;
    std::string Author = "Orvek Toolkit";  // of every tracked change
    std::time_t Time = 0;                  // of every tracked change (UTC) and the heading's date
};

// The bytes of a DOCX holding side B with side A's differences as tracked changes: removed
// and added rows as deleted and inserted paragraphs (their paragraph marks too) or table
// rows, changed rows word by word, a changed alignment, heading or page mark as a paragraph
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

}  // namespace orvek::compare
