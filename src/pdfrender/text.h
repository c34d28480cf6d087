// Turning the engine's text rectangles into TextBlock records; internal.
#pragma once

#include <optional>
#include <string>

#include "pdfrender/pdfrender.h"

namespace orvek::pdfrender::detail {

// One rectangle as the engine reports it.
struct RawBlock {
    std::string Text;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool HasFont = false;
    int Weight = 0;
    int Flags = 0;
    std::string FontName;
};

// The block for a rectangle, or nothing for a blank one.
std::optional<TextBlock> MakeBlock(const RawBlock& raw);

}  // namespace orvek::pdfrender::detail
