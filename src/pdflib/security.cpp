// Encryption with the standard security handler: AES-256 in, no encryption out.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>

#include <string_view>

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

}  // namespace orvek::pdflib
