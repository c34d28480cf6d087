/*
 * Checks how the library encrypts, decrypts and inspects PDFs, using qpdf as a second reader so
 * that its own reports are not the sole evidence. The first tests encrypt a sample into a
 * temporary directory, then compare the reported encryption facts with what qpdf allows for a
 * given password. The failure tests compare file bytes and directory names before and after a
 * refused call. The protection tests work in the opposite direction: the qpdf tool makes the
 * encrypted source, the library derives a new file from it, and KeepProtection is then applied to
 * that file. These tests pass passwords through the process-wide store in passwords, so they clear
 * it first and record a password before the call that needs it.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdflib/pdflib.h"
#include "shared/passwords/passwords.h"
#include "shared/process/process.h"
#include "support/testpdf.h"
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
    // AllowedWith and the expected values fill this by position, so the order of the fields is
    // part of the contract. Print is high-resolution printing and PrintLow the low-resolution
    // kind; the rest follow as copy, modify, annotate, forms, assemble.
    bool Print, PrintLow, Copy, Modify, Annotate, Forms, Assemble;
    bool operator==(const Allowed&) const = default;
};

// A password that does not open the file makes processFile throw, which ends the test as failed
// instead of returning a set with nothing allowed. For a file without encryption every field comes
// back true.
Allowed AllowedWith(const stdfs::path& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.c_str(), password.c_str());
    return {pdf.allowPrintHighRes(),  pdf.allowPrintLowRes(),      pdf.allowExtractAll(),
            pdf.allowModifyOther(),   pdf.allowModifyAnnotation(), pdf.allowModifyForm(),
            pdf.allowModifyAssembly()};
}

// Only qpdf's password error counts as "does not open". A damaged or absent file throws on, so an
// EXPECT_FALSE on the result cannot pass for the wrong reason.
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

// The print flag governs both print bits, 3 and 12, and the copy flag bit 5. With copying on, the
// values with and without printing are 0xFAD7 and 0xF2D3, which differ by 0x804, exactly those two
// bits.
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
        // The mask is 0xDFC, so 0xF8C7 is compared as 0x8C4. Its bit 10 is clear, while revision 6
        // keeps that bit set, and an unmasked comparison would fail whenever copying is off.
        EXPECT_EQ(info->P & kPermissionBits, c.SpecP & kPermissionBits);
        // The standard's fixed bits: 1 and 2 clear, 13 to 32 set.
        EXPECT_EQ(info->P & 0x3u, 0u);
        EXPECT_EQ(info->P & 0xFFFFF000u, 0xFFFFF000u);

        // The user password opens it under the restrictions, not as its owner.
        EXPECT_EQ(AllowedWith(out, "user"),
                  (Allowed{c.Print, c.Print, c.Copy, false, false, false, false}));
        // The same file read with the other password: OwnerPassword describes the password given,
        // not the file.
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
        // A file that is not encrypted is still readable here and reports Encrypted as false, so
        // the check needs no separate path for plain files.
        auto info = ReadEncryption(out, "");
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_FALSE(info->Encrypted);
        // The two fallbacks differ on purpose: if both counts failed, -1 and -2 would still be
        // unequal and the check would not pass.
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
    // IsEncrypted takes no password and must answer true even though the file opens freely, so
    // opening without a password does not mean unprotected.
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
    // The cases below write over their own input, so they work on a copy and not on the shared
    // test data.
    stdfs::copy_file(TestData("pdf/sizes.pdf"), src);
    auto locked = t / "locked.pdf";
    ASSERT_TRUE(Encrypt(src, locked, "u", "o", {true, true}));
    auto restricted = t / "restricted.pdf";
    ASSERT_TRUE(Encrypt(src, restricted, "", "o", {false, false}));
    // Taken before any case runs; these are what the files are compared with after all the refused
    // calls.
    const std::string lockedBytes = ReadText(locked);
    const std::string restrictedBytes = ReadText(restricted);
    const std::string plainBytes = ReadText(src);

    struct Case {
        const char* Name;
        // Held as a function so that the call happens inside the loop, under the trace that names
        // its case.
        std::function<Status()> Run;
        stdfs::path Untouched;
        std::string Text;
        ErrorKind Kind;
    };
    // Each call names one path as both input and output, the case where a partly written result
    // would destroy the source. The locked file cannot be opened without its password, hence
    // WrongPassword; the restricted one opens with the empty password and is refused for being
    // encrypted already, hence Other. The explicit length 5 keeps the NUL and the text after it in
    // the string, which would otherwise end at "ab".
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
    // The names are checked as well as the bytes, so a temporary file left behind by a refused
    // call fails the test.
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
    // The header is that of a PDF but the body is not, so the failure has to come from parsing and
    // not from a missing file.
    WriteText(t / "broken.pdf", "%PDF-1.4\nnot really");
    struct Case {
        stdfs::path Path;
        std::optional<bool> Answer;  // nullopt: an error of kind Kind
        // Compared only in rows without an answer; rows with one leave the default.
        ErrorKind Kind = ErrorKind::Other;
    };
    // The last row passes the directory itself, which is expected to give the same NotFound as a
    // path that does not exist.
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

// ---- protection of results ----

// A two-page text PDF encrypted by qpdf itself with the arguments of --encrypt.
stdfs::path EncryptedByQpdf(const TempDir& t, const std::string& name,
                            std::vector<std::string> encrypt) {
    // The unencrypted input stays in the directory beside the result, under a name that cannot
    // collide with it.
    const auto plain = t / ("plain-" + name);
    test::WriteText(plain, test::TextPdf({{"alpha"}, {"beta"}}));
    // qpdf refuses to write RC4 files, 40-bit ones included, unless weak cryptography is allowed
    // explicitly. The later "--" closes the encryption options, so that the two paths after it are
    // read as input and output.
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt"};
    argv.insert(argv.end(), encrypt.begin(), encrypt.end());
    argv.insert(argv.end(), {"--", plain.string(), (t / name).string()});
    auto r = process::Run(argv);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a path.
    // When the process could not be run, r holds an error and no captured output, hence the two
    // sources for the message.
    EXPECT_TRUE(r && r->ExitCode == 0) << (r ? r->Err : r.error().Text());
    return t / name;
}

TEST(KeepProtection, ResultsGetTheSourcesEncryption) {
    struct Case {
        const char* Name;
        std::vector<std::string> Encrypt;
        std::string Given;  // the password the user gave
        int R;              // expected revision of the result
    };
    const Case cases[] = {
        {"aes-256, user password", {"U", "O", "256", "--print=none"}, "U", 6},
        {"aes-256, owner password", {"U", "O", "256", "--extract=n"}, "O", 6},
        {"aes-128 is kept", {"U", "O", "128", "--use-aes=y", "--modify=none"}, "U", 4},
        // RC4 becomes AES-256 only with the owner password known; else it is copied.
        {"rc4, owner password", {"U", "O", "128", "--use-aes=n", "--print=low"}, "O", 6},
        {"rc4, user password", {"U", "O", "128", "--use-aes=n", "--print=low"}, "U", 3},
        {"40-bit, owner password", {"U", "O", "40", "--print=n", "--extract=n"}, "O", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir t;
        // The store outlives a single test or round, and an ASSERT that fails leaves before the
        // clean-up at the end, so each round starts by clearing it.
        passwords::ForgetAll();
        const auto source = EncryptedByQpdf(t, "source.pdf", c.Encrypt);
        // Neither CollectPages nor KeepProtection is handed a password, so the one recorded for
        // this path is how they get it. Whether it is the user's or the owner's decides the
        // result: the same RC4 source gives revision 6 with "O" and 3 with "U".
        passwords::Remember(source.string(), c.Given);
        // Copied pages are written without encryption, as every new document is.
        const auto written = t / "written.pdf";
        // The pages are taken in reverse order so that the text check at the end can tell the
        // collected document from the source.
        ASSERT_TRUE(CollectPages(source, {"2", "1"}, written));
        ASSERT_FALSE(*IsEncrypted(written));

        auto kept = KeepProtection({source}, written);
        ASSERT_TRUE(kept) << kept.error().Text();
        EXPECT_EQ(*kept, Protection::Kept);
        auto info = ReadEncryption(written, "U");
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_TRUE(info->Encrypted);
        EXPECT_EQ(info->R, c.R);
        EXPECT_EQ(info->AES256, c.R == 6);
        // Both passwords keep working, with the permissions the source gave.
        EXPECT_TRUE(OpensWith(written, "U"));
        EXPECT_TRUE(OpensWith(written, "O"));
        EXPECT_FALSE(OpensWith(written, ""));
        EXPECT_TRUE(ReadEncryption(written, "O")->OwnerPassword);
        // Compares what is allowed and not the raw P values, since the source and the result may
        // be of different revisions, as when a 40-bit file becomes revision 6.
        EXPECT_EQ(AllowedWith(written, "U"), AllowedWith(source, "U"));
        // Reads the result with a separate tool, which shows that the page content decrypts, not
        // just that the password is accepted.
        auto text = process::Run({"pdftotext", "-upw", "U", written.string(), "-"});
        ASSERT_TRUE(text && text->ExitCode == 0);
        EXPECT_LT(text->Out.find("beta"), text->Out.find("alpha")) << text->Out;
    }
    passwords::ForgetAll();
}

TEST(KeepProtection, RemovedMixedOrNothingToKeep) {
    TempDir t;
    passwords::ForgetAll();
    const auto a = EncryptedByQpdf(t, "a.pdf", {"A", "A", "256"});
    // Shares the user password with a.pdf but not the owner password, and its own password is
    // never recorded. The merge and KeepProtection must therefore open it with the one remembered
    // for a.pdf and count the pair as one password.
    const auto a2 = EncryptedByQpdf(t, "a2.pdf", {"A", "other owner", "256"});
    const auto b = EncryptedByQpdf(t, "b.pdf", {"B", "B", "256"});
    const auto plain = t / "plain.pdf";
    test::WriteText(plain, test::TextPdf({{"gamma"}}));
    passwords::Remember(a.string(), "A");
    passwords::Remember(b.string(), "B");

    struct Case {
        const char* Name;
        std::vector<stdfs::path> Sources;
        bool Remove;
        Protection Expected;
        bool Encrypted;
    };
    const Case cases[] = {
        {"one password", {a, a2}, false, Protection::Kept, true},
        {"asked to remove", {a}, true, Protection::Removed, false},
        {"two passwords", {a, b}, false, Protection::Mixed, false},
        {"one not protected", {plain, a}, false, Protection::Mixed, false},
        {"none protected", {plain}, false, Protection::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto written = t / "written.pdf";
        if (c.Sources.size() == 1) {
            // A rotated copy keeps the library's own copy of the encryption: removing it
            // rewrites the file.
            ASSERT_TRUE(RotatePages(c.Sources[0], 90, {}, written));
            if (c.Expected == Protection::Removed) {
                // Confirms that there is encryption to remove; otherwise the Removed case could
                // pass on a file that was plain from the start.
                ASSERT_TRUE(ReadEncryption(written, "A")->Encrypted);
            }
        } else {
            ASSERT_TRUE(MergeFiles(c.Sources, written));
        }
        auto kept = KeepProtection(c.Sources, written, c.Remove);
        ASSERT_TRUE(kept) << kept.error().Text();
        EXPECT_EQ(*kept, c.Expected);
        // The password "A" serves for all the cases: it opens the kept result, and a plain result
        // does not need it.
        auto info = ReadEncryption(written, "A");
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_EQ(info->Encrypted, c.Encrypted);
    }
    passwords::ForgetAll();
}

// A source that needs a password nobody gave is the same error as for the operation.
TEST(KeepProtection, ASourceThatDoesNotOpenIsAnError) {
    TempDir t;
    // Clears what other tests may have recorded, as the case depends on no password being known
    // for the locked source.
    passwords::ForgetAll();
    const auto locked = EncryptedByQpdf(t, "locked.pdf", {"U", "O", "256"});
    const auto written = t / "written.pdf";
    test::WriteText(written, test::TextPdf({{"x"}}));
    const std::string before = ReadText(written);
    auto kept = KeepProtection({locked}, written);
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().Is(ErrorKind::WrongPassword)) << kept.error().Text();
    // The result already exists when KeepProtection runs, so an error must leave its bytes alone.
    EXPECT_EQ(ReadText(written), before);
}

}  // namespace
}  // namespace orvek::pdflib
