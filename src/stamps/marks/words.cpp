// Russian words for numbers, as a sheet count is written out on a bound document.
#include <fmt/format.h>

#include <array>

#include "stamps/marks/marks.h"

namespace orvek::marks {

namespace {

// The index is the number itself, so the order is part of the meaning. The empty first entry lets
// a zero remainder pass through Add without leaving a trace.
constexpr std::array<std::string_view, 20> kUnits = {
    "",           "один",        "два",        "три",          "четыре",
    "пять",       "шесть",       "семь",       "восемь",       "девять",
    "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
    "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
constexpr std::array<std::string_view, 10> kTens = {
    "",          "",           "двадцать",  "тридцать",    "сорок",
    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
constexpr std::array<std::string_view, 10> kHundreds = {
    "",        "сто",      "двести",  "триста",    "четыреста",
    "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};

// Puts exactly one space between words and skips an empty word together with its space, so callers
// need not test for zero digits.
void Add(std::string& out, std::string_view word) {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
}

// 1..999; thousands are counted in the feminine ("одна", "две тысячи").
void Triple(std::string& out, int n, bool feminine) {
    Add(out, kHundreds[static_cast<size_t>(n / 100)]);
    int rest = n % 100;
    // From 20 up the tens are a word of their own; below that kUnits has one word for the whole
    // remainder. 342 gives "триста", "сорок", "два"; 315 gives "триста", "пятнадцать".
    if (rest >= 20) {
        Add(out, kTens[static_cast<size_t>(rest / 10)]);
        rest %= 10;
    }
    if (feminine && rest == 1) {
        Add(out, "одна");
    } else if (feminine && rest == 2) {
        Add(out, "две");
    } else {
        Add(out, kUnits[static_cast<size_t>(rest)]);
    }
}

}  // namespace

std::string NumberWords(int n) {
    // The upper limit keeps thousands at 999 or less, so n / 100 in Triple stays inside kHundreds.
    if (n < 0 || n > 999'999) return std::to_string(n);
    if (n == 0) return "ноль";
    std::string out;
    // 21002 splits into 21 and 2: "двадцать одна тысяча", then "два". A rest of 0 adds nothing, so
    // 5000 ends at "пять тысяч".
    if (int thousands = n / 1000; thousands > 0) {
        Triple(out, thousands, true);
        Add(out, Agreeing(thousands, "тысяча", "тысячи", "тысяч"));
    }
    if (int rest = n % 1000; rest > 0) Triple(out, rest, false);
    return out;
}

std::string_view Agreeing(int n, std::string_view one, std::string_view few,
                          std::string_view many) {
    // The remainder is taken before abs, so even the smallest int cannot overflow here.
    int last2 = std::abs(n % 100);
    int last = last2 % 10;
    // Tested before the last digit, because 11 to 14 take the many form: 112 gives many, while 22
    // gives few.
    if (last2 >= 11 && last2 <= 14) return many;
    if (last == 1) return one;
    if (last >= 2 && last <= 4) return few;
    return many;
}

std::string SheetsText(int n) {
    return fmt::format("{} ({}) {}", n, NumberWords(n), Agreeing(n, "лист", "листа", "листов"));
}

}  // namespace orvek::marks
