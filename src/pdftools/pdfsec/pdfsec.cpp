#include "pdftools/pdfsec/pdfsec.h"

#include <fcntl.h>

#include <cerrno>

#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::pdfsec {

namespace {

Status CheckPaths(const std::string& source, const std::string& output) {
    if (strings::IsBlank(source)) return Fail("файл не выбран");
    if (strings::IsBlank(output)) return Fail("путь не задан");
    return {};
}

// Opening the file tells a missing or unreadable one (an error) from a damaged one (false).
Status CheckOpens(const std::string& path) {
    if (!fs::FileExists(path)) {
        return Fail(Error::Wrap(path, Error("файл не найден", ErrorKind::NotFound)));
    }
    // Opening a pipe would wait for a writer.
    if (fs::IsSpecialFile(path)) return Fail(Error::Wrap(path, Error(fs::kNotAFile)));
    fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return Fail(Error::FromErrno(path, errno));
    return {};
}

}  // namespace

Status EncryptPDF(const std::string& source, const std::string& output,
                  const std::string& userPassword, const std::string& ownerPassword,
                  bool allowPrint, bool allowCopy) {
    if (auto st = CheckPaths(source, output); !st) return st;
    if (userPassword.empty() && ownerPassword.empty()) return Fail("укажите пароль");
    return pdflib::Encrypt(strings::Trim(source), output, userPassword,
                           ownerPassword.empty() ? userPassword : ownerPassword,
                           {.Print = allowPrint, .Copy = allowCopy});
}

Status DecryptPDF(const std::string& source, const std::string& output,
                  const std::string& password) {
    if (auto st = CheckPaths(source, output); !st) return st;
    auto st = pdflib::Decrypt(strings::Trim(source), output, password);
    if (!st && st.error().Is(ErrorKind::WrongPassword)) {
        return Fail("Неверный пароль", ErrorKind::WrongPassword);
    }
    return st;
}

Result<bool> IsEncrypted(const std::string& path) {
    const std::string p = strings::Trim(path);
    if (p.empty()) return Fail("файл не выбран");
    if (auto st = CheckOpens(p); !st) return Fail(st.error());
    auto encrypted = pdflib::IsEncrypted(p);
    if (encrypted) return *encrypted;
    return encrypted.error().Is(ErrorKind::WrongPassword);
}

}  // namespace orvek::pdfsec
