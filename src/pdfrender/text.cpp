#include "pdfrender/text.h"
#include "shared/utf8/utf8.h"

#include <algorithm>
#include <cctype>

namespace orvek::pdfrender::detail {

namespace {

bool Contains(std::string s, std::string_view what) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s.find(what) != std::string::npos;
}

}  // namespace

std::optional<TextBlock> MakeBlock(const RawBlock& raw) {
    if (utf8::IsBlank(raw.text)) return std::nullopt;
    TextBlock b;
    b.Text = raw.text;
    b.Left = raw.left;
    b.Top = -raw.top;
    b.Width = raw.right - raw.left;
    if (raw.hasFont) {
        constexpr int kForceBold = 0x40000;
        constexpr int kItalic = 0x40;
        b.Bold =
            raw.weight >= 600 || (raw.flags & kForceBold) != 0 || Contains(raw.fontName, "bold");
        b.Italic = (raw.flags & kItalic) != 0 || Contains(raw.fontName, "italic") ||
                   Contains(raw.fontName, "oblique");
    }
    return b;
}

}  // namespace orvek::pdfrender::detail
