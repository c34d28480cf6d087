// Difference engine on sequences of Unicode code points: the main difference (common
// prefix and suffix, half-match, Myers' bisection with a deadline), merge and semantic
// clean-ups, and line encoding so that whole texts can be compared one symbol per line.
// Internal to the comparison module.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::compare::dmp {

enum class Op { Delete = -1, Equal = 0, Insert = 1 };

struct Diff {
    Op Operation = Op::Equal;
    std::u32string Text;
    bool operator==(const Diff&) const = default;
};
using Diffs = std::vector<Diff>;

using Clock = std::chrono::steady_clock;
// Past the deadline the bisection gives up and returns a coarser, still correct difference.
// Deadline::max() means no limit (and turns the half-match shortcut off).
using Deadline = Clock::time_point;

inline constexpr double kDefaultTimeout = 1.0;  // seconds
Deadline DeadlineAfter(double seconds);         // seconds <= 0: no limit

// The difference that turns a into b.
Diffs Main(std::u32string_view a, std::u32string_view b, Deadline deadline);
inline Diffs Main(std::u32string_view a, std::u32string_view b) {
    return Main(a, b, DeadlineAfter(kDefaultTimeout));
}

// Building blocks, exposed for tests.
size_t CommonPrefix(std::u32string_view a, std::u32string_view b);
size_t CommonSuffix(std::u32string_view a, std::u32string_view b);
// Length of the longest suffix of a that is a prefix of b.
size_t CommonOverlap(std::u32string_view a, std::u32string_view b);

struct HalfMatch {
    std::u32string_view APrefix, ASuffix, BPrefix, BSuffix, Common;
};
// A common middle at least half as long as the longer text, or none. Only with a deadline.
std::optional<HalfMatch> FindHalfMatch(std::u32string_view a, std::u32string_view b,
                                       Deadline deadline);
Diffs Bisect(std::u32string_view a, std::u32string_view b, Deadline deadline);

// Joins neighbours of the same kind, factors common affixes out of edit pairs and slides
// single edits over their neighbouring equalities where that removes an equality.
void CleanupMerge(Diffs& diffs);
// Folds small equalities into the edits around them so that changes read as words, then
// slides edits to word and line boundaries and splits overlaps of deletion and insertion.
void CleanupSemantic(Diffs& diffs);
// Slides single edits between equalities to the most readable boundary.
void CleanupSemanticLossless(Diffs& diffs);

// Line encoding: every distinct line (with its line feed) of both texts becomes one symbol.
// Symbol 0 is never used.
struct LineEncoding {
    std::u32string A, B;
    std::vector<std::string> Lines;  // symbol -> line
};
LineEncoding LinesToChars(std::string_view a, std::string_view b);

// A difference of line symbols mapped back to text.
struct LineChunk {
    Op Operation = Op::Equal;
    std::string Text;
};
std::vector<LineChunk> CharsToLines(const Diffs& diffs, const std::vector<std::string>& lines);

// The source and destination texts of a difference.
std::u32string SourceText(const Diffs& diffs);
std::u32string DestText(const Diffs& diffs);

// Character classes used for the semantic boundaries (Unicode letters and digits, white space).
bool IsAlnum(char32_t c);
bool IsSpace(char32_t c);

}  // namespace orvek::compare::dmp
