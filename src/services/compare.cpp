#include "services/compare.h"

#include <ctime>

#include <fmt/format.h>

#include "services/context.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/userdirs/userdirs.h"
#include "shared/utf8/utf8.h"

namespace orvek {

namespace {

constexpr const char* kBothNeeded = "выберите оба документа для сравнения";

// Paths come from dialogs and drops; any Unicode white space around them goes.
std::string Trim(std::string_view s) {
    return std::string(utf8::Trim(s));
}

using fs::BaseName;
using fs::ExtOf;
using strings::Lower;

Status CheckExists(const std::string& path) {
    if (!fs::FileExists(path)) {
        return Fail(fmt::format("файл не найден: {}", BaseName(path)), ErrorKind::NotFound);
    }
    return {};
}

}  // namespace

Result<CompareResult> Compare::CompareDocuments(std::string left, std::string right) {
    return CompareDocumentsWith(std::move(left), std::move(right), {});
}

Result<CompareResult> Compare::CompareDocumentsWith(std::string left, std::string right,
                                                    compare::TextOptions options) {
    auto res = DiffDocuments(left, right, options);
    if (!res) return res;
    (void)ctx_.Log({.Module = "compare",
                    .Operation = "compare",
                    .Sources = std::vector<std::string>{left, right},
                    .Status = "ok"});
    return res;
}

// Trims the paths in place for the caller's log entry.
Result<CompareResult> Compare::DiffDocuments(std::string& left, std::string& right,
                                             const compare::TextOptions& options) {
    left = Trim(left);
    right = Trim(right);
    if (left.empty() || right.empty()) return Fail(kBothNeeded);
    if (auto st = CheckExists(left); !st) return Fail(st.error());
    if (auto st = CheckExists(right); !st) return Fail(st.error());

    auto a = compare::DocumentParas(left);
    if (!a) return Wrapped(BaseName(left), a.error());
    auto b = compare::DocumentParas(right);
    if (!b) return Wrapped(BaseName(right), b.error());

    compare::TextDiff diff = compare::DiffTexts(a->Text, b->Text, options);
    if (!a->Paras.empty() || !b->Paras.empty()) {
        compare::AttachParaMeta(diff.Rows, a->Paras, b->Paras);
    }
    compare::MarkFormFeedPageBreaks(diff.Rows);
    return CompareResult{BaseName(left), BaseName(right), std::move(diff.Rows), diff.Totals};
}

Result<std::string> Compare::ExportComparisonDOCX(std::string left, std::string right,
                                                  compare::TextOptions options, std::string kind) {
    const bool changes = kind == "changes";
    if (!changes && kind != "table") {
        return Fail(fmt::format("неизвестный вид выгрузки в Word: {}", kind));
    }
    auto res = DiffDocuments(left, right, options);
    if (!res) return Fail(res.error());
    const compare::DocxMeta meta{
        .NameA = res->NameA, .NameB = res->NameB, .Time = std::time(nullptr)};
    auto docx = changes ? compare::TrackedChangesDocx(res->Rows, meta, options)
                        : compare::DifferencesTableDocx(res->Rows, meta);
    if (!docx) return Fail(docx.error());

    auto path = SaveBytes(
        {.Title = changes ? "Сохранить сравнение с исправлениями" : "Сохранить таблицу различий",
         .Name = changes ? "сравнение_правки.docx" : "протокол_разногласий.docx",
         .Filter = {"Word (DOCX)", "*.docx"}},
        *docx);
    if (!path || path->empty()) return path;
    (void)ctx_.Log({.Module = "compare",
                    .Operation = "export-docx",
                    .Sources = std::vector<std::string>{left, right},
                    .Output = *path,
                    .Status = "ok",
                    .Note = kind});
    return path;
}

// Trims the paths in place for the caller's log entry.
Result<XlsxCompareResult> Compare::DiffWorkbooks(std::string& left, std::string& right) {
    left = Trim(left);
    right = Trim(right);
    if (left.empty() || right.empty()) return Fail(kBothNeeded);
    if (Lower(ExtOf(left)) != ".xlsx" || Lower(ExtOf(right)) != ".xlsx") {
        return Fail("оба файла должны быть в формате .xlsx");
    }
    if (auto st = CheckExists(left); !st) return Fail(st.error());
    if (auto st = CheckExists(right); !st) return Fail(st.error());

    auto a = extract::XlsxGrid(left);
    if (!a) return Wrapped(BaseName(left), a.error());
    auto b = extract::XlsxGrid(right);
    if (!b) return Wrapped(BaseName(right), b.error());

    compare::XlsxDiff diff = compare::DiffXlsx(*a, *b);
    return XlsxCompareResult{BaseName(left), BaseName(right), std::move(diff.Sheets), diff.Totals};
}

Result<XlsxCompareResult> Compare::CompareExcel(std::string left, std::string right) {
    auto res = DiffWorkbooks(left, right);
    if (!res) return res;
    (void)ctx_.Log({.Module = "compare",
                    .Operation = "compare-excel",
                    .Sources = std::vector<std::string>{left, right},
                    .Status = "ok"});
    return res;
}

Result<std::string> Compare::ExportExcelComparison(std::string left, std::string right) {
    auto res = DiffWorkbooks(left, right);
    if (!res) return Fail(res.error());
    auto report = compare::XlsxReport({res->Sheets, res->Stats}, res->NameA, res->NameB);
    if (!report) return Fail(report.error());

    auto path = SaveBytes({.Title = "Экспорт сравнения в Excel",
                           .Name = "сравнение.xlsx",
                           .Filter = {"Excel (XLSX)", "*.xlsx"}},
                          *report);
    if (!path || path->empty()) return path;
    (void)ctx_.Log({.Module = "compare",
                    .Operation = "export-excel",
                    .Sources = std::vector<std::string>{left, right},
                    .Output = *path,
                    .Status = "ok"});
    return path;
}

Result<std::string> Compare::DialogOpenCompareDoc() {
    auto dialogs = ctx_.Dialogs();
    if (!dialogs) return Fail(dialogs.error());
    bridge::Shell* shell = *dialogs;
    bridge::DialogOptions o;
    o.Title = "Выберите документ для сравнения";
    o.Filters = {{"Документы", "*.pdf;*.docx;*.xlsx"},
                 {"PDF", "*.pdf"},
                 {"Word (DOCX)", "*.docx"},
                 {"Excel (XLSX)", "*.xlsx"}};
    return shell->OpenFile(o);
}

Result<std::string> Compare::SaveText(std::string text) {
    auto path = SaveBytes(
        {.Title = "Сохранить текст", .Name = "compare.txt", .Filter = {"Текст", "*.txt"}}, text);
    if (!path || path->empty()) return path;
    (void)ctx_.Log(
        {.Module = "compare", .Operation = "save-text", .Output = *path, .Status = "ok"});
    return path;
}

Result<std::string> Compare::SaveBytes(const SaveDialog& d, std::string_view bytes) {
    auto dialogs = ctx_.Dialogs();
    if (!dialogs) return Fail(dialogs.error());
    bridge::DialogOptions o;
    o.Title = d.Title;
    o.DefaultDir = userdirs::DownloadsDir();
    o.DefaultName = d.Name;
    o.Filters = {d.Filter};
    o.CanCreateDirs = true;
    auto chosen = (*dialogs)->SaveFile(o);
    if (!chosen) return Fail(chosen.error());
    if (utf8::IsBlank(*chosen)) return std::string();

    std::string path = strings::WithEnding(*chosen, ExtOf(d.Name));
    if (auto st = fs::WriteFileAtomic(path, bytes, 0644); !st) return Fail(st.error());
    return path;
}

}  // namespace orvek
