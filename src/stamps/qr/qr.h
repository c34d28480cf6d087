// QR codes: the payload texts of the QR builder's kinds, their display names, and the picture.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "shared/error/error.h"

namespace orvek::qr {

// A form of the QR builder: field name to text; a missing field reads as empty.
using Form = std::map<std::string, std::string>;

// A form sent as text by older callers: a JSON object whose values are all texts; empty or
// null is no field. Errors: "неверные данные формы: …".
Result<Form> ParseForm(std::string_view text);

// The payload of a kind ("text", "contact", "wifi", "vcard", "payment") from its form, or the
// message that says what is missing or wrong. A field or payload longer than a QR code holds
// gives kTooMuchData before anything is built.
Result<std::string> BuildQRContent(std::string_view kind, const Form& form);

// Query escaping: A-Z, a-z, 0-9 and "-._~" stay, a space is "%20", every other byte %XX.
std::string URLQueryEscape(std::string_view text);

// A backslash before each backslash, semicolon, comma and colon.
std::string WifiEscape(std::string_view text);

// "Текст/URL: …", "Контакт: …", "Wi-Fi: ssid", "Визитка: name", "Платёж: name" or "QR: …", the
// subject cut to 40 bytes with "…" after a cut; the label alone when the subject is empty.
std::string QRDisplayName(std::string_view kind, const Form& form, std::string_view payload);

// At most maxBytes of text, cut before a character that would not fit whole, so the result
// is never broken UTF-8 where the text was whole.
std::string CutBytes(std::string_view text, std::size_t maxBytes);

// The most bytes a QR symbol holds at level M (version 40): more is refused before any work.
inline constexpr std::size_t kMaxPayloadBytes = 2331;
inline constexpr const char* kTooMuchData = "слишком много данных для QR-кода";

// Wi-Fi protection types as readers know them.
inline constexpr std::string_view kWifiTypes[] = {"WPA", "WEP", "nopass"};

// A vCard text value: backslash, comma and semicolon after a backslash, a line break as "\n".
std::string VCardEscape(std::string_view text);

// The address of a mailto: link: letters, digits, "@" and "-._~+" stay, every other byte %XX,
// so "?" or "&" in it cannot add fields.
std::string MailtoAddressEscape(std::string_view text);

// Largest picture side accepted: a larger one would only cost memory.
inline constexpr int kMaxSize = 4096;

// The text's UTF-8 bytes as a QR symbol at error-correction level M, black on white with its
// quiet zone, scaled to exactly size by size pixels, as PNG. A text too long for any symbol
// gives the encoder's error.
Result<std::string> EncodePNG(std::string_view text, int size);

}  // namespace orvek::qr
