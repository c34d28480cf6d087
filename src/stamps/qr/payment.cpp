/*
 * Turns a form of typed payment details into one line of "|"-separated fields, or into a message
 * naming the first problem found. BuildPaymentQR drives the work: it reads and normalises the
 * fields, runs the number checks, then the text checks, and joins the string only once all have
 * passed. The check functions keep no state and depend only on their arguments, so they can also
 * be called on their own.
 */
#include "stamps/qr/payment.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "shared/strings/strings.h"

namespace orvek::qr {

namespace {

bool AllDigits(std::string_view s) {
    // all_of is true for an empty range, so emptiness is tested separately; the check-digit code
    // relies on this.
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

int Digit(char c) {
    return c - '0';
}

std::string Field(const Form& form, const char* name) {
    // A missing field reads as an empty string, so callers need only test for emptiness.
    auto it = form.find(name);
    return it == form.end() ? std::string() : strings::Trim(it->second);
}

bool DigitsOrLatinCapitals(std::string_view s) {
    // An empty string passes here; ValidKPP fixes the length before calling.
    return std::ranges::all_of(
        s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

// A KPP: tax office (4 digits), reason (2 digits or capital Latin letters), number (3 digits).
bool ValidKPP(std::string_view kpp) {
    // The size test must stay first: substr throws when its start lies past the end.
    return kpp.size() == 9 && AllDigits(kpp.substr(0, 4)) &&
           DigitsOrLatinCapitals(kpp.substr(4, 2)) && AllDigits(kpp.substr(6, 3));
}

// Letters, not bytes: the standard counts characters.
size_t Letters(std::string_view s) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "банк" counts as 4
    // though it takes 8 bytes.
    return static_cast<size_t>(std::ranges::count_if(
        s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool HasControl(std::string_view s) {
    return std::ranges::any_of(s, [](char c) {
        // Where char is signed, the bytes of Cyrillic letters are negative and would pass as below
        // 0x20 without this cast.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Spaces people type inside numbers ("40702 810 …") are not part of them.
std::string WithoutSpaces(std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\t'; });
    return s;
}

}  // namespace

bool ValidBIC(std::string_view bic) {
    return bic.size() == 9 && AllDigits(bic);
}

bool ValidAccount(std::string_view account, std::string_view bic, bool correspondent) {
    if (account.size() != 20 || !AllDigits(account) || !ValidBIC(bic)) return false;
    // For BIC 123456789 the prefix is "789" for a settlement account and "056" for a correspondent
    // one, giving 23 digits in all.
    std::string keyed =
        correspondent ? "0" + std::string(bic.substr(4, 2)) : std::string(bic.substr(6, 3));
    keyed += account;
    static constexpr std::array<int, 3> kWeights = {7, 1, 3};
    int sum = 0;
    // Only the last digit of each product is added: 8 with weight 7 gives 56, so 6.
    for (size_t i = 0; i < keyed.size(); ++i) sum += Digit(keyed[i]) * kWeights[i % 3] % 10;
    return sum % 10 == 0;
}

bool ValidINN(std::string_view inn) {
    if (!AllDigits(inn)) return false;
    // Weighs as many leading digits as there are weights; a remainder of 10 becomes 0. For
    // 123456789 the sum is 279, 279 % 11 is 4, so 1234567894 passes.
    auto check = [&](std::initializer_list<int> weights) {
        int sum = 0, i = 0;
        for (int w : weights) sum += Digit(inn[i++]) * w;
        return sum % 11 % 10;
    };
    if (inn.size() == 10) return check({2, 4, 10, 3, 5, 9, 4, 6, 8}) == Digit(inn[9]);
    if (inn.size() == 12) {
        // The second sum also covers the eleventh digit, which is itself the first check digit.
        return check({7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) == Digit(inn[10]) &&
               check({3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) == Digit(inn[11]);
    }
    return false;
}

int64_t RoublesToKopecks(std::string_view text) {
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Blanks and the no-break space (C2 A0) group thousands.
        if (c == ' ' || c == '\t') continue;
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            ++i;
            continue;
        }
        s += c == ',' ? '.' : c;
    }
    auto dot = s.find('.');
    std::string whole = s.substr(0, dot);
    std::string part = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Thirteen digits keep the result below 10^15, well within int64_t, and stop stoll from
    // throwing.
    if (whole.empty() || !AllDigits(whole) || whole.size() > 13) return -1;
    // A second separator ends up in the part and fails here, as does a trailing one such as
    // "100,".
    if (dot != std::string::npos && (part.empty() || part.size() > 2 || !AllDigits(part)))
        return -1;
    // Pads on the right: "1 234,5" has the part "5", which becomes "50", giving 123450.
    part.resize(2, '0');
    return std::stoll(whole) * 100 + std::stoll(part);
}

Result<std::string> BuildPaymentQR(const Form& form) {
    const std::string name = Field(form, "name");
    const std::string account = WithoutSpaces(Field(form, "account"));
    const std::string bank = Field(form, "bank");
    const std::string bic = WithoutSpaces(Field(form, "bic"));
    const std::string corr = WithoutSpaces(Field(form, "corrAccount"));
    const std::string inn = WithoutSpaces(Field(form, "inn"));
    const std::string kpp = WithoutSpaces(Field(form, "kpp"));
    const std::string sum = Field(form, "sum");
    const std::string purpose = Field(form, "purpose");

    if (name.empty()) return Fail("укажите получателя");
    if (bank.empty()) return Fail("укажите банк получателя");
    // The BIC is checked before the accounts, so a later ValidAccount failure can only mean a key
    // mismatch.
    if (!ValidBIC(bic)) return Fail("БИК должен состоять из 9 цифр");
    if (account.size() != 20 || !AllDigits(account)) return Fail("счёт должен состоять из 20 цифр");
    if (!ValidAccount(account, bic, false))
        return Fail("счёт не сходится с БИК: проверьте номер счёта и БИК");
    if (corr.size() != 20 || !AllDigits(corr))
        return Fail("корреспондентский счёт должен состоять из 20 цифр");
    if (!ValidAccount(corr, bic, true))
        return Fail("корреспондентский счёт не сходится с БИК: проверьте его и БИК");
    if (!inn.empty() && (inn.size() != 10 && inn.size() != 12))
        return Fail("ИНН должен состоять из 10 или 12 цифр");
    if (!inn.empty() && !ValidINN(inn)) return Fail("ИНН с ошибкой: не сходятся контрольные цифры");
    if (!kpp.empty() && kpp.size() != 9) return Fail("КПП должен состоять из 9 знаков");
    if (!kpp.empty() && !ValidKPP(kpp)) {
        return Fail("КПП указан неверно: 4 цифры, 2 цифры или заглавные латинские буквы, 3 цифры");
    }
    // Zero stands for "no sum given"; it is unambiguous because a typed sum must be positive.
    int64_t kopecks = 0;
    if (!sum.empty()) {
        kopecks = RoublesToKopecks(sum);
        if (kopecks <= 0) return Fail("сумма указана неверно: например, 1500 или 1500,50");
    }
    // The fields are separated by "|": a value holding one would end early; a line break or
    // another control character is no part of payment details.
    struct Text {
        const char* Label;
        const std::string* Value;
        size_t MaxLetters;  // as the standard allows
    };
    // Only these three values are free text; the checks above already limit the others to digits
    // and, in the KPP, capital Latin letters.
    for (const Text& t : {Text{"получатель", &name, 160}, Text{"банк", &bank, 45},
                          Text{"назначение", &purpose, 210}}) {
        if (t.Value->find('|') != std::string::npos)
            return Fail(std::string("символ «|» нельзя использовать: ") + t.Label);
        if (HasControl(*t.Value))
            return Fail(std::string("переносы строк и управляющие символы нельзя использовать: ") +
                        t.Label);
        if (Letters(*t.Value) > t.MaxLetters)
            return Fail(fmt::format("слишком длинный текст в реквизитах: {} (не больше {} знаков)",
                                    t.Label, t.MaxLetters));
    }

    std::string out = "ST00012|Name=" + name + "|PersonalAcc=" + account + "|BankName=" + bank +
                      "|BIC=" + bic + "|CorrespAcc=" + corr;
    // The sum is written from the parsed number, not as typed: "1500,50" becomes Sum=150050.
    if (kopecks > 0) out += "|Sum=" + std::to_string(kopecks);
    if (!purpose.empty()) out += "|Purpose=" + purpose;
    if (!inn.empty()) out += "|PayeeINN=" + inn;
    if (!kpp.empty()) out += "|KPP=" + kpp;
    return out;
}

}  // namespace orvek::qr
