#include "pdftools/pdfsec/pdfsec.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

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

// Readers cut a longer password at 127 bytes (some at fewer), so a file written with one
// could not be opened by anyone, this program included.
constexpr size_t kMaxPasswordBytes = 127;

Status CheckPasswordLength(std::string_view password) {
    if (password.size() <= kMaxPasswordBytes) return {};
    return Fail(
        Error("пароль длиннее 127 байт (около 63 русских букв или 127 латинских): "
              "файл с таким паролем потом не открыть",
              ErrorKind::BadArgument));
}

// Opens the written file with each given password before it may replace anything: a file
// that its own passwords cannot open would lock the document for good.
Status CheckOpensWith(const std::string& path, const std::string& user, const std::string& owner) {
    const Error unreadable("защищённый файл не открывается заданным паролем; файл не записан");
    auto asUser = pdflib::ReadEncryption(path, user);
    if (!asUser || !asUser->Encrypted) return Fail(unreadable);
    auto asOwner = pdflib::ReadEncryption(path, owner);
    if (!asOwner || !asOwner->Encrypted || !asOwner->OwnerPassword) return Fail(unreadable);
    return {};
}

}  // namespace

Status EncryptPDF(const std::string& source, const std::string& output,
                  const std::string& userPassword, const std::string& ownerPassword,
                  bool allowPrint, bool allowCopy) {
    if (auto st = CheckPaths(source, output); !st) return st;
    if (userPassword.empty() && ownerPassword.empty()) return Fail("укажите пароль");
    if (auto st = CheckPasswordLength(userPassword); !st) return st;
    if (auto st = CheckPasswordLength(ownerPassword); !st) return st;
    const std::string& owner = ownerPassword.empty() ? userPassword : ownerPassword;
    // Written beside the target and checked there; the target (perhaps the source itself) is
    // replaced only by a file that opens.
    const fs::stdfs::path out(output);
    auto tmp = fs::MakeTempFile("." + out.filename().string() + ".", ".tmp",
                                out.parent_path().empty() ? "." : out.parent_path());
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit removeTmp(*tmp);
    if (auto st = pdflib::Encrypt(strings::Trim(source), *tmp, userPassword, owner,
                                  {.Print = allowPrint, .Copy = allowCopy});
        !st) {
        return st;
    }
    if (auto st = CheckOpensWith(tmp->string(), userPassword, owner); !st) return st;
    if (auto st = fs::MoveFile(*tmp, out); !st) return st;
    removeTmp.Keep();
    return {};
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
