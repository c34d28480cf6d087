/*
 * Checks splitting and extracting by tracing pages back to their source numbers. Numbered builds a
 * PDF in which page k is 100 + k points wide, and PagesOf recovers k from the widths in a written
 * piece, so both the choice and the order of pages can be compared. The tests also compare file
 * names and returned paths, and make sure that refused calls leave nothing in the target folder.
 */
#include "pdftools/split/split.h"

#include <gtest/gtest.h>

#include "pdflib/pdflib.h"
#include "support/testutil.h"

namespace orvek::split {
namespace {

using test::Names;
using test::TempDir;

// A PDF of n pages, page k being 100 + k points wide, so pages are told apart by width.
stdfs::path Numbered(const TempDir& t, const std::string& name, int n) {
    std::vector<pdflib::JpegPage> pages;
    std::string jpeg = test::ReadText(test::TestData("images/tjs_simple-90.jpg"));
    // All pages share one picture; only the width tells them apart.
    for (int k = 1; k <= n; ++k) pages.push_back({jpeg, 100 + k, 50, false});
    auto path = t / name;
    EXPECT_TRUE(pdflib::BuildFromJpegs(pages, path));
    return path;
}

// Page numbers of a piece, read back from the widths with the rendering-free library.
std::vector<int> PagesOf(const stdfs::path& piece) {
    std::vector<int> out;
    auto n = pdflib::PageCount(piece);
    // The value -1 is never an expected page number, so a failed read makes the caller's
    // comparison fail.
    if (!n) return {-1};
    // Each page of a piece is page k of the source: collect it alone and read its box width.
    TempDir t;
    for (int p = 1; p <= *n; ++p) {
        auto one = t / "one.pdf";
        if (!pdflib::CollectPages(piece, {std::to_string(p)}, one)) return {-1};
        std::string bytes = test::ReadText(one);
        auto at = bytes.find("/MediaBox [ 0 0 ");
        if (at == std::string::npos) return {-1};
        // The searched text is 16 characters long, so the number after it is the box width; a
        // width of 104 means source page 4.
        out.push_back(std::stoi(bytes.substr(at + 16)) - 100);
    }
    return out;
}

// Only the last extension goes, so "отчёт.v2.pdf" keeps its ".v2", and a name without an extension
// is used whole.
TEST(Split, NamesCarryTheRange) {
    EXPECT_EQ(RangeText(4, 6), "4-6");
    EXPECT_EQ(RangeText(10, 10), "10");
    EXPECT_EQ(PartFileName("/x/y/отчёт.v2.pdf", 1, 3), "отчёт.v2_стр_1-3.pdf");
    EXPECT_EQ(PartFileName("/x/plain", 7, 7), "plain_стр_7.pdf");
}

// The pieces of a case are listed in text order, not page order, because the list is compared with
// the folder's names: "10" comes before "4-6" and before "2". A step as long as the document or
// longer gives a single piece.
TEST(Split, EveryNPages) {
    TempDir t;
    auto src = Numbered(t, "doc.pdf", 10);
    struct Case {
        int N;
        std::vector<std::pair<std::string, std::vector<int>>> Pieces;
    } cases[] = {
        {3,
         {{"doc_стр_1-3.pdf", {1, 2, 3}},
          {"doc_стр_10.pdf", {10}},
          {"doc_стр_4-6.pdf", {4, 5, 6}},
          {"doc_стр_7-9.pdf", {7, 8, 9}}}},
        {10, {{"doc_стр_1-10.pdf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
        {2147483647, {{"doc_стр_1-10.pdf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
        {1,
         {{"doc_стр_1.pdf", {1}},
          {"doc_стр_10.pdf", {10}},
          {"doc_стр_2.pdf", {2}},
          {"doc_стр_3.pdf", {3}},
          {"doc_стр_4.pdf", {4}},
          {"doc_стр_5.pdf", {5}},
          {"doc_стр_6.pdf", {6}},
          {"doc_стр_7.pdf", {7}},
          {"doc_стр_8.pdf", {8}},
          {"doc_стр_9.pdf", {9}}}},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps the pieces of earlier cases out of the listing.
        TempDir out;
        ASSERT_TRUE(SplitEveryN(src, out.Path(), c.N)) << c.N;
        std::vector<std::string> want;
        for (auto& [name, pages] : c.Pieces) {
            want.push_back(name);
            EXPECT_EQ(PagesOf(out / name), pages) << name;
        }
        // Comparing the full listing also catches a piece that should not be there.
        EXPECT_EQ(Names(out.Path()), want);
    }
    for (int n : {0, -3}) {
        EXPECT_EQ(SplitEveryN(src, t.Path(), n).error().Text(), "число страниц должно быть >= 1");
    }
}

// Here the pieces stand in page order, since the returned paths are compared one by one. The
// points 9, 1 arrive unsorted and still cut 1, 2-9, 10. Points at or below 0, or at the last page
// and beyond, cut nothing, so a one-page source always stays whole.
TEST(Split, AtPoints) {
    TempDir t;
    auto src = Numbered(t, "doc.pdf", 10);
    auto one = Numbered(t, "one.pdf", 1);
    struct Case {
        stdfs::path Source;
        std::vector<int> Points;
        std::vector<std::pair<std::string, std::vector<int>>> Pieces;  // in order
    } cases[] = {
        {src,
         {3, 3, 7, 10, 0},
         {{"doc_стр_1-3.pdf", {1, 2, 3}},
          {"doc_стр_4-7.pdf", {4, 5, 6, 7}},
          {"doc_стр_8-10.pdf", {8, 9, 10}}}},
        {src,
         {9, 1},
         {{"doc_стр_1.pdf", {1}},
          {"doc_стр_2-9.pdf", {2, 3, 4, 5, 6, 7, 8, 9}},
          {"doc_стр_10.pdf", {10}}}},
        {src, {-1, 0, 10, 11}, {{"doc_стр_1-10.pdf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
        {src, {}, {{"doc_стр_1-10.pdf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
        {one, {1, 0, 5}, {{"one_стр_1.pdf", {1}}}},
    };
    for (const auto& c : cases) {
        TempDir out;
        auto written = SplitAtPoints(c.Source, out.Path(), c.Points);
        ASSERT_TRUE(written) << written.error().Text();
        // Sizes are compared first because the loop indexes both lists with the same i.
        ASSERT_EQ(written->size(), c.Pieces.size());
        for (size_t i = 0; i < c.Pieces.size(); ++i) {
            EXPECT_EQ((*written)[i], (out / c.Pieces[i].first).string());
            EXPECT_EQ(PagesOf((*written)[i]), c.Pieces[i].second) << (*written)[i];
        }
    }
}

TEST(Split, ExtractKeepsOrderAndRepeats) {
    TempDir t;
    auto src = Numbered(t, "doc.pdf", 6);
    auto out = t / "out.pdf";
    ASSERT_TRUE(ExtractPages(src, out, {"5", "2", "5"}));
    EXPECT_EQ(PagesOf(out), (std::vector<int>{5, 2, 5}));
    // A range may run backwards: "6-4" gives pages 6, 5, 4.
    ASSERT_TRUE(ExtractPages(src, out, {"6-4", "1"}));
    EXPECT_EQ(PagesOf(out), (std::vector<int>{6, 5, 4, 1}));
    EXPECT_EQ(ExtractPages(src, t / "x.pdf", {}).error().Text(), "не указаны страницы");
    // The source has six pages, so page 7 is an error and no file appears.
    EXPECT_FALSE(ExtractPages(src, t / "x.pdf", {"7"}));
    EXPECT_FALSE(stdfs::exists(t / "x.pdf"));
}

TEST(Split, BadSourcesAreErrorsAndWriteNothing) {
    // The sources lie in t and the results would go to out, so out must still be empty at the end.
    TempDir t, out;
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nnot a pdf");
    for (auto src :
         {t / "junk.pdf", t / "missing.pdf", test::TestData("pdf/encrypted-attachment.pdf")}) {
        auto every = SplitEveryN(src, out.Path(), 2);
        ASSERT_FALSE(every);
        // The error begins with the source's path, whether the file is damaged, missing or locked
        // by a password.
        EXPECT_TRUE(every.error().Text().starts_with(src.string() + ": ")) << every.error().Text();
        EXPECT_FALSE(SplitAtPoints(src, out.Path(), {1}));
        EXPECT_FALSE(ExtractPages(src, out / "x.pdf", {"1"}));
    }
    EXPECT_TRUE(stdfs::is_empty(out.Path()));
}

}  // namespace
}  // namespace orvek::split
