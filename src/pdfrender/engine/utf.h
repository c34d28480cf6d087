// UTF-16 (as PDFium returns text) to UTF-8, and the letters behind character codes that
// PDFium passes through as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "shared/utf8/utf8.h"

namespace orvek::pdfrender {

// Raw character codes a page's text holds, each with the character it stands for.
using CodeLetters = std::unordered_map<char32_t, char32_t>;

// Where PDFium finds no Unicode value for a character code it puts the code itself into the
// text. Fonts whose encoding is a CMap over UTF-8 byte sequences (as some drawing programs
// write them) then show "Инв" as Hangul, surrogates or values past Unicode. Such a code
// whose bytes (high first) are one well-formed UTF-8 character of two to four bytes gives that
// character; anything else, or a code that is a plausible character itself, gives 0.
inline char32_t LetterOfUtf8Code(uint32_t code) {
    const bool implausible = (code >= 0xAC00 && code <= 0xDFFF) ||  // Hangul, surrogates
                             (code >= 0xE000 && code <= 0xF8FF) ||  // private use
                             code > 0x10FFFF;
    if (!implausible) return 0;
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (auto b = static_cast<char>(code >> shift & 0xFF); b != 0 || !bytes.empty()) {
            bytes += b;
        }
    }
    utf8::Char c = utf8::DecodeAt(bytes, 0);
    if (bytes.size() < 2 || c.Size != bytes.size() || utf8::IsStray(c.Code)) return 0;
    if (c.Code < 0xA0) return 0;  // C1 controls
    return c.Code;
}

// Unpaired surrogates become U+FFFD; units that are raw codes of the page become the letters
// they stand for.
inline std::string Utf16ToUtf8(const unsigned short* s, size_t n, const CodeLetters& raw = {}) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (auto it = raw.find(c); it != raw.end()) {
            c = it->second;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
                   s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        utf8::Append(out, c);
    }
    return out;
}

}  // namespace orvek::pdfrender
