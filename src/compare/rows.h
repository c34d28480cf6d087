// Building blocks of the text comparison, internal to the module (tests use them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compare/compare.h"

namespace orvek::compare {

// Lines of text without their line feeds; a final empty piece is dropped.
std::vector<std::string> SplitLines(std::string_view text);

// A line as compared under the options, and for each of its code points the index of the
// original code point it stands for.
struct ComparedLine {
    std::u32string Text;
    std::vector<size_t> From;
};
ComparedLine CompareForm(std::u32string_view line, const TextOptions& options);

struct InlineSegs {
    std::vector<Seg> Left;    // "eq" and "del": the left line
    std::vector<Seg> Right;   // "eq" and "ins": the right line
    std::vector<Seg> Merged;  // all, in difference order; "eq" pieces as the right has them
};
// Character difference of two lines by their compared form, cleaned up to readable chunks;
// the pieces are cut from the original lines.
InlineSegs DiffInline(std::string_view left, std::string_view right,
                      const TextOptions& options = {});

// Pairs a run of deleted lines with the run of inserted lines after it, by position.
TextDiff PairChange(const std::vector<std::string>& deleted,
                    const std::vector<std::string>& inserted, int firstLeft, int firstRight,
                    const TextOptions& options = {});

// The pieces of a changed line grown to whole words: a change takes in the rest of every word
// it touches, changes left touching become one, each change as its deleted then its inserted
// text. The texts the pieces spell stay the same.
std::vector<Seg> WholeWords(const std::vector<Seg>& segs);

}  // namespace orvek::compare
