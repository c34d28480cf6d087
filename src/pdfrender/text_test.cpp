/*
 * Checks the two steps that shape extracted text: MakeBlock, which sets a block's style and
 * geometry or rejects a blank rectangle, and the engine's decoding, which turns UTF-16 and raw
 * font codes into UTF-8. The decoding tests first try single codes, then a whole string with and
 * without a table of raw codes.
 */
#include "pdfrender/text.h"

#include <gtest/gtest.h>

#include "pdfrender/engine/utf.h"

namespace orvek::pdfrender::detail {
namespace {

TEST(TextBlock, BoldAndItalicRules) {
    // The last row sets both style bits (0x40040 = 0x40000 | 0x40), a heavy weight and a telling
    // name, yet expects neither style because HasFont is false.
    struct Case {
        const char* Name;
        bool HasFont;
        int Weight, Flags;
        const char* Font;
        bool Bold, Italic;
    } cases[] = {
        {"weight 700", true, 700, 0, "Times", true, false},
        {"weight 600", true, 600, 0, "Times", true, false},
        {"weight 599", true, 599, 0, "Times", false, false},
        {"force-bold flag", true, 400, 0x40000, "Times", true, false},
        {"name with bold", true, 400, 0, "ABCDEF+Arial-BoldMT", true, false},
        {"italic flag", true, 400, 0x40, "Times", false, true},
        {"italic name", true, 400, 0, "Arial-BoldItalicMT", true, true},
        {"oblique name", true, 400, 0, "Helvetica-Oblique", false, true},
        {"plain", true, 400, 32, "ArialMT", false, false},
        {"no font information", false, 900, 0x40040, "Bold-Italic", false, false},
    };
    for (const auto& c : cases) {
        RawBlock raw{"text", 10, 700, 50, 690, c.HasFont, c.Weight, c.Flags, c.Font};
        auto b = MakeBlock(raw);
        ASSERT_TRUE(b) << c.Name;
        EXPECT_EQ(b->Bold, c.Bold) << c.Name;
        EXPECT_EQ(b->Italic, c.Italic) << c.Name;
    }
}

TEST(TextBlock, GeometryAndText) {
    // Width is 130 - 72.5 = 57.5; Bottom has no part in the result.
    RawBlock raw{" Итого ", 72.5, 700.25, 130, 690, false, 0, 0, ""};
    auto b = MakeBlock(raw);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Text, " Итого ");  // not trimmed
    EXPECT_DOUBLE_EQ(b->Left, 72.5);
    EXPECT_DOUBLE_EQ(b->Top, -700.25);
    EXPECT_DOUBLE_EQ(b->Width, 57.5);
}

TEST(TextBlock, BlankRectanglesAreLeftOut) {
    // Beyond ASCII blanks these are the no-break, ideographic and em spaces in UTF-8.
    for (std::string t : {"", " ", "\t\r\n", "\xC2\xA0", "\xE3\x80\x80 \xE2\x80\x83"}) {
        EXPECT_FALSE(MakeBlock(RawBlock{t}).has_value()) << t;
    }
    // One visible character is enough, even after a no-break space.
    for (std::string t : {"a", " .", "\xC2\xA0\xD0\x96"}) {
        EXPECT_TRUE(MakeBlock(RawBlock{t}).has_value()) << t;
    }
}

TEST(EngineText, RawCodesThatReadAsUtf8Letters) {
    // Want 0 means the code is not taken for a UTF-8 letter. 0xD098 splits into bytes D0 98, whose
    // payload bits give (0x10 << 6) | 0x18 = 0x418, И.
    struct Case {
        uint32_t Code;
        char32_t Want;
    } cases[] = {
        {0xD098, U'И'},  // Hangul where the font's UTF-8 codes give Cyrillic
        {0xD0BD, U'н'},
        {0xD181, U'с'},
        {0xD880, 0x600},   // a surrogate: Arabic
        {0xE28496, U'№'},  // three bytes, past Unicode
        {0xF09F9880, 0x1F600},
        {0xE000, 0},  // private use, not UTF-8
        {0xC0AF, 0},  // overlong
        {0xD041, 0},  // no continuation byte
        {0xC280, 0},  // a C1 control
        {0x0416, 0},  // plausible as it is
        {0x41, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LetterOfUtf8Code(c.Code), c.Want) << std::hex << c.Code;
}

TEST(EngineText, Utf16WithRawCodesOfThePage) {
    // 0xD800 is followed by another high surrogate, so it stands alone; 0xD83D 0xDE00 form a pair,
    // U+1F600.
    const unsigned short text[] = {0xD098, 0xD0BD, 0xD0B2, '.',   ' ',
                                   0x2116, 0xD800, 0xD83D, 0xDE00};
    // Without the page's raw codes: Hangul as it stands, a lone surrogate replaced.
    EXPECT_EQ(Utf16ToUtf8(text, std::size(text)), "\uD098\uD0BD\uD0B2. №\uFFFD😀");
    // Only codes in the table change; №, the lone surrogate and the pair come out as before.
    CodeLetters raw = {{0xD098, U'И'}, {0xD0BD, U'н'}, {0xD0B2, U'в'}};
    EXPECT_EQ(Utf16ToUtf8(text, std::size(text), raw), "Инв. №\uFFFD😀");
}

}  // namespace
}  // namespace orvek::pdfrender::detail
