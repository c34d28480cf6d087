// Case mapping and number parsing the readers share.
#include <charconv>
#include <cstdint>

#include "extract/internal.h"
#include "shared/utf8/utf8.h"

namespace orvek::extract {

namespace {

// Maps every character; bytes that are not UTF-8 pass through unchanged.
template <typename F>
std::string MapCase(std::string_view s, F f) {
    // Decoding marks bytes that are not UTF-8 as strays, and skipping those lets Encode write them
    // back as they came.
    std::u32string chars = utf8::Decode(s);
    for (char32_t& c : chars) {
        if (!utf8::IsStray(c)) c = f(c);
    }
    return utf8::Encode(chars);
}

}  // namespace

std::string ToLowerUtf8(std::string_view s) {
    return MapCase(s, [](char32_t c) -> char32_t {
        // Latin-1 capitals sit 0x20 below their small letters, but 0xD7 in that range is the
        // multiplication sign and has no case. Basic Cyrillic uses the same step, while 0x400 to
        // 0x40F is 0x50 away: 0x401 becomes 0x451.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
        if (c >= 0x410 && c <= 0x42F) return c + 0x20;
        if (c >= 0x400 && c <= 0x40F) return c + 0x50;
        return c;
    });
}

std::string ToUpperUtf8(std::string_view s) {
    return MapCase(s, [](char32_t c) -> char32_t {
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
        if (c >= 0x430 && c <= 0x44F) return c - 0x20;
        if (c >= 0x450 && c <= 0x45F) return c - 0x50;
        return c;
    });
}

int AtoiDefault(std::string_view s, int def) {
    s = utf8::Trim(s);
    // from_chars takes a minus sign but no plus, so one plus is dropped by hand: "+5" gives 5 and
    // "+-5" gives def.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return def;
    }
    if (s.empty()) return def;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Leftover characters, as in "12px", and overflow also give def.
    if (ec != std::errc{} || p != s.data() + s.size()) return def;
    return v;
}

}  // namespace orvek::extract
