/*
 * Pins down how number formats turn cell values into display text, through tables of value, format
 * code and expected string. One table goes through FormatNumber in both date systems, another
 * sends text through FormatText, and the last test looks up built-in ids and feeds some of the
 * codes found back into FormatNumber. The rows share no state, so one can be added or moved
 * without touching the others.
 */
#include <gtest/gtest.h>

#include "extract/numfmt.h"

namespace orvek::extract {
namespace {

// Rows worth tracing before a change: 1234567 under "#,##0," gives 1,235 because the trailing
// comma divides by a thousand before rounding, and 12345 under "##0.0E+0" gives 12.3E+3 because
// three integer places keep the exponent a multiple of three. Serials 59, 60 and 61 pin the 1900
// system's extra day, 29 February, which the real calendar lacks.
TEST(NumberFormat, Table) {
    struct Case {
        double V;
        const char* Code;
        // An empty string differs from nullptr: the format is covered and shows nothing, as with 0
        // under "0;-0;;@", whose third section is empty.
        const char* Want;  // nullptr: not covered, shown as stored
        // Rows that leave this out use the 1900 system. One 1904 row subtracts 1462, the distance
        // in days between the two systems, and so lands on the same date as 45292.
        bool Date1904 = false;
    } cases[] = {
        // General
        {0, "General", "0"},
        {42, "General", "42"},
        {-7, "", "-7"},
        {0.1 + 0.2, "General", "0.3"},
        {1.0 / 3, "General", "0.333333333"},
        {1234.56789012, "General", "1234.56789"},
        {123456789012.0, "General", "1.23457E+11"},
        {100000000000.0, "General", "1E+11"},
        {0.00001234, "General", "1.234E-05"},
        {12345678901.0, "General", "12345678901"},
        // integers and fixed decimals
        {3.5, "0", "4"},
        {-3.5, "0", "-4"},
        {2.345, "0.00", "2.35"},
        {2, "0.00", "2.00"},
        {0.5, "#.##", ".5"},
        {1, "#.##", "1."},
        {1.25, "0.0#", "1.25"},
        {1.2, "0.0#", "1.2"},
        {5, "000", "005"},
        {1.5, "0.0?", "1.5 "},
        // thousands separators and scaling
        {1234567.891, "#,##0", "1,234,568"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {999, "#,##0", "999"},
        {0, "#,##0", "0"},
        {1234567, "#,##0,", "1,235"},
        {1234567, "0.0,,", "1.2"},
        // percent
        {0.256, "0%", "26%"},
        {0.12345, "0.00%", "12.35%"},
        // scientific
        {12345, "0.00E+00", "1.23E+04"},
        {0.00012, "0.00E+00", "1.20E-04"},
        {12345, "##0.0E+0", "12.3E+3"},
        // sections, literals, colours, currency
        {-5, "0;(0)", "(5)"},
        {0, "0;-0;\"zero\"", "zero"},
        {0, "0;-0;;@", ""},
        {1234.5, "#,##0.00\\ \"₽\"", "1,234.50 ₽"},
        {12, "[Red]0\" шт.\"", "12 шт."},
        {-12, "0;[Red]-0", "-12"},
        {3, "[$€-407]#,##0.00", "€3.00"},
        {-1234, "#,##0 ;(#,##0)", "(1,234)"},
        {5, "_(0_)", " 5 "},
        {7, "General\" kg\"", "7 kg"},
        // text
        {15, "@", "15"},
        // dates and times (1900 system)
        {45292, "dd.mm.yyyy", "01.01.2024"},
        {45292, "yyyy-mm-dd", "2024-01-01"},
        {45352.5, "d-mmm-yy", "1-Mar-24"},
        {45352, "mmmm d, yyyy", "March 1, 2024"},
        {45352, "dddd", "Friday"},
        {45352, "ddd dd mmm", "Fri 01 Mar"},
        {45352, "mmmmm", "M"},
        {60, "yyyy-mm-dd", "1900-02-29"},
        {59, "yyyy-mm-dd", "1900-02-28"},
        {61, "yyyy-mm-dd", "1900-03-01"},
        {1, "dd.mm.yyyy", "01.01.1900"},
        {0.75, "h:mm", "18:00"},
        {0.75, "h:mm AM/PM", "6:00 PM"},
        {0.25, "hh:mm:ss AM/PM", "06:00:00 AM"},
        {0.5, "h:mm a/p", "12:00 p"},
        {45292.5, "dd.mm.yyyy h:mm", "01.01.2024 12:00"},
        {0.000694444444, "mm:ss", "01:00"},
        {1.5, "[h]:mm:ss", "36:00:00"},
        {0.0104166667, "[mm]:ss", "15:00"},
        {0.00001157407, "mm:ss.00", "00:01.00"},
        {0.0000057870, "ss.0", "00.5"},
        {0.99999999, "h:mm:ss", "0:00:00"},  // rounds over into the next day
        // Russian names where the section asks for the Russian locale
        {45292, "[$-419]d mmmm yyyy", "1 января 2024"},
        {45292, "[$-FC19]dd mmmm yyyy \"г.\"", "01 января 2024 г."},
        {45352, "[$-419]mmmm yyyy", "Март 2024"},
        {45352, "[$-419]d mmm, dddd, ddd", "1 мар, пятница, Пт"},
        {45352, "[$-409]mmmm", "March"},
        // text between integer placeholders keeps its place
        {1234.5, "# ##0", "1 235"},
        {45292.2, "# ##0", "45 292"},
        {5551234, "000-0000", "555-1234"},
        {12, "000-0000", "000-0012"},
        // 1904 system
        {0, "yyyy-mm-dd", "1904-01-01", true},
        {45292 - 1462, "dd.mm.yyyy", "01.01.2024", true},
        // not covered
        {1.5, "# ?/?", nullptr},
        {150, "[>100]0;0", nullptr},
        {-1, "dd.mm.yyyy", nullptr},
    };
    for (const auto& c : cases) {
        auto got = FormatNumber(c.V, c.Code, c.Date1904);
        if (!c.Want) {
            EXPECT_FALSE(got) << c.Code << " gave " << got.value_or("");
        } else {
            EXPECT_EQ(got.value_or("<none>"), c.Want) << c.V << " in " << c.Code;
        }
    }
}

// There is no "not covered" outcome here: a code without a text section hands the input back, so
// "abc" stays "abc" under the three sections of "0;-0;0".
TEST(TextFormat, Table) {
    struct Case {
        const char* Text;
        const char* Code;
        const char* Want;
    } cases[] = {
        {"abc", "", "abc"},       {"abc", "General", "abc"},
        {"abc", "@", "abc"},      {"abc", "\"<\"@\">\"", "<abc>"},
        {"abc", "0.00", "abc"},   {"abc", "0;-0;0;\"text: \"@", "text: abc"},
        {"abc", "0;-0;0", "abc"}, {"TRUE", "-@-@-", "-TRUE-TRUE-"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.Text, c.Code), c.Want) << c.Code;
}

TEST(NumberFormat, BuiltinIds) {
    // An optional equals a string only when it holds that string, so an uncovered id fails here
    // too.
    EXPECT_EQ(BuiltinNumFmt(0), "General");
    EXPECT_EQ(BuiltinNumFmt(4), "#,##0.00");
    EXPECT_EQ(BuiltinNumFmt(14), "dd.mm.yyyy");
    EXPECT_EQ(BuiltinNumFmt(49), "@");
    EXPECT_FALSE(BuiltinNumFmt(5));
    EXPECT_FALSE(BuiltinNumFmt(164));
    EXPECT_EQ(FormatNumber(0.25, *BuiltinNumFmt(10), false), "25.00%");
    EXPECT_EQ(FormatNumber(45292.75, *BuiltinNumFmt(22), false), "01.01.2024 18:00");
    // 1.5 days is exactly 36 hours; the code shows only minutes, seconds and tenths, so the hours
    // drop out and zeros remain.
    EXPECT_EQ(FormatNumber(1.5, *BuiltinNumFmt(47), false), "0000.0");
}

}  // namespace
}  // namespace orvek::extract
