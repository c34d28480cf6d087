#include "pdfrender/text.h"
#include "shared/utf8/utf8.h"

#include <algorithm>
#include <cctype>

namespace orvek::pdfrender::detail {

namespace {

bool IsSpace(char32_t c) { return utf8::IsSpace(c); }

// Decodes one UTF-8 sequence at s[i]; malformed bytes count as one non-space character.
char32_t Next(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

bool Contains(std::string s, std::string_view what) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s.find(what) != std::string::npos;
}

}  // namespace

bool IsBlank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!IsSpace(Next(text, i))) return false;
    }
    return true;
}

std::optional<TextBlock> MakeBlock(const RawBlock& raw) {
    if (IsBlank(raw.text)) return std::nullopt;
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
