// Small text helpers used across modules.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::strings {

// ASCII white space: blanks, tabs, line ends. utf8::IsSpace knows Unicode's.
inline constexpr std::string_view kSpaces = " \t\r\n\v\f";

// Without surrounding white space (kSpaces).
inline std::string Trim(std::string_view s) {
    auto b = s.find_first_not_of(kSpaces);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(kSpaces) - b + 1));
}

// True when s holds nothing but kSpaces; a no-break space, for one, is not blank here.
inline bool IsBlank(std::string_view s) {
    return s.find_first_not_of(kSpaces) == std::string_view::npos;
}

// ASCII lower case; other bytes (UTF-8 included) unchanged.
inline std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Whether s ends with tail, compared without regard to ASCII case.
inline bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == Lower(tail);
}

// s with ending appended unless it already ends so (compared without regard to case).
inline std::string WithEnding(std::string s, std::string_view ending) {
    if (!EndsWithNoCase(s, ending)) s += ending;
    return s;
}

// Standard Base64 with padding.
inline std::string Base64(std::string_view in) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(in[i])); };
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == in.size()) {
        unsigned v = byte(i) << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

// Standard Base64 back to bytes; white space is skipped and padding may be left off. Nothing
// for any other character or a stray last digit.
inline std::optional<std::string> FromBase64(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    unsigned v = 0;
    int bits = 0;
    size_t digits = 0;
    bool padded = false;
    for (char c : in) {
        int d = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (d < 0) {
            if (c == '=') {
                padded = true;
                continue;
            }
            if (kSpaces.find(c) != std::string_view::npos) continue;
            return std::nullopt;
        }
        if (padded) return std::nullopt;
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    if (digits % 4 == 1) return std::nullopt;
    return out;
}

}  // namespace orvek::strings
