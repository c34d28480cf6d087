// UTF-8 pieces several modules need: decoding that keeps invalid bytes, writing code points,
// and Unicode white space. Header-only, so that the PDF engine process can use it too.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvek::utf8 {

// A byte that is not part of valid UTF-8 decodes on its own to U+DC80..U+DCFF (the byte plus
// kStrayBase) and is encoded back as that byte, so decoding and encoding give the input back.
inline constexpr char32_t kStrayBase = 0xDC00;

// Whether c stands for a byte kept from invalid input.
inline bool IsStray(char32_t c) {
    return c >= kStrayBase + 0x80 && c <= kStrayBase + 0xFF;
}

struct Char {
    char32_t Code = 0;  // code point, or a stray
    size_t Size = 1;    // bytes taken, 1..4
};

// The character at s[i] (i < s.size()). Only valid UTF-8 decodes: overlong forms, surrogates,
// code points past U+10FFFF, lone continuation bytes and cut-short sequences give a stray
// for their first byte, and decoding goes on at the next byte.
inline Char DecodeAt(std::string_view s, size_t i) {
    auto byte = [&](size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
    auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    const char32_t b = byte(i);
    if (b < 0x80) return {b, 1};
    if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
        return {(b & 0x1F) << 6 | (byte(i + 1) & 0x3F), 2};
    }
    if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
        char32_t c = (b & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {c, 3};
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        char32_t c = (b & 0x07) << 18 | (byte(i + 1) & 0x3F) << 12 | (byte(i + 2) & 0x3F) << 6 |
                     (byte(i + 3) & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) return {c, 4};
    }
    return {kStrayBase + b, 1};
}

// Whether s is valid UTF-8 throughout.
inline bool Valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        Char c = DecodeAt(s, i);
        if (IsStray(c.Code)) return false;
        i += c.Size;
    }
    return true;
}

// Every character of s, strays included.
inline std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        Char c = DecodeAt(s, i);
        out.push_back(c.Code);
        i += c.Size;
    }
    return out;
}

// Appends the UTF-8 form of code point c (which the caller keeps below 0x110000). Strays are
// written as code points here; Encode turns them back into bytes.
inline void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The inverse of Decode: code points in UTF-8, strays as the bytes they stand for.
inline std::string Encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (IsStray(c)) {
            out.push_back(static_cast<char>(c - kStrayBase));
        } else {
            Append(out, c);
        }
    }
    return out;
}

// White space as Unicode's White_Space property has it: the ASCII blanks and line ends,
// NEL, no-break space and the wide spaces.
inline bool IsSpace(char32_t c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// s without white space (IsSpace) at either end. Invalid bytes are never white space.
inline std::string_view Trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        Char c = DecodeAt(s, b);
        if (!IsSpace(c.Code)) break;
        b += c.Size;
    }
    size_t e = s.size();
    while (e > b) {
        // The last character starts at most three continuation bytes before the end.
        size_t start = e - 1;
        while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) >> 6) == 2) {
            --start;
        }
        Char c = DecodeAt(s, start);
        if (start + c.Size != e || !IsSpace(c.Code)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// True when s holds nothing but white space (IsSpace); so is the empty text.
inline bool IsBlank(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        Char c = DecodeAt(s, i);
        if (!IsSpace(c.Code)) return false;
        i += c.Size;
    }
    return true;
}

// s as messages print a name: in double quotes, with backslashes before quotes and
// backslashes, escapes for control characters (\n, \x01, \u0085) and for bytes that are not
// UTF-8 (\xff); letters stay as they are.
inline std::string Quote(std::string_view s) {
    std::string out = "\"";
    char hex[8];
    for (size_t i = 0; i < s.size();) {
        Char c = DecodeAt(s, i);
        switch (c.Code) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                if (IsStray(c.Code) || c.Code < 0x20 || c.Code == 0x7f) {
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[i]));
                    out += hex;
                } else if (c.Code >= 0x80 && c.Code < 0xA0) {
                    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c.Code));
                    out += hex;
                } else {
                    out.append(s.substr(i, c.Size));
                }
        }
        i += c.Size;
    }
    return out + "\"";
}

}  // namespace orvek::utf8
