// A document as compared: its text by kind, the lines of its paragraphs, and the formatting
// and page marks the rows take from them.
#include <fmt/format.h>

#include "compare/compare.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"

namespace orvek::compare {

namespace {

std::optional<std::vector<FmtRun>> FmtRuns(const std::vector<extract::Run>& runs) {
    if (runs.empty()) return std::nullopt;
    std::vector<FmtRun> out;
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

const extract::Para* LineAt(const std::vector<ParaLine>& lines, int index) {
    if (index < 0 || index >= static_cast<int>(lines.size())) return nullptr;
    return &lines[static_cast<size_t>(index)].Line;
}

void RemoveFormFeeds(std::string& s) {
    std::erase(s, '\f');
}

void RemoveFormFeeds(std::optional<std::vector<Seg>>& segs) {
    if (!segs) return;
    for (auto& g : *segs) RemoveFormFeeds(g.Text);
    std::erase_if(*segs, [](const Seg& g) { return g.Text.empty(); });
}

}  // namespace

Result<std::string> DocumentText(const std::string& path) {
    std::string ext = fs::ExtOf(path);
    std::string kind = strings::Lower(ext);
    if (kind == ".pdf") return extract::PDFText(path);
    if (kind == ".docx") return extract::DocxText(path);
    if (kind == ".xlsx") return extract::XlsxText(path);
    return Fail(fmt::format("формат не поддерживается: {}", ext));
}

Result<DocParas> DocumentParas(const std::string& path) {
    std::string kind = strings::Lower(fs::ExtOf(path));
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
            std::string text = ParasText(*paras);
            return DocParas{std::move(*paras), std::move(text)};
        }
        auto text = extract::PDFText(path);
        if (!text) return Fail(paras.error());
        return DocParas{{}, std::move(*text)};
    }
    if (kind == ".docx") {
        auto paras = extract::DocxParagraphs(path);
        if (!paras) return Fail(paras.error());
        std::string text = ParasText(*paras);
        return DocParas{std::move(*paras), std::move(text)};
    }
    auto text = DocumentText(path);
    if (!text) return Fail(text.error());
    return DocParas{{}, std::move(*text)};
}

std::string ParasText(const std::vector<extract::Para>& paras) {
    std::string out;
    for (size_t i = 0; i < paras.size(); ++i) {
        if (i > 0) out += '\n';
        out += paras[i].Text;
    }
    return out;
}

std::vector<ParaLine> ParaLines(const std::vector<extract::Para>& paras) {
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
            extract::Para& l = pl.Line;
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

void AttachParaMeta(std::vector<Row>& rows, const std::vector<extract::Para>& left,
                    const std::vector<extract::Para>& right) {
    // Rows count lines; a paragraph with line breaks spans several of them.
    std::vector<ParaLine> leftLines = ParaLines(left);
    std::vector<ParaLine> rightLines = ParaLines(right);
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        const extract::Para* lp = LineAt(leftLines, r.SrcA);
        const extract::Para* rp = LineAt(rightLines, r.SrcB);
        if (lp) {
            r.LeftAlign = lp->Align;
            r.LeftRuns = FmtRuns(lp->Runs);
            r.LeftBold = ParaIsBoldHeading(*lp);
            r.LeftHeading = lp->Heading;
            r.LeftNum = lp->NumText;
            r.LeftNumLevel = lp->NumLevel;
            r.LeftCells = CellsOf(*lp);
        }
        if (rp) {
            r.RightAlign = rp->Align;
            r.RightRuns = FmtRuns(rp->Runs);
            r.RightBold = ParaIsBoldHeading(*rp);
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

void MarkFormFeedPageBreaks(std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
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

bool ParaIsBoldHeading(const extract::Para& p) {
    bool any = false;
    for (const auto& r : p.Runs) {
        if (utf8::IsBlank(r.Text)) continue;
        if (!r.Bold) return false;
        any = true;
    }
    return any;
}

}  // namespace orvek::compare
