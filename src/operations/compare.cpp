/*
 * Checks a pair of paths, reads both files, compares them and, for an export, turns the
 * differences into a file's bytes and writes them. Plain comparisons record themselves in the
 * job's log when they succeed. An export builds on the same internal comparison steps, which
 * record nothing, so it leaves one entry, made after the file is written. Failures come back as
 * errors and are not logged here.
 */
#include "operations/compare.h"

#include <ctime>

#include <fmt/format.h>

#include "extract/extract.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"

namespace orvek::ops {

namespace {

constexpr const char* kBothNeeded = "выберите оба документа для сравнения";

// Paths come from dialogs, drops and scripts; any Unicode white space around them goes.
struct Pair {
    std::string A, B;
};

// The trimmed paths are the ones used from here on, in file access and in the log. A path of white
// space alone counts as not chosen.
Result<Pair> CheckPair(const CompareRequest& request) {
    Pair p{std::string(utf8::Trim(request.A)), std::string(utf8::Trim(request.B))};
    if (p.A.empty() || p.B.empty()) return Fail(kBothNeeded);
    return p;
}

Status CheckExists(const std::string& path) {
    if (!fs::FileExists(path)) {
        return Fail(fmt::format("файл не найден: {}", fs::BaseName(path)), ErrorKind::NotFound);
    }
    return {};
}

// Both files are checked before either is read, so a missing second file is reported without
// reading the first. Reading errors carry the name of the file they belong to.
Result<CompareResult> DiffDocuments(const Pair& p, const compare::TextOptions& options) {
    if (auto st = CheckExists(p.A); !st) return Fail(st.error());
    if (auto st = CheckExists(p.B); !st) return Fail(st.error());
    auto a = compare::DocumentParas(p.A);
    if (!a) return Wrapped(fs::BaseName(p.A), a.error());
    auto b = compare::DocumentParas(p.B);
    if (!b) return Wrapped(fs::BaseName(p.B), b.error());

    compare::TextDiff diff = compare::DiffTexts(a->Text, b->Text, options);
    // One side with paragraph data is enough; the list of the other may be empty.
    if (!a->Paras.empty() || !b->Paras.empty()) {
        compare::AttachParaMeta(diff.Rows, a->Paras, b->Paras);
    }
    compare::MarkFormFeedPageBreaks(diff.Rows);
    return CompareResult{fs::BaseName(p.A), fs::BaseName(p.B), std::move(diff.Rows), diff.Totals};
}

Result<XlsxCompareResult> DiffWorkbooks(const Pair& p) {
    // The extension is compared in lower case, so "Report.XLSX" passes. This comes before the
    // existence check: a wrong format is reported even for a file that is not there.
    if (strings::Lower(fs::ExtOf(p.A)) != ".xlsx" || strings::Lower(fs::ExtOf(p.B)) != ".xlsx") {
        return Fail("оба файла должны быть в формате .xlsx");
    }
    if (auto st = CheckExists(p.A); !st) return Fail(st.error());
    if (auto st = CheckExists(p.B); !st) return Fail(st.error());
    auto a = extract::XlsxGrid(p.A);
    if (!a) return Wrapped(fs::BaseName(p.A), a.error());
    auto b = extract::XlsxGrid(p.B);
    if (!b) return Wrapped(fs::BaseName(p.B), b.error());
    compare::XlsxDiff diff = compare::DiffXlsx(*a, *b);
    return XlsxCompareResult{fs::BaseName(p.A), fs::BaseName(p.B), std::move(diff.Sheets),
                             diff.Totals};
}

}  // namespace

Result<CompareResult> CompareDocuments(const CompareRequest& request, const Job& job) {
    auto p = CheckPair(request);
    if (!p) return Fail(p.error());
    // The stop is looked at once, before any file is touched.
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    auto res = DiffDocuments(*p, request.Options);
    // The entry has no output path, as nothing is written; a failed comparison leaves no entry.
    if (res) job.Record(Entry("compare", "compare", {p->A, p->B}, {}, {}));
    return res;
}

Result<XlsxCompareResult> CompareWorkbooks(const CompareRequest& request, const Job& job) {
    auto p = CheckPair(request);
    if (!p) return Fail(p.error());
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    auto res = DiffWorkbooks(*p);
    if (res) job.Record(Entry("compare", "compare-excel", {p->A, p->B}, {}, {}));
    return res;
}

Result<ComparisonFile> BuildComparison(const CompareRequest& request, const std::string& kind,
                                       const Job& job) {
    // The kind is checked before the paths, so an unknown one is a BadArgument even when no
    // documents were chosen.
    if (kind != "changes" && kind != "table" && kind != "xlsx") {
        return Fail(fmt::format("неизвестный вид выгрузки: {}", kind), ErrorKind::BadArgument);
    }
    auto p = CheckPair(request);
    if (!p) return Fail(p.error());
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    // The sources travel with the bytes, so WriteComparison can log them without the request.
    ComparisonFile file{.Sources = {p->A, p->B}};
    Result<std::string> bytes;
    if (kind == "xlsx") {
        auto res = DiffWorkbooks(*p);
        if (!res) return Fail(res.error());
        bytes = compare::XlsxReport({res->Sheets, res->Stats}, res->NameA, res->NameB);
        file.Extension = ".xlsx";
        file.Operation = "export-excel";
    } else {
        auto res = DiffDocuments(*p, request.Options);
        if (!res) return Fail(res.error());
        const compare::DocxMeta meta{
            .NameA = res->NameA, .NameB = res->NameB, .Time = std::time(nullptr)};
        // Only tracked changes take the request's options again; the table is made from the rows
        // and the meta alone.
        bytes = kind == "changes" ? compare::TrackedChangesDocx(res->Rows, meta, request.Options)
                                  : compare::DifferencesTableDocx(res->Rows, meta);
        file.Extension = ".docx";
        file.Operation = "export-docx";
        // Both Word exports share one operation name, so the note tells "changes" from "table".
        // The workbook report has its own name and no note.
        file.Note = kind;
    }
    if (!bytes) return Fail(bytes.error());
    file.Bytes = std::move(*bytes);
    return file;
}

Result<std::string> WriteComparison(const ComparisonFile& file, const std::string& output,
                                    const Job& job) {
    if (utf8::IsBlank(output)) return Fail("путь не задан");
    const std::string path = strings::WithEnding(output, file.Extension);
    // The write comes before the record, so an entry in the log means the file was written to
    // path, extension included.
    if (auto st = fs::WriteFileAtomic(path, file.Bytes, 0644); !st) return Fail(st.error());
    job.Record(Entry("compare", file.Operation, file.Sources, path, {}, file.Note));
    return path;
}

Result<std::string> ExportComparison(const CompareExportRequest& request, const Job& job) {
    // Checked before the comparison so that no work is done for a result with nowhere to go.
    // WriteComparison checks again because it can be called by itself.
    if (utf8::IsBlank(request.Output)) return Fail("путь не задан");
    auto file = BuildComparison(request.Compare, request.Kind, job);
    if (!file) return Fail(file.error());
    return WriteComparison(*file, request.Output, job);
}

}  // namespace orvek::ops
