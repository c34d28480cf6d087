/*
 * Splits a PDF by turning each request into a list of inclusive page ranges and writing them all
 * in one library call. SplitEveryN and SplitAtPoints read the page count first, then build ranges
 * that cover every page once and in order, and WriteRanges names and writes the pieces.
 * ExtractPages needs no ranges and hands its selection straight to the library, whose errors come
 * back unchanged.
 */
#include "pdftools/split/split.h"

#include <fmt/format.h>

#include <algorithm>

#include "pdflib/pdflib.h"

namespace orvek::split {

namespace {

// Writes the ranges [first, last] as pieces named after source, all from one reading of it.
Result<std::vector<std::string>> WriteRanges(const stdfs::path& source, const stdfs::path& folder,
                                             const std::vector<std::pair<int, int>>& ranges) {
    std::vector<pdflib::Piece> pieces;
    std::vector<std::string> paths;
    for (auto [first, last] : ranges) {
        pdflib::Piece piece;
        for (int p = first; p <= last; ++p) piece.Pages.push_back(p);
        piece.Out = folder / PartFileName(source.string(), first, last);
        // The paths are noted before anything is written, in the order of the ranges, but they are
        // returned only when the whole split succeeds.
        paths.push_back(piece.Out.string());
        pieces.push_back(std::move(piece));
    }
    if (auto st = pdflib::SplitInto(source, pieces); !st) return Fail(st.error());
    return paths;
}

}  // namespace

std::string RangeText(int first, int last) {
    return first == last ? fmt::format("{}", first) : fmt::format("{}-{}", first, last);
}

std::string PartFileName(std::string_view source, int first, int last) {
    std::string stem = stdfs::path(source).stem().string();
    return stem + "_стр_" + RangeText(first, last) + ".pdf";
}

Result<std::vector<std::string>> SplitEveryN(const stdfs::path& source, const stdfs::path& folder,
                                             int n) {
    // With a step of zero, first would never move on in the loop below.
    if (n <= 0) return Fail("число страниц должно быть >= 1");
    auto count = pdflib::PageCount(source);
    if (!count) return Fail(count.error());
    if (*count == 0) return Fail("в документе нет страниц");
    // Ten pages with n = 3 give 1-3, 4-6, 7-9 and 10-10.
    std::vector<std::pair<int, int>> ranges;
    for (int first = 1; first <= *count; first += n) {
        ranges.emplace_back(first, std::min(*count, first + n - 1));
        if (first > *count - n) break;  // first + n would overflow for a huge n
    }
    return WriteRanges(source, folder, ranges);
}

Result<std::vector<std::string>> SplitAtPoints(const stdfs::path& source, const stdfs::path& folder,
                                               const std::vector<int>& points) {
    auto count = pdflib::PageCount(source);
    if (!count) return Fail(count.error());
    if (*count < 1) return Fail("в документе нет страниц");
    std::vector<int> cuts;
    for (int p : points) {
        // A cut at the last page would leave an empty piece behind it. With 10 pages, the points
        // 3, 3, 7, 10, 0 leave the cuts 3 and 7.
        if (p > 0 && p < *count) cuts.push_back(p);
    }
    std::sort(cuts.begin(), cuts.end());
    // unique drops only neighbouring repeats, hence the sort before it. A repeated cut at 3 would
    // add the empty range 4-3.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::pair<int, int>> ranges;
    int first = 1;
    for (int cut : cuts) {
        ranges.emplace_back(first, cut);
        first = cut + 1;
    }
    // Each cut lies below the page count, so this range holds at least one page; without cuts it
    // is the whole document.
    ranges.emplace_back(first, *count);
    return WriteRanges(source, folder, ranges);
}

Status ExtractPages(const stdfs::path& source, const stdfs::path& out,
                    const std::vector<std::string>& selection) {
    if (selection.empty()) return Fail("не указаны страницы");
    return pdflib::CollectPages(source, selection, out);
}

}  // namespace orvek::split
