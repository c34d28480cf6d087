// Dropping from a page's content what is drawn wholly outside a box. The page's content is
// read operator by operator with enough of the graphics and text state to bound each text
// show, picture, form and painted path; an operation is cut only when its bound misses the
// box. Anything the bound cannot be trusted for (clipping, Type 3 or vertical fonts, text
// that clips, operands of the wrong kind, a stream that does not parse cleanly) is kept.
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdflib/internal.h"

namespace orvek::pdflib::internal {

namespace {

struct TextState {
    std::string FontName;  // the resource name; "" when set otherwise or not at all
    QPDFObjectHandle Font = QPDFObjectHandle::newNull();
    double Size = 0, CharSpace = 0, WordSpace = 0, Scale = 1, Leading = 0, Rise = 0;
    int Mode = 0;
};

struct GraphicsState {
    Matrix Ctm;
    bool Sure = true;  // false once the matrix was set by something not understood
    double LineWidth = 1, MiterLimit = 10;
    TextState Text;
};

// A byte range of the content and what replaces it.
struct Cut {
    size_t Begin = 0, End = 0;
    std::string With;
};

bool Outside(const Box& b, const Box& clip) {
    if (!(std::isfinite(b.Llx) && std::isfinite(b.Lly) && std::isfinite(b.Urx) &&
          std::isfinite(b.Ury))) {
        return false;
    }
    return b.Urx < clip.Llx || b.Llx > clip.Urx || b.Ury < clip.Lly || b.Lly > clip.Ury;
}

void Extend(Box& b, double x, double y) {
    b = {std::min(b.Llx, x), std::min(b.Lly, y), std::max(b.Urx, x), std::max(b.Ury, y)};
}

constexpr Box kEmpty{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

// The widest advance a font's glyphs may have, in thousandths of its size; nullopt when its
// glyphs cannot be bounded from the font dictionary (Type 3, vertical writing).
std::optional<double> WidestGlyph(QPDFObjectHandle font) {
    if (!font.isDictionary()) return std::nullopt;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Type3")) return std::nullopt;
    auto widest = [](QPDFObjectHandle widths, double at) {
        if (!widths.isArray()) return at;
        for (auto& w : widths.aitems()) {
            if (w.isNumber()) at = std::max(at, std::abs(w.getNumericValue()));
            if (w.isArray()) {
                for (auto& v : w.aitems()) {
                    if (v.isNumber()) at = std::max(at, std::abs(v.getNumericValue()));
                }
            }
        }
        return at;
    };
    // Base fonts without widths still have glyphs about an em wide.
    double most = 1000;
    if (subtype.isNameAndEquals("/Type0")) {
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        if (!encoding.isName()) return std::nullopt;
        const std::string name = encoding.getName();
        if (name.size() >= 2 && name.substr(name.size() - 2) == "-V") return std::nullopt;
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (!descendants.isArray() || descendants.getArrayNItems() < 1) return std::nullopt;
        QPDFObjectHandle cid = descendants.getArrayItem(0);
        if (!cid.isDictionary()) return std::nullopt;
        if (cid.getKey("/DW").isNumber()) {
            most = std::max(most, std::abs(cid.getKey("/DW").getNumericValue()));
        }
        return widest(cid.getKey("/W"), most);
    }
    return widest(font.getKey("/Widths"), most);
}

// Reads one page's content and collects the cuts.
class Trimmer final : public QPDFObjectHandle::ParserCallbacks {
  public:
    Trimmer(QPDFObjectHandle resources, const Box& keep) : res_(resources), keep_(keep) {}

    std::vector<Cut> Cuts;
    std::set<std::string> UsedXObjects, UsedFonts;
    bool AllFontsUsed = false;        // a font was set other than by name, or a show was unsure
    bool ResourcesInherited = false;  // a kept form reads the page's resources

    // Tf operators whose fonts draw nothing that stays, now that the shows are known.
    void CutIdleFonts() {
        if (AllFontsUsed) return;
        for (auto& [name, cut] : fontSets_) {
            if (!UsedFonts.count(name)) Cuts.push_back(cut);
        }
    }

    void handleObject(QPDFObjectHandle obj, size_t offset, size_t length) override {
        if (!obj.isOperator()) {
            operands_.push_back({obj, offset});
            return;
        }
        const size_t begin = operands_.empty() ? offset : operands_.front().Offset;
        Operator(obj.getOperatorValue(), begin, offset + length);
        operands_.clear();
    }
    void handleObject(QPDFObjectHandle) override {}
    void handleEOF() override { EndRun(); }

  private:
    struct Operand {
        QPDFObjectHandle Value;
        size_t Offset = 0;
    };

    bool Numbers(size_t count, double* out) {
        if (operands_.size() != count) return false;
        for (size_t i = 0; i < count; ++i) {
            if (!operands_[i].Value.isNumber()) return false;
            out[i] = operands_[i].Value.getNumericValue();
        }
        return true;
    }

    QPDFObjectHandle Resource(const char* kind, size_t operand) {
        if (operand >= operands_.size() || !operands_[operand].Value.isName() ||
            !res_.isDictionary()) {
            return QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle dict = res_.getKey(kind);
        if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
        return dict.getKey(operands_[operand].Value.getName());
    }

    void Operator(const std::string& op, size_t begin, size_t end) {
        GraphicsState& gs = state_;
        double v[6];
        if (inImage_) {
            if (op == "EI") {
                inImage_ = false;
                Drawn(Box{0, 0, 1, 1}, imageBegin_, end);
            }
            return;
        }
        if (op == "BI") {
            inImage_ = true;
            imageBegin_ = begin;
            return;
        }
        if (Path(op, begin, end)) return;
        if (op == "q") {
            saved_.push_back(gs);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                gs = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm") {
            if (Numbers(6, v)) {
                gs.Ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.Then(gs.Ctm);
            } else {
                gs.Sure = false;
            }
        } else if (op == "w") {
            if (Numbers(1, v)) gs.LineWidth = v[0];
        } else if (op == "M") {
            if (Numbers(1, v)) gs.MiterLimit = v[0];
        } else if (op == "gs") {
            ExtGState(Resource("/ExtGState", 0));
        } else if (op == "Do") {
            Xobject(begin, end);
        } else {
            Text(op, begin, end);
        }
    }

    void ExtGState(QPDFObjectHandle dict) {
        if (!dict.isDictionary()) return;
        if (dict.getKey("/LW").isNumber()) state_.LineWidth = dict.getKey("/LW").getNumericValue();
        if (dict.getKey("/ML").isNumber()) state_.MiterLimit = dict.getKey("/ML").getNumericValue();
        if (dict.hasKey("/Font")) {
            state_.Text.FontName.clear();
            state_.Text.Font = QPDFObjectHandle::newNull();
            AllFontsUsed = true;
        }
    }

    // An operation drawing within bound (in the current user space) over [begin, end).
    void Drawn(const Box& bound, size_t begin, size_t end) {
        if (state_.Sure && Outside(state_.Ctm.Map(bound), keep_)) Cuts.push_back({begin, end, {}});
    }

    void Xobject(size_t begin, size_t end) {
        const std::string name = operands_.size() == 1 && operands_[0].Value.isName()
                                     ? operands_[0].Value.getName()
                                     : "";
        QPDFObjectHandle x = Resource("/XObject", 0);
        const size_t before = Cuts.size();
        if (x.isStream()) {
            QPDFObjectHandle dict = x.getDict();
            if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
                Drawn(Box{0, 0, 1, 1}, begin, end);
            } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") &&
                       dict.getKey("/BBox").isRectangle()) {
                auto r = dict.getKey("/BBox").getArrayAsRectangle();
                const Matrix fm = MatrixOf(dict.getKey("/Matrix"));
                const Box inForm{std::min(r.llx, r.urx), std::min(r.lly, r.ury),
                                 std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
                Drawn(fm.Map(inForm), begin, end);
                if (Cuts.size() == before && !dict.getKey("/Resources").isDictionary()) {
                    ResourcesInherited = true;
                }
            }
        }
        if (Cuts.size() == before) UsedXObjects.insert(name);
    }

    // Path construction and painting; false for other operators.
    bool Path(const std::string& op, size_t begin, size_t end) {
        double v[6];
        auto point = [&](double x, double y) {
            const Matrix& m = state_.Ctm;
            Extend(path_, m.A * x + m.C * y + m.E, m.B * x + m.D * y + m.F);
        };
        auto start = [&] {
            if (!pathBegin_) pathBegin_ = begin;
        };
        if (op == "m" || op == "l") {
            start();
            if (Numbers(2, v)) {
                point(v[0], v[1]);
            } else {
                pathSure_ = false;
            }
        } else if (op == "c") {
            start();
            if (Numbers(6, v)) {
                point(v[0], v[1]), point(v[2], v[3]), point(v[4], v[5]);
            } else {
                pathSure_ = false;
            }
        } else if (op == "v" || op == "y") {
            start();
            if (Numbers(4, v)) {
                point(v[0], v[1]), point(v[2], v[3]);
            } else {
                pathSure_ = false;
            }
        } else if (op == "re") {
            start();
            if (Numbers(4, v)) {
                point(v[0], v[1]), point(v[0] + v[2], v[1] + v[3]);
                point(v[0] + v[2], v[1]), point(v[0], v[1] + v[3]);
            } else {
                pathSure_ = false;
            }
        } else if (op == "h") {
            start();
        } else if (op == "W" || op == "W*") {
            start();
            pathClips_ = true;
        } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
                   op == "B*" || op == "b" || op == "b*" || op == "n") {
            const bool stroked = op != "f" && op != "F" && op != "f*" && op != "n";
            if (pathBegin_ && pathSure_ && !pathClips_ && op != "n" && state_.Sure &&
                path_.Llx <= path_.Urx) {
                Box b = path_;
                if (stroked) {
                    // Joins and caps reach at most half the width times the miter limit.
                    const double reach = std::max(state_.LineWidth, 1.0) *
                                             std::max(state_.MiterLimit, 1.5) / 2 *
                                             state_.Ctm.Stretch() +
                                         1;
                    b = {b.Llx - reach, b.Lly - reach, b.Urx + reach, b.Ury + reach};
                }
                if (Outside(b, keep_)) Cuts.push_back({*pathBegin_, end, {}});
            }
            pathBegin_.reset();
            path_ = kEmpty;
            pathSure_ = true;
            pathClips_ = false;
        } else {
            // Another operator inside a path is malformed; the path is then kept.
            if (pathBegin_) pathSure_ = false;
            return false;
        }
        return true;
    }

    void Text(const std::string& op, size_t begin, size_t end) {
        TextState& t = state_.Text;
        double v[6];
        if (op == "BT") {
            EndRun();
            line_ = Matrix{};
        } else if (op == "ET") {
            EndRun();
        } else if (op == "Tf") {
            if (operands_.size() == 2 && operands_[0].Value.isName() &&
                operands_[1].Value.isNumber()) {
                t.FontName = operands_[0].Value.getName();
                t.Font = Resource("/Font", 0);
                t.Size = operands_[1].Value.getNumericValue();
                fontSets_.push_back({t.FontName, Cut{begin, end, {}}});
            } else {
                t.FontName.clear();
                t.Font = QPDFObjectHandle::newNull();
                AllFontsUsed = true;
            }
        } else if (op == "Tc") {
            if (Numbers(1, v)) t.CharSpace = v[0];
        } else if (op == "Tw") {
            if (Numbers(1, v)) t.WordSpace = v[0];
        } else if (op == "Tz") {
            if (Numbers(1, v)) t.Scale = v[0] / 100;
        } else if (op == "TL") {
            if (Numbers(1, v)) t.Leading = v[0];
        } else if (op == "Ts") {
            if (Numbers(1, v)) t.Rise = v[0];
        } else if (op == "Tr") {
            if (Numbers(1, v)) t.Mode = static_cast<int>(v[0]);
        } else if (op == "Td" || op == "TD") {
            EndRun();
            if (Numbers(2, v)) {
                if (op == "TD") t.Leading = -v[1];
                line_ = Matrix{1, 0, 0, 1, v[0], v[1]}.Then(line_);
            } else {
                lineSure_ = false;
            }
        } else if (op == "Tm") {
            EndRun();
            if (Numbers(6, v)) {
                line_ = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
                lineSure_ = true;
            } else {
                lineSure_ = false;
            }
        } else if (op == "T*") {
            EndRun();
            line_ = Matrix{1, 0, 0, 1, 0, -t.Leading}.Then(line_);
        } else if (op == "Tj" || op == "TJ") {
            if (operands_.size() == 1) {
                Show(operands_[0].Value, begin, end, {});
            } else {
                Show(QPDFObjectHandle::newNull(), begin, end, {});
            }
        } else if (op == "'") {
            EndRun();
            line_ = Matrix{1, 0, 0, 1, 0, -t.Leading}.Then(line_);
            Show(operands_.size() == 1 ? operands_[0].Value : QPDFObjectHandle::newNull(), begin,
                 end, "T*");
        } else if (op == "\"") {
            EndRun();
            // The spacing it sets stays set after it, and its new line stays made.
            std::string with = "T*";
            if (operands_.size() == 3 && operands_[0].Value.isNumber() &&
                operands_[1].Value.isNumber()) {
                t.WordSpace = operands_[0].Value.getNumericValue();
                t.CharSpace = operands_[1].Value.getNumericValue();
                with =
                    operands_[0].Value.unparse() + " Tw " + operands_[1].Value.unparse() + " Tc T*";
            } else {
                lineSure_ = false;
            }
            line_ = Matrix{1, 0, 0, 1, 0, -t.Leading}.Then(line_);
            Show(operands_.size() == 3 ? operands_[2].Value : QPDFObjectHandle::newNull(), begin,
                 end, with);
        }
    }

    // One text show of the current run: its advance is bounded by the widest glyph of the font
    // for every byte, and the run's shows count from the run's start.
    void Show(QPDFObjectHandle what, size_t begin, size_t end, std::string with) {
        const TextState& t = state_.Text;
        const std::optional<double> widest = WidestGlyph(t.Font);
        bool sure = widest && state_.Sure && lineSure_ && t.Mode < 4 && !t.FontName.empty();
        double bytes = 0, shifts = 0, backShifts = 0;
        auto count = [&](QPDFObjectHandle s) {
            if (s.isString()) {
                bytes += static_cast<double>(s.getStringValue().size());
            } else if (s.isNumber()) {
                shifts += std::abs(s.getNumericValue());
                // A positive adjustment moves the next glyph back.
                backShifts += std::max(s.getNumericValue(), 0.0);
            } else {
                sure = false;
            }
        };
        if (what.isArray()) {
            for (auto& item : what.aitems()) count(item);
        } else {
            count(what);
        }
        if (!sure) {
            runSure_ = false;
            if (t.FontName.empty()) {
                AllFontsUsed = true;
            } else {
                UsedFonts.insert(t.FontName);
            }
            run_.push_back({begin, end, std::move(with)});
            return;
        }
        const double size = std::abs(t.Size), scale = std::abs(t.Scale);
        const double advance =
            (bytes * (*widest / 1000 * size + std::abs(t.CharSpace) + std::abs(t.WordSpace)) +
             shifts / 1000 * size) *
            scale;
        const double slack = std::max(size * scale, 1.0);
        runAdvance_ += advance;
        // How far the line may run back from its start: adjustments and negative spacing, or
        // all of it when the glyphs themselves advance backwards.
        if (t.Size * t.Scale < 0) {
            runBack_ += advance;
        } else {
            runBack_ += (backShifts / 1000 * size +
                         bytes * (std::max(-t.CharSpace, 0.0) + std::max(-t.WordSpace, 0.0))) *
                        scale;
        }
        const Box inText{-slack - runBack_, t.Rise - size - 1, runAdvance_ + slack,
                         t.Rise + 1.5 * size + 1};
        const Box bound = line_.Then(state_.Ctm).Map(inText);
        runOutside_ = runOutside_ && Outside(bound, keep_);
        runFonts_.insert(t.FontName);
        run_.push_back({begin, end, std::move(with)});
    }

    // A run ends where the text position is set anew: its shows go only all together.
    void EndRun() {
        if (!run_.empty()) {
            if (runSure_ && runOutside_) {
                Cuts.insert(Cuts.end(), run_.begin(), run_.end());
            } else {
                UsedFonts.insert(runFonts_.begin(), runFonts_.end());
            }
        }
        run_.clear();
        runFonts_.clear();
        runAdvance_ = 0;
        runBack_ = 0;
        runSure_ = true;
        runOutside_ = true;
    }

    QPDFObjectHandle res_;
    Box keep_;
    GraphicsState state_;
    std::vector<GraphicsState> saved_;
    std::vector<Operand> operands_;

    bool inImage_ = false;
    size_t imageBegin_ = 0;

    std::optional<size_t> pathBegin_;
    Box path_ = kEmpty;
    bool pathSure_ = true, pathClips_ = false;

    Matrix line_;
    bool lineSure_ = true;
    std::vector<Cut> run_;
    std::set<std::string> runFonts_;
    double runAdvance_ = 0, runBack_ = 0;
    bool runSure_ = true, runOutside_ = true;
    std::vector<std::pair<std::string, Cut>> fontSets_;
};

// A dictionary of the page's own under key in resources, with only the names in keep.
void KeepOnly(QPDFObjectHandle resources, const char* key, const std::set<std::string>& keep) {
    QPDFObjectHandle sub = resources.getKey(key);
    if (!sub.isDictionary()) return;
    QPDFObjectHandle own = sub.shallowCopy();
    for (const auto& name : own.getKeys()) {
        if (!keep.count(name)) own.removeKey(name);
    }
    resources.replaceKey(key, own);
}

}  // namespace

void DropOutside(QPDF& pdf, QPDFPageObjectHelper& page, const Box& keep) {
    Pl_Buffer joined("page content");
    std::string content;
    try {
        page.pipeContents(&joined);
        auto bytes = joined.getBufferSharedPointer();
        content = std::string(Bytes(bytes));
    } catch (const std::exception&) {
        return;
    }
    QPDFObjectHandle res = page.getAttribute("/Resources", false);
    Trimmer trimmer(res, keep);
    const size_t warnings = pdf.numWarnings();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, content);
    try {
        QPDFObjectHandle::parseContentStream(stream, &trimmer);
    } catch (const std::exception&) {
        return;
    }
    // A stream read past a fault may have been read other than a viewer reads it.
    if (pdf.numWarnings() != warnings) return;
    trimmer.CutIdleFonts();
    auto& cuts = trimmer.Cuts;
    std::sort(cuts.begin(), cuts.end(),
              [](const Cut& a, const Cut& b) { return a.Begin < b.Begin; });
    std::string out;
    out.reserve(content.size());
    size_t at = 0;
    for (const auto& c : cuts) {
        if (c.Begin < at) continue;  // inside a range already cut
        out.append(content, at, c.Begin - at);
        out += c.With.empty() ? " " : " " + c.With + " ";
        at = c.End;
    }
    out.append(content, at);
    if (!cuts.empty()) {
        stream.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        page.getObjectHandle().replaceKey("/Contents", stream);
    }
    // Pictures and fonts no longer drawn go from the page's own copy of its resources, and so
    // from the file when nothing else uses them.
    if (!res.isDictionary() || trimmer.ResourcesInherited) return;
    // Type 3 glyphs without resources of their own draw with the page's.
    QPDFObjectHandle fonts = res.getKey("/Font");
    if (fonts.isDictionary()) {
        for (auto& [name, font] : fonts.ditems()) {
            if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3") &&
                !font.getKey("/Resources").isDictionary()) {
                return;
            }
        }
    }
    QPDFObjectHandle own = res.shallowCopy();
    KeepOnly(own, "/XObject", trimmer.UsedXObjects);
    if (!trimmer.AllFontsUsed) KeepOnly(own, "/Font", trimmer.UsedFonts);
    page.getObjectHandle().replaceKey("/Resources", own);
}

}  // namespace orvek::pdflib::internal
