// Compare: the bound object of the comparison module. It keeps nothing between calls.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "extract/extract.h"
#include "operations/compare.h"
#include "shared/error/error.h"

namespace orvek {

class Context;

using ops::CompareResult;
using ops::XlsxCompareResult;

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
    Context& ctx_;
};

}  // namespace orvek
