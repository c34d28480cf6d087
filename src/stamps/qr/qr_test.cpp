/*
 * Tests the payload, label, escaping and picture functions for QR codes against expected texts.
 * Payload tests are tables run through BuildQRContent, where a wanted text that starts with "!"
 * stands for a failure with the rest as its exact message. Picture tests decode the PNG to check
 * size and colours, and most also pass it to the external program zbarimg, so what EncodePNG drew
 * is compared with the text it was given. That program must be installed for them to pass.
 */
#include "stamps/qr/qr.h"

#include <gtest/gtest.h>

#include "image/image.h"
#include "shared/process/process.h"
#include "support/testutil.h"

namespace orvek::qr {
namespace {

// Covers ordinary input: blanks at the ends of values are trimmed, fields left out fall back to
// defaults or vanish, and required ones give their message. The rows fix whole payloads, so a
// change in the order of parts or in the closing semicolons of the Wi-Fi form shows up here.
TEST(QR, PayloadsOfEachKind) {
    struct Case {
        const char* Name;
        const char* Kind;
        Form Fields;
        std::string Want;  // payload, or "!" and the error
    } cases[] = {
        {"text trimmed",
         "text",
         {{"content", "  https://example.org/a b  "}},
         "https://example.org/a b"},
        {"text of spaces", "text", {{"content", "   "}}, ""},
        {"wifi defaults to WPA", "wifi", {{"ssid", " Офис;2 "}}, "WIFI:T:WPA;S:Офис\\;2;P:;;"},
        {"wifi escapes the password",
         "wifi",
         {{"ssid", "net"}, {"auth", "WEP"}, {"password", R"(a:b,c;d\e"f)"}},
         R"(WIFI:T:WEP;S:net;P:a\:b\,c\;d\\e\"f;;)"},
        {"wifi nopass keeps its password part",
         "wifi",
         {{"ssid", "Guest"}, {"auth", "nopass"}},
         "WIFI:T:nopass;S:Guest;P:;;"},
        {"wifi without a network", "wifi", {{"password", "x"}}, "!укажите имя сети (SSID)"},
        {"vcard with a name",
         "vcard",
         {{"name", " Иван Иванов "}},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Иван;Иванов;;;\r\nFN:Иван Иванов\r\nEND:VCARD"},
        {"vcard of a full Russian name",
         "vcard",
         {{"name", "Щёголев Евгений Юрьевич"}},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Щёголев;Евгений;Юрьевич;;\r\nFN:Щёголев Евгений "
         "Юрьевич\r\nEND:VCARD"},
        {"vcard in full order",
         "vcard",
         {{"org", "ООО Ромашка"}, {"email", "a@b.ru"}, {"phone", "+7 900"}, {"name", "A"}},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;;;;\r\nFN:A\r\nTEL:+7 900\r\nEMAIL:a@b.ru\r\nORG:ООО "
         "Ромашка\r\nEND:VCARD"},
        {"empty vcard", "vcard", {}, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nEND:VCARD"},
        {"phone", "contact", {{"mode", "phone"}, {"number", " +7 (900) 1 "}}, "tel:+7 (900) 1"},
        {"phone without number", "contact", {{"mode", "phone"}}, "!укажите номер телефона"},
        {"email with subject",
         "contact",
         {{"mode", "email"}, {"address", "a@b.ru"}, {"subject", "Счёт 5"}},
         "mailto:a@b.ru?subject=%D0%A1%D1%87%D1%91%D1%82%205"},
        {"email with body only",
         "contact",
         {{"mode", "email"}, {"address", "a@b.ru"}, {"body", "a+b&c"}},
         "mailto:a@b.ru?body=a%2Bb%26c"},
        {"email with both",
         "contact",
         {{"mode", "email"}, {"address", "a@b.ru"}, {"subject", "a+b&c"}, {"body", "x~y"}},
         "mailto:a@b.ru?subject=a%2Bb%26c&body=x~y"},
        {"email alone", "contact", {{"mode", "email"}, {"address", "a@b.ru"}}, "mailto:a@b.ru"},
        {"email without address",
         "contact",
         {{"mode", "email"}},
         "!укажите адрес электронной почты"},
        {"sms without text", "contact", {{"mode", "sms"}, {"number", "123"}}, "SMSTO:123:"},
        {"sms", "contact", {{"mode", "sms"}, {"number", "123"}, {"text", " hi "}}, "SMSTO:123:hi"},
        {"sms without number", "contact", {{"mode", "sms"}}, "!укажите номер телефона"},
        {"unknown mode", "contact", {{"mode", "fax"}}, "!выберите тип контакта"},
        {"unknown kind", "url", {}, "!неизвестный тип QR: url"},
    };
    for (const auto& c : cases) {
        // Names the row in the output of a failure, since the same assertions serve the whole
        // table.
        SCOPED_TRACE(c.Name);
        auto got = BuildQRContent(c.Kind, c.Fields);
        // The prefix is free to use as a mark because no payload in the table begins with an
        // exclamation mark.
        if (c.Want.starts_with("!")) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().Text(), c.Want.substr(1));
        } else {
            ASSERT_TRUE(got) << got.error().Text();
            EXPECT_EQ(*got, c.Want);
        }
    }
}

// Values that carry the separators of their own format must end up as plain data or be refused,
// and oversized ones must be refused whichever field holds them.
TEST(QR, FieldsCannotAddFieldsLinesOrCardsAndSizeIsCheckedFirst) {
    // Exactly 2331 bytes, the largest payload accepted; the row with one more "x" tests the other
    // side of the limit.
    const std::string fits(kMaxPayloadBytes, 'x');
    struct Case {
        const char* Name;
        const char* Kind;
        Form Fields;
        std::string Want;  // payload, or "!" and the error
    };
    // The same message serves an unknown type and one with a field tacked on, as both fail the
    // comparison with the list of known types.
    const std::string badWifi = "!неизвестный тип защиты Wi-Fi: выберите один из предложенных";
    // The name that tries to start a second card is treated in two ways. In N its line breaks act
    // as gaps between words, giving the parts Иван, END:VCARD and "BEGIN:VCARD FN:Пётр"; in FN
    // they become a backslash and "n". In the last row 2000 semicolons pass the check on single
    // fields, double to 4000 bytes when escaped and fail the check on the finished payload.
    const Case cases[] = {
        {"wifi type that adds a field", "wifi", {{"ssid", "n"}, {"auth", "WPA;H:true"}}, badWifi},
        {"wifi type unknown", "wifi", {{"ssid", "n"}, {"auth", "WPA3"}}, badWifi},
        {"wifi type in small letters",
         "wifi",
         {{"ssid", "n"}, {"auth", "wep"}},
         "WIFI:T:WEP;S:n;P:;;"},
        {"vcard name that starts a second card",
         "vcard",
         {{"name", "Иван\r\nEND:VCARD\r\nBEGIN:VCARD\nFN:Пётр"}},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Иван;END:VCARD;BEGIN:VCARD "
         "FN:Пётр;;\r\nFN:Иван\\nEND:VCARD\\nBEGIN:"
         "VCARD\\nFN:Пётр\r\nEND:VCARD"},
        {"vcard separators in values",
         "vcard",
         {{"org", "ООО А;Б, В\\Г"}, {"phone", "+7 900\r\nX-A:1"}},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nTEL:+7 900\\nX-A:1\r\nORG:ООО А\\;Б\\, "
         "В\\\\Г\r\nEND:VCARD"},
        {"e-mail address that adds a copy",
         "contact",
         {{"mode", "email"}, {"address", "a@b.ru?bcc=x@y.ru"}, {"subject", "s"}},
         "mailto:a@b.ru%3Fbcc%3Dx@y.ru?subject=s"},
        {"e-mail address with & and #",
         "contact",
         {{"mode", "email"}, {"address", "a@b.ru&cc=x#y"}},
         "mailto:a@b.ru%26cc%3Dx%23y"},
        {"phone with a line break",
         "contact",
         {{"mode", "phone"}, {"number", "+7 900\nBEGIN"}},
         "!в номере телефона допустимы только цифры, пробелы, «+», «-» и скобки"},
        {"sms number with a colon",
         "contact",
         {{"mode", "sms"}, {"number", "1:2"}, {"text", "t"}},
         "!в номере телефона допустимы только цифры, пробелы, «+», «-» и скобки"},
        {"text that just fits", "text", {{"content", fits}}, fits},
        {"text one byte over", "text", {{"content", fits + "x"}}, std::string("!") + kTooMuchData},
        {"20 MB of text",
         "text",
         {{"content", std::string(20 << 20, 'x')}},
         std::string("!") + kTooMuchData},
        {"a large field of another kind",
         "wifi",
         {{"ssid", "n"}, {"password", std::string(1 << 20, 'p')}},
         std::string("!") + kTooMuchData},
        {"escaping that grows past the limit",
         "wifi",
         {{"ssid", "n"}, {"password", std::string(2000, ';')}},
         std::string("!") + kTooMuchData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto got = BuildQRContent(c.Kind, c.Fields);
        if (c.Want.starts_with("!")) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().Text(), c.Want.substr(1));
        } else {
            ASSERT_TRUE(got) << got.error().Text();
            EXPECT_EQ(*got, c.Want);
        }
    }
    // EncodePNG and ParseForm are called directly, without BuildQRContent in front of them, so
    // each has to hold a limit of its own. For ParseForm it is 64 times 2331, or 149184 bytes,
    // counted before the JSON is parsed.
    EXPECT_EQ(EncodePNG(std::string(20 << 20, 'x'), 320).error().Text(), kTooMuchData);
    EXPECT_EQ(ParseForm(R"({"content":")" + std::string(20 << 20, 'x') + "\"}").error().Text(),
              kTooMuchData);
}

// The label is cut after 40 bytes, not 40 letters: 41 Latin letters lose one and gain the
// ellipsis, while exactly 40 stay as they are.
TEST(QR, DisplayNamesCutWholeCharacters) {
    std::string latin41(41, 'a');
    // "Ж" takes two bytes and the run of "b" 38, so 40 bytes come before "Щ" and the cut drops
    // both last letters whole.
    std::string cyrillic = "Ж" + std::string(38, 'b') + "Щи";  // 40th byte inside "Щ"
    struct Case {
        const char* Kind;
        Form Fields;
        std::string Payload, Want;
    } cases[] = {
        {"text", {}, latin41, "Текст/URL: " + std::string(40, 'a') + "…"},
        {"text", {}, std::string(40, 'a'), "Текст/URL: " + std::string(40, 'a')},
        {"text", {}, cyrillic, "Текст/URL: Ж" + std::string(38, 'b') + "…"},
        {"contact", {}, "tel:1", "Контакт: tel:1"},
        {"wifi", {{"ssid", " Офис;2 "}}, "WIFI:…", "Wi-Fi: Офис;2"},
        {"vcard", {{"name", "Иван Иванов"}}, "BEGIN:VCARD", "Визитка: Иван Иванов"},
        {"vcard", {}, "BEGIN:VCARD", "Визитка"},
        {"other", {}, "x", "QR: x"},
    };
    // The contact and text rows pass an empty form because their subject is the payload. The card
    // without a name gets the bare label, with no colon after it.
    for (const auto& c : cases) EXPECT_EQ(QRDisplayName(c.Kind, c.Fields, c.Payload), c.Want);
    EXPECT_EQ(CutBytes("абв", 3), "а");
    EXPECT_EQ(CutBytes("абв", 4), "аб");
    // A limit above the length returns the text unchanged and reads nothing past its end.
    EXPECT_EQ(CutBytes("ab", 40), "ab");
}

// The first string holds every character kept as it is at the edges of its range, then ones that
// must change; "ё" shows that a letter of two bytes gives two escapes.
TEST(QR, EscapesByteByByte) {
    EXPECT_EQ(URLQueryEscape("AZaz09-._~ /?=ё"), "AZaz09-._~%20%2F%3F%3D%D1%91");
    EXPECT_EQ(WifiEscape(R"(a\b;c,d:e"f)"), R"(a\\b\;c\,d\:e\"f)");
}

// Reads a picture back with a QR reader, as a phone would.
std::string Decoded(const std::string& png) {
    // The reader works on files, so the picture is written to a temporary directory first.
    test::TempDir t;
    test::WriteText(t / "qr.png", png);
    auto r = process::Run({"zbarimg", "--raw", "-q", "-Sbinary", (t / "qr.png").string()});
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a string. The check below therefore has to leave by hand before r is
    // dereferenced.
    EXPECT_TRUE(r) << r.error().Text();
    if (!r) return "";
    EXPECT_EQ(r->ExitCode, 0) << r->Err;
    // Nothing is trimmed from the output, so the comparison with the payload covers its ends as
    // well.
    std::string out = r->Out;
    return out;
}

// The rows mix Cyrillic, line breaks and a dense symbol. The 600 letters need 93 modules, 101 with
// the border, so at 320 pixels a module is about three pixels wide and uneven rounding has to stay
// readable.
TEST(QR, PicturesAreExactSizeAndReadBack) {
    struct Case {
        std::string Payload;
        int Size;
    } cases[] = {
        {"https://example.org/договор?id=42", 320},
        {"WIFI:T:WPA;S:Офис\\;2;P:секрет;;", 320},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Иван Иванов\r\nEND:VCARD", 256},
        {std::string(600, 'x'), 320},
        {"QR", 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Payload.substr(0, 30));
        auto png = EncodePNG(c.Payload, c.Size);
        ASSERT_TRUE(png) << png.error().Text();
        // Size and colours are checked on the decoded picture, so the PNG itself has to be valid
        // too.
        auto img = image::DecodePNG(*png);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->Width, c.Size);
        EXPECT_EQ(img->Height, c.Size);
        // Black and white only, the corners white (the quiet zone).
        for (size_t i = 0; i < img->Pix.size(); i += 4) {
            ASSERT_TRUE(img->Pix[i] == 0 || img->Pix[i] == 255);
        }
        // Opposite corners lie in the border, so a symbol shifted or scaled past an edge would be
        // caught here.
        EXPECT_EQ(img->At(0, 0)[0], 255);
        EXPECT_EQ(img->At(c.Size - 1, c.Size - 1)[0], 255);
        // The 57-pixel picture is left out of the reading: its 29 modules get less than two pixels
        // each. Its size and colours are still checked.
        if (c.Size >= 100) {
            EXPECT_EQ(Decoded(*png), c.Payload);
        }
    }
    EXPECT_EQ(EncodePNG(std::string(3000, 'x'), 320).error().Text(),
              "слишком много данных для QR-кода");
    // Both ends of the range are refused with an error: zero, and 4097, one above the largest
    // side.
    EXPECT_FALSE(EncodePNG("x", 0));
    EXPECT_FALSE(EncodePNG("x", kMaxSize + 1));
}

}  // namespace
}  // namespace orvek::qr
