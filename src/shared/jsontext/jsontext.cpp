/*
 * Checks size and bracket depth before the text reaches the recursive JSON code, and turns parser
 * exceptions into error values.
 */
#include "shared/jsontext/jsontext.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvek::jsontext {

int Depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it stay uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // One level past the limit settles the answer, so the result is at most limit + 1.
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

Result<nlohmann::json> Parse(std::string_view text) {
    if (text.size() > kMaxBytes) return Fail(kTooLarge);
    if (Depth(text) > kMaxDepth) return Fail(kTooDeep);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        return Fail(fmt::format("не JSON (ошибка в байте {})", e.byte));
    } catch (const nlohmann::json::exception&) {
        return Fail("не JSON");
    }
}

std::string Brief(const nlohmann::json& value, size_t maxChars) {
    // Values come from Parse, so dumping is bounded in depth; only the length is cut.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() <= maxChars) return text;
    // maxChars counts bytes. Cutting the six bytes of "Да" in its quotes at 4 would split the
    // second letter, so the cut moves back to 3.
    size_t cut = maxChars;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

}  // namespace orvek::jsontext
