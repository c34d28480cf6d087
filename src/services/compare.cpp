#include "services/compare.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "services/context.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/userdirs/userdirs.h"

namespace orvek {

namespace {

constexpr const char* kBothNeeded = "выберите оба документа для сравнения";

// White space as Unicode counts it, for the texts of paths and runs (UTF-8).
size_t SpaceAt(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto rest = s.substr(i);
    for (std::string_view sp :
         {"\u0085", "\u00A0", "\u1680", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"}) {
        if (rest.starts_with(sp)) return sp.size();
    }
    // U+2000..U+200A: E2 80 80..8A
    if (rest.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(rest[1]) == 0x80 &&
        static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A) {
        return 3;
    }
    return 0;
}

std::string Trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        size_t n = SpaceAt(s, b);
        if (n == 0) break;
        b += n;
    }
    size_t e = s.size();
    // Walk back to the start of the last character, test it, repeat.
    while (e > b) {
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t n = SpaceAt(s, start);
        if (n == 0 || start + n != e) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

bool IsBlank(std::string_view s) {
    return Trim(s).empty();
}

using fs::BaseName;
using fs::ExtOf;
using strings::Lower;

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Status CheckExists(const std::string& path) {
    if (!IsFile(path)) {
        return Fail(fmt::format("файл не найден: {}", BaseName(path)), ErrorKind::NotFound);
    }
    return {};
}

}  // namespace


Result<CompareResult> Compare::CompareDocuments(std::string left, std::string right) {
    left = Trim(left);
    right = Trim(right);
    if (left.empty() || right.empty()) return Fail(kBothNeeded);
    if (auto st = CheckExists(left); !st) return Fail(st.error());
    if (auto st = CheckExists(right); !st) return Fail(st.error());

    auto a = compare::DocumentParas(left);
    if (!a) return Wrapped(BaseName(left), a.error());
    auto b = compare::DocumentParas(right);
    if (!b) return Wrapped(BaseName(right), b.error());

    compare::TextDiff diff = compare::DiffTexts(a->Text, b->Text);
    if (!a->Paras.empty() || !b->Paras.empty()) {
        compare::AttachParaMeta(diff.Rows, a->Paras, b->Paras);
    }
    compare::MarkFormFeedPageBreaks(diff.Rows);

    (void)ctx_.Log({.Module = "compare", .Operation = "compare", .Sources = std::vector<std::string>{left, right}, .Status = "ok"});
    return CompareResult{BaseName(left), BaseName(right), std::move(diff.Rows), diff.Totals};
}

Result<XlsxCompareResult> Compare::CompareExcel(std::string left, std::string right) {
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
    (void)ctx_.Log({.Module = "compare", .Operation = "compare-excel", .Sources = std::vector<std::string>{left, right}, .Status = "ok"});
    return XlsxCompareResult{BaseName(left), BaseName(right), std::move(diff.Sheets), diff.Totals};
}

Result<std::string> Compare::DialogOpenCompareDoc() {
    auto dialogs = ctx_.Dialogs();
    if (!dialogs) return Fail(dialogs.error());
    bridge::Shell* shell = *dialogs;
    bridge::DialogOptions o;
    o.title = "Выберите документ для сравнения";
    o.filters = {{"Документы", "*.pdf;*.docx;*.xlsx"},
                 {"PDF", "*.pdf"},
                 {"Word (DOCX)", "*.docx"},
                 {"Excel (XLSX)", "*.xlsx"}};
    return shell->OpenFile(o);
}

Result<std::string> Compare::SaveText(std::string text) {
    auto dialogs = ctx_.Dialogs();
    if (!dialogs) return Fail(dialogs.error());
    bridge::Shell* shell = *dialogs;
    bridge::DialogOptions o;
    o.title = "Сохранить текст";
    o.defaultDir = userdirs::DownloadsDir();
    o.defaultName = "compare.txt";
    o.filters = {{"Текст", "*.txt"}};
    o.canCreateDirs = true;
    auto chosen = shell->SaveFile(o);
    if (!chosen) return Fail(chosen.error());
    if (IsBlank(*chosen)) return std::string();

    std::string path = *chosen;
    if (!Lower(path).ends_with(".txt")) path += ".txt";
    if (auto st = fs::WriteFileAtomic(path, text, 0644); !st) return Fail(st.error());
    (void)ctx_.Log({.Module = "compare", .Operation = "save-text", .Output = path, .Status = "ok"});
    return path;
}

}  // namespace orvek

namespace orvek::compare {

namespace {
template <typename T>
nlohmann::json OrNull(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
}  // namespace

void to_json(nlohmann::json& j, const Seg& v) {
    j = {{"text", v.Text}, {"op", v.Op}};
}

void to_json(nlohmann::json& j, const FmtRun& v) {
    j = {{"text", v.Text}, {"bold", v.Bold}, {"italic", v.Italic}, {"underline", v.Underline}};
}

void to_json(nlohmann::json& j, const Row& v) {
    j = {{"leftText", v.LeftText},
         {"rightText", v.RightText},
         {"leftType", v.LeftType},
         {"rightType", v.RightType},
         {"leftSegs", OrNull(v.LeftSegs)},
         {"rightSegs", OrNull(v.RightSegs)},
         {"segs", OrNull(v.Segs)},
         {"srcA", v.SrcA},
         {"srcB", v.SrcB},
         {"leftAlign", v.LeftAlign},
         {"leftBold", v.LeftBold},
         {"leftRuns", OrNull(v.LeftRuns)},
         {"rightAlign", v.RightAlign},
         {"rightBold", v.RightBold},
         {"rightRuns", OrNull(v.RightRuns)},
         {"leftHeading", v.LeftHeading},
         {"rightHeading", v.RightHeading},
         {"leftNum", v.LeftNum},
         {"rightNum", v.RightNum},
         {"leftNumLevel", v.LeftNumLevel},
         {"rightNumLevel", v.RightNumLevel},
         {"leftCells", OrNull(v.LeftCells)},
         {"rightCells", OrNull(v.RightCells)},
         {"pageBreak", v.PageBreak}};
}

void to_json(nlohmann::json& j, const Stats& v) {
    j = {{"added", v.Added}, {"removed", v.Removed}, {"changed", v.Changed}};
}

void to_json(nlohmann::json& j, const XCell& v) {
    j = {{"value", v.Value},   {"old", v.Old},     {"type", v.Type}, {"bold", v.Bold},
         {"italic", v.Italic}, {"align", v.Align}, {"fill", v.Fill}};
}

void to_json(nlohmann::json& j, const XSheet& v) {
    j = {{"name", v.Name},   {"cols", v.Cols},       {"rows", v.Rows},
         {"added", v.Added}, {"removed", v.Removed}, {"changed", v.Changed}};
}

}  // namespace orvek::compare

namespace orvek {

void to_json(nlohmann::json& j, const CompareResult& v) {
    j = {{"nameA", v.NameA}, {"nameB", v.NameB}, {"rows", v.Rows}, {"stats", v.Stats}};
}

void to_json(nlohmann::json& j, const XlsxCompareResult& v) {
    j = {{"nameA", v.NameA}, {"nameB", v.NameB}, {"sheets", v.Sheets}, {"stats", v.Stats}};
}

}  // namespace orvek
