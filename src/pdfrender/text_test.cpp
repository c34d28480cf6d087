#include "pdfrender/text.h"

#include <gtest/gtest.h>

namespace orvek::pdfrender::detail {
namespace {

TEST(TextBlock, BoldAndItalicRules) {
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
    RawBlock raw{" Итого ", 72.5, 700.25, 130, 690, false, 0, 0, ""};
    auto b = MakeBlock(raw);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Text, " Итого ");  // not trimmed
    EXPECT_DOUBLE_EQ(b->Left, 72.5);
    EXPECT_DOUBLE_EQ(b->Top, -700.25);
    EXPECT_DOUBLE_EQ(b->Width, 57.5);
}

TEST(TextBlock, BlankRectanglesAreLeftOut) {
    for (std::string t : {"", " ", "\t\r\n", "\xC2\xA0", "\xE3\x80\x80 \xE2\x80\x83"}) {
        EXPECT_FALSE(MakeBlock(RawBlock{t}).has_value()) << t;
    }
    for (std::string t : {"a", " .", "\xC2\xA0\xD0\x96"}) {
        EXPECT_TRUE(MakeBlock(RawBlock{t}).has_value()) << t;
    }
}

}  // namespace
}  // namespace orvek::pdfrender::detail
