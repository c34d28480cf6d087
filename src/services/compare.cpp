/*
 * Carries the page's comparison calls to the ops functions, each with a job from the context, and
 * puts the save dialog between building an export and writing it. Both exports share one helper,
 * while the open dialog and plain text saving go straight to the dialogs functions. The export
 * calls compare the files again, since no result is kept.
 */
#include "services/compare.h"

#include <fmt/format.h>

#include "services/context.h"
#include "services/dialogs.h"
#include "shared/utf8/utf8.h"

namespace orvek {

namespace {

// Builds the comparison first, so a failure is told before any dialog; then asks where.
Result<std::string> Export(Context& ctx, const ops::CompareRequest& request,
                           const std::string& kind, dialogs::Purpose purpose) {
    // The same job serves the building and the writing.
    const ops::Job job = ctx.Job();
    auto file = ops::BuildComparison(request, kind, job);
    if (!file) return Fail(file.error());
    auto chosen = dialogs::Choose(ctx, purpose);
    if (!chosen) return Fail(chosen.error());
    // A blank path means the dialog was cancelled: a success with an empty path, and nothing is
    // written.
    if (utf8::IsBlank(*chosen)) return std::string();
    return ops::WriteComparison(*file, *chosen, job);
}

}  // namespace

Result<CompareResult> Compare::CompareDocuments(std::string left, std::string right) {
    // Default options leave no difference out.
    return CompareDocumentsWith(std::move(left), std::move(right), {});
}

Result<CompareResult> Compare::CompareDocumentsWith(std::string left, std::string right,
                                                    compare::TextOptions options) {
    return ops::CompareDocuments({.A = left, .B = right, .Options = options}, ctx_.Job());
}

Result<std::string> Compare::ExportComparisonDOCX(std::string left, std::string right,
                                                  compare::TextOptions options, std::string kind) {
    // Checked first because the choice below takes whatever is not "changes" for "table".
    if (kind != "changes" && kind != "table") {
        return Fail(fmt::format("неизвестный вид выгрузки в Word: {}", kind),
                    ErrorKind::BadArgument);
    }
    return Export(ctx_, {.A = left, .B = right, .Options = options}, kind,
                  kind == "changes" ? dialogs::Purpose::SaveComparisonChanges
                                    : dialogs::Purpose::SaveComparisonTable);
}

Result<XlsxCompareResult> Compare::CompareExcel(std::string left, std::string right) {
    return ops::CompareWorkbooks({.A = left, .B = right}, ctx_.Job());
}

Result<std::string> Compare::ExportExcelComparison(std::string left, std::string right) {
    return Export(ctx_, {.A = left, .B = right}, "xlsx", dialogs::Purpose::SaveComparisonWorkbook);
}

Result<std::string> Compare::DialogOpenCompareDoc() {
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenCompareDoc);
}

Result<std::string> Compare::SaveText(std::string text) {
    // The last two arguments are the module and operation under which the log lists the save.
    return dialogs::SaveBytes(ctx_, dialogs::Purpose::SaveTextCompare, text, "compare",
                              "save-text");
}

}  // namespace orvek
