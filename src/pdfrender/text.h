// Turning the engine's text rectangles into TextBlock records; internal.
#pragma once

#include <optional>
#include <string>

#include "pdfrender/pdfrender.h"

namespace orvek::pdfrender::detail {

// One rectangle as the engine reports it.
struct RawBlock {
    std::string text;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool hasFont = false;
    int weight = 0;
    int flags = 0;
    std::string fontName;
};

// The block for a rectangle, or nothing for a blank one.
std::optional<TextBlock> MakeBlock(const RawBlock& raw);

}  // namespace orvek::pdfrender::detail
