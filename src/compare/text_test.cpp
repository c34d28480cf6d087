/*
 * Tests line splitting, row building and the inline pieces, mostly as tables of inputs with the
 * full expected result. Briefs reduces rows to comparable values, while ExpectRowInvariants checks
 * rules that hold for any pair of texts, so it also serves the long generated document whose exact
 * rows are not written out. The option tests run each pair with its option on, with no options,
 * and with only the other two on.
 */
#include <gtest/gtest.h>

#include "compare/compare.h"
#include "compare/rows.h"

namespace orvek::compare {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Seg
// and not in the unnamed one below.
void PrintTo(const Seg& s, std::ostream* os) {
    *os << s.Op << "(" << s.Text << ")";
}

namespace {

// A row in short: types, texts and sources.
struct Brief {
    std::string Left, Right, LeftType, RightType;
    int SrcA, SrcB;
    // EXPECT_EQ on vectors of Brief needs this.
    bool operator==(const Brief&) const = default;
};
void PrintTo(const Brief& b, std::ostream* os) {
    *os << b.LeftType << "/" << b.RightType << " [" << b.Left << "|" << b.Right << "] " << b.SrcA
        << "," << b.SrcB;
}

// Leaves out the segments, which have tests of their own, so that the tables can state a row in
// one line.
std::vector<Brief> Briefs(const TextDiff& d) {
    std::vector<Brief> out;
    for (const auto& r : d.Rows) {
        out.push_back({r.LeftText, r.RightText, r.LeftType, r.RightType, r.SrcA, r.SrcB});
    }
    return out;
}

// The pieces of a line joined in order must give the line back; the invariant check uses this to
// find lost or doubled text.
std::string Join(const std::vector<Seg>& segs) {
    std::string s;
    for (const auto& g : segs) s += g.Text;
    return s;
}

// Every row keeps the invariants the page relies on.
void ExpectRowInvariants(const TextDiff& d, std::string_view left, std::string_view right) {
    // SplitLines keeps carriage returns while DiffTexts drops those before a line feed, so callers
    // must pass texts without them.
    auto leftLines = SplitLines(left);
    auto rightLines = SplitLines(right);
    int added = 0, removed = 0, changed = 0;
    // The source index expected next on each side. Each row with a source must carry exactly this
    // number, so a skipped, repeated or swapped line fails.
    int nextA = 0, nextB = 0;
    for (const auto& r : d.Rows) {
        std::string pair = r.LeftType + "/" + r.RightType;
        EXPECT_TRUE(pair == "equal/equal" || pair == "del/empty" || pair == "empty/add" ||
                    pair == "change/change")
            << pair;
        if (r.SrcA >= 0) {
            EXPECT_EQ(r.SrcA, nextA++);
            EXPECT_EQ(r.LeftText, leftLines.at(static_cast<size_t>(r.SrcA)));
        } else {
            EXPECT_EQ(r.LeftText, "");
        }
        if (r.SrcB >= 0) {
            EXPECT_EQ(r.SrcB, nextB++);
            EXPECT_EQ(r.RightText, rightLines.at(static_cast<size_t>(r.SrcB)));
        } else {
            EXPECT_EQ(r.RightText, "");
        }
        // The type "empty" and the source -1 must come together, in both directions.
        EXPECT_EQ(r.LeftType == "empty", r.SrcA == -1);
        EXPECT_EQ(r.RightType == "empty", r.SrcB == -1);
        if (pair == "change/change") {
            ++changed;
            // The segments are dereferenced below, so a missing one has to end the check here.
            // ASSERT returns from this helper only; the calling test goes on.
            ASSERT_TRUE(r.LeftSegs && r.RightSegs && r.Segs);
            EXPECT_EQ(Join(*r.LeftSegs), r.LeftText);
            EXPECT_EQ(Join(*r.RightSegs), r.RightText);
            for (const auto& s : *r.LeftSegs) EXPECT_TRUE(s.Op == "eq" || s.Op == "del");
            for (const auto& s : *r.RightSegs) EXPECT_TRUE(s.Op == "eq" || s.Op == "ins");
        } else {
            // Rows of the other types must carry no segments at all, not even empty lists.
            EXPECT_FALSE(r.LeftSegs || r.RightSegs || r.Segs);
        }
        // The comparison adds 1 or 0, which rebuilds the totals from the rows for the check
        // against Totals.
        added += pair == "empty/add";
        removed += pair == "del/empty";
    }
    // Catches lines missing at the end of a text, which the checks within the loop cannot notice.
    EXPECT_EQ(nextA, static_cast<int>(leftLines.size()));
    EXPECT_EQ(nextB, static_cast<int>(rightLines.size()));
    EXPECT_EQ(d.Totals.Added, added);
    EXPECT_EQ(d.Totals.Removed, removed);
    EXPECT_EQ(d.Totals.Changed, changed);
}

// A final line feed adds no line, yet "\n\n" is two blank ones. "a\r\nb" keeps its carriage
// return, since removing it is left to the normalising step in DiffTexts.
TEST(SplitLinesTest, Table) {
    struct {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},           {"a", {"a"}}, {"a\nb\n", {"a", "b"}}, {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}}, {"\n", {""}}, {"a\n\n", {"a", ""}},   {"a\r\nb", {"a\r", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.want) << c.text;
}

// Covers each row type, the uneven runs in both directions and the texts that differ only in line
// endings. The sources in the wanted rows count from 0, and -1 stands for the side that has no
// line.
TEST(DiffTextsTest, RowsOfThePartsCases) {
    struct {
        std::string name, left, right;
        std::vector<Brief> want;
        Stats totals;
    } cases[] = {
        {"empty texts", "", "", {}, {0, 0, 0}},
        {"changed middle line",
         "a\nb\nc\n",
         "a\nx\nc\n",
         {{"a", "a", "equal", "equal", 0, 0},
          {"b", "x", "change", "change", 1, 1},
          {"c", "c", "equal", "equal", 2, 2}},
         {0, 0, 1}},
        {"added last line",
         "a\nb\n",
         "a\nb\nc\n",
         {{"a", "a", "equal", "equal", 0, 0},
          {"b", "b", "equal", "equal", 1, 1},
          {"", "c", "empty", "add", -1, 2}},
         {1, 0, 0}},
        {"missing final line feed",
         "a\nb",
         "a\nb\n",
         {{"a", "a", "equal", "equal", 0, 0}, {"b", "b", "equal", "equal", 1, 1}},
         {0, 0, 0}},
        {"CR LF is LF",
         "a\r\nb\r\n",
         "a\nb",
         {{"a", "a", "equal", "equal", 0, 0}, {"b", "b", "equal", "equal", 1, 1}},
         {0, 0, 0}},
        {"blank lines are rows",
         "a\n\nb\n",
         "a\nb\n",
         {{"a", "a", "equal", "equal", 0, 0},
          {"", "", "del", "empty", 1, -1},
          {"b", "b", "equal", "equal", 2, 1}},
         {0, 1, 0}},
        {"two deleted, two inserted pair by position",
         "x\nfirst\nsecond\ny\n",
         "x\nzzz\nqqq\ny\n",
         {{"x", "x", "equal", "equal", 0, 0},
          {"first", "zzz", "change", "change", 1, 1},
          {"second", "qqq", "change", "change", 2, 2},
          {"y", "y", "equal", "equal", 3, 3}},
         {0, 0, 2}},
        {"three deleted, one inserted",
         "p\nq\nr\n",
         "s\n",
         {{"p", "s", "change", "change", 0, 0},
          {"q", "", "del", "empty", 1, -1},
          {"r", "", "del", "empty", 2, -1}},
         {0, 2, 1}},
        {"one deleted, three inserted",
         "p\nend\n",
         "s\nt\nu\nend\n",
         {{"p", "s", "change", "change", 0, 0},
          {"", "t", "empty", "add", -1, 1},
          {"", "u", "empty", "add", -1, 2},
          {"end", "end", "equal", "equal", 1, 3}},
         {2, 0, 1}},
        {"everything removed",
         "a\nb\n",
         "",
         {{"a", "", "del", "empty", 0, -1}, {"b", "", "del", "empty", 1, -1}},
         {0, 2, 0}},
        {"everything added", "", "a\n", {{"", "a", "empty", "add", -1, 0}}, {1, 0, 0}},
        // Common leading and trailing lines are taken first.
        {"repeated lines",
         "a\na\nb\n",
         "a\nb\nb\n",
         {{"a", "a", "equal", "equal", 0, 0},
          {"a", "b", "change", "change", 1, 1},
          {"b", "b", "equal", "equal", 2, 2}},
         {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs with the default options, under which the lines must match exactly.
        TextDiff d = DiffTexts(c.left, c.right);
        EXPECT_EQ(Briefs(d), c.want);
        EXPECT_EQ(d.Totals.Added, c.totals.Added);
        EXPECT_EQ(d.Totals.Removed, c.totals.Removed);
        EXPECT_EQ(d.Totals.Changed, c.totals.Changed);
        std::string l = c.left, r = c.right;
        // The only carriage returns in the table stand before line feeds, so erasing them all
        // leaves the same lines that DiffTexts works on.
        std::erase(l, '\r');
        std::erase(r, '\r');
        ExpectRowInvariants(d, l, r);
    }
}

// "b" and "x" share no character, so there is no "eq" piece on either side, and the merged list
// has the deletion before the insertion.
TEST(DiffTextsTest, ChangedRowCarriesSegments) {
    TextDiff d = DiffTexts("a\nb\nc", "a\nx\nc");
    // The row is taken by index below, so a wrong count has to stop the test first.
    ASSERT_EQ(d.Rows.size(), 3u);
    const Row& r = d.Rows[1];
    EXPECT_EQ(*r.LeftSegs, (std::vector<Seg>{{"b", "del"}}));
    EXPECT_EQ(*r.RightSegs, (std::vector<Seg>{{"x", "ins"}}));
    EXPECT_EQ(*r.Segs, (std::vector<Seg>{{"b", "del"}, {"x", "ins"}}));
}

// An empty line gives no pieces on its side, not an empty one. The two emoji differ only in the
// last byte of their UTF-8 form; they must still come out as whole characters, which shows that
// the diff works on code points.
TEST(InlineSegsTest, Table) {
    struct {
        std::string left, right;
        std::vector<Seg> leftSegs, rightSegs, merged;
    } cases[] = {
        {"Договор № 15 от 01.02",
         "Договор № 16 от 01.02",
         {{"Договор № 1", "eq"}, {"5", "del"}, {" от 01.02", "eq"}},
         {{"Договор № 1", "eq"}, {"6", "ins"}, {" от 01.02", "eq"}},
         {{"Договор № 1", "eq"}, {"5", "del"}, {"6", "ins"}, {" от 01.02", "eq"}}},
        // The clean-up turns scattered letters into whole words.
        {"Срок поставки товара",
         "Срок оплаты услуги",
         {{"Срок ", "eq"}, {"поставки товара", "del"}},
         {{"Срок ", "eq"}, {"оплаты услуги", "ins"}},
         {{"Срок ", "eq"}, {"поставки товара", "del"}, {"оплаты услуги", "ins"}}},
        // An inserted word lands on word boundaries.
        {"The cat.",
         "The cow and the cat.",
         {{"The ", "eq"}, {"cat.", "eq"}},
         {{"The ", "eq"}, {"cow and the ", "ins"}, {"cat.", "eq"}},
         {{"The ", "eq"}, {"cow and the ", "ins"}, {"cat.", "eq"}}},
        {"", "новое", {}, {{"новое", "ins"}}, {{"новое", "ins"}}},
        {"x\U0001F600y",
         "x\U0001F601y",
         {{"x", "eq"}, {"\U0001F600", "del"}, {"y", "eq"}},
         {{"x", "eq"}, {"\U0001F601", "ins"}, {"y", "eq"}},
         {{"x", "eq"}, {"\U0001F600", "del"}, {"\U0001F601", "ins"}, {"y", "eq"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        InlineSegs s = DiffInline(c.left, c.right);
        EXPECT_EQ(s.Left, c.leftSegs);
        EXPECT_EQ(s.Right, c.rightSegs);
        EXPECT_EQ(s.Merged, c.merged);
    }
}

// Pairs that differ only in what one option leaves out.
struct OptionCase {
    std::string left, right;
    // A member pointer names the option, so one loop can switch it on or off for any case.
    bool TextOptions::*option;
};
// The space cases mix ordinary, no-break and thin spaces, at the start, inside and at the end of a
// line. The last pair, for example, comes down to "Итого:100" on both sides.
const OptionCase kOptionCases[] = {
    {"«Поставщик» — сторона договора", "\"Поставщик\" - сторона договора",
     &TextOptions::IgnoreQuotes},
    {"„Товар“ – партия 1–2", "«Товар» — партия 1-2", &TextOptions::IgnoreQuotes},
    {"Ещё всё учтено. Ёмкость", "Еще все учтено. Емкость", &TextOptions::IgnoreYo},
    {"Сумма 10 000 руб., № 15", "Сумма 10\u00a0000\u00a0 руб., №15 ", &TextOptions::IgnoreSpaces},
    {"  Итого:\u2009100", "Итого: 1 00", &TextOptions::IgnoreSpaces},
};

TEST(DiffTextsTest, AnOptionMakesItsPairEqualAndKeepsTheOriginalTexts) {
    bool TextOptions::*all[] = {&TextOptions::IgnoreQuotes, &TextOptions::IgnoreYo,
                                &TextOptions::IgnoreSpaces};
    for (const auto& c : kOptionCases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        // Equal lines around the pair fix its place: it must come out as row 1 with source 1 on
        // both sides.
        std::string left = "Договор\n" + c.left + "\nПодписи";
        std::string right = "Договор\n" + c.right + "\nПодписи";

        TextOptions on;
        on.*c.option = true;
        TextDiff same = DiffTexts(left, right, on);
        ExpectRowInvariants(same, left, right);
        // Row 1 is read below, so the row count must hold first.
        ASSERT_EQ(same.Rows.size(), 3u);
        EXPECT_EQ(same.Totals.Added + same.Totals.Removed + same.Totals.Changed, 0);
        // The row is equal, but each side must still show its own spelling.
        EXPECT_EQ((Brief{c.left, c.right, "equal", "equal", 1, 1}), Briefs(same)[1]);

        // Without the option, and with only the other two, the line is changed.
        TextOptions others;
        // Sets every option except the one under test. The line must still differ, which shows
        // that no option does the work of another.
        for (auto o : all) others.*o = o != c.option;
        for (const TextOptions& off : {TextOptions{}, others}) {
            TextDiff d = DiffTexts(left, right, off);
            ExpectRowInvariants(d, left, right);
            // Exactly one changed line: the equal lines around it must not be drawn into the
            // change.
            EXPECT_EQ(d.Totals.Changed, 1);
            EXPECT_EQ((Brief{c.left, c.right, "change", "change", 1, 1}), Briefs(d)[1]);
        }
    }
}

// Shows where left-out spaces go. In the first case both spaces before the "7" belong to the equal
// piece ahead of it, and the space after it opens the next equal piece, so the changed piece is
// the digit alone. The merged list shows "10000" because its equal pieces come from the right
// line.
TEST(InlineSegsTest, OptionsCutPiecesFromTheOriginalLines) {
    struct {
        std::string left, right;
        TextOptions options;
        std::vector<Seg> leftSegs, rightSegs, merged;
    } cases[] = {
        {"Сумма 10 000 руб., срок 5 дней",
         "Сумма 10000 руб., срок  7 дней",
         {.IgnoreSpaces = true},
         {{"Сумма 10 000 руб., срок ", "eq"}, {"5", "del"}, {" дней", "eq"}},
         {{"Сумма 10000 руб., срок  ", "eq"}, {"7", "ins"}, {" дней", "eq"}},
         {{"Сумма 10000 руб., срок  ", "eq"}, {"5", "del"}, {"7", "ins"}, {" дней", "eq"}}},
        {"«Ёлка» — 5 шт.",
         "\"Елка\" - 6 шт.",
         {.IgnoreQuotes = true, .IgnoreYo = true},
         {{"«Ёлка» — ", "eq"}, {"5", "del"}, {" шт.", "eq"}},
         {{"\"Елка\" - ", "eq"}, {"6", "ins"}, {" шт.", "eq"}},
         {{"\"Елка\" - ", "eq"}, {"5", "del"}, {"6", "ins"}, {" шт.", "eq"}}},
        // A line of spaces only against a word: nothing is compared on the left.
        {"\u00a0 ",
         "Да",
         {.IgnoreSpaces = true},
         {{"\u00a0 ", "del"}},
         {{"Да", "ins"}},
         {{"\u00a0 ", "del"}, {"Да", "ins"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        // The wanted pieces hold original characters, so quotes, dashes and "Ё" must not appear in
        // their compared form.
        InlineSegs s = DiffInline(c.left, c.right, c.options);
        EXPECT_EQ(s.Left, c.leftSegs);
        EXPECT_EQ(s.Right, c.rightSegs);
        EXPECT_EQ(s.Merged, c.merged);
    }
}

TEST(DiffTextsTest, LongerDocumentsKeepTheInvariants) {
    // A contract-like text with scattered edits on both sides.
    std::string left, right;
    for (int i = 0; i < 400; ++i) {
        // The number makes each line distinct, so the diff cannot match one clause with another.
        std::string line = "Пункт " + std::to_string(i) + ". Стороны обязуются исполнять условия.";
        left += line + "\n";
        if (i % 37 == 5) continue;                                                  // removed
        if (i % 41 == 7) right += "Новый пункт перед " + std::to_string(i) + "\n";  // added
        if (i % 29 == 3) line += " Срок — 10 дней.";                                // changed
        // True for 0 as well, so the right text starts with a blank line.
        if (i % 50 == 0) right += "\n";  // blank line added
        right += line + "\n";
    }
    TextDiff d = DiffTexts(left, right);
    ExpectRowInvariants(d, left, right);
    // The exact counts depend on how the diff groups neighbouring edits, so only their presence is
    // checked.
    EXPECT_GT(d.Totals.Added, 0);
    // A deletion followed directly by an insertion is counted as changed and not as removed, hence
    // the sum.
    EXPECT_GT(d.Totals.Removed + d.Totals.Changed, 0);

    // The same text on both sides gives only equal rows.
    TextDiff same = DiffTexts(left, left);
    EXPECT_EQ(same.Rows.size(), 400u);
    for (const auto& r : same.Rows) EXPECT_EQ(r.LeftType, "equal");
}

}  // namespace
}  // namespace orvek::compare
