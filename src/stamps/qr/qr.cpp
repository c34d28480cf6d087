/*
 * Turns a form of text fields into the payload of a QR code, a short label for it and a PNG
 * picture. ParseForm makes a Form out of JSON text; BuildQRContent checks sizes and lets
 * BuildContent assemble the payload for the kind, each format with its own escaping so that a
 * value cannot break out of its field. QRDisplayName and EncodePNG then work on the finished
 * payload and keep no state between calls. Failures come back as a Result with a message in
 * Russian for the user.
 */
#include "stamps/qr/qr.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "image/image.h"
#include "shared/jsontext/jsontext.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"
#include "stamps/qr/payment.h"

namespace orvek::qr {

namespace {

// A missing field and one of blanks both give an empty string, so callers need a single check for
// emptiness.
std::string Field(const Form& form, const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : strings::Trim(it->second);
}

// The symbol is allocated inside libqrencode and has to go back through its own release function,
// not delete.
struct CodeFree {
    void operator()(QRcode* c) const { QRcode_free(c); }
};

// Modules of white border around the symbol, as the standard asks.
constexpr int kQuietZone = 4;

}  // namespace

// The loop variable is unsigned because bytes of 0x80 and above would be negative in a signed char
// and index kHex out of range. The letter "ё" is the bytes D1 91 and becomes %D1%91: the high four
// bits pick the first digit, the low four the second.
std::string URLQueryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The double quote is escaped too. Comparing single bytes does not split a Cyrillic letter, since
// the bytes of a multi-byte UTF-8 character are all 0x80 or above.
std::string WifiEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == ';' || c == ',' || c == ':' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A raw line break would end the property and let the rest of the value pass for a new one, so it
// is written as a backslash and the letter n. Colons stay as they are.
std::string VCardEscape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\r' || c == '\n') {
            // CR LF is one break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Goes through URLQueryEscape one byte at a time; "@" and "+" are let through here because that
// function would turn them into %40 and %2B.
std::string MailtoAddressEscape(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '@' || c == '+') {
            out.push_back(static_cast<char>(c));
        } else {
            out += URLQueryEscape(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
    }
    return out;
}

namespace {

// A telephone number as people write it: digits with "+", spaces, "-", "." and brackets.
bool PhoneLike(std::string_view number) {
    // An empty number passes, as all_of is true for no characters, so the caller tests for
    // emptiness first. Leaving out the colon matters for SMSTO, where it separates the number from
    // the text.
    return std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == ' ' || c == '-' || c == '.' || c == '(' ||
               c == ')';
    });
}

// Picks the format by kind and returns at the first problem found. An empty text is no error and
// gives an empty payload. Sizes are not checked here: BuildQRContent does that before and after
// the call.
Result<std::string> BuildContent(std::string_view kind, const Form& form) {
    if (kind == "text") return Field(form, "content");
    if (kind == "wifi") {
        std::string ssid = Field(form, "ssid");
        if (ssid.empty()) return Fail("укажите имя сети (SSID)");
        std::string auth = Field(form, "auth");
        if (auth.empty()) auth = "WPA";
        // Any other text would go into the code as written, extra fields included.
        auto known = std::find_if(
            std::begin(kWifiTypes), std::end(kWifiTypes),
            [&](std::string_view t) { return strings::Lower(t) == strings::Lower(auth); });
        if (known == std::end(kWifiTypes)) {
            return Fail("неизвестный тип защиты Wi-Fi: выберите один из предложенных");
        }
        // The type is written as kWifiTypes spells it, so "wep" from the form becomes "WEP" and
        // needs no escaping. The P part stays even when the password is empty.
        return "WIFI:T:" + std::string(*known) + ";S:" + WifiEscape(ssid) +
               ";P:" + WifiEscape(Field(form, "password")) + ";;";
    }
    if (kind == "vcard") {
        // Version 3.0 wants N besides FN: the name's first word as the family name (as Russian
        // documents write a full name), the second as the given name, the rest after them.
        std::vector<std::string> words;
        // Reading by words splits at line breaks as well as spaces, so none can get into N. For
        // "Щёголев Евгений Юрьевич" the parts become Щёголев;Евгений;Юрьевич;; with the last two
        // of the five left empty.
        std::istringstream name(Field(form, "name"));
        for (std::string w; name >> w;) words.push_back(w);
        std::string rest;
        for (size_t i = 2; i < words.size(); ++i) rest += (rest.empty() ? "" : " ") + words[i];
        std::string card =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + VCardEscape(words.empty() ? "" : words[0]) + ";" +
            VCardEscape(words.size() > 1 ? words[1] : "") + ";" + VCardEscape(rest) + ";;\r\n";
        // The order of the lines is fixed here, whatever the form holds, and an empty value drops
        // its whole line. N above is written even without a name.
        for (auto [key, tag] : {std::pair{"name", "FN:"}, std::pair{"phone", "TEL:"},
                                std::pair{"email", "EMAIL:"}, std::pair{"org", "ORG:"}}) {
            std::string value = Field(form, key);
            if (!value.empty()) card += tag + VCardEscape(value) + "\r\n";
        }
        return card + "END:VCARD";
    }
    if (kind == "contact") {
        std::string mode = Field(form, "mode");
        if (mode == "phone" || mode == "sms") {
            std::string number = Field(form, "number");
            if (number.empty()) return Fail("укажите номер телефона");
            if (!PhoneLike(number)) {
                return Fail("в номере телефона допустимы только цифры, пробелы, «+», «-» и скобки");
            }
            if (mode == "phone") return "tel:" + number;
            // The text goes last and unescaped: PhoneLike has refused colons in the number, so the
            // colon after it is the one that starts the text.
            return "SMSTO:" + number + ":" + Field(form, "text");
        }
        if (mode == "email") {
            std::string address = Field(form, "address");
            if (address.empty()) return Fail("укажите адрес электронной почты");
            address = MailtoAddressEscape(address);
            std::string params;
            for (auto [key, name] :
                 {std::pair{"subject", "subject="}, std::pair{"body", "body="}}) {
                std::string value = Field(form, key);
                if (value.empty()) continue;
                // Names are constants and values are escaped, so an "&" in the payload can come
                // from this join alone. Subject "s" and body "a&b" give subject=s&body=a%26b.
                params += (params.empty() ? "" : "&") + std::string(name) + URLQueryEscape(value);
            }
            return "mailto:" + address + (params.empty() ? "" : "?" + params);
        }
        return Fail("выберите тип контакта");
    }
    if (kind == "payment") return BuildPaymentQR(form);
    // The kind is the caller's text, so it is cut to keep the message short.
    return Fail("неизвестный тип QR: " + CutBytes(kind, 40));
}

}  // namespace

// The limit is applied twice because escaping can lengthen a value: a password of 2000 semicolons
// passes the first check and grows to 4000 bytes, over the 2331 allowed. The first check counts
// bytes before trimming, and it covers fields that the kind does not use.
Result<std::string> BuildQRContent(std::string_view kind, const Form& form) {
    // No field can be longer than the code: refused before any copy or escape of it.
    for (const auto& [name, value] : form) {
        if (value.size() > kMaxPayloadBytes) return Fail(kTooMuchData);
    }
    auto built = BuildContent(kind, form);
    if (built && built->size() > kMaxPayloadBytes) return Fail(kTooMuchData);
    return built;
}

// Past the first line text is longer than maxBytes, so text[end] exists. For "абв" and 3, byte 3
// is the second half of "б", end steps back to 2 and "а" is left.
std::string CutBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // Step back over continuation bytes so the last character is whole.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// Wi-Fi, card and payment labels take their subject from the form, not the payload, which for
// Wi-Fi would show the password.
std::string QRDisplayName(std::string_view kind, const Form& form, std::string_view payload) {
    std::string label, subject;
    if (kind == "text") {
        label = "Текст/URL";
        subject = payload;
    } else if (kind == "contact") {
        label = "Контакт";
        subject = payload;
    } else if (kind == "wifi") {
        label = "Wi-Fi";
        subject = Field(form, "ssid");
    } else if (kind == "vcard") {
        label = "Визитка";
        subject = Field(form, "name");
    } else if (kind == "payment") {
        label = "Платёж";
        subject = Field(form, "name");
    } else {
        label = "QR";
        subject = payload;
    }
    subject = strings::Trim(subject);
    if (subject.empty()) return label;
    // The ellipsis comes on top of the 40 bytes.
    if (subject.size() > 40) subject = CutBytes(subject, 40) + "…";
    return label + ": " + subject;
}

Result<std::string> EncodePNG(std::string_view text, int size) {
    if (size <= 0 || size > kMaxSize) {
        return Fail("размер QR-кода должен быть от 1 до " + std::to_string(kMaxSize) + " пикселей");
    }
    if (text.size() > kMaxPayloadBytes) return Fail(kTooMuchData);
    // A null result is explained by errno alone, so a value left by an earlier call must not be
    // mistaken for the encoder's.
    errno = 0;
    // Version 0 lets the library choose the smallest symbol that holds the data. The cast to int
    // cannot overflow after the length check above.
    std::unique_ptr<QRcode, CodeFree> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) {
        if (errno == ERANGE) return Fail(kTooMuchData);
        return Fail(std::string("не удалось построить QR-код: ") + std::strerror(errno));
    }
    // The border counts on both sides: a symbol 21 modules wide needs 29.
    const int modules = code->width + 2 * kQuietZone;
    image::Image img = image::Image::Filled(size, size, 255, 255, 255, 255);
    // Each pixel takes the module under it, so the whole symbol spans exactly size pixels.
    std::vector<int> moduleAt(static_cast<size_t>(size));
    // With 29 modules on 57 pixels, pixel 7 falls in module 3, which is -1 after the border is
    // taken off, and pixel 8 in module 4, which is 0, the first of the symbol. Where size is no
    // multiple of the module count, some modules come out a pixel wider than others.
    for (int p = 0; p < size; ++p) {
        moduleAt[static_cast<size_t>(p)] =
            static_cast<int>(static_cast<int64_t>(p) * modules / size) - kQuietZone;
    }
    for (int y = 0; y < size; ++y) {
        int my = moduleAt[static_cast<size_t>(y)];
        if (my < 0 || my >= code->width) continue;
        for (int x = 0; x < size; ++x) {
            int mx = moduleAt[static_cast<size_t>(x)];
            if (mx < 0 || mx >= code->width) continue;
            // The lowest bit of each byte is the colour, 1 for black; the others describe the
            // module's role and have to be masked off.
            if ((code->data[static_cast<size_t>(my) * code->width + mx] & 1) != 0) {
                // The fourth byte, alpha, keeps the 255 it was filled with.
                uint8_t* px = img.At(x, y);
                px[0] = px[1] = px[2] = 0;
            }
        }
    }
    return image::EncodePNG(img);
}

Result<Form> ParseForm(std::string_view text) {
    // A form of a few fields, none longer than a code holds, is far below this.
    if (text.size() > 64 * kMaxPayloadBytes) return Fail(kTooMuchData);
    std::string t = strings::Trim(text);
    Form form;
    if (t.empty()) return form;
    auto parsed = jsontext::Parse(t);
    if (!parsed) return Wrapped("неверные данные формы", parsed.error());
    const nlohmann::json& j = *parsed;
    if (j.is_null()) return form;
    if (!j.is_object()) {
        return Wrapped("неверные данные формы",
                       Error(fmt::format("ожидается объект, а не {}", j.type_name())));
    }
    for (const auto& [key, value] : j.items()) {
        // Numbers are not converted: {"sum":1500} is an error, {"sum":"1500"} is accepted. Field
        // names are not checked, so an unknown one is kept.
        if (!value.is_string()) {
            return Wrapped("неверные данные формы",
                           Error(fmt::format("поле {}: ожидается текст, а не {}", utf8::Quote(key),
                                             value.type_name())));
        }
        form[key] = value.get<std::string>();
    }
    return form;
}

}  // namespace orvek::qr
