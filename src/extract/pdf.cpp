// PDF text lines: the rendering service's positioned blocks regrouped into visual lines.
#include <algorithm>
#include <cmath>

#include "extract/internal.h"
#include "pdfrender/pdfrender.h"

namespace orvek::extract {

namespace {

// Inclusive: tops of 100 and 104 share a line, 100 and 104.5 do not.
constexpr double kLineTolerance = 4;

bool EndsWithBlank(const std::string& s) {
    return !s.empty() && (s.back() == ' ' || s.back() == '\t');
}

// Stable: an element moves before an earlier one only when it compares less.
template <typename T, typename Less>
void MergeSort(std::vector<T>& v, Less less) {
    // Bottom-up merge: each pass joins neighbouring sorted runs of length width into tmp. The
    // indexes are bounded by the runs and not by comparison results, so an inconsistent order can
    // misplace elements but not lose or repeat them.
    std::vector<T> tmp(v.size());
    for (size_t width = 1; width < v.size(); width *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
            // Both bounds are clamped, so a short or missing right-hand run at the end is still
            // copied into tmp before the swap.
            size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
}

Result<std::vector<Para>> PDFFallbackParas(const std::string& path) {
    auto text = PDFText(path);
    if (!text) return Fail(text.error());
    return SplitTextParas(*text);
}

}  // namespace

// Returns at least one paragraph: empty text gives one empty paragraph, and "a\n" gives "a" and
// "". Form feeds and a lone '\r' stay in the text.
std::vector<Para> SplitTextParas(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        t += text[i];
    }
    std::vector<Para> out;
    size_t pos = 0;
    for (;;) {
        size_t e = t.find('\n', pos);
        Para p;
        p.Text = t.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        out.push_back(std::move(p));
        if (e == std::string::npos) break;
        pos = e + 1;
    }
    return out;
}

std::vector<Para> GroupBlocksIntoLines(const std::vector<PDFTextBlock>& blocks, double W) {
    std::vector<Para> lines;
    if (blocks.empty()) return lines;
    std::vector<const PDFTextBlock*> sorted;
    // Pointers into the caller's vector, which outlives them; only the pointers are moved while
    // sorting.
    for (const auto& b : blocks) sorted.push_back(&b);
    // The order is not transitive (tops within the tolerance compare by left), which the
    // standard sorts do not allow; a plain merge sort takes any order safely.
    MergeSort(sorted, [](const PDFTextBlock* a, const PDFTextBlock* b) {
        // Top/left pairs 100/30, 103/20 and 106/10 form a cycle: each later one sorts before its
        // neighbour by left, yet the first sorts before the last by top.
        if (std::fabs(a->Top - b->Top) > kLineTolerance) return a->Top < b->Top;
        return a->Left < b->Left;
    });

    size_t i = 0;
    while (i < sorted.size()) {
        // The anchor stays at the line's first block, so small steps cannot chain: with tops 100,
        // 103 and 106 the third starts a new line.
        double anchor = sorted[i]->Top;
        size_t j = i + 1;
        while (j < sorted.size() && std::fabs(sorted[j]->Top - anchor) <= kLineTolerance) ++j;
        std::vector<const PDFTextBlock*> line(sorted.begin() + i, sorted.begin() + j);
        i = j;
        // The first sort may leave lefts out of order inside a line. Comparing by left alone is a
        // consistent order, so a standard sort fits here.
        std::stable_sort(
            line.begin(), line.end(),
            [](const PDFTextBlock* a, const PDFTextBlock* b) { return a->Left < b->Left; });

        Para p;
        double L = 0, R = 0;
        for (size_t k = 0; k < line.size(); ++k) {
            const PDFTextBlock& b = *line[k];
            std::string blockText;
            for (const auto& r : b.Runs) blockText += r.Text;
            // A space goes in only when neither side has a blank at the joint. It is a run of its
            // own, so it takes no bold or italic, and the runs still add up to p.Text.
            if (k > 0 && !p.Text.empty() && !EndsWithBlank(p.Text) &&
                !(!blockText.empty() && (blockText[0] == ' ' || blockText[0] == '\t'))) {
                p.Runs.push_back(Run{" "});
                p.Text += ' ';
            }
            for (const auto& r : b.Runs) {
                p.Runs.push_back(r);
                p.Text += r.Text;
            }
            double right = b.Left + b.Width;
            if (k == 0) {
                L = b.Left;
                R = right;
            } else {
                L = std::min(L, b.Left);
                R = std::max(R, right);
            }
        }
        if (utf8::IsBlank(p.Text)) continue;

        // A width of 0 means the page size is unknown, and the alignment stays unset.
        if (W > 0 && L <= R) {
            // For W = 595, T is 35.7. An extent of 250 to 345 leaves G = 250, equal to L, so it is
            // centred; 450 to 560 leaves G = 35 and is right-aligned. Text past the page edge
            // counts as G = 0.
            double G = std::max(0.0, W - R);
            double T = 0.06 * W;
            if (std::fabs(L - G) < T && L > 0.12 * W) {
                p.Align = "center";
            } else if (G < T && L > 0.3 * W) {
                p.Align = "right";
            }
        }
        lines.push_back(std::move(p));
    }
    return lines;
}

Result<std::string> PDFText(const std::string& path) {
    if (utf8::Trim(path).empty()) return Fail("файл не выбран");
    return pdfrender::PlainText(path);
}

Result<std::vector<Para>> PDFParagraphs(const std::string& path) {
    if (utf8::Trim(path).empty()) return Fail("файл не выбран");
    auto doc = pdfrender::Open(path);
    if (!doc) return Fail(doc.error());
    std::vector<Para> out;
    for (int page = 0; page < doc->PageCount(); ++page) {
        auto blocks = doc->TextBlocks(page);
        if (!blocks) {
            // One unreadable page discards the lines gathered so far, and the whole document is
            // taken as plain text instead.
            doc->Close();
            return PDFFallbackParas(path);
        }
        auto size = doc->PageSizePt(page);
        double width = size ? size->Width : 0;
        std::vector<PDFTextBlock> converted;
        converted.reserve(blocks->size());
        for (const auto& b : *blocks) {
            converted.push_back(
                PDFTextBlock{b.Top, b.Left, b.Width, {Run{b.Text, b.Bold, b.Italic}}});
        }
        auto lines = GroupBlocksIntoLines(converted, width);
        // A page without lines adds no break of its own; the next page that has lines carries a
        // single one.
        if (!lines.empty() && page > 0) lines.front().PageBreakBefore = true;
        for (auto& l : lines) out.push_back(std::move(l));
    }
    doc->Close();
    // Reached when no page gave a visible line. If the plain text can be read, the result holds at
    // least one paragraph.
    if (out.empty()) return PDFFallbackParas(path);
    return out;
}

}  // namespace orvek::extract
