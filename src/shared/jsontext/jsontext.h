// JSON read from outside (the page's calls, texts inside their arguments, settings and other
// files) within one set of limits, with errors that never repeat the text back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/error/error.h"

namespace orvek::jsontext {

// The largest text parsed: a call may carry a whole document.
inline constexpr size_t kMaxBytes = size_t{64} << 20;
// Nesting beyond this is no data the program uses, and recursion over it could overflow the
// stack.
inline constexpr int kMaxDepth = 512;

inline constexpr const char* kTooDeep = "в JSON больше 512 уровней вложенности";
inline constexpr const char* kTooLarge = "JSON больше 64 МБ";

// Nesting depth of the brackets outside strings, stopping once it passes limit.
int Depth(std::string_view text, int limit = kMaxDepth);

// Parses text. Errors: kTooLarge, kTooDeep, and "не JSON (ошибка в байте N)" with the place of
// the first fault, never a piece of the text.
Result<nlohmann::json> Parse(std::string_view text);

// value as JSON for a message: at most maxChars of it, cut with "…"; never deeper than the
// limits allow, so it cannot overflow the stack.
std::string Brief(const nlohmann::json& value, size_t maxChars = 40);

}  // namespace orvek::jsontext
