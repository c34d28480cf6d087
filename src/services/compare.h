// Compare: the bound object of the comparison module. It keeps nothing between calls.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/shell.h"
#include "compare/compare.h"
#include "extract/extract.h"
#include "shared/error/error.h"

namespace orvek {

class Context;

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
    explicit Compare(Context& ctx) : ctx_(ctx) {}

    // ---- bound methods ----
    Result<CompareResult> CompareDocuments(std::string left, std::string right);
    // The same with differences left out of account; the rows keep the original texts.
    Result<CompareResult> CompareDocumentsWith(std::string left, std::string right,
                                               compare::TextOptions options);
    Result<XlsxCompareResult> CompareExcel(std::string left, std::string right);
    // The chosen path, "" when cancelled.
    Result<std::string> DialogOpenCompareDoc();
    // Asks where to save and writes text there; the saved path, "" when cancelled.
    Result<std::string> SaveText(std::string text);
    // Compares the two workbooks again, asks where to save and writes the comparison there
    // as an XLSX report; the saved path, "" when cancelled.
    Result<std::string> ExportExcelComparison(std::string left, std::string right);
    // Compares the two documents again (as CompareDocumentsWith), asks where to save and writes
    // the comparison there as a Word file: kind "changes" gives document B with the
    // differences from A as tracked changes, "table" a table of the differences. The saved
    // path (".docx" added when missing), "" when cancelled.
    Result<std::string> ExportComparisonDOCX(std::string left, std::string right,
                                             compare::TextOptions options, std::string kind);

  private:
    Result<CompareResult> DiffDocuments(std::string& left, std::string& right,
                                        const compare::TextOptions& options);
    Result<XlsxCompareResult> DiffWorkbooks(std::string& left, std::string& right);

    // A save dialog starting in the Downloads folder with one filter; the name's extension is
    // added to a chosen path without it.
    struct SaveDialog {
        std::string Title;
        std::string Name;
        bridge::FileFilter Filter;
    };
    // Asks where to save and writes the bytes there whole; the path, "" when cancelled.
    Result<std::string> SaveBytes(const SaveDialog& d, std::string_view bytes);

    Context& ctx_;
};

}  // namespace orvek
