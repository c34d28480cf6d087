// UTF-16 (as PDFium returns text) to UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "shared/utf8/utf8.h"

namespace orvek::pdfrender {

// Unpaired surrogates become U+FFFD.
inline std::string Utf16ToUtf8(const unsigned short* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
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
