// Small text helpers used across modules.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace orvek::strings {

// Without surrounding white space (blanks, tabs, line ends).
inline std::string Trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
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

}  // namespace orvek::strings
