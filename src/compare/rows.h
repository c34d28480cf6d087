// Building blocks of the text comparison, internal to the module (tests use them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compare/compare.h"

namespace orvek::compare {

// Lines of text without their line feeds; a final empty piece is dropped.
std::vector<std::string> SplitLines(std::string_view text);

struct InlineSegs {
    std::vector<Seg> Left;    // "eq" and "del"
    std::vector<Seg> Right;   // "eq" and "ins"
    std::vector<Seg> Merged;  // all, in difference order
};
// Character difference of two lines, cleaned up to readable chunks.
InlineSegs DiffInline(std::string_view left, std::string_view right);

// Pairs a run of deleted lines with the run of inserted lines after it, by position.
TextDiff PairChange(const std::vector<std::string>& deleted,
                    const std::vector<std::string>& inserted, int firstLeft, int firstRight);

}  // namespace orvek::compare
