/*
 * Compares two texts line by line, then splits each changed line into character pieces. DiffTexts
 * normalises and splits both texts, diffs them with one symbol per distinct compared line, and
 * walks the resulting operations with one line counter per side. A run of deletions followed by
 * insertions goes to PairChange, which calls DiffInline for each pair of lines. The options act on
 * the compared forms from CompareForm alone; rows and pieces are taken from the lines as they
 * stood before it.
 */
#include "compare/dmp.h"
#include "compare/rows.h"
#include "shared/utf8/utf8.h"

namespace orvek::compare {

namespace {

// Makes "a\r\nb" and "a\nb\n" the same text, so that neither the line ending style nor a missing
// final line feed shows up as a change. A carriage return without a line feed after it stays and
// is compared.
std::string NormaliseText(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out.push_back(s[i]);
    }
    // Empty text stays empty: it has to give no lines at all, where a lone line feed would give
    // one blank line.
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    return out;
}

// Takes both texts because lines that are equal under the options may still be spelt differently.
Row EqualRow(const std::string& left, const std::string& right, int a, int b) {
    Row r;
    r.LeftText = left;
    r.RightText = right;
    r.LeftType = r.RightType = "equal";
    r.SrcA = a;
    r.SrcB = b;
    return r;
}

// The right text and SrcB keep the defaults of Row, which mark the side without a line.
Row DelRow(const std::string& text, int a) {
    Row r;
    r.LeftText = text;
    r.LeftType = "del";
    r.RightType = "empty";
    r.SrcA = a;
    return r;
}

Row AddRow(const std::string& text, int b) {
    Row r;
    r.RightText = text;
    r.LeftType = "empty";
    r.RightType = "add";
    r.SrcB = b;
    return r;
}

// CompareForm turns all of these into one double quote, so under IgnoreQuotes an apostrophe also
// equals a quotation mark.
bool IsQuote(char32_t c) {
    switch (c) {
        case U'"':
        case U'\'':
        case U'«':
        case U'»':
        case U'„':
        case U'“':
        case U'”':
        case U'‟':
        case U'‹':
        case U'›':
        case U'‚':
        case U'‘':
        case U'’':
        case U'‛':
            return true;
        default:
            return false;
    }
}

// The range runs from the hyphen U+2010 to the horizontal bar U+2015; U+2212 is the minus sign.
bool IsDash(char32_t c) {
    return c == U'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212;
}

// Tabs part table cells, line feeds and form feeds lines and pages: they are not spaces here.
bool IsIgnoredSpace(char32_t c) {
    // A carriage return that NormaliseText left in place counts as text here, even if
    // utf8::IsSpace would take it.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return false;
    return utf8::IsSpace(c) || c == 0x200B || c == 0xFEFF;
}

// Compared form of every line, each ended by a line feed.
std::string ComparedText(const std::vector<std::string>& lines, const TextOptions& options) {
    // Gives exactly one output line per input line, even when the compared form is empty.
    // DiffTexts counts lines in the diff to find its way back into the original lists, so a
    // dropped line would shift all rows after it.
    std::string out;
    for (const auto& line : lines) {
        out += utf8::Encode(CompareForm(utf8::Decode(line), options).Text);
        out.push_back('\n');
    }
    return out;
}

// Cuts one line's original text into the pieces behind consecutive runs of compared code
// points. Left-out spaces go with an equal piece around them where there is one, so that a
// changed piece does not take the space after it; those at the start go with the first piece.
class PieceCutter {
  public:
    // Only refers to both arguments, so they must outlive the cutter.
    PieceCutter(std::u32string_view original, const ComparedLine& compared)
        : original_(original), compared_(compared) {}

    // Calls must follow the order of the compared text. For "a b" without its space, From is {0,
    // 2}: an equal piece of one code point ends at From[1] = 2 and gives "a ", a changed one ends
    // at From[0] + 1 = 1 and gives "a", leaving the space to the next piece.
    std::string Next(size_t count, bool equal) {
        at_ += count;
        // The piece that uses up the compared text runs to the end of the original, so trailing
        // left-out spaces are kept and the pieces together spell the whole line.
        size_t end = original_.size();
        if (at_ < compared_.From.size()) {
            // The changed branch reads the code point before at_, so a changed piece must hold at
            // least one.
            end = equal ? compared_.From[at_] : compared_.From[at_ - 1] + 1;
        }
        std::string piece = utf8::Encode(original_.substr(start_, end - start_));
        start_ = end;
        return piece;
    }

  private:
    std::u32string_view original_;
    const ComparedLine& compared_;
    size_t at_ = 0;     // compared code points cut so far
    size_t start_ = 0;  // where the next piece starts in the original
};

void AddTotals(Stats& into, const Stats& s) {
    into.Added += s.Added;
    into.Removed += s.Removed;
    into.Changed += s.Changed;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            // Text after the last line feed is a line only if there is some: "a\n" gives one line,
            // "a\n\n" gives "a" and a blank one.
            if (start < text.size()) lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Spaces are dropped and other characters replaced one for one, so Text and From stay equally long
// and From keeps rising. With IgnoreSpaces and IgnoreQuotes, "a «b" becomes a"b with From {0, 2,
// 3}.
ComparedLine CompareForm(std::u32string_view line, const TextOptions& options) {
    ComparedLine out;
    out.Text.reserve(line.size());
    out.From.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        char32_t c = line[i];
        if (options.IgnoreSpaces && IsIgnoredSpace(c)) continue;
        if (options.IgnoreQuotes && IsQuote(c)) c = U'"';
        // Dashes have no option of their own; they go with the quotes.
        if (options.IgnoreQuotes && IsDash(c)) c = U'-';
        if (options.IgnoreYo && c == U'ё') c = U'е';
        if (options.IgnoreYo && c == U'Ё') c = U'Е';
        out.Text.push_back(c);
        out.From.push_back(i);
    }
    return out;
}

// The diff only says how many compared code points each piece has; the cutters turn these counts
// into original text. Equal pieces move both cutters, deletions the left one, insertions the right
// one.
InlineSegs DiffInline(std::string_view left, std::string_view right, const TextOptions& options) {
    std::u32string a = utf8::Decode(left);
    std::u32string b = utf8::Decode(right);
    ComparedLine ca = CompareForm(a, options);
    ComparedLine cb = CompareForm(b, options);
    dmp::Diffs diffs = dmp::Main(ca.Text, cb.Text);
    dmp::CleanupSemantic(diffs);
    InlineSegs out;
    // A line of left-out spaces only has no compared code point to carry it.
    if (ca.Text.empty() && !a.empty()) {
        // The diff has no deletion for such a line, so the cutter would never be asked for it and
        // the pieces would not add up to the line.
        out.Left.push_back({std::string(left), "del"});
        out.Merged.push_back({std::string(left), "del"});
    }
    if (cb.Text.empty() && !b.empty()) {
        out.Right.push_back({std::string(right), "ins"});
        out.Merged.push_back({std::string(right), "ins"});
    }
    PieceCutter cutA(a, ca), cutB(b, cb);
    for (const auto& d : diffs) {
        size_t n = d.Text.size();
        switch (d.Operation) {
            case dmp::Op::Equal: {
                std::string l = cutA.Next(n, true);
                std::string r = cutB.Next(n, true);
                out.Left.push_back({std::move(l), "eq"});
                // Copied here and moved on the next line; the other order would leave the right
                // piece empty.
                out.Right.push_back({r, "eq"});
                out.Merged.push_back({std::move(r), "eq"});
                break;
            }
            case dmp::Op::Delete: {
                std::string l = cutA.Next(n, false);
                out.Left.push_back({l, "del"});
                out.Merged.push_back({std::move(l), "del"});
                break;
            }
            case dmp::Op::Insert: {
                std::string r = cutB.Next(n, false);
                out.Right.push_back({r, "ins"});
                out.Merged.push_back({std::move(r), "ins"});
                break;
            }
        }
    }
    return out;
}

// Lines beyond the shorter run become plain deleted or added rows. Three deleted and one inserted
// line give one "change" and two "del" rows, so Changed is 1 and Removed is 2. The two first
// indexes are the source positions of the runs' first lines.
TextDiff PairChange(const std::vector<std::string>& deleted,
                    const std::vector<std::string>& inserted, int firstLeft, int firstRight,
                    const TextOptions& options) {
    TextDiff out;
    size_t n = std::max(deleted.size(), inserted.size());
    for (size_t i = 0; i < n; ++i) {
        int a = firstLeft + static_cast<int>(i);
        int b = firstRight + static_cast<int>(i);
        if (i < deleted.size() && i < inserted.size()) {
            Row r;
            r.LeftText = deleted[i];
            r.RightText = inserted[i];
            r.LeftType = r.RightType = "change";
            r.SrcA = a;
            r.SrcB = b;
            InlineSegs segs = DiffInline(deleted[i], inserted[i], options);
            r.LeftSegs = std::move(segs.Left);
            r.RightSegs = std::move(segs.Right);
            r.Segs = std::move(segs.Merged);
            out.Rows.push_back(std::move(r));
            ++out.Totals.Changed;
        } else if (i < deleted.size()) {
            out.Rows.push_back(DelRow(deleted[i], a));
            ++out.Totals.Removed;
        } else {
            out.Rows.push_back(AddRow(inserted[i], b));
            ++out.Totals.Added;
        }
    }
    return out;
}

TextDiff DiffTexts(std::string_view left, std::string_view right, const TextOptions& options) {
    std::vector<std::string> linesA = SplitLines(NormaliseText(left));
    std::vector<std::string> linesB = SplitLines(NormaliseText(right));

    // Whole lines are the unit: one symbol per distinct compared line. Only how many lines
    // each chunk holds is taken back: the rows get the original lines.
    dmp::LineEncoding enc =
        dmp::LinesToChars(ComparedText(linesA, options), ComparedText(linesB, options));
    dmp::Diffs diffs = dmp::Main(enc.A, enc.B);
    std::vector<dmp::Op> ops;
    for (auto& chunk : dmp::CharsToLines(diffs, enc.Lines)) {
        // One operation per line: a deleted chunk "b\nc\n" adds two Delete entries, and a chunk of
        // a single line feed counts as one blank line.
        ops.insert(ops.end(), SplitLines(chunk.Text).size(), chunk.Operation);
    }

    TextDiff out;
    // The next unused line on each side. Each operation has to advance exactly the sides it
    // consumes.
    int la = 0, lb = 0;
    auto lineA = [&](int i) -> const std::string& { return linesA.at(static_cast<size_t>(i)); };
    auto lineB = [&](int i) -> const std::string& { return linesB.at(static_cast<size_t>(i)); };
    size_t i = 0;
    while (i < ops.size()) {
        switch (ops[i]) {
            case dmp::Op::Equal:
                out.Rows.push_back(EqualRow(lineA(la), lineB(lb), la, lb));
                ++la;
                ++lb;
                ++i;
                break;
            // Reached only for insertions that do not directly follow a deletion; those are taken
            // in the Delete case.
            case dmp::Op::Insert:
                out.Rows.push_back(AddRow(lineB(lb), lb));
                ++lb;
                ++out.Totals.Added;
                ++i;
                break;
            case dmp::Op::Delete: {
                std::vector<std::string> deleted, inserted;
                while (i < ops.size() && ops[i] == dmp::Op::Delete) {
                    // la stays at the start of the run while it is gathered, because PairChange
                    // needs that index; the size of the list is the offset.
                    deleted.push_back(lineA(la + static_cast<int>(deleted.size())));
                    ++i;
                }
                while (i < ops.size() && ops[i] == dmp::Op::Insert) {
                    inserted.push_back(lineB(lb + static_cast<int>(inserted.size())));
                    ++i;
                }
                if (!inserted.empty()) {
                    TextDiff pair = PairChange(deleted, inserted, la, lb, options);
                    for (auto& r : pair.Rows) out.Rows.push_back(std::move(r));
                    AddTotals(out.Totals, pair.Totals);
                    la += static_cast<int>(deleted.size());
                    lb += static_cast<int>(inserted.size());
                } else {
                    for (auto& line : deleted) {
                        out.Rows.push_back(DelRow(line, la++));
                        ++out.Totals.Removed;
                    }
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace orvek::compare
