#include "compare/dmp.h"
#include "compare/rows.h"
#include "shared/utf8/utf8.h"

namespace orvek::compare {

namespace {

std::string NormaliseText(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out.push_back(s[i]);
    }
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    return out;
}

struct LineOp {
    std::string Text;
    dmp::Op Operation;
};

Row EqualRow(const std::string& text, int a, int b) {
    Row r;
    r.LeftText = r.RightText = text;
    r.LeftType = r.RightType = "equal";
    r.SrcA = a;
    r.SrcB = b;
    return r;
}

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
            if (start < text.size()) lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

InlineSegs DiffInline(std::string_view left, std::string_view right) {
    dmp::Diffs diffs = dmp::Main(utf8::Decode(left), utf8::Decode(right));
    dmp::CleanupSemantic(diffs);
    InlineSegs out;
    for (const auto& d : diffs) {
        std::string text = utf8::Encode(d.Text);
        switch (d.Operation) {
            case dmp::Op::Equal:
                out.Left.push_back({text, "eq"});
                out.Right.push_back({text, "eq"});
                out.Merged.push_back({std::move(text), "eq"});
                break;
            case dmp::Op::Delete:
                out.Left.push_back({text, "del"});
                out.Merged.push_back({std::move(text), "del"});
                break;
            case dmp::Op::Insert:
                out.Right.push_back({text, "ins"});
                out.Merged.push_back({std::move(text), "ins"});
                break;
        }
    }
    return out;
}

TextDiff PairChange(const std::vector<std::string>& deleted,
                    const std::vector<std::string>& inserted, int firstLeft, int firstRight) {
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
            InlineSegs segs = DiffInline(deleted[i], inserted[i]);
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

TextDiff DiffTexts(std::string_view left, std::string_view right) {
    std::string a = NormaliseText(left);
    std::string b = NormaliseText(right);

    // Whole lines are the unit: one symbol per distinct line, then back to text.
    dmp::LineEncoding enc = dmp::LinesToChars(a, b);
    dmp::Diffs diffs = dmp::Main(enc.A, enc.B);
    std::vector<LineOp> ops;
    for (auto& chunk : dmp::CharsToLines(diffs, enc.Lines)) {
        for (auto& line : SplitLines(chunk.Text)) ops.push_back({std::move(line), chunk.Operation});
    }

    TextDiff out;
    int la = 0, lb = 0;
    size_t i = 0;
    while (i < ops.size()) {
        switch (ops[i].Operation) {
            case dmp::Op::Equal:
                out.Rows.push_back(EqualRow(ops[i].Text, la++, lb++));
                ++i;
                break;
            case dmp::Op::Insert:
                out.Rows.push_back(AddRow(ops[i].Text, lb++));
                ++out.Totals.Added;
                ++i;
                break;
            case dmp::Op::Delete: {
                std::vector<std::string> deleted, inserted;
                while (i < ops.size() && ops[i].Operation == dmp::Op::Delete)
                    deleted.push_back(ops[i++].Text);
                while (i < ops.size() && ops[i].Operation == dmp::Op::Insert)
                    inserted.push_back(ops[i++].Text);
                if (!inserted.empty()) {
                    TextDiff pair = PairChange(deleted, inserted, la, lb);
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
