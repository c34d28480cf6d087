/*
 * Turns one engine text rectangle into a positioned block, drops blank ones, and judges bold and
 * italic from weight, flag bits or font name.
 */
#include "pdfrender/text.h"
#include "shared/utf8/utf8.h"

#include <algorithm>
#include <cctype>

namespace orvek::pdfrender::detail {

namespace {

bool Contains(std::string s, std::string_view what) {
    // Only s is lowered, so what must already be lower case; unsigned char keeps bytes above 127
    // valid for tolower.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s.find(what) != std::string::npos;
}

}  // namespace

std::optional<TextBlock> MakeBlock(const RawBlock& raw) {
    if (utf8::IsBlank(raw.Text)) return std::nullopt;
    TextBlock b;
    b.Text = raw.Text;
    b.Left = raw.Left;
    // The sign flip makes Top grow down the page: 700.25 becomes -700.25.
    b.Top = -raw.Top;
    b.Width = raw.Right - raw.Left;
    if (raw.HasFont) {
        constexpr int kForceBold = 0x40000;
        constexpr int kItalic = 0x40;
        b.Bold =
            raw.Weight >= 600 || (raw.Flags & kForceBold) != 0 || Contains(raw.FontName, "bold");
        b.Italic = (raw.Flags & kItalic) != 0 || Contains(raw.FontName, "italic") ||
                   Contains(raw.FontName, "oblique");
    }
    return b;
}

}  // namespace orvek::pdfrender::detail
