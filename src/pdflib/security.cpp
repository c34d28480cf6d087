// Encryption with the standard security handler: AES-256 in, no encryption out.
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>

#include <memory>
#include <string_view>
#include <vector>

#include "pdflib/internal.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"

namespace orvek::pdflib {

namespace {

using internal::Damaged;
using internal::SourceError;
using internal::WriteAtomically;

// A C string would end the password at its first NUL and encrypt with a shorter one.
Status CheckPassword(std::string_view password) {
    if (password.find('\0') != std::string_view::npos) {
        return Fail("пароль содержит недопустимый символ");
    }
    return {};
}

Status Write(QPDF& pdf, const stdfs::path& out, const std::function<void(QPDFWriter&)>& configure) {
    try {
        return WriteAtomically(pdf, out, configure);
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

}  // namespace

Status Encrypt(const stdfs::path& in, const stdfs::path& out, const std::string& userPassword,
               const std::string& ownerPassword, Permissions permissions) {
    if (auto st = CheckPassword(userPassword); !st) return st;
    if (auto st = CheckPassword(ownerPassword); !st) return st;
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in, "", "файл защищён паролем"); !st) return st;
    // Re-encrypting would replace the restrictions of a file opened without its owner
    // password.
    if (pdf.isEncrypted()) return Fail(SourceError(in, Error("файл уже защищён паролем")));
    // An empty owner password would let anyone lift the restrictions.
    const std::string& owner = ownerPassword.empty() ? userPassword : ownerPassword;
    return Write(pdf, out, [&](QPDFWriter& w) {
        // Revision 6 keeps the accessibility bit set whatever is asked.
        w.setR6EncryptionParameters(userPassword.c_str(), owner.c_str(),
                                    /*allow_accessibility=*/permissions.Copy,
                                    /*allow_extract=*/permissions.Copy,
                                    /*allow_assemble=*/false,
                                    /*allow_annotate_and_form=*/false,
                                    /*allow_form_filling=*/false,
                                    /*allow_modify_other=*/false,
                                    permissions.Print ? qpdf_r3p_full : qpdf_r3p_none,
                                    /*encrypt_metadata_aes=*/true);
    });
}

Status Decrypt(const stdfs::path& in, const stdfs::path& out, const std::string& password) {
    if (auto st = CheckPassword(password); !st) return st;
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in, password, "неверный пароль"); !st) return st;
    if (!pdf.isEncrypted()) return Fail(SourceError(in, Error("файл не защищён паролем")));
    return Write(pdf, out, [](QPDFWriter& w) { w.setPreserveEncryption(false); });
}

Result<bool> IsEncrypted(const stdfs::path& path) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, path, "", "файл защищён паролем"); !st)
        return Fail(st.error());
    try {
        return pdf.isEncrypted();
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
}

Result<EncryptionInfo> ReadEncryption(const stdfs::path& path, const std::string& password) {
    if (auto st = CheckPassword(password); !st) return Fail(st.error());
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, path, password, "неверный пароль"); !st)
        return Fail(st.error());
    try {
        EncryptionInfo info;
        int r = 0, p = 0;
        QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
        info.Encrypted = pdf.isEncrypted(r, p, info.V, stream, string, file);
        info.R = r;
        info.P = static_cast<unsigned>(p);
        info.AES256 = stream == QPDF::e_aesv3 && string == QPDF::e_aesv3;
        info.OwnerPassword = pdf.ownerPasswordMatched();
        return info;
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
}

// ---- protection of results ----

namespace {

Result<bool> IsEncryptedWith(const stdfs::path& path, const std::string& password) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, path, password, "неверный пароль"); !st)
        return Fail(st.error());
    try {
        return pdf.isEncrypted();
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
}

// A source opened as the operation opened it, with the password that did it.
struct Opened {
    stdfs::path Path;
    std::string Password;
    std::unique_ptr<QPDF> Pdf = std::make_unique<QPDF>();
    bool Encrypted = false;
};

Result<Opened> OpenWithPassword(const stdfs::path& path) {
    Opened o{.Path = path, .Password = internal::RememberedPassword(path)};
    if (auto st = internal::OpenPdf(*o.Pdf, path, o.Password); !st) return Fail(st.error());
    try {
        o.Encrypted = o.Pdf->isEncrypted();
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
    return o;
}

// Whether strings or streams of pdf use RC4 (which includes every 40-bit key).
bool WeakEncryption(QPDF& pdf) {
    int r = 0, p = 0, v = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
    if (!pdf.isEncrypted(r, p, v, stream, string, file)) return false;
    return v < 4 || stream == QPDF::e_rc4 || string == QPDF::e_rc4;
}

// AES-256 with the passwords and permissions of source, which was opened with its owner
// password (so its user password is known: the older handlers can recover it).
void UpgradeEncryption(QPDFWriter& w, QPDF& source, const std::string& ownerPassword) {
    const std::string user = source.getTrimmedUserPassword();
    QPDFObjectHandle meta = source.getTrailer().getKey("/Encrypt").getKey("/EncryptMetadata");
    const bool encryptMetadata = !meta.isBool() || meta.getBoolValue();
    const qpdf_r3_print_e print = source.allowPrintHighRes()  ? qpdf_r3p_full
                                  : source.allowPrintLowRes() ? qpdf_r3p_low
                                                              : qpdf_r3p_none;
    w.setR6EncryptionParameters(user.c_str(), ownerPassword.c_str(), source.allowAccessibility(),
                                source.allowExtractAll(), source.allowModifyAssembly(),
                                source.allowModifyAnnotation(), source.allowModifyForm(),
                                source.allowModifyOther(), print, encryptMetadata);
}

// Opens the file at path with password and reads the first page's content through, so a
// result whose key is wrong fails here rather than in the user's reader.
Status CheckReadable(const stdfs::path& path, const std::string& password, bool encrypted) {
    QPDF check;
    if (auto st = internal::OpenPdf(check, path, password, "неверный пароль"); !st) return st;
    try {
        if (check.isEncrypted() != encrypted) {
            return Fail(Damaged(path, encrypted ? "защита не записана" : "защита не снята"));
        }
        auto pages = QPDFPageDocumentHelper(check).getAllPages();
        if (!pages.empty()) {
            Pl_Discard discard;
            pages.front().pipeContents(&discard);
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
    return {};
}

// Rewrites written with configure into a file beside it, checks that copy, then renames it
// over written.
Status Rewrite(const stdfs::path& written, const std::string& password, bool encrypted,
               const std::function<void(QPDFWriter&)>& configure) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, written, password, "неверный пароль"); !st) return st;
    auto tmp = fs::MakeTempFile("." + written.filename().string() + ".", ".keep",
                                written.parent_path().empty() ? "." : written.parent_path());
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit removeTmp(*tmp);
    if (auto st = Write(pdf, *tmp, configure); !st) return st;
    if (auto st = CheckReadable(*tmp, password, encrypted); !st) return st;
    if (::rename(tmp->c_str(), written.c_str()) != 0) {
        return Fail(Error::FromErrno("rename " + written.string(), errno));
    }
    removeTmp.Keep();
    return {};
}

}  // namespace

Result<Protection> KeepProtection(const std::vector<stdfs::path>& sources,
                                  const stdfs::path& written, bool remove) {
    std::vector<Opened> opened;
    bool any = false, all = true, samePassword = true;
    for (const auto& path : sources) {
        auto o = OpenWithPassword(path);
        if (!o) return Fail(o.error());
        any = any || o->Encrypted;
        all = all && o->Encrypted;
        if (!opened.empty() && o->Password != opened.front().Password) samePassword = false;
        opened.push_back(std::move(*o));
    }
    // The result was made with the first source's password, or none.
    const std::string password = opened.empty() ? std::string() : opened.front().Password;
    if (!any) return Protection::None;
    auto isEncrypted = IsEncryptedWith(written, password);
    if (!isEncrypted) return Fail(isEncrypted.error());
    const Protection outcome = remove                ? Protection::Removed
                               : all && samePassword ? Protection::Kept
                                                     : Protection::Mixed;
    try {
        if (outcome != Protection::Kept) {
            if (!*isEncrypted) return outcome;
            if (auto st = Rewrite(written, password, false,
                                  [](QPDFWriter& w) { w.setPreserveEncryption(false); });
                !st) {
                return Fail(st.error());
            }
            return outcome;
        }
        Opened& source = opened.front();
        // RC4 is replaced only when the owner password is known: AES-256 needs both
        // passwords, and one the user did not give is never made up. Without it the source's
        // own encryption is copied as it is, so both of its passwords keep working.
        const bool upgrade = WeakEncryption(*source.Pdf) && source.Pdf->ownerPasswordMatched();
        auto st = Rewrite(written, password, true, [&](QPDFWriter& w) {
            if (upgrade) {
                UpgradeEncryption(w, *source.Pdf, password);
            } else {
                w.copyEncryptionParameters(*source.Pdf);
            }
        });
        if (!st) return Fail(st.error());
        return outcome;
    } catch (const std::exception& e) {
        return Fail(Damaged(written, e.what()));
    }
}

}  // namespace orvek::pdflib
