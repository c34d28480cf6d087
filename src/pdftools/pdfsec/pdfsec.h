// Password protection of PDF files: encrypting with a user and an owner password and two
// permissions, removing the protection with a known password, and telling whether a file is
// protected. Passwords are used as given and kept nowhere.
#pragma once

#include <string>

#include "shared/error/error.h"

namespace orvek::pdfsec {

// Writes source to output encrypted with AES-256. The owner password, when empty, is the user
// password; a reader without it may print and copy only as allowed, and never modify,
// annotate, fill forms or assemble pages. Errors: "файл не выбран" and "путь не задан" for
// paths blank after trimming, "укажите пароль" when both passwords are empty, a password of
// more than 127 bytes (readers cut it, so nobody could open the file), and the PDF library's
// errors. The result is written beside output and opened with both passwords before it
// replaces output (which may be the source); a result that does not open is not kept.
Status EncryptPDF(const std::string& source, const std::string& output,
                  const std::string& userPassword, const std::string& ownerPassword,
                  bool allowPrint, bool allowCopy);

// Writes source to output without encryption; password is tried as user and as owner
// password. A password that fits neither gives "Неверный пароль" (ErrorKind::WrongPassword);
// the path checks and other errors as EncryptPDF.
Status DecryptPDF(const std::string& source, const std::string& output,
                  const std::string& password);

// Whether the file is protected: it needs a password to be read, or it opens without one but
// has an encryption dictionary. A blank path gives "файл не выбран" and a file that cannot be
// opened its error; a damaged file answers false.
Result<bool> IsEncrypted(const std::string& path);

}  // namespace orvek::pdfsec
