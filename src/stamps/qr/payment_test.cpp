/*
 * Checks the payment kind of QR code, from single details up to the finished picture. The first
 * tests call the validators for accounts, taxpayer numbers and sums directly; the later ones pass
 * a whole form through BuildQRContent. Those start from the valid form that Details returns and
 * change or drop fields in their own copy, so a refusal comes from the altered field. The last
 * test draws the payload and reads it back with the external program zbarimg, which has to be
 * installed for it to pass.
 */
#include "stamps/qr/payment.h"

#include <gtest/gtest.h>

#include "shared/process/process.h"
#include "support/testutil.h"

namespace orvek::qr {
namespace {

// Published details: the correspondent accounts of three large banks with their BICs, and the
// taxpayer numbers of two companies and the usual example of a person's.
constexpr const char* kBIC = "044525225";
// The last three digits, 225, repeat the end of the BIC, as 974 and 593 do in the other valid
// pairs below.
constexpr const char* kCorr = "30101810400000000225";
// A settlement account at that bank whose key digit (the ninth) was worked out by hand.
constexpr const char* kAccount = "40702810938000012345";

// The key digit depends on the BIC, so one account number can be right at one bank and wrong at
// another: kAccount passes with 044525225 and fails with 044525974. Rows with 19 digits, a letter
// in the twentieth place or an eight-digit BIC expect a plain false.
TEST(PaymentQR, AccountKeysAgainstTheBIC) {
    struct Case {
        const char* Account;
        const char* BIC;
        bool Correspondent;
        bool Valid;
    } cases[] = {
        {kCorr, kBIC, true, true},
        {"30101810145250000974", "044525974", true, true},
        {"30101810200000000593", "044525593", true, true},
        {kAccount, kBIC, false, true},
        {"40702810038000012345", kBIC, false, false},  // another key digit
        {kAccount, "044525974", false, false},         // another bank
        {"30101810400000000226", kBIC, true, false},
        {"4070281093800001234", kBIC, false, false},  // 19 digits
        {"4070281093800001234X", kBIC, false, false},
        {kAccount, "04452522", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidAccount(c.Account, c.BIC, c.Correspondent), c.Valid)
            << c.Account << " / " << c.BIC;
    }
}

// 500100732250 differs from the valid 500100732259 in the twelfth digit and 500100732269 in the
// eleventh, so both check digits of a person's number have to be compared. Lengths of 8, 11 and 0
// are refused as well.
TEST(PaymentQR, TaxpayerNumbersCheckDigits) {
    for (const char* inn : {"7707083893", "7736207543", "500100732259"})
        EXPECT_TRUE(ValidINN(inn)) << inn;
    for (const char* inn :
         {"7707083894", "500100732250", "500100732269", "77070838", "77070838931", ""})
        EXPECT_FALSE(ValidINN(inn)) << inn;
}

// Minus one marks text that is no sum. A single digit after the comma counts tens of kopecks, so
// 1500,5 is 150050, while three digits or none after it are refused rather than rounded. The
// literal with the no-break space is split in two because a hex escape takes in every hex digit
// that follows and would swallow the 234.
TEST(PaymentQR, RoublesAsTyped) {
    struct Case {
        const char* Text;
        int64_t Kopecks;
    } cases[] = {
        {"1500", 150000},
        {"1500,5", 150050},
        {"1 234,56", 123456},
        {"1\xC2\xA0"
         "234.07",
         123407},
        {"0,01", 1},
        {"12,345", -1},
        {"12,", -1},
        {"-5", -1},
        {"абв", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(RoublesToKopecks(c.Text), c.Kopecks) << c.Text;
}

// The tests on whole forms rely on this one being valid, so account and corrAccount must keep
// matching the BIC. The blanks around the name and inside the account and the sum have to vanish
// from the payload, where 1 234,50 becomes 123450 kopecks.
Form Details() {
    return {{"name", " ООО «Ромашка» "},
            {"account", "40702 810 9 38000012345"},
            {"bank", "ПАО Сбербанк"},
            {"bic", kBIC},
            {"corrAccount", kCorr},
            {"inn", "7707083893"},
            {"kpp", "773601001"},
            {"sum", "1 234,50"},
            {"purpose", "Оплата по счёту № 15 от 16.12.2026"}};
}

// The payload is compared whole, so the order of its fields counts too; it cannot come from the
// form, a map that keeps its keys sorted.
TEST(PaymentQR, PayloadHasTheMandatoryFieldsFirst) {
    auto got = BuildQRContent("payment", Details());
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got,
              "ST00012|Name=ООО «Ромашка»|PersonalAcc=40702810938000012345|BankName=ПАО "
              "Сбербанк|BIC=044525225|CorrespAcc=30101810400000000225|Sum=123450|Purpose=Оплата "
              "по счёту № 15 от 16.12.2026|PayeeINN=7707083893|KPP=773601001");
    // Only the mandatory fields when nothing else is given.
    Form bare = Details();
    // An absent optional field must leave no empty entry such as "Sum=" behind.
    for (const char* f : {"inn", "kpp", "sum", "purpose"}) bare.erase(f);
    EXPECT_EQ(*BuildQRContent("payment", bare),
              "ST00012|Name=ООО «Ромашка»|PersonalAcc=40702810938000012345|BankName=ПАО "
              "Сбербанк|BIC=044525225|CorrespAcc=30101810400000000225");
    // The trimmed name takes 25 bytes, under the limit of 40, so it is shown uncut.
    EXPECT_EQ(QRDisplayName("payment", Details(), *got), "Платёж: ООО «Ромашка»");
}

// Each row spoils one field of a valid form. An eight-digit BIC also stops the accounts from
// matching, yet its own message is expected, so its length has to be checked before the accounts
// are. A bar is refused because it separates the fields of the payload.
TEST(PaymentQR, WrongDetailsAreSaidPlainly) {
    struct Case {
        const char* Field;
        const char* Value;
        const char* Error;
    } cases[] = {
        {"name", "", "укажите получателя"},
        {"bank", " ", "укажите банк получателя"},
        {"bic", "04452522", "БИК должен состоять из 9 цифр"},
        {"account", "4070281093800001234", "счёт должен состоять из 20 цифр"},
        {"account", "40702810038000012345", "счёт не сходится с БИК: проверьте номер счёта и БИК"},
        {"corrAccount", "30101810400000000226",
         "корреспондентский счёт не сходится с БИК: проверьте его и БИК"},
        {"inn", "77070838", "ИНН должен состоять из 10 или 12 цифр"},
        {"inn", "7707083894", "ИНН с ошибкой: не сходятся контрольные цифры"},
        {"kpp", "7736", "КПП должен состоять из 9 знаков"},
        {"sum", "12,345", "сумма указана неверно: например, 1500 или 1500,50"},
        {"sum", "0", "сумма указана неверно: например, 1500 или 1500,50"},
        {"purpose", "счёт|2", "символ «|» нельзя использовать: назначение"},
        {"name", "А|Б", "символ «|» нельзя использовать: получатель"},
    };
    for (const auto& c : cases) {
        Form f = Details();
        f[c.Field] = c.Value;
        auto got = BuildQRContent("payment", f);
        ASSERT_FALSE(got) << c.Field << "=" << c.Value;
        EXPECT_EQ(got.error().Text(), c.Error);
    }
}

// Limits count characters, not bytes: 160 Cyrillic letters take 320 bytes and still fit, and the
// 161st is refused. The wrong KPP values here have nine characters each, so length alone does not
// rule them out; 7736||001 expects the KPP message, not the one about the separator.
TEST(PaymentQR, EveryFieldKeepsToItsCharactersAndLength) {
    std::string cyrillic160;
    for (int i = 0; i < 160; ++i) cyrillic160 += "ж";
    struct Case {
        const char* Name;
        const char* Field;
        std::string Value;
        std::string Want;  // a piece of the payload, or "!" and the error
    };
    const std::string badKpp =
        "!КПП указан неверно: 4 цифры, 2 цифры или заглавные латинские буквы, 3 цифры";
    const Case cases[] = {
        {"KPP with letters for the reason", "kpp", "7736AB001", "|KPP=7736AB001"},
        {"KPP with separators for the reason", "kpp", "7736||001", badKpp},
        {"KPP with small letters", "kpp", "7736ab001", badKpp},
        {"KPP with a letter for the office", "kpp", "77A601001", badKpp},
        {"KPP with a letter in the number", "kpp", "77360100Z", badKpp},
        {"name of 160 letters", "name", cyrillic160, "|Name=" + cyrillic160 + "|"},
        {"name of 161 letters", "name", cyrillic160 + "ж",
         "!слишком длинный текст в реквизитах: получатель (не больше 160 знаков)"},
        {"bank of 46 Latin letters", "bank", std::string(46, 'b'),
         "!слишком длинный текст в реквизитах: банк (не больше 45 знаков)"},
        {"line break in the name", "name", "ООО А\r\nSum=1",
         "!переносы строк и управляющие символы нельзя использовать: получатель"},
        {"tab in the purpose", "purpose", "за\tуслуги",
         "!переносы строк и управляющие символы нельзя использовать: назначение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Form f = Details();
        f[c.Field] = c.Value;
        auto got = BuildQRContent("payment", f);
        if (c.Want.starts_with("!")) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().Text(), c.Want.substr(1));
        } else {
            ASSERT_TRUE(got) << got.error().Text();
            // A piece is enough, as the other fields come from Details. The bar that ends the
            // wanted name shows that nothing follows the 160 letters.
            EXPECT_NE(got->find(c.Want), std::string::npos) << *got;
        }
    }
}

TEST(PaymentQR, PictureReadsBackAsTheSameText) {
    auto payload = BuildQRContent("payment", Details());
    ASSERT_TRUE(payload);
    auto png = EncodePNG(*payload, 400);
    ASSERT_TRUE(png) << png.error().Text();
    test::TempDir t;
    test::WriteText(t / "pay.png", *png);
    // The binary setting makes the reader hand over the bytes as they are, without converting them
    // from a guessed character set.
    auto r = process::Run({"zbarimg", "--raw", "-q", "-Sbinary", (t / "pay.png").string()});
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_EQ(r->ExitCode, 0) << r->Err;
    // The reader may close its output with a line end. The payload ends in the digits of the KPP,
    // so stripping line ends takes nothing from it.
    std::string read = r->Out;
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    EXPECT_EQ(read, *payload);
}

}  // namespace
}  // namespace orvek::qr
