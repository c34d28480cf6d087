#include "services/compare.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "services/app.h"
#include "shared/fs/fs.h"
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

std::string BaseName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The extension as written: from the last "." after the last separator; "" without one.
std::string ExtOf(std::string_view path) {
    std::string base = BaseName(path);
    size_t dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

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

std::optional<std::vector<compare::FmtRun>> FmtRuns(const std::vector<extract::Run>& runs) {
    if (runs.empty()) return std::nullopt;
    std::vector<compare::FmtRun> out;
    out.reserve(runs.size());
    for (const auto& r : runs) out.push_back({r.Text, r.Bold, r.Italic, r.Underline});
    return out;
}

std::optional<std::vector<std::string>> CellsOf(const extract::Para& p) {
    if (p.Cells.empty()) return std::nullopt;
    return p.Cells;
}

// Pieces of s between line feeds (a CR right before a line feed goes with it).
std::vector<std::string> SplitAtLineFeeds(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        size_t end = nl > start && s[nl - 1] == '\r' ? nl - 1 : nl;
        out.emplace_back(s.substr(start, end - start));
        start = nl + 1;
    }
}

const extract::Para* LineAt(const std::vector<comparedoc::ParaLine>& lines, int index) {
    if (index < 0 || index >= static_cast<int>(lines.size())) return nullptr;
    return &lines[static_cast<size_t>(index)].line;
}

void RemoveFormFeeds(std::string& s) {
    std::erase(s, '\f');
}

void RemoveFormFeeds(std::optional<std::vector<compare::Seg>>& segs) {
    if (!segs) return;
    for (auto& g : *segs) RemoveFormFeeds(g.Text);
    std::erase_if(*segs, [](const compare::Seg& g) { return g.Text.empty(); });
}

}  // namespace

namespace comparedoc {

Result<std::string> extractDocText(const std::string& path) {
    std::string ext = ExtOf(path);
    std::string kind = Lower(ext);
    if (kind == ".pdf") return extract::PDFText(path);
    if (kind == ".docx") return extract::DocxText(path);
    if (kind == ".xlsx") return extract::XlsxText(path);
    return Fail(fmt::format("формат не поддерживается: {}", ext));
}

Result<DocParas> extractDocParas(const std::string& path) {
    std::string kind = Lower(ExtOf(path));
    if (kind == ".pdf") {
        auto paras = extract::PDFParagraphs(path);
        if (paras) {
            // Lines rebuilt from text blocks mark pages with PageBreakBefore; a form feed in
            // them is a stray control code of the page's text, not a page boundary. Only
            // the plain-text records (those without runs) use form feeds to separate pages.
            for (auto& p : *paras) {
                if (p.Runs.empty()) continue;
                std::erase(p.Text, '\f');
                for (auto& r : p.Runs) std::erase(r.Text, '\f');
            }
            std::string text = parasText(*paras);
            return DocParas{std::move(*paras), std::move(text)};
        }
        auto text = extract::PDFText(path);
        if (!text) return Fail(paras.error());
        return DocParas{{}, std::move(*text)};
    }
    if (kind == ".docx") {
        auto paras = extract::DocxParagraphs(path);
        if (!paras) return Fail(paras.error());
        std::string text = parasText(*paras);
        return DocParas{std::move(*paras), std::move(text)};
    }
    auto text = extractDocText(path);
    if (!text) return Fail(text.error());
    return DocParas{{}, std::move(*text)};
}

std::string parasText(const std::vector<extract::Para>& paras) {
    std::string out;
    for (size_t i = 0; i < paras.size(); ++i) {
        if (i > 0) out += '\n';
        out += paras[i].Text;
    }
    return out;
}

std::vector<ParaLine> paraLines(const std::vector<extract::Para>& paras) {
    std::vector<ParaLine> out;
    for (size_t i = 0; i < paras.size(); ++i) {
        const extract::Para& p = paras[i];
        std::vector<std::string> texts = SplitAtLineFeeds(p.Text);
        // Each run goes to the line it is on; a run with a line break is cut in two.
        std::vector<std::vector<extract::Run>> runs(texts.size());
        size_t line = 0;
        for (const auto& r : p.Runs) {
            if (r.Text.empty()) {
                runs[line].push_back(r);
                continue;
            }
            std::vector<std::string> pieces = SplitAtLineFeeds(r.Text);
            for (size_t k = 0; k < pieces.size(); ++k) {
                if (k > 0 && line + 1 < runs.size()) ++line;
                if (pieces[k].empty()) continue;
                extract::Run piece = r;
                piece.Text = std::move(pieces[k]);
                runs[line].push_back(std::move(piece));
            }
        }
        for (size_t k = 0; k < texts.size(); ++k) {
            ParaLine pl{static_cast<int>(i), extract::Para{}};
            extract::Para& l = pl.line;
            l.Text = std::move(texts[k]);
            l.Align = p.Align;
            l.Runs = std::move(runs[k]);
            l.Heading = p.Heading;
            l.Cells = p.Cells;
            if (k == 0) {
                l.PageBreakBefore = p.PageBreakBefore;
                l.NumText = p.NumText;
                l.NumLevel = p.NumLevel;
            }
            out.push_back(std::move(pl));
        }
    }
    return out;
}

void attachParaMeta(std::vector<compare::Row>& rows, const std::vector<extract::Para>& left,
                    const std::vector<extract::Para>& right) {
    // Rows count lines; a paragraph with line breaks spans several of them.
    std::vector<ParaLine> leftLines = paraLines(left);
    std::vector<ParaLine> rightLines = paraLines(right);
    for (size_t i = 0; i < rows.size(); ++i) {
        compare::Row& r = rows[i];
        const extract::Para* lp = LineAt(leftLines, r.SrcA);
        const extract::Para* rp = LineAt(rightLines, r.SrcB);
        if (lp) {
            r.LeftAlign = lp->Align;
            r.LeftRuns = FmtRuns(lp->Runs);
            r.LeftBold = paraIsBoldHeading(*lp);
            r.LeftHeading = lp->Heading;
            r.LeftNum = lp->NumText;
            r.LeftNumLevel = lp->NumLevel;
            r.LeftCells = CellsOf(*lp);
        }
        if (rp) {
            r.RightAlign = rp->Align;
            r.RightRuns = FmtRuns(rp->Runs);
            r.RightBold = paraIsBoldHeading(*rp);
            r.RightHeading = rp->Heading;
            r.RightNum = rp->NumText;
            r.RightNumLevel = rp->NumLevel;
            r.RightCells = CellsOf(*rp);
        }
        if (i == 0) continue;
        // The right side decides when it has a paragraph, even one without a mark.
        if (rp) {
            r.PageBreak = rp->PageBreakBefore;
        } else if (lp) {
            r.PageBreak = lp->PageBreakBefore;
        }
    }
}

void markFormFeedPageBreaks(std::vector<compare::Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        compare::Row& r = rows[i];
        if (r.LeftText.find('\f') == std::string::npos &&
            r.RightText.find('\f') == std::string::npos) {
            continue;
        }
        if (i > 0) r.PageBreak = true;
        RemoveFormFeeds(r.LeftText);
        RemoveFormFeeds(r.RightText);
        // The segments spell the same texts; they must not keep the marks either.
        RemoveFormFeeds(r.LeftSegs);
        RemoveFormFeeds(r.RightSegs);
        RemoveFormFeeds(r.Segs);
    }
}

bool paraIsBoldHeading(const extract::Para& p) {
    bool any = false;
    for (const auto& r : p.Runs) {
        if (IsBlank(r.Text)) continue;
        if (!r.Bold) return false;
        any = true;
    }
    return any;
}

}  // namespace comparedoc

Result<CompareResult> Compare::CompareDocuments(std::string left, std::string right) {
    left = Trim(left);
    right = Trim(right);
    if (left.empty() || right.empty()) return Fail(kBothNeeded);
    if (auto st = CheckExists(left); !st) return Fail(st.error());
    if (auto st = CheckExists(right); !st) return Fail(st.error());

    auto a = comparedoc::extractDocParas(left);
    if (!a) return Wrapped(BaseName(left), a.error());
    auto b = comparedoc::extractDocParas(right);
    if (!b) return Wrapped(BaseName(right), b.error());

    compare::TextDiff diff = compare::DiffTexts(a->text, b->text);
    if (!a->paras.empty() || !b->paras.empty()) {
        comparedoc::attachParaMeta(diff.Rows, a->paras, b->paras);
    }
    comparedoc::markFormFeedPageBreaks(diff.Rows);

    (void)app_.LogOperation("compare", "compare", std::vector<std::string>{left, right}, "", "ok",
                            "");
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
    (void)app_.LogOperation("compare", "compare-excel", std::vector<std::string>{left, right}, "",
                            "ok", "");
    return XlsxCompareResult{BaseName(left), BaseName(right), std::move(diff.Sheets), diff.Totals};
}

Result<std::string> Compare::DialogOpenCompareDoc() {
    auto dialogs = app_.DialogShell();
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
    auto dialogs = app_.DialogShell();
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
    (void)app_.LogOperation("compare", "save-text", std::nullopt, path, "ok", "");
    return path;
}

}  // namespace orvek
