#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdflib/pdflib.h"
#include "support/testutil.h"

namespace orvek::pdflib {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// Bits 3 to 12 of P without bit 10, which revision 6 keeps set: print, modify, copy,
// annotate, fill forms, assemble, high-quality print and the bits 7 and 8 that must be set.
constexpr unsigned kPermissionBits = 0xFFC & ~0x200u;

// What a reader opening the file with password is allowed, as qpdf reports it.
struct Allowed {
    bool Print, PrintLow, Copy, Modify, Annotate, Forms, Assemble;
    bool operator==(const Allowed&) const = default;
};

Allowed AllowedWith(const stdfs::path& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.c_str(), password.c_str());
    return {pdf.allowPrintHighRes(),  pdf.allowPrintLowRes(),      pdf.allowExtractAll(),
            pdf.allowModifyOther(),   pdf.allowModifyAnnotation(), pdf.allowModifyForm(),
            pdf.allowModifyAssembly()};
}

bool OpensWith(const stdfs::path& path, const std::string& password) {
    try {
        QPDF pdf;
        pdf.processFile(path.c_str(), password.c_str());
        return true;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return false;
        throw;
    }
}

TEST(Security, PermissionsFollowTheTwoFlags) {
    struct Case {
        bool Print, Copy;
        unsigned SpecP;  // the permission value the flags stand for
    };
    const Case cases[] = {
        {true, true, 0xFAD7},
        {true, false, 0xF8C7},
        {false, true, 0xF2D3},
        {false, false, 0xF0C3},
    };
    TempDir t;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "print " << c.Print << " copy " << c.Copy);
        auto out = t / "out.pdf";
        ASSERT_TRUE(Encrypt(TestData("pdf/sizes.pdf"), out, "user", "owner", {c.Print, c.Copy}));

        auto info = ReadEncryption(out, "owner");
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_TRUE(info->Encrypted);
        EXPECT_TRUE(info->AES256);
        EXPECT_EQ(info->R, 6);
        EXPECT_EQ(info->V, 5);
        EXPECT_TRUE(info->OwnerPassword);
        EXPECT_EQ(info->P & kPermissionBits, c.SpecP & kPermissionBits);
        // The standard's fixed bits: 1 and 2 clear, 13 to 32 set.
        EXPECT_EQ(info->P & 0x3u, 0u);
        EXPECT_EQ(info->P & 0xFFFFF000u, 0xFFFFF000u);

        // The user password opens it under the restrictions, not as its owner.
        EXPECT_EQ(AllowedWith(out, "user"),
                  (Allowed{c.Print, c.Print, c.Copy, false, false, false, false}));
        auto asUser = ReadEncryption(out, "user");
        ASSERT_TRUE(asUser) << asUser.error().Text();
        EXPECT_FALSE(asUser->OwnerPassword);
        EXPECT_FALSE(OpensWith(out, ""));
        EXPECT_FALSE(OpensWith(out, "wrong"));
    }
}

TEST(Security, DecryptWithEitherPasswordGivesThePlainDocument) {
    TempDir t;
    auto locked = t / "locked.pdf";
    // Non-ASCII passwords are taken as UTF-8 on both sides.
    ASSERT_TRUE(Encrypt(TestData("pdf/sizes.pdf"), locked, "пароль", "владелец", {false, false}));
    for (const std::string password : {"пароль", "владелец"}) {
        SCOPED_TRACE(password);
        auto out = t / "plain.pdf";
        auto st = Decrypt(locked, out, password);
        ASSERT_TRUE(st) << st.error().Text();
        auto info = ReadEncryption(out, "");
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_FALSE(info->Encrypted);
        EXPECT_EQ(PageCount(out).value_or(-1), PageCount(TestData("pdf/sizes.pdf")).value_or(-2));
        EXPECT_EQ(AllowedWith(out, ""), (Allowed{true, true, true, true, true, true, true}));
    }
}

TEST(Security, EmptyUserPasswordOpensWithoutOne) {
    TempDir t;
    auto out = t / "restricted.pdf";
    ASSERT_TRUE(Encrypt(TestData("pdf/sizes.pdf"), out, "", "owner", {false, true}));
    EXPECT_TRUE(OpensWith(out, ""));
    EXPECT_EQ(AllowedWith(out, ""), (Allowed{false, false, true, false, false, false, false}));
    auto encrypted = IsEncrypted(out);
    ASSERT_TRUE(encrypted) << encrypted.error().Text();
    EXPECT_TRUE(*encrypted);
    // The empty user password is not a way around the owner password.
    auto wrong = Decrypt(out, t / "x.pdf", "wrong");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().Is(ErrorKind::WrongPassword));
}

TEST(Security, FailuresLeaveTheOutputAsItWas) {
    TempDir t;
    auto src = t / "doc.pdf";
    stdfs::copy_file(TestData("pdf/sizes.pdf"), src);
    auto locked = t / "locked.pdf";
    ASSERT_TRUE(Encrypt(src, locked, "u", "o", {true, true}));
    auto restricted = t / "restricted.pdf";
    ASSERT_TRUE(Encrypt(src, restricted, "", "o", {false, false}));
    const std::string lockedBytes = ReadText(locked);
    const std::string restrictedBytes = ReadText(restricted);
    const std::string plainBytes = ReadText(src);

    struct Case {
        const char* Name;
        std::function<Status()> Run;
        stdfs::path Untouched;
        std::string Text;
        ErrorKind Kind;
    };
    const Case cases[] = {
        {"wrong password", [&] { return Decrypt(locked, locked, "bad"); }, locked,
         locked.string() + ": неверный пароль", ErrorKind::WrongPassword},
        {"not encrypted", [&] { return Decrypt(src, src, "u"); }, src,
         src.string() + ": файл не защищён паролем", ErrorKind::Other},
        {"needs a password", [&] { return Encrypt(locked, locked, "x", "y", {}); }, locked,
         locked.string() + ": файл защищён паролем", ErrorKind::WrongPassword},
        {"restricted already", [&] { return Encrypt(restricted, restricted, "x", "y", {}); },
         restricted, restricted.string() + ": файл уже защищён паролем", ErrorKind::Other},
        {"NUL in a password", [&] { return Encrypt(src, src, std::string("ab\0cd", 5), "", {}); },
         src, "пароль содержит недопустимый символ", ErrorKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto st = c.Run();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.Text);
        EXPECT_EQ(st.error().Kind(), c.Kind);
    }
    EXPECT_EQ(ReadText(locked), lockedBytes);
    EXPECT_EQ(ReadText(restricted), restrictedBytes);
    EXPECT_EQ(ReadText(src), plainBytes);
    EXPECT_EQ(test::Names(t.Path()),
              (std::vector<std::string>{"doc.pdf", "locked.pdf", "restricted.pdf"}));

    // Success in place: the source becomes its encrypted version. Without an owner password
    // the user password owns it, not the empty one.
    ASSERT_TRUE(Encrypt(src, src, "u", "", {true, true}));
    EXPECT_FALSE(OpensWith(src, ""));
    auto info = ReadEncryption(src, "u");
    ASSERT_TRUE(info) << info.error().Text();
    EXPECT_TRUE(info->OwnerPassword);
    EXPECT_EQ(test::Names(t.Path()),
              (std::vector<std::string>{"doc.pdf", "locked.pdf", "restricted.pdf"}));
}

TEST(Security, IsEncryptedTellsFilesApart) {
    TempDir t;
    WriteText(t / "broken.pdf", "%PDF-1.4\nnot really");
    struct Case {
        stdfs::path Path;
        std::optional<bool> Answer;  // nullopt: an error of kind Kind
        ErrorKind Kind = ErrorKind::Other;
    };
    const Case cases[] = {
        {TestData("pdf/sizes.pdf"), false},
        {TestData("pdf/empty_protected.pdf"), true},  // opens without a password
        {TestData("pdf/issue6010_1.pdf"), std::nullopt, ErrorKind::WrongPassword},
        {t / "broken.pdf", std::nullopt, ErrorKind::Other},
        {t / "missing.pdf", std::nullopt, ErrorKind::NotFound},
        {t.Path(), std::nullopt, ErrorKind::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.string());
        auto r = IsEncrypted(c.Path);
        if (c.Answer) {
            ASSERT_TRUE(r) << r.error().Text();
            EXPECT_EQ(*r, *c.Answer);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().Kind(), c.Kind) << r.error().Text();
        }
    }
}

}  // namespace
}  // namespace orvek::pdflib
