/*
 * Computes the difference of two UTF-32 texts as a list of delete, insert and equal pieces, and
 * tidies it for reading. Main trims the common ends and hands the middle to Compute, which tries
 * shortcuts and then Bisect; both cut the problem and go back to Main, so the recursion works on
 * ever smaller views. One deadline, a point in time, is shared by the whole recursion, and running
 * out of it gives a coarser but still correct difference. The cleanups change the pieces but not
 * the two texts they describe. LinesToChars and CharsToLines let the same code compare whole
 * lines.
 */
#include "compare/dmp.h"
#include "shared/utf8/utf8.h"

#include <clocale>
#include <cwctype>
#include <unordered_map>

#include <locale.h>
#include <wctype.h>

namespace orvek::compare::dmp {

namespace {

using View = std::u32string_view;

bool NoLimit(Deadline d) {
    return d == Deadline::max();
}

void Append(Diffs& out, Diffs&& more) {
    for (auto& d : more) out.push_back(std::move(d));
}

Diffs Compute(View a, View b, Deadline deadline);

// Cuts both texts at a point that a shortest path passes through, so the halves can be compared on
// their own and their results joined.
Diffs BisectSplit(View a, View b, size_t x, size_t y, Deadline deadline) {
    Diffs diffs = Main(a.substr(0, x), b.substr(0, y), deadline);
    Append(diffs, Main(a.substr(x), b.substr(y), deadline));
    return diffs;
}

Diffs Compute(View a, View b, Deadline deadline) {
    // Main has already removed the common ends, so the texts differ in their first and in their
    // last character unless one is empty.
    if (a.empty()) return {{Op::Insert, std::u32string(b)}};
    if (b.empty()) return {{Op::Delete, std::u32string(a)}};

    const bool aLonger = a.size() > b.size();
    View longer = aLonger ? a : b;
    View shorter = aLonger ? b : a;
    // For a = "1ab2" and b = "ab" the match is at 1 and gives delete "1", equal "ab", delete "2".
    // With the common ends gone, neither outer piece is empty.
    if (size_t i = longer.find(shorter); i != View::npos) {
        // The shorter text sits inside the longer one.
        Op op = aLonger ? Op::Delete : Op::Insert;
        return {{op, std::u32string(longer.substr(0, i))},
                {Op::Equal, std::u32string(shorter)},
                {op, std::u32string(longer.substr(i + shorter.size()))}};
    }
    if (shorter.size() == 1) {
        // One character that is not in the other text: nothing in common.
        return {{Op::Delete, std::u32string(a)}, {Op::Insert, std::u32string(b)}};
    }
    // A shared middle leaves two smaller problems around it. This is quick but may miss the
    // shortest difference, so FindHalfMatch declines when there is no time limit.
    if (auto hm = FindHalfMatch(a, b, deadline)) {
        Diffs diffs = Main(hm->APrefix, hm->BPrefix, deadline);
        diffs.push_back({Op::Equal, std::u32string(hm->Common)});
        Append(diffs, Main(hm->ASuffix, hm->BSuffix, deadline));
        return diffs;
    }
    return Bisect(a, b, deadline);
}

// Does a quarter-length substring of longer, starting at i, lead to a common middle at least
// half as long as longer?
std::optional<HalfMatch> HalfMatchAt(View longer, View shorter, size_t i, Deadline deadline) {
    // FindHalfMatch lets through only texts with four or more characters in longer; below that the
    // seed would be empty and match everywhere.
    View seed = longer.substr(i, longer.size() / 4);
    std::optional<HalfMatch> best;
    size_t bestLen = 0;
    for (size_t j = shorter.find(seed); j != View::npos; j = shorter.find(seed, j + 1)) {
        // Repetitive texts can hold the seed at very many places; the time limit bounds this
        // search like every other.
        if (Clock::now() > deadline) return std::nullopt;
        size_t pre = CommonPrefix(longer.substr(i), shorter.substr(j));
        size_t suf = CommonSuffix(longer.substr(0, i), shorter.substr(0, j));
        if (bestLen < suf + pre) {
            bestLen = suf + pre;
            best = HalfMatch{longer.substr(0, i - suf), longer.substr(i + pre),
                             shorter.substr(0, j - suf), shorter.substr(j + pre),
                             shorter.substr(j - suf, suf + pre)};
        }
    }
    if (best && bestLen * 2 >= longer.size()) return best;
    return std::nullopt;
}

bool EndsWith(View s, View suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool StartsWith(View s, View prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool IsLineBreak(char32_t c) {
    return c == U'\r' || c == U'\n';
}

bool BlankLineEnd(View s) {
    return EndsWith(s, U"\n\n") || EndsWith(s, U"\n\r\n");
}
bool BlankLineStart(View s) {
    return StartsWith(s, U"\n\n") || StartsWith(s, U"\n\r\n") || StartsWith(s, U"\r\n\n") ||
           StartsWith(s, U"\r\n\r\n");
}

// How good a boundary between one and two is: 6 at an end of the text, 5 at a blank line,
// 4 at a line break, 3 after punctuation before a space, 2 at white space, 1 at other
// non-alphanumerics, 0 inside a word.
int BoundaryScore(View one, View two) {
    // The tests run from best to worst and the first that holds decides: "end." before " Next"
    // scores 3, "end. " before "Next" scores 2.
    if (one.empty() || two.empty()) return 6;
    char32_t c1 = one.back();
    char32_t c2 = two.front();
    bool nonAlnum1 = !IsAlnum(c1);
    bool nonAlnum2 = !IsAlnum(c2);
    bool space1 = nonAlnum1 && IsSpace(c1);
    bool space2 = nonAlnum2 && IsSpace(c2);
    bool break1 = space1 && IsLineBreak(c1);
    bool break2 = space2 && IsLineBreak(c2);
    bool blank1 = break1 && BlankLineEnd(one);
    bool blank2 = break2 && BlankLineStart(two);
    if (blank1 || blank2) return 5;
    if (break1 || break2) return 4;
    if (nonAlnum1 && !space1 && space2) return 3;
    if (space1 || space2) return 2;
    if (nonAlnum1 || nonAlnum2) return 1;
    return 0;
}

// glibc's UTF-8 locale classifies the whole of Unicode; it is looked up once.
locale_t Utf8Locale() {
    // Initialised on first use, once even with several threads. The handle is null if neither
    // locale is available, and IsAlnum then falls back to fixed ranges.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return loc;
}

}  // namespace

Deadline DeadlineAfter(double seconds) {
    if (seconds <= 0) return Deadline::max();
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// "cat" and "cart" share "ca" and "t", so only "" and "r" reach Compute, and the result is equal
// "ca", insert "r", equal "t". Two empty texts give an empty list.
Diffs Main(View a, View b, Deadline deadline) {
    if (a == b) {
        if (a.empty()) return {};
        return {{Op::Equal, std::u32string(a)}};
    }
    size_t p = CommonPrefix(a, b);
    View prefix = a.substr(0, p);
    a.remove_prefix(p);
    b.remove_prefix(p);
    // Taken after the prefix is removed, so that no character counts in both: "aa" and "aaa" share
    // a prefix of two, and the suffix is then zero.
    size_t s = CommonSuffix(a, b);
    View suffix = a.substr(a.size() - s);
    a.remove_suffix(s);
    b.remove_suffix(s);

    Diffs diffs = Compute(a, b, deadline);
    if (!prefix.empty()) diffs.insert(diffs.begin(), {Op::Equal, std::u32string(prefix)});
    if (!suffix.empty()) diffs.push_back({Op::Equal, std::u32string(suffix)});
    CleanupMerge(diffs);
    return diffs;
}

size_t CommonPrefix(View a, View b) {
    size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

size_t CommonSuffix(View a, View b) {
    size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return i;
}

// Length of the longest end of a that is also a start of b. For "xab" and "abx" the end "b" is
// found at 1, so the candidate grows to "ab", which matches; "xab" is not found, and the result is
// 2.
size_t CommonOverlap(View a, View b) {
    if (a.empty() || b.empty()) return 0;
    if (a.size() > b.size()) a = a.substr(a.size() - b.size());
    if (b.size() > a.size()) b = b.substr(0, a.size());
    size_t n = a.size();
    if (a == b) return n;
    // Grow a candidate suffix of a and look it up in b; every hit moves the candidate on.
    size_t best = 0;
    size_t len = 1;
    while (true) {
        if (len > n) return best;
        size_t found = b.find(a.substr(n - len));
        if (found == View::npos) return best;
        // A first hit at position found means that a longer overlap needs at least that many more
        // characters, so the lengths between are skipped.
        len += found;
        if (len > n) return best;
        if (found == 0 || a.substr(n - len) == b.substr(0, len)) {
            best = len;
            ++len;
        }
    }
}

std::optional<HalfMatch> FindHalfMatch(View a, View b, Deadline deadline) {
    if (NoLimit(deadline)) return std::nullopt;  // without a limit, find the best difference
    const bool aLonger = a.size() > b.size();
    View longer = aLonger ? a : b;
    View shorter = aLonger ? b : a;
    if (longer.size() < 4 || shorter.size() * 2 < longer.size()) return std::nullopt;
    // The seeds start at the second and third quarter. With 100 characters they cover 25 to 49 and
    // 50 to 74, and a common run of 50 or more holds at least one of them whole.
    auto hm1 = HalfMatchAt(longer, shorter, (longer.size() + 3) / 4, deadline);
    auto hm2 = HalfMatchAt(longer, shorter, (longer.size() + 1) / 2, deadline);
    std::optional<HalfMatch> hm;
    if (!hm1 && !hm2) return std::nullopt;
    if (!hm2) {
        hm = hm1;
    } else if (!hm1) {
        hm = hm2;
    } else {
        hm = hm1->Common.size() > hm2->Common.size() ? hm1 : hm2;
    }
    if (aLonger) return hm;
    // HalfMatchAt puts the longer text first, so the sides are swapped back when that text is b.
    return HalfMatch{hm->BPrefix, hm->BSuffix, hm->APrefix, hm->ASuffix, hm->Common};
}

// Finds the middle of a shortest edit path by Myers' method: one path starts at the front of both
// texts, one at the back, each with d edits in round d, until they meet. Diagonal k is x - y; v1
// and v2 hold the farthest x reached on each diagonal, with -1 for not reached.
Diffs Bisect(View a, View b, Deadline deadline) {
    using I = std::ptrdiff_t;
    const I n = static_cast<I>(a.size());
    const I m = static_cast<I>(b.size());
    // Each path needs at most half of all the edits, rounded up. Compute passes on texts of two or
    // more characters each, so maxD is at least 2 and slot vOffset + 1 exists.
    const I maxD = (n + m + 1) / 2;
    const I vOffset = maxD;
    const I vLength = 2 * maxD;
    std::vector<I> v1(static_cast<size_t>(vLength), -1);
    std::vector<I> v2(static_cast<size_t>(vLength), -1);
    v1[vOffset + 1] = 0;
    v2[vOffset + 1] = 0;
    const I delta = n - m;
    // With an odd delta the forward path meets the reverse one; with an even one the reverse
    // path meets the forward one.
    const bool front = delta % 2 != 0;
    // These count diagonals that have left the grid; later rounds skip them, two at a time because
    // k moves in steps of two.
    I k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const bool limited = !NoLimit(deadline);
    for (I d = 0; d < maxD; ++d) {
        // Leaving the loop leads to the delete and insert of the whole texts at the end.
        if (limited && Clock::now() > deadline) break;

        for (I k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
            I k1o = vOffset + k1;
            // Takes the neighbour that got farther: from k + 1 an insertion keeps x, from k - 1 a
            // deletion adds one. At k1 = d the test stops before slot k1o + 1, which in the last
            // round would lie past the end of the vector.
            I x1 = (k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1])) ? v1[k1o + 1]
                                                                        : v1[k1o - 1] + 1;
            I y1 = x1 - k1;
            while (x1 < n && y1 < m && a[x1] == b[y1]) {
                ++x1;
                ++y1;
            }
            v1[k1o] = x1;
            if (x1 > n) {
                k1end += 2;  // ran off the right of the grid
            } else if (y1 > m) {
                k1start += 2;  // ran off the bottom
            } else if (front) {
                // The reverse path numbers its diagonals from the far end, so forward diagonal k1
                // is its delta - k1. Its x is turned round with n - v2 before the two are
                // compared.
                I k2o = vOffset + delta - k1;
                if (k2o >= 0 && k2o < vLength && v2[k2o] != -1) {
                    I x2 = n - v2[k2o];
                    if (x1 >= x2) return BisectSplit(a, b, x1, y1, deadline);
                }
            }
        }

        // The same walk from the back: x2 and y2 count the characters already used from the ends
        // of the texts.
        for (I k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
            I k2o = vOffset + k2;
            I x2 = (k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1])) ? v2[k2o + 1]
                                                                        : v2[k2o - 1] + 1;
            I y2 = x2 - k2;
            while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) {
                ++x2;
                ++y2;
            }
            v2[k2o] = x2;
            if (x2 > n) {
                k2end += 2;
            } else if (y2 > m) {
                k2start += 2;
            } else if (!front) {
                I k1o = vOffset + delta - k2;
                if (k1o >= 0 && k1o < vLength && v1[k1o] != -1) {
                    I x1 = v1[k1o];
                    // The cut is given as a forward point, so y is worked out from the forward
                    // path's diagonal although the reverse path found the meeting.
                    I y1 = vOffset + x1 - k1o;
                    if (x1 >= n - x2) return BisectSplit(a, b, x1, y1, deadline);
                }
            }
        }
    }
    // Out of time (or, in theory, no overlap): nothing in common.
    return {{Op::Delete, std::u32string(a)}, {Op::Insert, std::u32string(b)}};
}

// Gathers neighbouring edits until an equality closes the run, then writes the run as at most one
// deletion followed by one insertion. A second pass slides single edits over an equality where
// that saves a piece.
void CleanupMerge(Diffs& diffs) {
    diffs.push_back({Op::Equal, U""});  // sentinel that closes the last run of edits
    size_t pointer = 0;
    size_t countDelete = 0, countInsert = 0;
    std::u32string textDelete, textInsert;
    while (pointer < diffs.size()) {
        switch (diffs[pointer].Operation) {
            case Op::Insert:
                ++countInsert;
                textInsert += diffs[pointer].Text;
                ++pointer;
                break;
            case Op::Delete:
                ++countDelete;
                textDelete += diffs[pointer].Text;
                ++pointer;
                break;
            case Op::Equal:
                if (countDelete + countInsert > 1) {
                    if (countDelete != 0 && countInsert != 0) {
                        // Move a common prefix of both edits into the equality before them.
                        size_t common = CommonPrefix(textInsert, textDelete);
                        // For delete "abc" and insert "abd", "ab" moves out and leaves delete "c"
                        // and insert "d".
                        if (common != 0) {
                            size_t before = pointer - countDelete - countInsert;
                            if (before > 0 && diffs[before - 1].Operation == Op::Equal) {
                                diffs[before - 1].Text += textInsert.substr(0, common);
                            } else {
                                // The run opens the list, so there is no equality to extend; the
                                // new one in front moves the following indexes up by one.
                                diffs.insert(diffs.begin(),
                                             {Op::Equal, textInsert.substr(0, common)});
                                ++pointer;
                            }
                            textInsert.erase(0, common);
                            textDelete.erase(0, common);
                        }
                        // And a common suffix into the equality after them.
                        common = CommonSuffix(textInsert, textDelete);
                        if (common != 0) {
                            diffs[pointer].Text =
                                textInsert.substr(textInsert.size() - common) + diffs[pointer].Text;
                            textInsert.resize(textInsert.size() - common);
                            textDelete.resize(textDelete.size() - common);
                        }
                    }
                    Diffs merged;
                    // The deletion goes first: the overlap step of CleanupSemantic looks for a
                    // deletion followed by an insertion.
                    if (!textDelete.empty()) merged.push_back({Op::Delete, textDelete});
                    if (!textInsert.empty()) merged.push_back({Op::Insert, textInsert});
                    pointer -= countDelete + countInsert;
                    auto first = diffs.begin() + static_cast<std::ptrdiff_t>(pointer);
                    diffs.erase(first,
                                first + static_cast<std::ptrdiff_t>(countDelete + countInsert));
                    diffs.insert(diffs.begin() + static_cast<std::ptrdiff_t>(pointer),
                                 merged.begin(), merged.end());
                    pointer += merged.size() + 1;
                } else if (pointer != 0 && diffs[pointer - 1].Operation == Op::Equal) {
                    // Two equalities in a row.
                    diffs[pointer - 1].Text += diffs[pointer].Text;
                    diffs.erase(diffs.begin() + static_cast<std::ptrdiff_t>(pointer));
                } else {
                    ++pointer;
                }
                countInsert = countDelete = 0;
                textDelete.clear();
                textInsert.clear();
                break;
        }
    }
    // The sentinel stays if it took over a common suffix above.
    if (!diffs.empty() && diffs.back().Text.empty()) diffs.pop_back();

    // Second pass: a single edit between two equalities slides over one of them when the
    // edit ends (or starts) with it, e.g. A<ins>BA</ins>C -> <ins>AB</ins>AC.
    bool changes = false;
    pointer = 1;
    while (diffs.size() >= 2 && pointer < diffs.size() - 1) {
        Diff& prev = diffs[pointer - 1];
        Diff& cur = diffs[pointer];
        Diff& next = diffs[pointer + 1];
        if (prev.Operation == Op::Equal && next.Operation == Op::Equal) {
            if (EndsWith(cur.Text, prev.Text)) {
                if (!prev.Text.empty()) {
                    cur.Text = prev.Text + cur.Text.substr(0, cur.Text.size() - prev.Text.size());
                    next.Text = prev.Text + next.Text;
                }
                // Erasing comes last, since prev, cur and next refer into the list and do not
                // survive it.
                diffs.erase(diffs.begin() + static_cast<std::ptrdiff_t>(pointer - 1));
                changes = true;
            } else if (StartsWith(cur.Text, next.Text)) {
                // The mirror case: equal "A", insert "CB", equal "C" becomes equal "AC", insert
                // "BC".
                prev.Text += next.Text;
                cur.Text = cur.Text.substr(next.Text.size()) + next.Text;
                diffs.erase(diffs.begin() + static_cast<std::ptrdiff_t>(pointer + 1));
                changes = true;
            }
        }
        ++pointer;
    }
    if (changes) CleanupMerge(diffs);
}

// Trades a shortest difference for a readable one. Short equalities between larger edits are
// folded in first; the result is merged, because CleanupSemanticLossless looks for single edits
// between two equalities; overlaps are split out last.
void CleanupSemantic(Diffs& diffs) {
    bool changes = false;
    std::vector<size_t> equalities;  // indexes of equalities seen, a stack
    std::optional<std::u32string> lastEquality;
    // Lengths of the edits before (1) and after (2) the last equality.
    size_t ins1 = 0, del1 = 0, ins2 = 0, del2 = 0;
    std::ptrdiff_t pointer = 0;
    while (pointer < static_cast<std::ptrdiff_t>(diffs.size())) {
        const Diff& d = diffs[static_cast<size_t>(pointer)];
        if (d.Operation == Op::Equal) {
            equalities.push_back(static_cast<size_t>(pointer));
            ins1 = ins2;
            del1 = del2;
            ins2 = del2 = 0;
            lastEquality = d.Text;
        } else {
            (d.Operation == Op::Insert ? ins2 : del2) += d.Text.size();
            // An equality no longer than the edits on both of its sides is folded into them.
            if (lastEquality && !lastEquality->empty() &&
                lastEquality->size() <= std::max(ins1, del1) &&
                lastEquality->size() <= std::max(ins2, del2)) {
                size_t at = equalities.back();
                // The equality becomes the same text deleted and inserted: delete "abc", equal
                // "x", insert "def" ends as delete "abcx", insert "xdef" after merging.
                diffs.insert(diffs.begin() + static_cast<std::ptrdiff_t>(at),
                             {Op::Delete, *lastEquality});
                diffs[at + 1].Operation = Op::Insert;
                equalities.pop_back();                           // the equality just folded
                if (!equalities.empty()) equalities.pop_back();  // the one before may now go
                // Goes back, because the edits have grown and may now take in an earlier equality;
                // -1 becomes 0 with the step below.
                pointer = equalities.empty() ? -1 : static_cast<std::ptrdiff_t>(equalities.back());
                ins1 = del1 = ins2 = del2 = 0;
                lastEquality.reset();
                changes = true;
            }
        }
        ++pointer;
    }

    if (changes) CleanupMerge(diffs);
    CleanupSemanticLossless(diffs);

    // A deletion and an insertion that overlap by at least half of either become
    // deletion, equality, insertion (or the mirror of it).
    size_t p = 1;
    while (p < diffs.size()) {
        if (diffs[p - 1].Operation == Op::Delete && diffs[p].Operation == Op::Insert) {
            std::u32string deletion = diffs[p - 1].Text;
            std::u32string insertion = diffs[p].Text;
            // Delete "abxy" and insert "xycd" overlap by 2, and 2 * 2 reaches the length of 4,
            // giving delete "ab", equal "xy", insert "cd". over2 measures the other direction,
            // where the insertion's end meets the deletion's start.
            size_t over1 = CommonOverlap(deletion, insertion);
            size_t over2 = CommonOverlap(insertion, deletion);
            if (over1 >= over2) {
                if (over1 * 2 >= deletion.size() || over1 * 2 >= insertion.size()) {
                    diffs.insert(diffs.begin() + static_cast<std::ptrdiff_t>(p),
                                 {Op::Equal, insertion.substr(0, over1)});
                    diffs[p - 1] = {Op::Delete, deletion.substr(0, deletion.size() - over1)};
                    diffs[p + 1] = {Op::Insert, insertion.substr(over1)};
                    ++p;
                }
            } else {
                if (over2 * 2 >= deletion.size() || over2 * 2 >= insertion.size()) {
                    diffs.insert(diffs.begin() + static_cast<std::ptrdiff_t>(p),
                                 {Op::Equal, deletion.substr(0, over2)});
                    diffs[p - 1] = {Op::Insert, insertion.substr(0, insertion.size() - over2)};
                    diffs[p + 1] = {Op::Delete, deletion.substr(over2)};
                    ++p;
                }
            }
            ++p;
        }
        ++p;
    }
}

// Slides each single edit between two equalities to its best-scoring place. With equal "one b",
// insert "ig b", equal "ad", the edit first goes left to " big", then right; " big" and "big "
// both score 4 and the later wins, giving equal "one ", insert "big ", equal "bad".
void CleanupSemanticLossless(Diffs& diffs) {
    auto at = [&](std::ptrdiff_t i) -> Diff& { return diffs[static_cast<size_t>(i)]; };
    auto erase = [&](std::ptrdiff_t i) { diffs.erase(diffs.begin() + i); };
    std::ptrdiff_t pointer = 1;
    while (pointer < static_cast<std::ptrdiff_t>(diffs.size()) - 1) {
        if (pointer >= 1 && at(pointer - 1).Operation == Op::Equal &&
            at(pointer + 1).Operation == Op::Equal) {
            std::u32string eq1 = at(pointer - 1).Text;
            std::u32string edit = at(pointer).Text;
            std::u32string eq2 = at(pointer + 1).Text;

            // Shift the edit as far left as it goes.
            if (size_t off = CommonSuffix(eq1, edit); off != 0) {
                std::u32string common = edit.substr(edit.size() - off);
                eq1.resize(eq1.size() - off);
                edit = common + edit.substr(0, edit.size() - off);
                eq2 = common + eq2;
            }

            // Then step right one character at a time, keeping the best-scoring place. The >=
            // prefers edits that end with white space to edits that start with it.
            std::u32string bestEq1 = eq1, bestEdit = edit, bestEq2 = eq2;
            int bestScore = BoundaryScore(eq1, edit) + BoundaryScore(edit, eq2);
            // A step right moves one character from the front of the edit into eq1, and needs eq2
            // to start with the same one, so that both texts stay as they were.
            while (!edit.empty() && !eq2.empty() && edit.front() == eq2.front()) {
                eq1 += edit.front();
                edit = edit.substr(1) + eq2.front();
                eq2.erase(0, 1);
                int score = BoundaryScore(eq1, edit) + BoundaryScore(edit, eq2);
                if (score >= bestScore) {
                    bestScore = score;
                    bestEq1 = eq1;
                    bestEdit = edit;
                    bestEq2 = eq2;
                }
            }

            if (at(pointer - 1).Text != bestEq1) {
                if (!bestEq1.empty()) {
                    at(pointer - 1).Text = bestEq1;
                } else {
                    erase(pointer - 1);
                    --pointer;
                }
                at(pointer).Text = bestEdit;
                if (!bestEq2.empty()) {
                    at(pointer + 1).Text = bestEq2;
                } else {
                    erase(pointer + 1);
                    // With the step at the end of the loop, the same edit is looked at again with
                    // its new neighbour on the right.
                    --pointer;
                }
            }
        }
        ++pointer;
    }
}

// Gives each distinct line one symbol, shared by both texts: lines x, y against the single line y
// become symbols 1, 2 against 2. A line includes its line feed, so a last line without one differs
// from the same line with one. The index keys are views into a and b, while Lines keeps the text
// that CharsToLines needs.
LineEncoding LinesToChars(std::string_view a, std::string_view b) {
    LineEncoding enc;
    enc.Lines.emplace_back();  // symbol 0 stays unused
    std::unordered_map<std::string_view, char32_t> index;

    auto munge = [&](std::string_view text, size_t maxLines) {
        std::u32string out;
        size_t lineStart = 0;
        std::ptrdiff_t lineEnd = -1;
        while (lineEnd < static_cast<std::ptrdiff_t>(text.size()) - 1) {
            size_t nl = text.find('\n', lineStart);
            lineEnd = nl == std::string_view::npos ? static_cast<std::ptrdiff_t>(text.size()) - 1
                                                   : static_cast<std::ptrdiff_t>(nl);
            std::string_view line =
                text.substr(lineStart, static_cast<size_t>(lineEnd + 1) - lineStart);
            if (auto it = index.find(line); it != index.end()) {
                out.push_back(it->second);
            } else {
                if (enc.Lines.size() == maxLines) {
                    // Out of symbols: the rest of the text becomes one last line.
                    line = text.substr(lineStart);
                    lineEnd = static_cast<std::ptrdiff_t>(text.size());
                }
                enc.Lines.emplace_back(line);
                auto sym = static_cast<char32_t>(enc.Lines.size() - 1);
                index.emplace(line, sym);
                out.push_back(sym);
            }
            lineStart = static_cast<size_t>(lineEnd + 1);
        }
        return out;
    };
    // The first text may take at most two thirds of the symbol space.
    enc.A = munge(a, 666666);
    // The table carries over from the first text, so a line of b already seen in a costs no new
    // entry.
    enc.B = munge(b, 1114111);
    return enc;
}

std::vector<LineChunk> CharsToLines(const Diffs& diffs, const std::vector<std::string>& lines) {
    std::vector<LineChunk> out;
    out.reserve(diffs.size());
    for (const auto& d : diffs) {
        LineChunk c{d.Operation, {}};
        // Throws std::out_of_range for a symbol that has no entry, so lines must be the table the
        // symbols were made with.
        for (char32_t sym : d.Text) c.Text += lines.at(sym);
        out.push_back(std::move(c));
    }
    return out;
}

// Equal and deleted pieces in order are the first text, so this gives the same result before and
// after a cleanup.
std::u32string SourceText(const Diffs& diffs) {
    std::u32string s;
    for (const auto& d : diffs) {
        if (d.Operation != Op::Insert) s += d.Text;
    }
    return s;
}

std::u32string DestText(const Diffs& diffs) {
    std::u32string s;
    for (const auto& d : diffs) {
        if (d.Operation != Op::Delete) s += d.Text;
    }
    return s;
}

bool IsAlnum(char32_t c) {
    if (c < 0x80) {
        return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    }
    if (c >= 0xD800 && c <= 0xDFFF) return false;  // stray bytes
    // A null locale leads to the fixed ranges below, which leave out the multiplication and
    // division signs, D7 and F7.
    if (locale_t loc = Utf8Locale()) return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
    // Without the locale: the letters of the Latin, Greek and Cyrillic blocks.
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x386 && c <= 0x3FF) ||
           (c >= 0x400 && c <= 0x481) || (c >= 0x48A && c <= 0x52F);
}

// Python's str.isspace: Unicode white space and the four ASCII separators 0x1C–0x1F.
bool IsSpace(char32_t c) {
    return utf8::IsSpace(c) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace orvek::compare::dmp
