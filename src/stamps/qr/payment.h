// Payment QR codes that banking apps read: the "ST00012" text of the Russian national
// standard for payment details (UTF-8), with the checks a bank would make on the details.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error/error.h"
#include "stamps/qr/qr.h"

namespace orvek::qr {

// "ST00012|Name=…|PersonalAcc=…|BankName=…|BIC=…|CorrespAcc=…" followed by Sum (kopecks),
// Purpose, PayeeINN and KPP when given, from the form's fields name, account, bank, bic,
// corrAccount, inn, kpp, sum (roubles) and purpose; or the message that says what is wrong.
Result<std::string> BuildPaymentQR(const Form& form);

// A BIC is 9 digits.
bool ValidBIC(std::string_view bic);
// The control key of a 20-digit account at the bank with this BIC: the account prefixed by
// the BIC's last three digits (a settlement account) or by "0" and its fifth and sixth digits
// (the bank's correspondent account), weighted 7, 1, 3, sums to a multiple of ten.
bool ValidAccount(std::string_view account, std::string_view bic, bool correspondent);
// The check digits of a 10-digit (organisation) or 12-digit (person) taxpayer number.
bool ValidINN(std::string_view inn);
// Roubles as typed ("1 234,56", "1234.5", "100") to kopecks; nullopt-like -1 when not a sum.
int64_t RoublesToKopecks(std::string_view text);

}  // namespace orvek::qr
