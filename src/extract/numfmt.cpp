// Number formats of spreadsheet cells.
//
// Covered: General; digit placeholders 0 # ? with fixed decimals, thousands separators,
// trailing-comma scaling and text between placeholders; percent; scientific (E+ / E-);
// literal text ("quoted", \x, _x, *x, currency tags [$sym-lcid]); colour tags; up to four
// sections (positive; negative; zero; text); dates and times (y, m, d, h, s, AM/PM, A/P,
// fractions of seconds, elapsed [h] [m] [s], negative durations) in the 1900 and the 1904
// date systems; the text format @ and text sections. Numbers use "." and "," as written in
// the format. Month and day names are English, or Russian in sections tagged with the
// Russian locale ([$-419]); other locales and calendars are ignored. Built-in id 14 (the
// system's short date) and 22 show as dd.mm.yyyy, the Russian short date.
//
// Not covered, shown as stored instead: fractions (# ?/?), conditional sections ([>100]),
// negative dates and times of day, and built-in ids outside the ECMA-376 list below
// (currency and East Asian formats 5-8, 23-36, 41-44, 50-81).
#include "extract/numfmt.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "extract/internal.h"

namespace orvek::extract {

namespace {

// Tokenize produces these kinds, and FormatNumeric, FormatDate and FormatText each give them their
// own meaning. A Digit fills a place in a number but prints as a plain 0 or as nothing in a date.
// A new kind therefore needs a decision in all three.
enum class Tok {
    Literal,
    Digit,  // 0 # ?
    Point,  // decimal point
    Comma,  // thousands separator or scaling
    Percent,
    Exp,        // E+ or E-; text holds the sign
    Date,       // y m d h s runs, lower-cased
    AmPm,       // AM/PM or A/P as written
    Elapsed,    // [h] [mm] [ss]
    SubSecond,  // .0 .00 .000 after seconds
    Text,       // @
    General,
};

// For Date and Elapsed the length of Text is the length of the run, so "yyyy" means a four-digit
// year. For SubSecond it holds one 0 per decimal place without the point, and for Digit the single
// placeholder character.
struct Token {
    Tok Kind;
    std::string Text;
};

// Result of tokenizing one part of a format code. IsDate sends the section to FormatDate instead
// of FormatNumeric. Unsupported in one section makes FormatNumber give up on the whole format,
// even when the value would use another section.
struct Section {
    std::vector<Token> Toks;
    bool Unsupported = false;
    bool IsDate = false;
    bool Slash = false;
    bool Russian = false;  // the section asks for the Russian locale ([$-419])
};

// Touches ASCII letters alone and ignores the process locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Unequal lengths compare as different. Tokenize relies on this when it passes a substr that was
// cut short at the end of the code.
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Cuts a format code at its semicolons, leaving those in quotes, in brackets or after an escape
// character alone. Quotes and escapes are copied as they stand because Tokenize interprets them
// later. The result has at least one element, and empty sections are kept: "0;;" gives "0", "" and
// "".
std::vector<std::string> SplitSections(std::string_view code) {
    std::vector<std::string> out(1);
    bool quoted = false, bracket = false;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
        } else if (bracket) {
            if (c == ']') bracket = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            // The escape and the byte after it are copied together, so \; does not split and \"
            // does not open a quoted stretch. If that byte starts a longer UTF-8 character, the
            // remaining bytes follow as ordinary ones in the next rounds.
            out.back() += c;
            if (i + 1 < code.size()) out.back() += code[++i];
            continue;
        } else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

// Joins neighbouring literal pieces into one token. An empty piece can still create a token, so
// the tag [$-419] leaves an empty Literal behind and the section's token list is not empty.
void AddLiteral(std::vector<Token>& toks, std::string_view s) {
    if (!toks.empty() && toks.back().Kind == Tok::Literal) {
        toks.back().Text += s;
    } else {
        toks.push_back({Tok::Literal, std::string(s)});
    }
}

// Length of the character starting at s[i].
size_t CharLen(std::string_view s, size_t i) {
    return utf8::DecodeAt(s, i).Size;
}

// Reads a section once from left to right. The branches are tried in order, so quotes, escapes and
// brackets come before the letters, and whatever no branch claims becomes literal text. Only what
// has been seen so far steers the reading, except for the slash, which is judged at the end.
Section Tokenize(std::string_view s) {
    Section sec;
    auto& t = sec.Toks;
    // Set by a run of s or by [s] and kept until the end of the section. It decides whether a
    // later ".0" is a fraction of a second or a decimal point followed by a placeholder.
    bool seenSeconds = false;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        char lc = Lower(c);
        if (c == '"') {
            size_t e = s.find('"', i + 1);
            // An unclosed quote runs to the end of the section. The index then lands past the end,
            // which simply ends the loop.
            if (e == std::string_view::npos) e = s.size();
            AddLiteral(t, s.substr(i + 1, e - i - 1));
            i = e + 1;
        } else if (c == '\\') {
            if (i + 1 < s.size()) {
                size_t n = CharLen(s, i + 1);
                AddLiteral(t, s.substr(i + 1, n));
                i += 1 + n;
            } else {
                ++i;
            }
        } else if (c == '_') {  // space as wide as the next character
            AddLiteral(t, " ");
            i += i + 1 < s.size() ? 1 + CharLen(s, i + 1) : 1;
        } else if (c == '*') {  // fill character: no width to fill here
            i += i + 1 < s.size() ? 1 + CharLen(s, i + 1) : 1;
        } else if (c == '[') {
            size_t e = s.find(']', i);
            if (e == std::string_view::npos) e = s.size();
            std::string_view in = s.substr(i + 1, e - i - 1);
            std::string lower;
            for (char k : in) lower += Lower(k);
            // Accepts a tag made of one repeated letter, such as [h] or [mm]. A mixed tag like
            // [hm] fails all three tests and shows nothing.
            if (!lower.empty() && (lower.find_first_not_of('h') == std::string::npos ||
                                   lower.find_first_not_of('m') == std::string::npos ||
                                   lower.find_first_not_of('s') == std::string::npos)) {
                t.push_back({Tok::Elapsed, lower});
                sec.IsDate = true;
                if (lower[0] == 's') seenSeconds = true;
            } else if (!in.empty() && in[0] == '$') {
                std::string_view sym = in.substr(1);
                size_t dash = sym.find('-');
                // The currency symbol is the text between $ and the dash, or everything after $
                // when there is no dash. [$€-407] prints the euro sign and [$-419] prints nothing.
                AddLiteral(t, sym.substr(0, dash));
                if (dash != std::string_view::npos) {
                    unsigned lcid = 0;
                    std::string_view id = sym.substr(dash + 1);
                    auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), lcid, 16);
                    // The low ten bits of a Windows locale id are its primary language, and 0x19
                    // is Russian. 0x419 & 0x3FF gives 0x19, so the sublanguage and any higher flag
                    // bits do not matter.
                    if (ec == std::errc{} && (lcid & 0x3FF) == 0x19) sec.Russian = true;  // Russian
                }
            } else if (!in.empty() && (in[0] == '<' || in[0] == '>' || in[0] == '=')) {
                sec.Unsupported = true;
            }
            // colours ([Red], [Color10]) and other tags show nothing
            i = e + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            // Extends the token that the point has just opened: in "ss.00" the point pushes an
            // empty SubSecond and the two zeros make its text "00". The # and ? placeholders do
            // not extend it.
            if (seenSeconds && !t.empty() && t.back().Kind == Tok::SubSecond && c == '0') {
                t.back().Text += '0';
            } else {
                t.push_back({Tok::Digit, std::string(1, c)});
            }
            ++i;
        } else if (c == '.') {
            if (seenSeconds && i + 1 < s.size() && s[i + 1] == '0') {
                t.push_back({Tok::SubSecond, ""});
            } else {
                t.push_back({Tok::Point, "."});
            }
            ++i;
        } else if (c == ',') {
            t.push_back({Tok::Comma, ","});
            ++i;
        } else if (c == '%') {
            t.push_back({Tok::Percent, "%"});
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            // Without a following sign the letter is not an exponent and falls through to the
            // literal branch.
            t.push_back({Tok::Exp, std::string(1, s[i + 1])});
            i += 2;
        } else if (c == '/') {
            // a date separator, or in a number format the bar of a fraction
            sec.Slash = true;
            AddLiteral(t, "/");
            ++i;
        } else if (c == '@') {
            t.push_back({Tok::Text, "@"});
            ++i;
        } else if (IEquals(s.substr(i, 7), "general")) {
            t.push_back({Tok::General, ""});
            i += 7;
        } else if (IEquals(s.substr(i, 5), "am/pm")) {
            // This has to be matched before the single date letters. Otherwise the "a" would
            // become literal text, the "m" a month, and the slash would be recorded as a
            // separator.
            t.push_back({Tok::AmPm, std::string(s.substr(i, 5))});
            sec.IsDate = true;
            i += 5;
        } else if (IEquals(s.substr(i, 3), "a/p")) {
            t.push_back({Tok::AmPm, std::string(s.substr(i, 3))});
            sec.IsDate = true;
            i += 3;
        } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
            size_t j = i;
            while (j < s.size() && Lower(s[j]) == lc) ++j;
            // The whole run becomes one token in lower case, so "YYYY" and "yyyy" are the same to
            // FormatDate.
            t.push_back({Tok::Date, std::string(j - i, lc)});
            sec.IsDate = true;
            if (lc == 's') seenSeconds = true;
            i = j;
        } else {
            size_t n = CharLen(s, i);
            AddLiteral(t, s.substr(i, n));
            i += n;
        }
    }
    // This can be decided only after the last character, because a date letter may follow the
    // slash. "d/m" is a date, while "# ?/?" has no date letter and counts as a fraction.
    if (sec.Slash && !sec.IsDate) sec.Unsupported = true;  // fractions
    return sec;
}

// ---- numbers ----------------------------------------------------------------------------

// a >= 0 in fixed notation with `decimals` places, rounded half up on its 15 significant
// decimal digits, so that binary neighbours such as 0.035 round the way they are written.
std::string FixedDecimal(double a, int decimals) {
    // Zero has no leading significant digit to work from, and from 1e15 on the integer part alone
    // has more than the 15 digits used below, so the library prints both directly.
    if (a == 0 || a >= 1e15) return fmt::format("{:.{}f}", a, decimals);
    // Scientific notation with 14 decimals gives exactly 15 significant digits. For 0.035 they are
    // 3, 5 and thirteen zeros, with exponent -2, so intLen is -1. At two decimals keep is 1, the
    // dropped digit is 5, the 3 becomes 4 and the result is "0.04".
    std::string e = fmt::format("{:.14e}", a);
    std::string digits = e.substr(0, 1) + e.substr(2, 14);
    int intLen = std::stoi(e.substr(e.find('e') + 1)) + 1;
    int keep = intLen + decimals;
    // The first significant digit lies more than one place beyond the last decimal shown, so it
    // cannot round up. Setting intLen to -decimals makes the code below produce all zeros: 0.0004
    // at two decimals gives "0.00".
    if (keep < 0) {
        digits.clear();
        intLen = -decimals;
    } else if (keep < 15) {
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            // Carries through trailing nines. 9.996 at two decimals keeps "999", which turns into
            // "000" and then "1000" with intLen raised to 2, giving "10.00". With keep equal to 0
            // no digits remain, and the inserted 1 is the rounded result, as for 0.006, which
            // gives "0.01".
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(0, "1");
                ++intLen;
            }
        }
    } else {
        // More places are wanted than there are significant digits, so the rest is filled with
        // zeros instead of binary noise.
        digits.append(keep - 15, '0');
    }
    std::string intPart, frac;
    if (intLen <= 0) {
        intPart = "0";
        frac = std::string(-intLen, '0') + digits;
    } else {
        intPart = digits.substr(0, intLen);
        frac = digits.substr(intLen);
    }
    frac.resize(decimals, '0');
    return decimals > 0 ? intPart + "." + frac : intPart;
}

// Counts groups from the right: "1234567" becomes "1,234,567". Characters are not checked for
// being digits, which lets FormatNumeric pass padding marks through and still get commas in the
// right columns.
std::string Group(const std::string& digits) {
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Formats a value with one section in stages: locate the parts of the pattern, scale by percent
// signs and commas, choose the exponent, round, build the integer, fraction and exponent texts,
// then put them among the literals. The digits come from the absolute value, so the minus sign of
// a negative number is left to FormatNumber.
std::string FormatNumeric(double v, const Section& sec) {
    const auto& t = sec.Toks;
    // Where the parts of the pattern are.
    int firstDigit = -1, lastDigit = -1, point = -1, exp = -1;
    int percents = 0;
    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        switch (t[k].Kind) {
            case Tok::Digit:
                if (firstDigit < 0) firstDigit = k;
                lastDigit = k;
                break;
            case Tok::Point:
                // The first point before any exponent separates integer and fraction. Further
                // points are printed as they stand.
                if (point < 0 && exp < 0) point = k;
                break;
            case Tok::Exp:
                if (exp < 0) exp = k;
                break;
            case Tok::Percent:
                ++percents;
                break;
            default:
                break;
        }
    }
    // Each percent sign scales by 100, and this happens before rounding: 0.125 in "0%" becomes
    // 12.5 and shows as "13%".
    for (int p = 0; p < percents; ++p) v *= 100;

    if (firstDigit < 0) {  // only literals (and maybe a point): the text of the section
        std::string out;
        for (const auto& tok : t) {
            if (tok.Kind == Tok::Literal || tok.Kind == Tok::Percent || tok.Kind == Tok::Point) {
                out += tok.Text;
            } else if (tok.Kind == Tok::General) {
                // The value has already been scaled here, so "General%" shows 0.5 as "50%".
                out += FormatGeneral(v);
            }
        }
        return out;
    }

    // One past the last token of the integer part. For ".00" this is 0, so the loop below finds no
    // integer placeholder and lastIntDigit stays -1.
    int intEnd = point >= 0 ? point : (exp >= 0 ? exp : lastDigit + 1);
    int fracEnd = exp >= 0 ? exp : static_cast<int>(t.size());
    // A comma before any placeholder is text; between integer placeholders it groups
    // thousands; right after a placeholder (and not before another) it divides by a thousand.
    bool grouping = false;
    int lastIntDigit = -1;
    for (int k = firstDigit; k < intEnd; ++k) {
        if (t[k].Kind == Tok::Digit) lastIntDigit = k;
    }
    std::vector<bool> literalComma(t.size(), false);
    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        if (t[k].Kind != Tok::Comma) continue;
        if (k < firstDigit) {
            literalComma[k] = true;
        } else if (k < lastIntDigit) {
            grouping = true;
        } else if (k > 0 && (t[k - 1].Kind == Tok::Digit || t[k - 1].Kind == Tok::Comma) &&
                   (k + 1 >= static_cast<int>(t.size()) || t[k + 1].Kind != Tok::Digit)) {
            // Every trailing comma divides once more. In "0.0,," the first follows a placeholder
            // and the second follows a comma, so 12345678 becomes 12.345678 and shows as "12.3".
            v /= 1000;
        }
    }

    std::vector<char> intPh, fracPh, expPh;
    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        if (t[k].Kind != Tok::Digit) continue;
        char c = t[k].Text[0];
        // The parts are told apart by position alone: "0.00E+00" gives one integer, two fraction
        // and two exponent placeholders.
        if (exp >= 0 && k > exp) {
            expPh.push_back(c);
        } else if (point >= 0 && k > point && k < fracEnd) {
            fracPh.push_back(c);
        } else if (k < intEnd) {
            intPh.push_back(c);
        }
    }

    double a = std::fabs(v);
    int exponent = 0;
    // Zero keeps exponent 0, because its logarithm does not exist.
    if (exp >= 0 && a != 0) {
        exponent = static_cast<int>(std::floor(std::log10(a)));
        // Several integer placeholders starting with # ask for an exponent that is a multiple of
        // their number. In "##0.0E+0" the step is 3, so 12345 has its exponent 4 lowered to 3 and
        // shows as "12.3E+3".
        int step = intPh.size() > 1 && intPh[0] == '#' ? static_cast<int>(intPh.size()) : 1;
        if (step > 1) {
            // Rounds down for negative exponents too, where integer division would round towards
            // zero. With step 3, 0.05 has exponent -2, which becomes -3, and shows as "50.0E-3".
            exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / step)) * step;
        } else if (!intPh.empty()) {
            // Shifts the mantissa so that it fills all integer places: "00.0E+0" shows 12345 as
            // "12.3E+3".
            exponent -= static_cast<int>(intPh.size()) - 1;
        }
        a /= std::pow(10.0, exponent);
        // rounding may carry the mantissa over to the next power
        std::string probe = FixedDecimal(a, static_cast<int>(fracPh.size()));
        // The test uses the rounded text, not the exact mantissa. 9.996 in "0.00E+00" rounds to
        // "10.00", so the mantissa is divided by 10 and the exponent raised, giving "1.00E+01".
        if (std::stod(probe) >=
            std::pow(10.0, step > 1 ? step : std::max<size_t>(intPh.size(), 1))) {
            a /= std::pow(10.0, step);
            exponent += step;
        }
    }

    std::string fixed = FixedDecimal(a, static_cast<int>(fracPh.size()));
    std::string intDigits = fixed.substr(0, fixed.find('.'));
    std::string fracDigits =
        fixed.find('.') == std::string::npos ? "" : fixed.substr(fixed.find('.') + 1);
    // A zero integer part counts as no digits, so # shows nothing for it while 0 brings it back
    // through the padding: 0.5 is ".50" in "#.00" and "0.50" in "0.00".
    if (intDigits == "0") intDigits.clear();

    // Integer part, filled from the right.
    std::string intText;
    {
        // The number of places from the leftmost 0 or ? to the end of the integer part. Everything
        // to the right of it is filled, # included, so "#0#" needs two.
        size_t minDigits = 0;
        for (size_t k = 0; k < intPh.size(); ++k) {
            if (intPh[k] == '0' || intPh[k] == '?') {
                minDigits = intPh.size() - k;
                break;
            }
        }
        // ? pads with a space, and so does a separator between such spaces
        constexpr char kPad = '\x01';
        std::string digits = intDigits;
        if (digits.size() < minDigits) {
            std::string pad;
            // Walks the placeholders that have no digit. 7 in "?00" needs two fillers, a space
            // mark for ? and a zero for 0, giving " 07".
            for (size_t k = intPh.size() - minDigits; k < intPh.size() - digits.size(); ++k) {
                pad += intPh[k] == '?' ? kPad : '0';
            }
            digits = pad + digits;
        }
        std::string grouped = grouping ? Group(digits) : digits;
        for (size_t k = 0; k < grouped.size(); ++k) {
            if (grouped[k] == kPad || (grouped[k] == ',' && k > 0 && grouped[k - 1] == kPad)) {
                intText += ' ';
            } else {
                intText += grouped[k];
            }
        }
    }

    // Text between integer placeholders ("000-000", "# ##0") keeps its place: digits are
    // filled in from the right around it.
    int firstIntDigit = firstDigit < intEnd ? firstDigit : -1;
    bool interleaved = false;
    for (int k = firstIntDigit + 1; firstIntDigit >= 0 && k < lastIntDigit; ++k) {
        if (t[k].Kind == Tok::Literal || t[k].Kind == Tok::Percent) interleaved = true;
    }
    if (interleaved && !grouping) {
        int di = static_cast<int>(intDigits.size()) - 1;
        std::vector<std::string> pieces;
        for (int k = lastIntDigit; k >= firstIntDigit; --k) {
            if (t[k].Kind == Tok::Digit) {
                char c = t[k].Text[0];
                std::string piece = di >= 0    ? std::string(1, intDigits[di--])
                                    : c == '0' ? "0"
                                    : c == '?' ? " "
                                               : "";
                // The leftmost placeholder takes every digit still left, so no digit is lost when
                // the number is longer than the pattern: 1234567 in "# ##0" gives "1234 567".
                if (k == firstIntDigit && di >= 0) {
                    piece = intDigits.substr(0, di + 1) + piece;
                    di = -1;
                }
                pieces.push_back(piece);
            } else if (t[k].Kind == Tok::Literal || t[k].Kind == Tok::Percent) {
                pieces.push_back(t[k].Text);
            }
        }
        intText.clear();
        // The pieces were collected from right to left, so they are joined in reverse.
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) intText += *it;
    } else {
        // The flag also makes the assembly loop skip the tokens between integer placeholders. It
        // must be off when those tokens have not been woven into intText, or their text would
        // disappear.
        interleaved = false;
    }

    // Fraction part: trailing zeros at # places go, at ? places become spaces.
    std::string fracText;
    {
        size_t keep = fracDigits.size();
        while (keep > 0 && fracDigits[keep - 1] == '0' && fracPh[keep - 1] != '0') --keep;
        fracText = fracDigits.substr(0, keep);
        for (size_t k = keep; k < fracPh.size(); ++k) {
            if (fracPh[k] == '?') fracText += ' ';
        }
    }

    std::string expText;
    if (exp >= 0) {
        std::string e = std::to_string(std::abs(exponent));
        size_t minE = 0;
        for (char c : expPh) minE += c == '0' ? 1 : 0;
        if (e.size() < minE) e = std::string(minE - e.size(), '0') + e;
        // A plus sign appears only when the format was written with E+. With E- only negative
        // exponents show a sign.
        expText = "E" + std::string(exponent < 0 ? "-" : (t[exp].Text == "+" ? "+" : "")) + e;
    }

    // Assemble: literals keep their places; digits go where their placeholders start.
    std::string out;
    // The texts are complete before assembly, so the first placeholder of a part prints all of it
    // and the later ones print nothing.
    bool intDone = false, fracDone = false;
    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        const auto& tok = t[k];
        if (interleaved && k > firstIntDigit && k < lastIntDigit) continue;  // inside intText
        switch (tok.Kind) {
            case Tok::Literal:
                out += tok.Text;
                break;
            case Tok::Comma:
                if (literalComma[k]) out += ',';
                break;
            case Tok::Percent:
                out += '%';
                break;
            case Tok::General:
                out += FormatGeneral(v);
                break;
            case Tok::Text:
                break;
            case Tok::Point:
                if (k == point) {
                    // A pattern such as ".00" has no integer placeholder, so the integer digits
                    // must go out before the point: 12.5 gives "12.50".
                    if (!intDone) {
                        out += intText;
                        intDone = true;
                    }
                    // The point stays even when no fraction digits are left: 2 in "0.##" gives
                    // "2.".
                    out += '.';
                } else {
                    out += '.';
                }
                break;
            case Tok::Exp:
                // The exponent digits are already in expText, so the placeholders after this token
                // match neither branch below and print nothing.
                out += expText;
                break;
            case Tok::Digit:
                if (k < intEnd) {
                    if (!intDone) {
                        out += intText;
                        intDone = true;
                    }
                } else if (point >= 0 && k > point && k < fracEnd) {
                    if (!fracDone) {
                        out += fracText;
                        fracDone = true;
                    }
                }
                break;
            default:
                break;
        }
    }
    return out;
}

// ---- dates ------------------------------------------------------------------------------

struct Civil {
    // Plain numbers without calendar checks, because the 1900 system needs a day 0 in January and
    // a 29 February 1900. M must stay within 1..12, since it indexes the name tables.
    int Y, M, D;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
Civil FromDays(int64_t z) {
    // Moves the origin to 1 March of year 0. Years then start in March and the leap day is the
    // last day of its year, so month lengths do not depend on leap years.
    z += 719468;
    // The Gregorian calendar repeats every 400 years, or 146097 days. The adjustment for negative
    // values makes the division round down, so the day within the era is not negative.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 0 of the epoch has doy 306, so mp is 10, d is 1 and m is
    // 1. January and February belong to the next civil year, which turns 1969 into 1970 on return.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
// Starts with Sunday, matching the weekday numbers that FormatDate computes. The Russian tables
// keep the same order.
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

// Russian names for sections tagged with the Russian locale. A month next to a day number
// takes the genitive ("1 января"), on its own the nominative ("Январь 2024").
const char* const kMonthsRu[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
const char* const kMonthsRuGen[] = {"января",   "февраля", "марта",  "апреля",
                                    "мая",      "июня",    "июля",   "августа",
                                    "сентября", "октября", "ноября", "декабря"};
const char* const kMonthsRuShort[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                      "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const kDaysRu[] = {"воскресенье", "понедельник", "вторник", "среда",
                               "четверг",     "пятница",     "суббота"};
const char* const kDaysRuShort[] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};

// Turns a serial day number, whose fraction is the time of day, into text, or returns nothing when
// it is out of range. Rounding comes first, then the split into day and time. All "m" runs are
// sorted into months and minutes before anything is printed.
std::optional<std::string> FormatDate(double v, const Section& sec, bool date1904) {
    if (v < 0 || v > 2958466) return std::nullopt;  // beyond 9999-12-31
    const auto& t = sec.Toks;
    int subDigits = 0;
    bool hasAmPm = false;
    for (const auto& tok : t) {
        if (tok.Kind == Tok::SubSecond) subDigits = std::max<int>(subDigits, tok.Text.size());
        if (tok.Kind == Tok::AmPm) hasAmPm = true;
    }
    int64_t unitsPerSec = 1;
    for (int k = 0; k < subDigits; ++k) unitsPerSec *= 10;
    // Rounds once, to the finest unit the format shows, so that a carry reaches every field.
    // 0.999999 days is 86399.91 seconds, which becomes 86400 and so 0:00:00 of the next day, not a
    // time with 60 seconds.
    int64_t total = std::llround(v * 86400.0 * static_cast<double>(unitsPerSec));
    int64_t perDay = 86400 * unitsPerSec;
    int64_t days = total / perDay;
    int64_t rem = total % perDay;
    int64_t secs = rem / unitsPerSec;
    int64_t sub = rem % unitsPerSec;
    int hour = static_cast<int>(secs / 3600), minute = static_cast<int>(secs / 60 % 60),
        second = static_cast<int>(secs % 60);

    Civil c;
    int weekday;
    if (date1904) {
        // Day 0 of the 1904 system is day 1462 of the 1900 system, and 25569 is the 1900 serial
        // number of 1970-01-01.
        int64_t unix = days + 1462 - 25569;
        c = FromDays(unix);
        weekday = static_cast<int>(((unix % 7) + 7 + 4) % 7);
    } else if (days == 0) {
        c = {1900, 1, 0};  // the 1900 system's day zero
        weekday = 6;
    } else if (days == 60) {
        c = {1900, 2, 29};  // the 1900 system counts this day that never was
        weekday = 3;
    } else {
        // Days before the fictitious 29 February need an offset one smaller. Day 1 gives -25567,
        // which is 1900-01-01, and day 61 gives -25508, which is 1900-03-01.
        int64_t unix = days - (days < 60 ? 25568 : 25569);
        c = FromDays(unix);
        // 1970-01-01 was a Thursday, number 4 with Sunday as 0. Adding 7 before the last remainder
        // keeps dates before 1970 from giving a negative index.
        weekday = static_cast<int>(((unix % 7) + 7 + 4) % 7);
    }

    // Which "m" runs are minutes: after an hour or a second, or before a second.
    std::vector<bool> minuteAt(t.size(), false);
    for (size_t k = 0; k < t.size(); ++k) {
        // Runs of three letters or more are month names whatever stands next to them.
        if (t[k].Kind != Tok::Date || t[k].Text[0] != 'm' || t[k].Text.size() > 2) continue;
        // The nearest date or elapsed token to the left decides first, with literals skipped. In
        // "dd.mm.yyyy h:mm" the first run follows a day and is the month, the second follows an
        // hour and is the minutes.
        for (size_t j = k; j-- > 0;) {
            if (t[j].Kind == Tok::Date || t[j].Kind == Tok::Elapsed) {
                minuteAt[k] = t[j].Text[0] == 'h' || t[j].Text[0] == 's';
                break;
            }
        }
        // Looking ahead counts for seconds only: the run in "mm:ss" is minutes, but in "m/d h:mm"
        // the first one stays a month.
        for (size_t j = k + 1; j < t.size() && !minuteAt[k]; ++j) {
            if (t[j].Kind == Tok::Date || t[j].Kind == Tok::Elapsed) {
                minuteAt[k] = t[j].Text[0] == 's';
                break;
            }
        }
    }

    // Once a unit is shown elapsed ([h]), its plain runs show the elapsed count too.
    bool elapsedH = false, elapsedM = false, elapsedS = false;
    for (const auto& tok : t) {
        if (tok.Kind != Tok::Elapsed) continue;
        elapsedH = elapsedH || tok.Text[0] == 'h';
        elapsedM = elapsedM || tok.Text[0] == 'm';
        elapsedS = elapsedS || tok.Text[0] == 's';
    }
    // Running totals since day zero of the serial number: 1.5 days are 36 hours or 2160 minutes.
    int64_t totalH = days * 24 + hour, totalM = totalH * 60 + minute, totalS = totalM * 60 + second;
    auto two = [](int64_t n) { return fmt::format("{:02}", n); };
    bool ru = sec.Russian, withDay = false;
    for (const auto& tok : t) {
        // Only d and dd count as a day number. A weekday name beside the month leaves it in the
        // nominative.
        withDay = withDay || (tok.Kind == Tok::Date && tok.Text[0] == 'd' && tok.Text.size() <= 2);
    }
    std::string out;
    for (size_t k = 0; k < t.size(); ++k) {
        const auto& tok = t[k];
        const std::string& s = tok.Text;
        switch (tok.Kind) {
            case Tok::Literal:
                out += s;
                break;
            case Tok::Point:
            case Tok::Comma:
            case Tok::Percent:
                out += s;
                break;
            case Tok::Digit:
                out += s == "0" ? "0" : "";
                break;
            case Tok::Date:
                switch (s[0]) {
                    case 'y':
                        out += s.size() <= 2 ? two(c.Y % 100) : fmt::format("{:04}", c.Y);
                        break;
                    case 'm':
                        if (minuteAt[k]) {
                            int64_t m = elapsedM ? totalM : minute;
                            out += s.size() == 1 ? std::to_string(m) : two(m);
                        } else if (s.size() == 1) {
                            out += std::to_string(c.M);
                        } else if (s.size() == 2) {
                            out += two(c.M);
                        } else if (s.size() == 3) {
                            out += ru ? kMonthsRuShort[c.M - 1]
                                      : std::string(kMonths[c.M - 1]).substr(0, 3);
                        } else if (s.size() == 5) {
                            // A Cyrillic letter takes two bytes in UTF-8, so the initial is two
                            // bytes long here and one byte in English.
                            out += ru ? std::string(kMonthsRu[c.M - 1]).substr(0, 2)
                                      : std::string(1, kMonths[c.M - 1][0]);
                        } else {
                            out += ru ? (withDay ? kMonthsRuGen : kMonthsRu)[c.M - 1]
                                      : kMonths[c.M - 1];
                        }
                        break;
                    case 'd':
                        if (s.size() == 1) {
                            out += std::to_string(c.D);
                        } else if (s.size() == 2) {
                            out += two(c.D);
                        } else if (s.size() == 3) {
                            out += ru ? kDaysRuShort[weekday]
                                      : std::string(kDays[weekday]).substr(0, 3);
                        } else {
                            out += ru ? kDaysRu[weekday] : kDays[weekday];
                        }
                        break;
                    case 'h': {
                        int64_t h = elapsedH ? totalH : hour;
                        // On the 12-hour clock both midnight and noon show 12, and 13 shows 1. An
                        // elapsed count is left whole, since it may exceed a day.
                        if (hasAmPm && !elapsedH) h = h % 12 == 0 ? 12 : h % 12;
                        out += s.size() == 1 ? std::to_string(h) : two(h);
                        break;
                    }
                    case 's':
                        out += s.size() == 1 ? std::to_string(elapsedS ? totalS : second)
                                             : two(elapsedS ? totalS : second);
                        break;
                }
                break;
            case Tok::Elapsed: {
                int64_t n = s[0] == 'h'   ? days * 24 + hour
                            : s[0] == 'm' ? (days * 24 + hour) * 60 + minute
                                          : ((days * 24 + hour) * 60 + minute) * 60 + second;
                std::string num = std::to_string(n);
                // The run length is a minimum width: 5 hours in [hh] give "05", and 100 hours give
                // "100".
                if (num.size() < s.size()) num = std::string(s.size() - num.size(), '0') + num;
                out += num;
                break;
            }
            case Tok::SubSecond: {
                // Leading zeros are needed before cutting: 5 thousandths in "ss.000" must give
                // ".005". A shorter run in the same format takes the first places of the widest
                // one.
                std::string digits = fmt::format("{:0{}}", sub, subDigits);
                out += "." + digits.substr(0, s.size());
                break;
            }
            case Tok::AmPm: {
                bool pm = hour >= 12;
                // Five characters mean AM/PM, which prints in capitals. The short form follows the
                // case of its first letter in the format.
                if (s.size() == 5) {
                    out += pm ? "PM" : "AM";
                } else {
                    bool upper = s[0] == 'A' || s[0] == 'P';
                    out += pm ? (upper ? "P" : "p") : (upper ? "A" : "a");
                }
                break;
            }
            case Tok::General:
                out += FormatGeneral(v);
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace

// Gives the format code for a built-in id, ready for FormatNumber or FormatText, or nothing when
// the id is not listed.
std::optional<std::string> BuiltinNumFmt(int id) {
    switch (id) {
        case 0:
            return "General";
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 11:
            return "0.00E+00";
        case 12:
            // Has a slash and no date letter, so FormatNumber returns nothing for this code and
            // for the next one.
            return "# ?/?";
        case 13:
            return "# ?\?/?\?";
        case 14:
            return "dd.mm.yyyy";
        case 15:
            return "d-mmm-yy";
        case 16:
            return "d-mmm";
        case 17:
            return "mmm-yy";
        case 18:
            return "h:mm AM/PM";
        case 19:
            return "h:mm:ss AM/PM";
        case 20:
            return "h:mm";
        case 21:
            return "h:mm:ss";
        case 22:
            return "dd.mm.yyyy h:mm";
        case 37:
            // Negative numbers use the second section and lose their sign, so the parentheses mark
            // them: -1234 gives "(1,234)".
            return "#,##0 ;(#,##0)";
        case 38:
            return "#,##0 ;[Red](#,##0)";
        case 39:
            return "#,##0.00;(#,##0.00)";
        case 40:
            return "#,##0.00;[Red](#,##0.00)";
        case 45:
            return "mm:ss";
        case 46:
            return "[h]:mm:ss";
        case 47:
            return "mmss.0";
        // The months-or-minutes rule in FormatDate reads "mm" as minutes because seconds follow
        // it, and ".0" after them becomes tenths.
        case 48:
            return "##0.0E+0";
        case 49:
            return "@";
        default:
            return std::nullopt;
    }
}

// Shows a number without a pattern, using about ten digits, or scientific notation with up to six
// significant digits for very large and very small values. FormatNumber, FormatNumeric and
// FormatDate all use it for General.
std::string FormatGeneral(double v) {
    if (v == 0) return "0";
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
    double a = std::fabs(v);
    // 123456789012 becomes "1.23457E+11". Trailing zeros are trimmed from the mantissa alone, so
    // the exponent keeps its own.
    if (a >= 1e11 || a < 1e-4) {
        std::string s = fmt::format("{:.5E}", v);
        size_t e = s.find('E');
        std::string mant = s.substr(0, e);
        while (mant.back() == '0') mant.pop_back();
        if (mant.back() == '.') mant.pop_back();
        return mant + s.substr(e);
    }
    // Values below 1 count as having one integer digit, which leaves nine decimals. An
    // eleven-digit number gets none, because the count is held at zero.
    int intDigits = std::max(1, static_cast<int>(std::floor(std::log10(a))) + 1);
    std::string s = fmt::format("{:.{}f}", v, std::max(0, 10 - intDigits));
    // Zeros may be cut only after a decimal point, otherwise 100 would turn into 1.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

// Applies a format to a text cell. With four sections the last one is used even when it is empty,
// so ";;;" hides the text. With fewer, the last section applies if it holds @ or is a lone
// literal, and otherwise the text comes back unchanged.
std::string FormatText(std::string_view text, std::string_view code) {
    if (code.empty()) return std::string(text);
    std::vector<std::string> parts = SplitSections(code);
    Section sec;
    if (parts.size() >= 4) {
        sec = Tokenize(parts[3]);
    } else {
        sec = Tokenize(parts.back());
        // A section for text holds @, or is a lone section of nothing but literal text.
        bool hasText = false, onlyText = parts.size() == 1;
        for (const auto& t : sec.Toks) {
            hasText = hasText || t.Kind == Tok::Text;
            onlyText = onlyText &&
                       (t.Kind == Tok::Text || t.Kind == Tok::Literal || t.Kind == Tok::General);
        }
        if (!hasText && !onlyText) return std::string(text);
    }
    std::string out;
    for (const auto& t : sec.Toks) {
        // @ and General both stand for the cell's text, and may repeat. Every other token adds its
        // own stored text.
        out += t.Kind == Tok::Text || t.Kind == Tok::General ? std::string(text) : t.Text;
    }
    return out;
}

// Chooses the section by the sign of the value, removes the sign and hands over to FormatDate,
// FormatGeneral or FormatNumeric. Nothing is returned when the format or the value cannot be
// shown, which differs from an empty string: that is a valid result of an empty section.
std::optional<std::string> FormatNumber(double v, std::string_view code, bool date1904) {
    if (!std::isfinite(v)) return std::nullopt;
    if (code.empty() || IEquals(code, "general")) return FormatGeneral(v);
    std::vector<std::string> parts = SplitSections(code);
    std::vector<Section> secs;
    for (const auto& p : parts) secs.push_back(Tokenize(p));
    for (const auto& s : secs) {
        if (s.Unsupported) return std::nullopt;
    }
    // Numbers take the first three sections; the fourth is for text only.
    size_t numeric = std::min<size_t>(secs.size(), 3);
    const Section* sec = &secs[0];
    bool sign = false;
    if (v < 0) {
        // A section of its own for negatives receives the absolute value, and no sign is added: -5
        // in "0;(0)" gives "(5)".
        if (numeric >= 2) {
            sec = &secs[1];
            v = -v;
        } else {
            // negative durations are shown with a sign; negative dates do not exist
            bool elapsed = false;
            for (const auto& t : secs[0].Toks) elapsed = elapsed || t.Kind == Tok::Elapsed;
            // Only an elapsed unit gives a negative time a meaning: -0.5 in "[h]:mm" becomes
            // "-12:00", while in "h:mm" it is refused.
            if (secs[0].IsDate && !elapsed) return std::nullopt;
            sign = true;
            v = -v;
        }
    } else if (v == 0 && numeric >= 3) {
        sec = &secs[2];
    }
    // An empty section hides the number: in "0;;" both -5 and 0 give an empty string.
    if (sec->Toks.empty()) return std::string();
    if (sec->IsDate) {
        auto d = FormatDate(v, *sec, date1904);
        if (d && sign) return "-" + *d;
        return d;
    }
    // A section that is only the text placeholder shows the number in General.
    bool onlyText = true;
    for (const auto& t : sec->Toks) {
        if (t.Kind != Tok::Text && t.Kind != Tok::Literal) onlyText = false;
    }
    if (onlyText) {
        // Sections of nothing but literals get this far too. Without @ they go on to
        // FormatNumeric, which prints them for lack of placeholders: 0 in 0;-0;"none" gives
        // "none".
        bool hasText = false;
        for (const auto& t : sec->Toks) hasText = hasText || t.Kind == Tok::Text;
        if (hasText) return (sign ? "-" : "") + FormatGeneral(v);
    }
    std::string s = FormatNumeric(v, *sec);
    // The sign goes in front of the whole text, literals included: -5 in "$"0 gives "-$5".
    return sign ? "-" + s : s;
}

}  // namespace orvek::extract
