// DOCX paragraphs: numbering and style parts first, then the document body token by token.
#include <algorithm>

#include <fmt/format.h>

#include "extract/internal.h"

namespace orvek::extract {

namespace {

// The 28 letters Russian lists use: ё, й, ъ, ы and ь are skipped.
const std::vector<std::string>& RussianAlphabet() {
    // Letters are held as strings because a Cyrillic letter takes two bytes in UTF-8. The order
    // gives the number: the seventh item is "ж", since ё is left out.
    static const std::vector<std::string> a = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "к",
                                               "л", "м", "н", "о", "п", "р", "с", "т", "у", "ф",
                                               "х", "ц", "ч", "ш", "щ", "э", "ю", "я"};
    return a;
}

const std::vector<std::string>& LatinAlphabet() {
    static const std::vector<std::string> a = [] {
        std::vector<std::string> v;
        for (char c = 'a'; c <= 'z'; ++c) v.emplace_back(1, c);
        return v;
    }();
    return a;
}

// A missing attribute and an empty one look the same to the caller; use Get directly where the
// difference matters.
std::string AttrString(const XmlAttrs& a, std::string_view name) {
    auto v = a.Get(name);
    return v ? std::string(*v) : std::string();
}

}  // namespace

// An element without a value means "on", as in a bare bold tag. Only "0", "off" and "false", in
// any case and with spaces around them, switch it off; an empty or unknown value still counts as
// on.
bool BoolToggle(std::optional<std::string_view> value) {
    if (!value) return true;
    std::string v = ToLowerUtf8(utf8::Trim(*value));
    return !(v == "0" || v == "off" || v == "false");
}

// Past the end of the alphabet the letter is repeated, not combined: with 26 letters, 27 gives
// "aa", 28 gives "bb" and 53 gives "aaa". Numbers below 1 give no marker, which also keeps the
// index from going negative.
std::string LetterMarker(int n, const std::vector<std::string>& alphabet) {
    if (n < 1 || alphabet.empty()) return "";
    int size = static_cast<int>(alphabet.size());
    const std::string& letter = alphabet[(n - 1) % size];
    int times = (n - 1) / size + 1;
    std::string out;
    out.reserve(letter.size() * times);
    for (int i = 0; i < times; ++i) out += letter;
    return out;
}

// Greedy subtraction, which works because the pairs run from large to small and include the
// subtractive forms: 1994 becomes m, cm, xc, iv, so "mcmxciv". Numbers below 1 give an empty
// string.
std::string RomanMarker(int n) {
    if (n < 1) return "";
    static const std::pair<int, const char*> kPairs[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (auto [v, s] : kPairs) {
        while (n >= v) {
            out += s;
            n -= v;
        }
    }
    return out;
}

std::string FormatCounter(int n, std::string_view format) {
    if (format == "lowerRoman") return RomanMarker(n);
    if (format == "upperRoman") return ToUpperUtf8(RomanMarker(n));
    if (format == "lowerLetter") return LetterMarker(n, LatinAlphabet());
    if (format == "upperLetter") return ToUpperUtf8(LetterMarker(n, LatinAlphabet()));
    if (format == "russianLower") return LetterMarker(n, RussianAlphabet());
    if (format == "russianUpper") return ToUpperUtf8(LetterMarker(n, RussianAlphabet()));
    // Formats not listed above, "decimal" among them, come out as plain digits.
    return std::to_string(n);
}

// Returns the marker of the next paragraph of a list and advances its counter, so it must be
// called once per numbered paragraph and in document order. An unknown list or level and the
// format "none" give an empty string and leave the counters alone.
std::string NumCounters::MarkerFor(int numID, int level, const NumberingDefs& defs) {
    auto d = defs.find(numID);
    if (d == defs.end() || !d->second) return "";
    const LevelMap& levels = *d->second;
    auto l = levels.find(level);
    if (l == levels.end()) return "";
    const NumberingLevel& lv = l->second;
    if (lv.Format == "none") return "";
    // Bullets return before the counters are touched, so a bulleted paragraph neither advances nor
    // resets the numbered levels of its list. The first character of the level text is kept unless
    // it falls under the codes excluded here or the text is just "o"; those become a plain round
    // bullet.
    if (lv.Format == "bullet") {
        std::string_view t = utf8::Trim(lv.LvlText);
        if (!t.empty() && t != "o") {
            utf8::Char first = utf8::DecodeAt(t, 0);
            if (first.Code < 0xF000 && first.Code != 0xA7 && first.Code != 0xB7) {
                return std::string(t.substr(0, first.Size));
            }
        }
        return "\u2022";
    }
    // The counters have nine slots, so the level must be checked before it is used as an index.
    if (level < 0 || level > 8) return "";
    auto [it, fresh] = Counters.try_emplace(numID);
    auto& c = it->second;
    // -1 marks a level not used since its last reset. Counters are kept per list number, so two
    // lists that share one definition still count separately.
    if (fresh) c.fill(-1);
    // The first use takes the start value, later ones add one. With starts of 1, paragraphs at
    // levels 0, 1, 1, 0, 1 get the counts 1, 1, 2, 2, 1: the second paragraph at level 0 clears
    // level 1 in the loop below.
    c[level] = c[level] == -1 ? lv.Start : c[level] + 1;
    for (int k = level + 1; k < 9; ++k) c[k] = -1;

    // Without a template the marker is the level's own number and a dot, for example "%2." for
    // level 1.
    std::string tmpl = lv.LvlText.empty() ? fmt::format("%{}.", level + 1) : lv.LvlText;
    std::string out;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        // A percent sign and a digit stand for the counter of that level, with digits counted from
        // 1. With counters 2 and 3, "%1.%2)" becomes "2.3)". A percent sign not followed by 1 to 9
        // is copied as it is.
        if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] >= '1' && tmpl[i + 1] <= '9') {
            int ref = tmpl[i + 1] - '1';
            // A level that has not been counted yet is shown as 1, but the counter stays unset, so
            // its first real paragraph still begins at its own start value.
            int n = c[ref] == -1 ? 1 : c[ref];
            auto rl = levels.find(ref);
            out += FormatCounter(n, rl == levels.end() ? "decimal" : rl->second.Format);
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

// Gathers level definitions by abstract number and the links from list numbers to them, then joins
// the two after the parse, so their order in the file does not matter. Returns nothing when no
// list number leads to a known definition.
std::optional<NumberingDefs> ParseNumbering(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    std::map<int, LevelMap> abstracts;
    std::map<int, int> numToAbstract;
    // -1 means the parser is not inside that element, or that its number was missing or
    // unreadable; the handlers below ignore data in that state.
    int curAbs = -1, curLvl = -1, curNum = -1;
    NumberingLevel building;

    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        if (n == "abstractNum") {
            if (auto v = a.Get("abstractNumId")) {
                curAbs = AtoiDefault(*v, -1);
                if (curAbs >= 0) abstracts.try_emplace(curAbs);
            }
        } else if (n == "lvl") {
            // Only levels inside an abstract definition are read; a level nested in a list
            // number's override is skipped, as curAbs is -1 there.
            if (curAbs >= 0) {
                if (auto v = a.Get("ilvl")) {
                    curLvl = AtoiDefault(*v, -1);
                    // Starts from defaults, so a level that leaves out its format or text does not
                    // inherit them from the level before.
                    building = NumberingLevel{};
                }
            }
        } else if (n == "start") {
            if (curLvl >= 0) building.Start = AtoiDefault(AttrString(a, "val"), 1);
        } else if (n == "numFmt") {
            if (curLvl >= 0) building.Format = std::string(utf8::Trim(AttrString(a, "val")));
        } else if (n == "lvlText") {
            if (curLvl >= 0) building.LvlText = AttrString(a, "val");
        } else if (n == "num") {
            if (auto v = a.Get("numId")) curNum = AtoiDefault(*v, -1);
        } else if (n == "abstractNumId") {
            if (curNum >= 0) numToAbstract[curNum] = AtoiDefault(AttrString(a, "val"), -1);
        }
    };
    h.End = [&](std::string_view n) {
        if (n == "abstractNum") {
            curAbs = -1;
        } else if (n == "lvl") {
            // The level is stored when its element closes, once its start, format and text have
            // been read. A repeated level replaces the earlier one.
            if (curAbs >= 0 && curLvl >= 0) abstracts[curAbs][curLvl] = building;
            curLvl = -1;
        } else if (n == "num") {
            curNum = -1;
        }
    };
    // What was gathered before a malformed spot is still used.
    (void)ParseXml(bytes, h);

    // List numbers that point to the same definition share one read-only map instead of holding
    // copies.
    std::map<int, std::shared_ptr<const LevelMap>> shared;
    NumberingDefs defs;
    for (auto [num, abs] : numToAbstract) {
        auto a = abstracts.find(abs);
        if (a == abstracts.end()) continue;
        auto& sp = shared[abs];
        if (!sp) sp = std::make_shared<const LevelMap>(a->second);
        defs[num] = sp;
    }
    if (defs.empty()) return std::nullopt;
    return defs;
}

// Collects the list reference and outline level of paragraph styles. Returns nothing if there are
// none, which callers treat as a document without styles.
std::optional<StyleMap> ParseStyles(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    StyleMap styles;
    bool current = false, inNumPr = false;
    std::string id;
    StyleInfo info;

    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        if (n == "style") {
            auto sid = a.Get("styleId");
            auto type = a.Get("type");
            // A style without a type is taken as a paragraph style. Others leave current false, so
            // their contents are ignored.
            if (sid && (!type || type->empty() || *type == "paragraph")) {
                current = true;
                id = std::string(*sid);
                info = StyleInfo{};
            }
        } else if (n == "numPr") {
            if (current) inNumPr = true;
        } else if (n == "numId") {
            if (inNumPr) info.NumID = AtoiDefault(AttrString(a, "val"), -1);
        } else if (n == "ilvl") {
            if (inNumPr) info.Ilvl = AtoiDefault(AttrString(a, "val"), 0);
        } else if (n == "outlineLvl") {
            if (current) info.Outline = AtoiDefault(AttrString(a, "val"), -1);
        }
    };
    h.End = [&](std::string_view n) {
        if (n == "numPr") {
            inNumPr = false;
        } else if (n == "style" && current) {
            styles[id] = info;
            current = false;
        }
    };
    (void)ParseXml(bytes, h);
    if (styles.empty()) return std::nullopt;
    return styles;
}

// The outline level of the style wins, 0 to 8 becoming 1 to 9. Otherwise the id decides:
// "Heading2" gives 2, while "Heading10" is out of range and ends up as 0, meaning no heading. The
// styles pointer may be null.
int HeadingLevelFor(const std::string& styleID, const StyleMap* styles) {
    if (styleID.empty()) return 0;
    if (styles) {
        auto s = styles->find(styleID);
        if (s != styles->end() && s->second.Outline >= 0 && s->second.Outline <= 8) {
            return s->second.Outline + 1;
        }
    }
    std::string lower = ToLowerUtf8(styleID);
    for (std::string_view prefix : {"heading", "berschrift", "titre", "заголовок"}) {
        if (lower.starts_with(prefix)) {
            int n = AtoiDefault(std::string_view(lower).substr(prefix.size()), 0);
            if (n >= 1 && n <= 9) return n;
        }
    }
    int n = AtoiDefault(lower, 0);
    // The round trip through text accepts only a bare digit as an id: "1" is a heading, "01" is
    // not.
    if (n >= 1 && n <= 9 && lower == std::to_string(n)) return n;
    return 0;
}

// Keeps one break where several follow each other with only blank text between them, and it is the
// last that stays. For "A", blank with break, blank with break, "B" with break, only the one
// before "B" remains. Breaks ahead of the first content are dropped; the flag of paragraph 0 is
// left as it is.
void CollapseEmptyPages(std::vector<Para>& paras) {
    bool contentSeen = false;
    std::optional<size_t> lastKept;
    for (size_t i = 0; i < paras.size(); ++i) {
        if (i >= 1 && paras[i].PageBreakBefore) {
            if (contentSeen) {
                lastKept = i;
                contentSeen = false;
            } else if (lastKept) {
                paras[*lastKept].PageBreakBefore = false;
                lastKept = i;
            } else {
                paras[i].PageBreakBefore = false;
            }
        }
        if (!utf8::IsBlank(paras[i].Text)) contentSeen = true;
    }
}

namespace {

// Bounds on what one document may produce, so that a small archive of empty elements
// cannot exhaust memory; real documents stay far below them.
constexpr size_t kMaxRecords = 500'000;
constexpr size_t kMaxRuns = 5'000'000;
// Counts bytes, not letters, so Cyrillic text reaches the limit after half as many characters.
constexpr size_t kMaxTextBytes = size_t{50} << 20;

// The state of the body reader (the flags and accumulators of the document walk).
class BodyReader {
  public:
    // The reader keeps the pointer without owning it: the styles must outlive the reader, and null
    // means no styles.
    explicit BodyReader(const StyleMap* styles) : styles_(styles) {}

    // The callbacks capture this object, so it must stay in place and alive until the parse ends.
    XmlHandler Handler() {
        XmlHandler h;
        // Markup-compatibility fallbacks repeat their alternative's content (a text box
        // as DrawingML and again as VML); only the first alternative is read.
        h.Start = [this](std::string_view n, const XmlAttrs& a) {
            // Counts the nesting inside a fallback: the element itself makes the depth 1, a child
            // 2, and the closing tags bring it back to 0. Skipped tags must not reach Start or
            // End, or the flags there would lose their balance.
            if (skipDepth_ > 0 || n == "Fallback") {
                ++skipDepth_;
                return;
            }
            Start(n, a);
        };
        h.End = [this](std::string_view n) {
            if (skipDepth_ > 0) {
                --skipDepth_;
                return;
            }
            End(n);
        };
        h.Text = [this](std::string_view t) {
            // Text counts only within a text element of a run, so spacing between tags and field
            // codes are left out. It is appended because a parser may deliver one text in several
            // pieces.
            if (skipDepth_ != 0 || !inText_ || !inRun_ || TextTooBig) return;
            textBytes_ += t.size();
            if (textBytes_ > kMaxTextBytes) {
                TextTooBig = true;  // nothing more is kept: memory stays bounded
                return;
            }
            runText_.append(t);
        };
        return h;
    }

    std::vector<Para> Out;
    // Runs parallel to Out, with one entry for each record, including table rows; AssignMarkers
    // relies on equal indices.
    std::vector<NumRef> Refs;
    // Both flags stay set once raised and stop further output but not the parse, so the caller
    // must check them before using Out.
    bool TooBig = false;
    bool TextTooBig = false;

  private:
    // Closes the open run and moves its text into the paragraph. It is also called when a run or
    // paragraph starts or ends without an open run, and then only resets the formatting flags.
    void FlushRun() {
        if (inRun_ && ++runCount_ > kMaxRuns) TooBig = true;
        if (inRun_ && !TooBig) {
            runs_.push_back(Run{runText_, bold_, italic_, underline_});
            paraText_ += runText_;
        }
        if (inRun_) runText_.clear();
        inRun_ = bold_ = italic_ = underline_ = false;
    }

    // A break before any text belongs to the current paragraph; after text it is held for the next
    // one. So a break followed by "Text" marks this paragraph, and "Text" followed by a break
    // marks the one after it.
    void MarkPageBreak() {
        if (inPara_ && paraText_.empty() && utf8::IsBlank(runText_)) {
            breakHere_ = true;
        } else {
            breakPending_ = true;
        }
    }

    void Start(std::string_view n, const XmlAttrs& a) {
        if (n == "p") {
            if (inPara_) {
                // A paragraph inside a paragraph (text box content): the outer one is kept
                // aside and goes on after it, instead of being cleared and emitted twice.
                outer_.push_back(Saved{std::move(paraText_), std::move(runs_), align_, styleID_,
                                       numID_, ilvl_, breakHere_, inPPr_, inRun_, inRPr_, inText_,
                                       inNumPr_, std::move(runText_), bold_, italic_, underline_});
                runText_.clear();
                inPPr_ = inRun_ = inRPr_ = inText_ = inNumPr_ = false;
                bold_ = italic_ = underline_ = false;
            }
            paraText_.clear();
            runs_.clear();
            align_.clear();
            styleID_.clear();
            numID_ = -1;
            ilvl_ = 0;
            // Takes over a break left by the previous paragraph; clearing it next keeps it from
            // marking a second one.
            breakHere_ = breakPending_;
            breakPending_ = false;
            inPara_ = true;
        } else if (n == "r") {
            if (inPara_) {
                FlushRun();
                inRun_ = true;
            }
        } else if (n == "t") {
            if (inRun_) inText_ = true;
        } else if (n == "tab") {
            if (inRun_) runText_ += '\t';
        } else if (n == "br") {
            auto type = a.Get("type");
            if (type && ToLowerUtf8(utf8::Trim(*type)) == "page") {
                MarkPageBreak();
            } else if (inRun_) {
                runText_ += '\n';
            }
        } else if (n == "cr") {
            if (inRun_) runText_ += '\n';
        } else if (n == "lastRenderedPageBreak") {
            // Word stores this element where a page ended when it last laid out the document, so
            // it is handled like an explicit break.
            if (inPara_) MarkPageBreak();
        } else if (n == "pPr") {
            if (inPara_) inPPr_ = true;
        } else if (n == "rPr") {
            // Run properties are read only within a run, so the formatting of the paragraph mark,
            // which sits in the paragraph properties, does not reach the text.
            if (inRun_) inRPr_ = true;
        } else if (n == "b") {
            if (inRPr_) bold_ = BoolToggle(a.Get("val"));
        } else if (n == "i") {
            if (inRPr_) italic_ = BoolToggle(a.Get("val"));
        } else if (n == "u") {
            if (inRPr_) {
                auto v = a.Get("val");
                // Any underline style other than "none" counts as underlined, including one
                // without a value.
                underline_ = !v || ToLowerUtf8(utf8::Trim(*v)) != "none";
            }
        } else if (n == "jc") {
            if (inPPr_) {
                if (auto v = a.Get("val")) {
                    if (*v == "center") {
                        align_ = "center";
                    } else if (*v == "right" || *v == "end") {
                        align_ = "right";
                    } else if (*v == "both" || *v == "distribute") {
                        align_ = "justify";
                    } else {
                        align_.clear();
                    }
                }
            }
        } else if (n == "pStyle") {
            if (inPPr_) styleID_ = std::string(utf8::Trim(AttrString(a, "val")));
        } else if (n == "numPr") {
            if (inPPr_) {
                inNumPr_ = true;
                numID_ = -1;
                ilvl_ = 0;
            }
        } else if (n == "numId") {
            if (inNumPr_) numID_ = AtoiDefault(AttrString(a, "val"), -1);
        } else if (n == "ilvl") {
            if (inNumPr_) ilvl_ = AtoiDefault(AttrString(a, "val"), 0);
        } else if (n == "tbl") {
            // Only the outermost table yields rows. Deeper tables just raise the depth, and their
            // paragraphs fall into the outer cell that holds them.
            if (depth_ == 0) rowBreak_ = false;
            ++depth_;
        } else if (n == "tr") {
            if (depth_ == 1) rowCells_.clear();
        } else if (n == "tc") {
            if (depth_ == 1) {
                cellParas_.clear();
                inCell_ = true;
            }
        }
    }

    void End(std::string_view n) {
        if (n == "p") {
            FlushRun();
            // Cell paragraphs become plain text for the row; their runs, alignment, style and
            // numbering are not kept. Line breaks turn into spaces so that they do not split the
            // row.
            if (inCell_) {
                std::string t = paraText_;
                std::replace(t.begin(), t.end(), '\n', ' ');
                cellParas_.push_back(std::move(t));
                rowBreak_ = rowBreak_ || breakHere_;
            } else {
                EmitPara();
            }
            breakHere_ = false;
            inPara_ = false;
            // Brings back the outer paragraph in the state it was saved in. The inner one has
            // already been emitted, so text box content comes before the paragraph that holds it.
            if (!outer_.empty()) {
                Saved& o = outer_.back();
                paraText_ = std::move(o.ParaText);
                runs_ = std::move(o.Runs);
                align_ = std::move(o.Align);
                styleID_ = std::move(o.StyleID);
                numID_ = o.NumID;
                ilvl_ = o.Ilvl;
                breakHere_ = o.BreakHere;
                inPPr_ = o.InPPr;
                inRun_ = o.InRun;
                inRPr_ = o.InRPr;
                inText_ = o.InText;
                inNumPr_ = o.InNumPr;
                runText_ = std::move(o.RunText);
                bold_ = o.Bold;
                italic_ = o.Italic;
                underline_ = o.Underline;
                inPara_ = true;
                outer_.pop_back();
            }
        } else if (n == "r") {
            FlushRun();
        } else if (n == "t") {
            inText_ = false;
        } else if (n == "pPr") {
            inPPr_ = false;
        } else if (n == "rPr") {
            inRPr_ = false;
        } else if (n == "numPr") {
            inNumPr_ = false;
        } else if (n == "tbl") {
            if (depth_ > 0) --depth_;
        } else if (n == "tr") {
            if (depth_ == 1) EmitRow();
        } else if (n == "tc") {
            // Paragraphs of a cell are joined with one space and only the ends are trimmed, so
            // "a", "", "b" gives "a  b" with two spaces.
            if (depth_ == 1 && inCell_) {
                std::string joined;
                for (size_t i = 0; i < cellParas_.size(); ++i) {
                    if (i) joined += ' ';
                    joined += cellParas_[i];
                }
                rowCells_.emplace_back(utf8::Trim(joined));
                inCell_ = false;
            }
        }
    }

    void EmitPara() {
        // The check comes before the push, so exactly 500 000 records still pass and the next one
        // raises the flag.
        if (Out.size() >= kMaxRecords) TooBig = true;
        if (TooBig) return;
        Para p;
        p.Text = paraText_;
        p.Align = align_;
        p.Runs = std::move(runs_);
        runs_.clear();
        p.PageBreakBefore = breakHere_;
        p.Heading = HeadingLevelFor(styleID_, styles_);
        NumRef ref{numID_, ilvl_};
        // The style's list is used only if the paragraph names none itself. A number of 0 in the
        // paragraph counts as its own choice, so it keeps the style's list from being applied.
        if (!(numID_ >= 0 || styleID_.empty()) && styles_) {
            auto s = styles_->find(styleID_);
            if (s != styles_->end() && s->second.NumID >= 0)
                ref = {s->second.NumID, s->second.Ilvl};
        }
        Out.push_back(std::move(p));
        Refs.push_back(ref);
    }

    void EmitRow() {
        if (Out.size() >= kMaxRecords) TooBig = true;
        if (TooBig) return;
        Para p;
        // The text is built before the cells are moved into the record: "a", "b", "c" becomes one
        // line with tabs between them.
        for (size_t i = 0; i < rowCells_.size(); ++i) {
            if (i) p.Text += '\t';
            p.Text += rowCells_[i];
        }
        p.Cells = std::move(rowCells_);
        p.PageBreakBefore = rowBreak_;
        Out.push_back(std::move(p));
        // A row has no list, but still needs its entry to keep Refs in step with Out.
        Refs.push_back(NumRef{-1, 0});
        rowCells_.clear();
        rowBreak_ = false;
    }

    const StyleMap* styles_;
    // The order of these fields must match the initializer in Start, and a new one also has to be
    // restored in End, or nested paragraphs would leak state into the outer one.
    struct Saved {
        std::string ParaText;
        std::vector<Run> Runs;
        std::string Align, StyleID;
        int NumID, Ilvl;
        bool BreakHere, InPPr, InRun, InRPr, InText, InNumPr;
        std::string RunText;
        bool Bold, Italic, Underline;
    };
    // A stack, since text boxes may be nested more than one level deep.
    std::vector<Saved> outer_;
    size_t runCount_ = 0;
    int skipDepth_ = 0;
    bool inPara_ = false, inPPr_ = false, inRun_ = false, inRPr_ = false, inText_ = false,
         inNumPr_ = false, inCell_ = false;
    int depth_ = 0;
    std::string runText_;
    bool bold_ = false, italic_ = false, underline_ = false;
    std::string paraText_;
    std::vector<Run> runs_;
    size_t textBytes_ = 0;
    std::string align_, styleID_;
    int numID_ = -1, ilvl_ = 0;
    // The first marks the current paragraph, the second waits for the next one to open.
    bool breakHere_ = false, breakPending_ = false;
    std::vector<std::string> cellParas_, rowCells_;
    bool rowBreak_ = false;
};

// The figures repeat kMaxRecords and kMaxRuns and have to be changed together with them.
constexpr const char* kTooBig =
    "не удалось прочитать документ DOCX: документ слишком велик (больше 500 000 абзацев или "
    "5 000 000 фрагментов текста)";

constexpr const char* kTextTooBig =
    "не удалось прочитать документ DOCX: документ слишком велик (больше 50 МБ текста)";

// Walks the records in document order, as the counters require, starting from fresh ones for each
// call. Records without a list are skipped and do not interrupt the count. The level is set only
// along with a marker.
void AssignMarkers(std::vector<Para>& paras, const std::vector<NumRef>& refs,
                   const NumberingDefs* defs) {
    if (!defs) return;
    NumCounters counters;
    for (size_t i = 0; i < paras.size(); ++i) {
        if (refs[i].NumID < 0) continue;
        std::string m = counters.MarkerFor(refs[i].NumID, refs[i].Ilvl, *defs);
        if (!m.empty()) {
            paras[i].NumText = std::move(m);
            paras[i].NumLevel = refs[i].Ilvl;
        }
    }
}

}  // namespace

// Works on XML already in memory and with definitions the caller has parsed; either pointer may be
// null. Unlike DocxParagraphs it does not collapse the breaks of empty pages.
Result<std::vector<Para>> ParseDocumentXml(std::string_view document, const NumberingDefs* defs,
                                           const StyleMap* styles) {
    BodyReader r(styles);
    if (auto st = ParseXml(document, r.Handler()); !st) return Fail(st.error());
    if (r.TextTooBig) return Fail(kTextTooBig);
    if (r.TooBig) return Fail(kTooBig);
    AssignMarkers(r.Out, r.Refs, defs);
    // The move is written out because a member of a local object is not moved on return by itself.
    return std::move(r.Out);
}

Result<std::vector<Para>> DocxParagraphs(const std::string& path) {
    auto z = OpenZip(path);
    if (!z) return Fail(z.error());
    const std::string kDocument = "word/document.xml";
    // An archive without a document body is no error: it gives an empty list.
    if (!ZipHasEntry(z->get(), kDocument)) return std::vector<Para>{};

    auto numbering = ReadZipFile(z->get(), "word/numbering.xml");
    auto styleBytes = ReadZipFile(z->get(), "word/styles.xml");
    // Numbering and styles are optional: if either cannot be read it is parsed as empty, which
    // yields nothing, and the document goes on without markers or styles.
    auto defs = ParseNumbering(numbering.value_or(""));
    auto styles = ParseStyles(styleBytes.value_or(""));

    // The pointer leads into the local styles above, which therefore must be declared before the
    // reader and stay unchanged while it runs.
    BodyReader r(styles ? &*styles : nullptr);
    if (auto st = ParseZipXml(z->get(), kDocument, r.Handler()); !st) {
        return Wrapped("не удалось прочитать документ DOCX", st.error());
    }
    if (r.TextTooBig) return Fail(kTextTooBig);
    if (r.TooBig) return Fail(kTooBig);
    AssignMarkers(r.Out, r.Refs, defs ? &*defs : nullptr);
    CollapseEmptyPages(r.Out);
    return std::move(r.Out);
}

// Puts one line feed between records, so a table row is one line with tabs. Line breaks within a
// paragraph are line feeds as well, so lines cannot be mapped back to paragraphs. List markers are
// not part of the text.
Result<std::string> DocxText(const std::string& path) {
    auto paras = DocxParagraphs(path);
    if (!paras) return Fail(paras.error());
    std::string out;
    for (size_t i = 0; i < paras->size(); ++i) {
        if (i) out += '\n';
        out += (*paras)[i].Text;
    }
    return out;
}

}  // namespace orvek::extract
