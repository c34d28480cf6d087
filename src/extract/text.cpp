// Small UTF-8 text helpers the readers share.
#include <charconv>
#include <cstdint>

#include "shared/utf8/utf8.h"
#include "extract/internal.h"

namespace orvek::extract {

namespace {

// Decodes one UTF-8 sequence at s[i]; invalid bytes decode as themselves with length 1.
char32_t DecodeAt(std::string_view s, size_t i, size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            len = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    len = n;
    return c;
}

void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsSpace(char32_t c) { return utf8::IsSpace(c); }

// Length of the UTF-8 sequence that ends at s[end-1].
size_t LastSeqStart(std::string_view s, size_t end) {
    size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

template <typename F>
std::string MapCase(std::string_view s, F f) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t len;
        char32_t c = DecodeAt(s, i, len);
        if (c == 0xFFFD && len == 1) {
            out += s[i];  // keep undecodable bytes as they are
        } else {
            Append(out, f(c));
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        size_t len;
        if (!IsSpace(DecodeAt(s, b, len))) break;
        b += len;
    }
    size_t e = s.size();
    while (e > b) {
        size_t st = LastSeqStart(s, e);
        size_t len;
        char32_t c = DecodeAt(s, st, len);
        if (st + len != e || !IsSpace(c)) break;
        e = st;
    }
    return s.substr(b, e - b);
}

bool IsBlank(std::string_view s) {
    return TrimSpace(s).empty();
}

std::string ToLowerUtf8(std::string_view s) {
    return MapCase(s, [](char32_t c) -> char32_t {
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

int atoiDefault(std::string_view s, int def) {
    s = TrimSpace(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return def;
    }
    if (s.empty()) return def;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return def;
    return v;
}

}  // namespace orvek::extract
