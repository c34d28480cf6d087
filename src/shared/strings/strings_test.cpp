/*
 * Pins down the edge cases of the text helpers with tables of inputs: Base64 in both directions,
 * trimming, blank checks and endings compared without regard to case.
 */
#include "shared/strings/strings.h"

#include <gtest/gtest.h>

namespace orvek::strings {
namespace {

TEST(Strings, Base64PadsEveryRemainder) {
    struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\x00\xfe", 3), "/wD+"},
    };
    // The last case covers both special digits and a zero byte: ff 00 fe splits into 63, 48, 3,
    // 62, which is "/wD+".
    for (const auto& c : cases) {
        EXPECT_EQ(Base64(c.in), c.out) << c.in;
        EXPECT_EQ(FromBase64(c.out), c.in) << c.out;
    }
    // Padding may be missing, lines may be broken; other characters and a lone digit fail.
    EXPECT_EQ(FromBase64("Zm9vYg"), "foob");
    EXPECT_EQ(FromBase64("Zm9v\nYmFy\n"), "foobar");
    // In turn: a foreign character, five digits (5 % 4 is 1), a digit after padding, and a data
    // URL prefix that fails at its colon.
    for (std::string_view bad : {"Zm9v!", "Zm9vY", "Zg==Zg", "data:image/png;base64,Zg=="}) {
        EXPECT_EQ(FromBase64(bad), std::nullopt) << bad;
    }
}

TEST(Strings, TrimLowerAndEndings) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(Trim(" \n "), "");
    EXPECT_EQ(Trim("\u00A0a\u00A0"), "\u00A0a\u00A0");  // ASCII only
    for (std::string_view s : {"", " ", " \t\r\n\v\f"}) EXPECT_TRUE(IsBlank(s)) << s;
    for (std::string_view s : {"\u00A0", " x ", "\u3000", "\x1C"}) EXPECT_FALSE(IsBlank(s)) << s;
    EXPECT_EQ(Lower("ABC.Pdf Ж"), "abc.pdf Ж");
    EXPECT_TRUE(EndsWithNoCase("/x/Отчёт.PDF", ".pdf"));
    // The text is shorter than the ending, so the size check must answer before substr is reached.
    EXPECT_FALSE(EndsWithNoCase("pdf", ".pdf"));
    EXPECT_EQ(WithEnding("out", ".pdf"), "out.pdf");
    EXPECT_EQ(WithEnding("out.ZIP", ".zip"), "out.ZIP");
    EXPECT_EQ(WithEnding("out.pdf.txt", ".pdf"), "out.pdf.txt.pdf");
}

}  // namespace
}  // namespace orvek::strings
