// Timing of the text comparison on document-sized inputs: prints the median time of each case.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/dmp.h"
#include "compare/rows.h"

namespace {

using namespace orvek::compare;

// Builds one numbered clause: i = 85 gives "3.6. " (85 / 40 + 1 and 85 % 40 + 1), then 6 to 19
// words drawn from the list and a full stop. Each call advances the caller's generator.
std::string ContractLine(std::mt19937& rng, int i) {
    static const char* words[] = {"Стороны",  "обязуются", "исполнять",   "условия", "настоящего",
                                  "договора", "в",         "срок",        "не",      "позднее",
                                  "десяти",   "дней",      "с",           "момента", "подписания",
                                  "акта",     "оплата",    "производится"};
    std::string s = std::to_string(i / 40 + 1) + "." + std::to_string(i % 40 + 1) + ". ";
    int n = 6 + static_cast<int>(rng() % 14);
    for (int k = 0; k < n; ++k) {
        if (k) s += ' ';
        s += words[rng() % std::size(words)];
    }
    return s + ".";
}

// Sorts its own copy, so the caller's order stays. With an even count it gives the upper of the
// two middle values; v must hold at least one.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Needs at least one run, as Median reads an element. The count printed beside the time is the one
// from the last run.
void Time(const char* name, int runs, const std::function<size_t()>& fn) {
    std::vector<double> ms;
    size_t out = 0;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        out = fn();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::printf("%-52s %10.2f ms  (%zu rows/pieces)\n", name, Median(ms), out);
}

}  // namespace

int main() {
    // The fixed seed gives the same texts on each start, so timings can be compared. The cases
    // share this generator, so a draw added early changes the later inputs.
    std::mt19937 rng(42);

    // Two 300-page contracts (40 lines a page) with an edit every 90 lines or so.
    std::string left, right;
    for (int i = 0; i < 12000; ++i) {
        std::string line = ContractLine(rng, i);
        left += line + "\n";
        // Three of the 90 outcomes change something, so about 400 of the 12 000 lines are edited.
        switch (rng() % 90) {
            case 0:
                break;  // removed
            case 1:
                right += "Дополнительное условие.\n" + line + "\n";
                break;  // added
            case 2:
                right += line.substr(0, line.size() / 2) + " (изменено)\n";
                break;
            default:
                right += line + "\n";
        }
    }
    Time("DiffTexts, 300-page contracts, scattered edits", 5,
         [&] { return DiffTexts(left, right).Rows.size(); });

    std::string big, bigEdited;
    for (int i = 0; i < 10000; ++i) {
        std::string line = "Строка номер " + std::to_string(i) + " текста.\n";
        big += line;
        bigEdited += i == 5000 ? "Строка номер 5000 текста, исправленная.\n" : line;
    }
    Time("DiffTexts, 10 000 lines, one edit", 5,
         [&] { return DiffTexts(big, bigEdited).Rows.size(); });

    std::string u1, u2;
    // The sides start with different words, so no line of one equals a line of the other.
    for (int i = 0; i < 10000; ++i) {
        u1 += "левая " + std::to_string(rng()) + "\n";
        u2 += "правая " + std::to_string(rng()) + "\n";
    }
    Time("DiffTexts, 10 000 unrelated lines", 3, [&] { return DiffTexts(u1, u2).Rows.size(); });

    std::string c1, c2;
    // Single-byte letters without a line feed, so each side is one line of 4000 characters.
    for (int i = 0; i < 4000; ++i) {
        c1 += static_cast<char>('a' + rng() % 26);
        c2 += static_cast<char>('a' + rng() % 26);
    }
    Time("DiffInline, two unrelated 4000-character lines", 3,
         [&] { return DiffInline(c1, c2).Merged.size(); });
    return 0;
}
