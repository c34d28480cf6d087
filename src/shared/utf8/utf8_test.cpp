#include "shared/utf8/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>

#include <fmt/format.h>

namespace orvek::utf8 {
namespace {

// The stray a byte that is not valid UTF-8 decodes to.
constexpr char32_t S(unsigned char b) {
    return kStrayBase + b;
}

std::string Hex(std::string_view s) {
    std::string out;
    for (unsigned char c : s) out += fmt::format("{:02X} ", c);
    return out;
}

TEST(Utf8, DecodeKeepsEveryByteOfInvalidInput) {
    struct {
        std::string in;
        std::u32string want;
    } cases[] = {
        {"", U""},
        {"A\x7F", {0x41, 0x7F}},
        {"ж€", {0x436, 0x20AC}},
        {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}},                        // two-byte bounds
        {"\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},              // three-byte bounds
        {"\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},             // around the surrogates
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},  // four-byte bounds
        {"\xC0\xAF", {S(0xC0), S(0xAF)}},                           // overlong "/"
        {"\xC1\x81", {S(0xC1), S(0x81)}},                           // overlong "A"
        {"\xE0\x80\xA0", {S(0xE0), S(0x80), S(0xA0)}},              // overlong space
        {"\xE0\x9F\xBF", {S(0xE0), S(0x9F), S(0xBF)}},
        {"\xF0\x8F\xBF\xBF", {S(0xF0), S(0x8F), S(0xBF), S(0xBF)}},
        {"\xED\xA0\x80", {S(0xED), S(0xA0), S(0x80)}},  // surrogate
        {"\xED\xBF\xBF", {S(0xED), S(0xBF), S(0xBF)}},
        {"\xF4\x90\x80\x80", {S(0xF4), S(0x90), S(0x80), S(0x80)}},  // past U+10FFFF
        {"\xF5\x80\x80\x80", {S(0xF5), S(0x80), S(0x80), S(0x80)}},
        {"\xF8\x88\x80\x80\x80", {S(0xF8), S(0x88), S(0x80), S(0x80), S(0x80)}},
        {"\x80\xBF", {S(0x80), S(0xBF)}},         // lone continuation bytes
        {"\xC2 ", {S(0xC2), U' '}},               // lead without its continuation
        {"\xE2\x82x", {S(0xE2), S(0x82), U'x'}},  // cut short inside the text
        {"a\xE2\x82", {U'a', S(0xE2), S(0x82)}},  // and at its end
        {"\xF0\x9F\x98", {S(0xF0), S(0x9F), S(0x98)}},
        {"\xFE\xFF", {S(0xFE), S(0xFF)}},
        {"\xEF\xBF\xBD", {0xFFFD}},  // the replacement character is an ordinary one
        {"\xED\xB2\x80", {S(0xED), S(0xB2), S(0x80)}},  // a stray's own code point as UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.in));
        std::u32string got = Decode(c.in);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(Encode(got), c.in);
        size_t total = 0;
        for (size_t i = 0; i < c.in.size(); i += DecodeAt(c.in, i).Size) ++total;
        EXPECT_EQ(total, c.want.size());
        // Valid exactly when nothing decoded as a stray.
        bool strays = std::any_of(got.begin(), got.end(), IsStray);
        EXPECT_EQ(Valid(c.in), !strays);
    }
}

TEST(Utf8, AppendWritesTheShortestFormAtEveryLengthBound) {
    struct {
        char32_t c;
        size_t size;
    } cases[] = {{0, 1},      {0x7F, 1},    {0x80, 2},    {0x7FF, 2},   {0x800, 3},
                 {0xFFFF, 3}, {0x10000, 4}, {0x1F600, 4}, {0x10FFFF, 4}};
    for (const auto& c : cases) {
        std::string out = "x";
        Append(out, c.c);
        ASSERT_EQ(out.size(), 1 + c.size) << static_cast<uint32_t>(c.c);
        Char back = DecodeAt(out, 1);
        EXPECT_EQ(back.Code, c.c);
        EXPECT_EQ(back.Size, c.size);
    }
    // Append writes a stray's code point; Encode writes its byte.
    std::string out;
    Append(out, S(0x80));
    EXPECT_EQ(out, "\xED\xB2\x80");
    EXPECT_EQ(Encode(std::u32string{U'a', S(0x80), S(0xFF)}), "a\x80\xFF");
    EXPECT_TRUE(IsStray(S(0x80)));
    EXPECT_TRUE(IsStray(S(0xFF)));
    EXPECT_FALSE(IsStray(0xDC7F));
    EXPECT_FALSE(IsStray(0xDD00));
}

TEST(Utf8, WhiteSpaceIsUnicodes) {
    for (char32_t c :
         {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
          U'\u2005', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(IsSpace(c)) << static_cast<uint32_t>(c);
    }
    for (char32_t c : {U'x', U'\0', U'\x1C', U'\x1F', U'\u180E', U'\u200B', U'\u2060', U'\uFEFF',
                       S(0xA0), S(0x20)}) {
        EXPECT_FALSE(IsSpace(c)) << static_cast<uint32_t>(c);
    }
}

TEST(Utf8, TrimAndBlank) {
    struct {
        std::string in, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\u00A0x\u3000", "x"},
        {"\u2003 Итого \u205F", "Итого"},
        {"a\u2003b", "a\u2003b"},
        {"\xC2\xA0\xD0\x96", "\xD0\x96"},
        {"\xE3\x80\x80 \xE2\x80\x83", ""},
        // Bytes that are not UTF-8 are never white space, overlong spaces included.
        {"a \xC2", "a \xC2"},
        {" \xA0 ", "\xA0"},
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {"\xE0\x80\xA0", "\xE0\x80\xA0"},
        {"\xC2 ", "\xC2"},
        // Continuation bytes before a trailing space belong to no character of it.
        {"\x80\x80\x80\xE2\x80\x83", "\x80\x80\x80"},
        {"x\x80\xE2\x80\x83", "x\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.in));
        EXPECT_EQ(Trim(c.in), c.trimmed);
        EXPECT_EQ(IsBlank(c.in), c.trimmed.empty());
    }
}

TEST(Utf8, QuoteEscapesLikeMessagesNeed) {
    struct {
        std::string in, out;
    } cases[] = {
        {"Печать", "\"Печать\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
        {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
        {"\xff"
         "a",
         "\"\\xffa\""},
        {"\u0085", "\"\\u0085\""},
        {"日本 ü", "\"日本 ü\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvek::utf8
