// Comparison as operations: two documents (PDF, DOCX, XLSX read as text) or two workbooks cell
// by cell, and their exports as Word and Excel files.
#pragma once

#include <string>
#include <vector>

#include "compare/compare.h"
#include "operations/job.h"

namespace orvek::ops {

// A document comparison: the files' names, the rows and their totals.
struct CompareResult {
    std::string NameA;
    std::string NameB;
    std::vector<compare::Row> Rows;
    compare::Stats Stats;
};

// A workbook comparison.
struct XlsxCompareResult {
    std::string NameA;
    std::string NameB;
    std::vector<compare::XSheet> Sheets;
    compare::Stats Stats;
};

struct CompareRequest {
    std::string A;
    std::string B;
    compare::TextOptions Options;  // differences left out of account
};
Result<CompareResult> CompareDocuments(const CompareRequest& request, const Job& job);

// Both files must be ".xlsx"; Options are not used.
Result<XlsxCompareResult> CompareWorkbooks(const CompareRequest& request, const Job& job);

// A comparison made into a file's bytes, ready to be written where the user says.
struct ComparisonFile {
    std::string Bytes;
    std::string Extension;  // ".docx" or ".xlsx"
    std::string Operation;  // as logged
    std::string Note;
    std::vector<std::string> Sources;
};
// Compares again and makes the export: kind "changes" gives document B with the differences
// from A as tracked changes, "table" a Word table of the differences, "xlsx" a workbook report
// of CompareWorkbooks.
Result<ComparisonFile> BuildComparison(const CompareRequest& request, const std::string& kind,
                                       const Job& job);
// Writes the file whole (its extension added when missing); the written path.
Result<std::string> WriteComparison(const ComparisonFile& file, const std::string& output,
                                    const Job& job);

struct CompareExportRequest {
    CompareRequest Compare;
    std::string Kind;
    std::string Output;
};
// BuildComparison, then WriteComparison.
Result<std::string> ExportComparison(const CompareExportRequest& request, const Job& job);

}  // namespace orvek::ops
