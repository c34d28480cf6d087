/*
 * Tests the difference engine in two ways: tables of small inputs with exact expected results, and
 * properties checked on generated text. The table tests loop over rows built with Eq, Del and Ins,
 * and name the failing pair with a trace or rely on printed differences. Generated cases have no
 * stored answer, so they go through ExpectWellFormed, which rebuilds both texts, and through Lcs,
 * an independent measure of the shortest edit. Unlimited and Passed fix the deadline at its two
 * extremes, so those results do not depend on the speed of the machine. The random generators have
 * fixed seeds, so a failing pair comes back on the next run.
 */
#include "compare/dmp.h"
#include "shared/utf8/utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace orvek::compare::dmp {

// Readable failure output.
void PrintTo(const Diff& d, std::ostream* os) {
    // GoogleTest finds this printer by argument-dependent lookup in the namespace of Diff, so it
    // has to stay outside the unnamed namespace below. The text is encoded as UTF-8 to be legible
    // in the output.
    const char* op = d.Operation == Op::Equal ? "EQ" : d.Operation == Op::Delete ? "DEL" : "INS";
    *os << op << "(" << utf8::Encode(d.Text) << ")";
}

namespace {

// Eq, Del and Ins keep the expected tables short. They take the text by value and move it into the
// result.
Diff Eq(std::u32string t) {
    return {Op::Equal, std::move(t)};
}
Diff Del(std::u32string t) {
    return {Op::Delete, std::move(t)};
}
Diff Ins(std::u32string t) {
    return {Op::Insert, std::move(t)};
}

// Asks for the exact search: no time limit and no half-match shortcut, so results can be held to
// minimal length.
Deadline Unlimited() {
    return Deadline::max();
}
// A full second in the past, so the deadline is already over at the first check, whatever the
// clock's resolution.
Deadline Passed() {
    return Clock::now() - std::chrono::seconds(1);
}

// Overlap has a direction: "123456xxx" and "xxxabcd" give 3, while "1234" and "xyz1234" give 0,
// because no suffix of the first starts the second, although they share a suffix of 4.
TEST(DmpTest, CommonPrefixSuffixOverlap) {
    struct {
        std::u32string a, b;
        size_t prefix, suffix, overlap;
    } cases[] = {
        {U"abc", U"xyz", 0, 0, 0},
        {U"1234abcdef", U"1234xyz", 4, 0, 0},
        {U"1234", U"1234xyz", 4, 0, 4},
        {U"abcdef1234", U"xyz1234", 0, 4, 0},
        {U"1234", U"xyz1234", 0, 4, 0},
        {U"", U"abcd", 0, 0, 0},
        {U"abc", U"abcd", 3, 0, 3},
        {U"123456", U"abcd", 0, 0, 0},
        {U"123456xxx", U"xxxabcd", 0, 0, 3},
        {U"xxxx", U"xxxx", 4, 4, 4},
        // Code points, not bytes: a ligature is one character unlike "fi".
        {U"fi", U"\uFB01i", 0, 1, 0},
        {U"договор", U"догово", 6, 0, 0},
        {U"договор", U"ворота", 0, 0, 3},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(utf8::Encode(c.a) + " | " + utf8::Encode(c.b));
        EXPECT_EQ(CommonPrefix(c.a, c.b), c.prefix);
        EXPECT_EQ(CommonSuffix(c.a, c.b), c.suffix);
        EXPECT_EQ(CommonOverlap(c.a, c.b), c.overlap);
    }
}

TEST(DmpTest, HalfMatch) {
    // Owns its strings, unlike HalfMatch, whose fields are views.
    struct Want {
        std::u32string APrefix, ASuffix, BPrefix, BSuffix, Common;
    };
    // The length rule at its edge: "345678" is 6 of 10 symbols and "56789" exactly 5 of 10, so
    // both count, but "23" is 2 of 5 and gives none. The swapped pair shows that the parts follow
    // the order of the arguments, not the lengths of the texts.
    struct {
        std::u32string a, b;
        std::optional<Want> want;
    } cases[] = {
        {U"1234567890", U"abcdef", std::nullopt},
        {U"12345", U"23", std::nullopt},
        {U"1234567890", U"a345678z", Want{U"12", U"90", U"a", U"z", U"345678"}},
        {U"a345678z", U"1234567890", Want{U"a", U"z", U"12", U"90", U"345678"}},
        {U"abc56789z", U"1234567890", Want{U"abc", U"z", U"1234", U"0", U"56789"}},
        {U"a23456xyz", U"1234567890", Want{U"a", U"xyz", U"1", U"7890", U"23456"}},
        // Several seed hits: the longest common middle wins.
        {U"121231234123451234123121", U"a1234123451234z",
         Want{U"12123", U"123121", U"a", U"z", U"1234123451234"}},
        {U"x-=-=-=-=-=-=-=-=-=-=-=-=", U"xx-=-=-=-=-=-=-=",
         Want{U"", U"-=-=-=-=-=", U"x", U"", U"x-=-=-=-=-=-=-="}},
        // Not the best possible, but what the shortcut finds.
        {U"qHilloHelloHew", U"xHelloHeHulloy", Want{U"qHillo", U"w", U"x", U"Hulloy", U"HelloHe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8::Encode(c.a) + " | " + utf8::Encode(c.b));
        // A finite deadline is needed to turn the shortcut on; ten seconds leaves ample time for
        // such short texts.
        auto hm = FindHalfMatch(c.a, c.b, DeadlineAfter(10));
        // ASSERT leaves the test on a mismatch, so the optionals below are never read when just
        // one of them has a value.
        ASSERT_EQ(hm.has_value(), c.want.has_value());
        if (!hm) continue;
        EXPECT_EQ(hm->APrefix, c.want->APrefix);
        EXPECT_EQ(hm->ASuffix, c.want->ASuffix);
        EXPECT_EQ(hm->BPrefix, c.want->BPrefix);
        EXPECT_EQ(hm->BSuffix, c.want->BSuffix);
        EXPECT_EQ(hm->Common, c.want->Common);
    }
    // Without a time limit the shortcut is off: the exact difference is wanted.
    EXPECT_FALSE(FindHalfMatch(U"qHilloHelloHew", U"xHelloHeHulloy", Unlimited()));
}

TEST(DmpTest, Bisect) {
    // The shortest edit keeps just the "a" and changes 4 symbols. Where a deletion and an
    // insertion meet, the deletion comes first.
    EXPECT_EQ(Bisect(U"cat", U"map", Unlimited()),
              (Diffs{Del(U"c"), Ins(U"m"), Eq(U"a"), Del(U"t"), Ins(U"p")}));
    // Out of time before the first step: nothing in common.
    EXPECT_EQ(Bisect(U"cat", U"map", Passed()), (Diffs{Del(U"cat"), Ins(U"map")}));
}

TEST(DmpTest, MainDifference) {
    // The row with a zero symbol appends it separately, because a string built from a literal
    // pointer would end at the first zero.
    struct {
        std::u32string a, b;
        Diffs want;
    } cases[] = {
        {U"", U"", {}},
        {U"abc", U"abc", {Eq(U"abc")}},
        {U"abc", U"ab123c", {Eq(U"ab"), Ins(U"123"), Eq(U"c")}},
        {U"a123bc", U"abc", {Eq(U"a"), Del(U"123"), Eq(U"bc")}},
        {U"abc", U"a123b456c", {Eq(U"a"), Ins(U"123"), Eq(U"b"), Ins(U"456"), Eq(U"c")}},
        {U"a123b456c", U"abc", {Eq(U"a"), Del(U"123"), Eq(U"b"), Del(U"456"), Eq(U"c")}},
        {U"a", U"b", {Del(U"a"), Ins(U"b")}},
        {U"", U"xy", {Ins(U"xy")}},
        {U"Apples are a fruit.",
         U"Bananas are also fruit.",
         {Del(U"Apple"), Ins(U"Banana"), Eq(U"s are a"), Ins(U"lso"), Eq(U" fruit.")}},
        {U"ax\t",
         std::u32string(U"\u0680x") + char32_t(0),
         {Del(U"a"), Ins(U"\u0680"), Eq(U"x"), Del(U"\t"), Ins(std::u32string(1, 0))}},
        {U"1ayb2", U"abxab", {Del(U"1"), Eq(U"a"), Del(U"y"), Eq(U"b"), Del(U"2"), Ins(U"xab")}},
        {U"abcy", U"xaxcxabc", {Ins(U"xaxcx"), Eq(U"abc"), Del(U"y")}},
        // Astral characters are single symbols: no half of a pair is ever shared.
        {U"a\U0001F600b",
         U"a\U0001F601b",
         {Eq(U"a"), Del(U"\U0001F600"), Ins(U"\U0001F601"), Eq(U"b")}},
        {U"Договор № 15", U"Договор № 16", {Eq(U"Договор № 1"), Del(U"5"), Ins(U"6")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8::Encode(c.a) + " | " + utf8::Encode(c.b));
        // The default deadline allows the half-match shortcut and the unlimited one does not; for
        // these rows both routes must give the same difference.
        EXPECT_EQ(Main(c.a, c.b), c.want);
        EXPECT_EQ(Main(c.a, c.b, Unlimited()), c.want);
    }
}

TEST(DmpTest, CleanupMerge) {
    // In the first affix row the deletions join to "adc" against the insertion "abc"; "a" and "c"
    // move out and leave "d" and "b". Slides can cascade: with "a", -"b", "c", -"ac", "x", the
    // second deletion slides left over "c", joins the first as "bca", then slides over "a" to give
    // -"abc", "acx".
    struct {
        Diffs in, want;
    } cases[] = {
        {{}, {}},
        {{Eq(U"a"), Del(U"b"), Ins(U"c")}, {Eq(U"a"), Del(U"b"), Ins(U"c")}},
        {{Eq(U"a"), Eq(U"b"), Eq(U"c")}, {Eq(U"abc")}},
        {{Del(U"a"), Del(U"b"), Del(U"c")}, {Del(U"abc")}},
        {{Ins(U"a"), Ins(U"b"), Ins(U"c")}, {Ins(U"abc")}},
        {{Del(U"a"), Ins(U"b"), Del(U"c"), Ins(U"d"), Eq(U"e"), Eq(U"f")},
         {Del(U"ac"), Ins(U"bd"), Eq(U"ef")}},
        // Common prefix and suffix of the edits move out into equalities.
        {{Del(U"a"), Ins(U"abc"), Del(U"dc")}, {Eq(U"a"), Del(U"d"), Ins(U"b"), Eq(U"c")}},
        {{Eq(U"x"), Del(U"a"), Ins(U"abc"), Del(U"dc"), Eq(U"y")},
         {Eq(U"xa"), Del(U"d"), Ins(U"b"), Eq(U"cy")}},
        // Single edits slide over a neighbouring equality.
        {{Eq(U"a"), Ins(U"ba"), Eq(U"c")}, {Ins(U"ab"), Eq(U"ac")}},
        {{Eq(U"c"), Ins(U"ab"), Eq(U"a")}, {Eq(U"ca"), Ins(U"ba")}},
        {{Eq(U"a"), Del(U"b"), Eq(U"c"), Del(U"ac"), Eq(U"x")}, {Del(U"abc"), Eq(U"acx")}},
        {{Eq(U"x"), Del(U"ca"), Eq(U"c"), Del(U"b"), Eq(U"a")}, {Eq(U"xca"), Del(U"cba")}},
        {{Del(U"b"), Ins(U"ab"), Eq(U"c")}, {Ins(U"a"), Eq(U"bc")}},
        {{Eq(U""), Ins(U"a"), Eq(U"b")}, {Ins(U"a"), Eq(U"b")}},
    };
    for (auto& c : cases) {
        // The clean-up edits in place, so it works on a copy and the row keeps its input.
        Diffs d = c.in;
        CleanupMerge(d);
        EXPECT_EQ(d, c.want);
    }
}

TEST(DmpTest, CleanupSemanticLossless) {
    // A slide moves symbols across both borders of an edit and leaves both texts unchanged: "The
    // c" +"ow and the c" "at." gives up one "c" on the left and gains one on the right. An
    // equality emptied by a slide is dropped, as in the row that starts with "a", -"a".
    struct {
        Diffs in, want;
    } cases[] = {
        {{}, {}},
        // Blank lines beat line breaks, line breaks beat spaces, spaces beat word insides.
        {{Eq(U"AAA\r\n\r\nBBB"), Ins(U"\r\nDDD\r\n\r\nBBB"), Eq(U"\r\nEEE")},
         {Eq(U"AAA\r\n\r\n"), Ins(U"BBB\r\nDDD\r\n\r\n"), Eq(U"BBB\r\nEEE")}},
        {{Eq(U"AAA\r\nBBB"), Ins(U" DDD\r\nBBB"), Eq(U" EEE")},
         {Eq(U"AAA\r\n"), Ins(U"BBB DDD\r\n"), Eq(U"BBB EEE")}},
        {{Eq(U"The c"), Ins(U"ow and the c"), Eq(U"at.")},
         {Eq(U"The "), Ins(U"cow and the "), Eq(U"cat.")}},
        {{Eq(U"The-c"), Ins(U"ow-and-the-c"), Eq(U"at.")},
         {Eq(U"The-"), Ins(U"cow-and-the-"), Eq(U"cat.")}},
        // An edit that reaches the end of the text.
        {{Eq(U"a"), Del(U"a"), Eq(U"ax")}, {Del(U"a"), Eq(U"aax")}},
        {{Eq(U"xa"), Del(U"a"), Eq(U"a")}, {Eq(U"xaa"), Del(U"a")}},
        {{Eq(U"The xxx. The "), Ins(U"zzz. The "), Eq(U"yyy.")},
         {Eq(U"The xxx."), Ins(U" The zzz."), Eq(U" The yyy.")}},
        // Cyrillic letters are word characters.
        {{Eq(U"Кот с"), Ins(U"ел и с"), Eq(U"пал.")}, {Eq(U"Кот "), Ins(U"сел и "), Eq(U"спал.")}},
        {{Eq(U"Срок д"), Ins(U"ействия и д"), Eq(U"ата")},
         {Eq(U"Срок "), Ins(U"действия и "), Eq(U"дата")}},
    };
    for (auto& c : cases) {
        Diffs d = c.in;
        CleanupSemanticLossless(d);
        EXPECT_EQ(d, c.want);
    }
}

TEST(DmpTest, CleanupSemantic) {
    // A folded equality goes into both edits: -"a", "b", -"c" becomes -"abc", +"b", so both texts
    // still rebuild. An overlap is split out when it covers at least half of one edit: "xx" is 2
    // of 5 and stays, "xxx" is 3 of 6 and splits, and "3" is enough as half of "A3". When the
    // deletion starts with what the insertion ends with, the insertion is put first.
    struct {
        Diffs in, want;
    } cases[] = {
        {{}, {}},
        // Equalities longer than the edits around them stay.
        {{Del(U"ab"), Ins(U"cd"), Eq(U"12"), Del(U"e")},
         {Del(U"ab"), Ins(U"cd"), Eq(U"12"), Del(U"e")}},
        {{Del(U"abc"), Ins(U"ABC"), Eq(U"1234"), Del(U"wxyz")},
         {Del(U"abc"), Ins(U"ABC"), Eq(U"1234"), Del(U"wxyz")}},
        {{Del(U"a"), Eq(U"b"), Del(U"c")}, {Del(U"abc"), Ins(U"b")}},
        {{Del(U"ab"), Eq(U"cd"), Del(U"e"), Eq(U"f"), Ins(U"g")}, {Del(U"abcdef"), Ins(U"cdfg")}},
        {{Ins(U"1"), Eq(U"A"), Del(U"B"), Ins(U"2"), Eq(U"_"), Ins(U"1"), Eq(U"A"), Del(U"B"),
          Ins(U"2")},
         {Del(U"AB_AB"), Ins(U"1A2_1A2")}},
        {{Eq(U"The c"), Del(U"ow and the c"), Eq(U"at.")},
         {Eq(U"The "), Del(U"cow and the "), Eq(U"cat.")}},
        // Overlaps of deletion and insertion.
        {{Del(U"abcxx"), Ins(U"xxdef")}, {Del(U"abcxx"), Ins(U"xxdef")}},
        {{Del(U"abcxxx"), Ins(U"xxxdef")}, {Del(U"abc"), Eq(U"xxx"), Ins(U"def")}},
        {{Del(U"xxxabc"), Ins(U"defxxx")}, {Ins(U"def"), Eq(U"xxx"), Del(U"abc")}},
        {{Del(U"abcd1212"), Ins(U"1212efghi"), Eq(U"----"), Del(U"A3"), Ins(U"3BC")},
         {Del(U"abcd"), Eq(U"1212"), Ins(U"efghi"), Eq(U"----"), Del(U"A"), Eq(U"3"), Ins(U"BC")}},
    };
    for (auto& c : cases) {
        Diffs d = c.in;
        CleanupSemantic(d);
        EXPECT_EQ(d, c.want);
    }
}

TEST(DmpTest, LineEncodingAndBack) {
    auto e = LinesToChars("alpha\nbeta\nalpha\n", "beta\nalpha\nbeta\n");
    // Numbers are given in order of first appearance, from 1, and both texts share one table, so
    // "beta" is 2 in each. The empty entry at index 0 lets a symbol serve directly as an index
    // into Lines.
    EXPECT_EQ(e.A, (std::u32string{1, 2, 1}));
    EXPECT_EQ(e.B, (std::u32string{2, 1, 2}));
    EXPECT_EQ(e.Lines, (std::vector<std::string>{"", "alpha\n", "beta\n"}));

    e = LinesToChars("", "alpha\r\nbeta\r\n\r\n\r\n");
    EXPECT_EQ(e.A, U"");
    // The two blank lines share symbol 3. The carriage return stays part of the line, so mapping
    // back restores it.
    EXPECT_EQ(e.B, (std::u32string{1, 2, 3, 3}));
    EXPECT_EQ(e.Lines, (std::vector<std::string>{"", "alpha\r\n", "beta\r\n", "\r\n"}));

    // A last line without a line feed is a line of its own.
    e = LinesToChars("a", "b");
    EXPECT_EQ(e.A, (std::u32string{1}));
    EXPECT_EQ(e.B, (std::u32string{2}));

    // Many distinct lines map back exactly.
    std::string many;
    // The running number makes all 3000 lines distinct, so the table has to grow by one symbol per
    // line.
    for (int i = 0; i < 3000; ++i) many += "строка " + std::to_string(i) + "\n";
    e = LinesToChars(many, "");
    EXPECT_EQ(e.A.size(), 3000u);
    // One edit of 3000 symbols must come back as one chunk with its operation kept and its lines
    // joined in order.
    auto back = CharsToLines({Del(e.A)}, e.Lines);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Operation, Op::Delete);
    EXPECT_EQ(back[0].Text, many);

    // A line difference keeps whole lines together.
    e = LinesToChars("a\nb\nc\n", "a\nx\nc\nd\n");
    // The texts encode as 1 2 3 and 1 4 3 5, so the difference keeps 1, replaces 2 with 4, keeps 3
    // and inserts 5.
    auto chunks = CharsToLines(Main(e.A, e.B), e.Lines);
    // Checked with ASSERT because the lines below index the chunks.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].Text, "a\n");
    EXPECT_EQ(chunks[1].Operation, Op::Delete);
    EXPECT_EQ(chunks[1].Text, "b\n");
    EXPECT_EQ(chunks[2].Operation, Op::Insert);
    EXPECT_EQ(chunks[2].Text, "x\n");
    EXPECT_EQ(chunks[3].Text, "c\n");
    EXPECT_EQ(chunks[4].Operation, Op::Insert);
    EXPECT_EQ(chunks[4].Text, "d\n");
}

TEST(DmpTest, CharacterClasses) {
    // Letters and digits beyond ASCII have to count too, including an Arabic-Indic digit and a
    // Chinese character. The cast prints the code point as a number on failure.
    for (char32_t c : {U'a', U'Z', U'7', U'ж', U'Ё', U'é', U'ß', U'٣', U'中'}) {
        EXPECT_TRUE(IsAlnum(c)) << static_cast<uint32_t>(c);
    }
    for (char32_t c : {U' ', U'.', U'-', U'№', U'«', U'\n', U'\u00A0', U'\U0001F600'}) {
        EXPECT_FALSE(IsAlnum(c)) << static_cast<uint32_t>(c);
    }
    // The no-break, em and ideographic spaces count as white space; the zero-width space checked
    // below does not.
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\u00A0', U'\u2003', U'\u3000'}) {
        EXPECT_TRUE(IsSpace(c)) << static_cast<uint32_t>(c);
    }
    EXPECT_FALSE(IsSpace(U'x'));
    EXPECT_FALSE(IsSpace(U'\u200B'));
}

// Length of the longest common subsequence, by dynamic programming.
size_t Lcs(const std::u32string& a, const std::u32string& b) {
    // Two rows of the table are enough, as a row depends just on the one before it. Column 0
    // stands for an empty prefix of b and stays 0.
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // Equal symbols extend the best result without either of them; otherwise the better
            // result of leaving one symbol out is kept.
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        }
        // The finished row becomes prev, which is why the answer is read from there. With an empty
        // a the loop never runs and the answer is 0.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// The rules a finished difference keeps: it rebuilds both texts, has no empty parts, and no two
// neighbours have the same operation.
void ExpectWellFormed(const Diffs& d, const std::u32string& a, const std::u32string& b) {
    EXPECT_EQ(SourceText(d), a);
    EXPECT_EQ(DestText(d), b);
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_FALSE(d[i].Text.empty()) << i;
        if (i > 0) {
            EXPECT_NE(d[i].Operation, d[i - 1].Operation) << i;
        }
    }
}

TEST(DmpTest, RandomPairsAreExactWithoutLimitAndValidWithIt) {
    std::mt19937 rng(20261216);
    // Six symbols, so that repeats and chance matches are frequent. Cyrillic and an astral
    // character are mixed in, each a single symbol here.
    const std::u32string alphabet = U"ab cд\U0001F600";
    auto random = [&](size_t n) {
        std::u32string s;
        for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int t = 0; t < 300; ++t) {
        std::u32string a = random(rng() % 40);
        // Every third round compares unrelated texts; the others start from a copy of a, so long
        // common runs occur as well. Lengths run from 0 to 39, which includes empty texts.
        std::u32string b = t % 3 == 0 ? random(rng() % 40) : a;
        if (t % 3 != 0) {
            // A few edits of a.
            for (int k = 0; k < 3; ++k) {
                // The guard avoids a remainder by zero once the deletions have emptied b.
                size_t at = b.empty() ? 0 : rng() % b.size();
                if (rng() % 2) {
                    b.insert(at, random(1 + rng() % 4));
                } else if (!b.empty()) {
                    // The position is inside b, and erase stops at the end of the text when fewer
                    // symbols remain than asked for.
                    b.erase(at, 1 + rng() % 3);
                }
            }
        }
        SCOPED_TRACE(utf8::Encode(a) + " | " + utf8::Encode(b));

        // Unlimited: minimal, so the edited length is what the longest common subsequence
        // leaves over.
        Diffs exact = Main(a, b, Unlimited());
        ExpectWellFormed(exact, a, b);
        size_t edited = 0;
        for (const auto& d : exact) edited += d.Operation == Op::Equal ? 0 : d.Text.size();
        // Deletions make up a minus the common subsequence and insertions b minus it. For "cat"
        // and "map" that is 3 + 3 - 2 * 1 = 4.
        EXPECT_EQ(edited, a.size() + b.size() - 2 * Lcs(a, b));

        // With a deadline the half-match may settle on a longer edit, so validity is checked here
        // but not minimal length.
        Diffs timed = Main(a, b);
        ExpectWellFormed(timed, a, b);

        // Folding equalities lengthens the edits on purpose, so what must survive is that both
        // texts rebuild and no part is empty.
        CleanupSemantic(timed);
        EXPECT_EQ(SourceText(timed), a);
        EXPECT_EQ(DestText(timed), b);
        for (const auto& d : timed) EXPECT_FALSE(d.Text.empty());
    }
}

TEST(DmpTest, PastTheDeadlineTheDifferenceIsCoarseButValid) {
    std::mt19937 rng(7);
    std::u32string a, b;
    for (int i = 0; i < 3000; ++i) {
        // Picks one of the 32 consecutive Cyrillic letters from U+0430 to U+044F.
        a += static_cast<char32_t>(U'а' + rng() % 32);
        b += static_cast<char32_t>(U'а' + rng() % 32);
    }
    a = U"общее начало " + a + U" общий конец";
    b = U"общее начало " + b + U" общий конец";

    Diffs coarse = Main(a, b, Passed());
    ExpectWellFormed(coarse, a, b);
    // Common ends are still split off after the deadline; the middle becomes one deletion and one
    // insertion. The opening is 13 symbols long, hence substr(13, 3000). The exact match needs the
    // random parts to differ in their first and last letters, which depends on the seed.
    EXPECT_EQ(coarse, (Diffs{Eq(U"общее начало "), Del(a.substr(13, 3000)), Ins(b.substr(13, 3000)),
                             Eq(U" общий конец")}));

    Diffs fine = Main(a, b, Unlimited());
    ExpectWellFormed(fine, a, b);
    // A coarse result has 4 parts here, so more than 100 shows that the search really went through
    // the middle.
    EXPECT_GT(fine.size(), 100u);
}

TEST(DmpTest, RepetitiveTextsStopAtTheDeadline) {
    // The half-match seed occurs at every position of the other text.
    std::u32string a = U"x" + std::u32string(200000, U'а') + U"y";
    // The outer symbols differ between the texts, so no common prefix or suffix can be trimmed and
    // the long run reaches the inner search.
    std::u32string b = U"z" + std::u32string(200000, U'а') + U"w";
    Diffs d = Main(a, b, Passed());
    // Just validity is required, because how much of the run is matched after the deadline is left
    // open.
    ExpectWellFormed(d, a, b);
}

}  // namespace
}  // namespace orvek::compare::dmp
