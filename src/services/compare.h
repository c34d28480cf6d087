// Compare: the bound object of the comparison module. It keeps nothing between calls.
#pragma once

#include <string>
#include <vector>

#include "compare/compare.h"
#include "extract/extract.h"
#include "shared/error/error.h"

namespace orvek {

class App;

// A document comparison as the page gets it.
struct CompareResult {
    std::string NameA;
    std::string NameB;
    std::vector<compare::Row> Rows;
    compare::Stats Stats;
};

// A workbook comparison as the page gets it.
struct XlsxCompareResult {
    std::string NameA;
    std::string NameB;
    std::vector<compare::XSheet> Sheets;
    compare::Stats Stats;
};

class Compare {
  public:
    explicit Compare(App& app) : app_(app) {}

    // ---- bound methods ----
    Result<CompareResult> CompareDocuments(std::string left, std::string right);
    Result<XlsxCompareResult> CompareExcel(std::string left, std::string right);
    // The chosen path, "" when cancelled.
    Result<std::string> DialogOpenCompareDoc();
    // Asks where to save and writes text there; the saved path, "" when cancelled.
    Result<std::string> SaveText(std::string text);

  private:
    App& app_;
};

// Steps of a document comparison, exposed for tests.
namespace comparedoc {

struct DocParas {
    std::vector<extract::Para> paras;  // empty when the kind gives only text
    std::string text;                  // one paragraph (or line) per line
};

// Text of a PDF, DOCX or XLSX document; other kinds are refused.
Result<std::string> extractDocText(const std::string& path);
// Paragraph records and the text compared for them.
Result<DocParas> extractDocParas(const std::string& path);
// Texts joined by line feeds.
std::string parasText(const std::vector<extract::Para>& paras);

// One line of the compared text: the paragraph it came from, cut down to that line (its own
// runs; the page mark and list marker only on the paragraph's first line).
struct ParaLine {
    int para = -1;
    extract::Para line;
};
std::vector<ParaLine> paraLines(const std::vector<extract::Para>& paras);

// Copies to every row the formatting of the paragraphs its left and right lines came from,
// and the page marks.
void attachParaMeta(std::vector<compare::Row>& rows, const std::vector<extract::Para>& left,
                    const std::vector<extract::Para>& right);
// Rows holding a form feed start a page; the form feeds are removed.
void markFormFeedPageBreaks(std::vector<compare::Row>& rows);
// At least one non-blank run, and every non-blank run bold.
bool paraIsBoldHeading(const extract::Para& p);

}  // namespace comparedoc

}  // namespace orvek
