/*
 * Runs a table of inputs through Parse, from the depth and size limits to broken text, and
 * compares each failure's full message, then checks how Brief shortens a value.
 */
#include "shared/jsontext/jsontext.h"

#include <gtest/gtest.h>

#include <string>

namespace orvek::jsontext {
namespace {

std::string Nest(size_t levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonText, LimitsAndErrorsThatDoNotRepeatTheText) {
    const std::string secret = "секрет-" + std::string(5000, 'x');
    struct Case {
        const char* Name;
        std::string Text;
        const char* Error;  // nullptr: parsed
    };
    // Byte numbers count from 1 in UTF-8: the unfinished string is 7 bytes of opening, 13 of
    // Cyrillic and dash and 5000 of x, so the error stands at 5021, one past the end.
    const Case cases[] = {
        {"at the depth limit", Nest(kMaxDepth, '[', ']'), nullptr},
        {"one level more", Nest(kMaxDepth + 1, '[', ']'), kTooDeep},
        {"100,000 nested arrays", Nest(100000, '[', ']'), kTooDeep},
        {"nested objects", "{\"a\":" + Nest(100000, '[', ']') + "}", kTooDeep},
        {"brackets inside strings do not count", "[\"" + Nest(100000, '[', ']') + "\"]", nullptr},
        {"a long bad literal", "[" + secret + "]", "не JSON (ошибка в байте 2)"},
        {"an unfinished string", "{\"k\": \"" + secret, "не JSON (ошибка в байте 5021)"},
        {"empty", "", "не JSON (ошибка в байте 1)"},
        {"too large", std::string(kMaxBytes + 1, ' '), kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = Parse(c.Text);
        if (c.Error == nullptr) {
            ASSERT_TRUE(r) << r.error().Text();
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), c.Error);
    }
}

TEST(JsonText, BriefCutsLongValuesOnALetterBoundary) {
    EXPECT_EQ(Brief(nlohmann::json::parse("[1,2]")), "[1,2]");
    // The limit of 6 bytes falls inside the third two-byte letter (1 for the quote, then 2 + 2 +
    // 2), so the cut moves back to 5 bytes.
    EXPECT_EQ(Brief(nlohmann::json("ёёёёё"), 6), "\"ёё…");
    auto deep = Parse(Nest(kMaxDepth, '[', ']'));
    ASSERT_TRUE(deep);
    EXPECT_EQ(Brief(*deep, 4), "[[[[…");
}

}  // namespace
}  // namespace orvek::jsontext
