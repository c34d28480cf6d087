/*
 * Exercises encrypting, decrypting and the protection query on sample documents, with every output
 * in a temporary directory. Encrypted files are read back through the PDF library with the owner,
 * user and empty passwords, so the tests see what a reader would be allowed. Refusals are checked
 * for their message and for what they leave behind: no new file, and an unchanged target where
 * source and output are the same path.
 */
#include "pdftools/pdfsec/pdfsec.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdflib/pdflib.h"
#include "support/testutil.h"

namespace orvek::pdfsec {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// The permission bits the flags decide (print, copy, high-quality print) and those always
// denied (modify, annotate, fill forms, assemble).
constexpr unsigned kPermissionBits = 0xD3C;

TEST(PdfSec, RefusesBlankArgumentsBeforeTouchingFiles) {
    TempDir t;
    // A real source and a usable output path make the blank argument the only possible reason for
    // each refusal.
    const std::string src = TestData("pdf/sizes.pdf").string();
    const std::string out = (t / "out.pdf").string();
    struct Case {
        const char* Name;
        // Held as a callable so that the call happens inside the loop, under its trace name. The
        // lambdas refer to src and out, which outlive the table.
        std::function<Status()> Run;
        std::string Text;
    };
    const Case cases[] = {
        {"encrypt, blank source", [&] { return EncryptPDF(" \t", out, "u", "o", true, true); },
         "файл не выбран"},
        {"encrypt, blank output", [&] { return EncryptPDF(src, " ", "u", "o", true, true); },
         "путь не задан"},
        {"encrypt, no password", [&] { return EncryptPDF(src, out, "", "", true, true); },
         "укажите пароль"},
        {"decrypt, blank source", [&] { return DecryptPDF("", out, "u"); }, "файл не выбран"},
        {"decrypt, blank output", [&] { return DecryptPDF(src, "\n", "u"); }, "путь не задан"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto st = c.Run();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.Text);
    }
    // EncryptPDF makes its temporary file beside the output, so an empty directory shows that the
    // checks came first.
    EXPECT_TRUE(test::Names(t.Path()).empty());
    EXPECT_EQ(IsEncrypted("  ").error().Text(), "файл не выбран");
}

TEST(PdfSec, TheTwoWaysOfProtecting) {
    struct Case {
        const char* Name;
        std::string User, Owner;
        bool Print, Copy;
        // Compared only within kPermissionBits. 0xFAD7 leaves 0x814: print 0x4, copy 0x10 and
        // high-quality print 0x800. 0xF8C7 leaves 0x804, printing without copying; 0xF2D3 leaves
        // 0x10, copying alone; 0xF0C3 leaves nothing.
        unsigned SpecP;
        bool OpensWithoutPassword;
        std::string OwnerPassword;  // the password that owns the file
    };
    const Case cases[] = {
        // A password to open the file, as the protection tab asks for it.
        {"open password", "secret", "secret", true, true, 0xFAD7, false, "secret"},
        {"open password, owner left empty", "secret", "", true, true, 0xFAD7, false, "secret"},
        // Restrictions only.
        {"no printing, no copying", "", "boss", false, false, 0xF0C3, true, "boss"},
        {"no copying", "", "boss", true, false, 0xF8C7, true, "boss"},
        {"no printing", "", "boss", false, true, 0xF2D3, true, "boss"},
    };
    TempDir t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto out = (t / "out.pdf").string();
        auto st = EncryptPDF(TestData("pdf/sizes.pdf"), out, c.User, c.Owner, c.Print, c.Copy);
        ASSERT_TRUE(st) << st.error().Text();

        // Read with the owner password, so that OwnerPassword can be checked; with an empty owner
        // argument this is the user password, which EncryptPDF puts in its place.
        auto info = pdflib::ReadEncryption(out, c.OwnerPassword);
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_TRUE(info->AES256);
        EXPECT_TRUE(info->OwnerPassword);
        EXPECT_EQ(info->P & kPermissionBits, c.SpecP & kPermissionBits);
        // With an empty user password the file opens for anybody and only the permissions restrict
        // it; with one set, this read has to fail.
        EXPECT_EQ(pdflib::ReadEncryption(out, "").has_value(), c.OpensWithoutPassword);
        EXPECT_EQ(IsEncrypted(out).value_or(false), true);

        // Lifting it with the owner password gives the plain document back.
        auto plain = (t / "plain.pdf").string();
        ASSERT_TRUE(DecryptPDF(out, plain, c.OwnerPassword));
        // The fallback is the opposite of the expected answer, here and in the check above, so an
        // error cannot pass for a right answer.
        EXPECT_EQ(IsEncrypted(plain).value_or(true), false);
        // The fallbacks differ, so two failed counts do not compare equal.
        EXPECT_EQ(pdflib::PageCount(plain).value_or(-1),
                  pdflib::PageCount(TestData("pdf/sizes.pdf")).value_or(-2));
    }
}

// Returns text repeated to n copies.
std::string Times(std::string_view text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
}

TEST(PdfSec, PasswordsUpToTheLimitOpenTheirFileAndLongerOnesLeaveTheTargetAlone) {
    struct Case {
        const char* Name;
        std::string User, Owner;
        bool Refused;
    };
    // The limit counts bytes, and ж takes two in UTF-8: 63 of them make 126 and pass, 64 make 128
    // and are refused. In the last case 126 + 2 = 128 steps over the limit within one letter,
    // although it has only 127 characters.
    const Case cases[] = {
        {"127 Latin letters", Times("a", 127), Times("b", 127), false},
        {"63 Russian letters", Times("ж", 63), "", false},
        {"128 Latin letters as user password", Times("a", 128), "boss", true},
        {"64 Russian letters as owner password", "", Times("ж", 64), true},
        {"the limit passed by half a letter", Times("a", 126) + "ж", "boss", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh directory for each case, so that the listing at the end shows only what this
        // case left.
        TempDir t;
        const auto target = t / "doc.pdf";
        WriteText(target, ReadText(TestData("pdf/sizes.pdf")));
        const std::string before = ReadText(target);
        // Written over its own source, as the protection tab allows.
        auto st = EncryptPDF(target.string(), target.string(), c.User, c.Owner, true, true);
        if (c.Refused) {
            ASSERT_FALSE(st);
            // The message has to give the limit both in bytes and in letters, since a user counts
            // letters.
            EXPECT_NE(st.error().Text().find("127 байт"), std::string::npos) << st.error().Text();
            EXPECT_NE(st.error().Text().find("русских букв"), std::string::npos);
            EXPECT_EQ(ReadText(target), before);
        } else {
            ASSERT_TRUE(st) << st.error().Text();
            // Repeats the rule of EncryptPDF that an empty owner password falls back to the user
            // password.
            const std::string owner = c.Owner.empty() ? c.User : c.Owner;
            auto info = pdflib::ReadEncryption(target, owner);
            ASSERT_TRUE(info) << info.error().Text();
            EXPECT_TRUE(info->OwnerPassword);
            EXPECT_TRUE(pdflib::ReadEncryption(target, c.User));
            EXPECT_FALSE(pdflib::ReadEncryption(target, ""));
        }
        // On success the temporary file has been moved onto the target; on refusal it was never
        // made, because the lengths are checked before it. Either way doc.pdf stands alone.
        EXPECT_EQ(test::Names(t.Path()), std::vector<std::string>{"doc.pdf"});
    }
}

TEST(PdfSec, DecryptFailuresAndTheirTexts) {
    TempDir t;
    auto locked = (t / "locked.pdf").string();
    // The empty user password lets this file open without one, so the attempt below shows that a
    // wrong password is still refused for it.
    ASSERT_TRUE(EncryptPDF(TestData("pdf/sizes.pdf"), locked, "", "boss", false, false));
    const std::string before = ReadText(locked);

    // Differs from the right password only in case. Source and output are the same file, so a
    // failed attempt that wrote anything would damage the document, which the comparison with
    // before would show.
    auto wrong = DecryptPDF(locked, locked, "Boss");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().Text(), "Неверный пароль");
    EXPECT_TRUE(wrong.error().Is(ErrorKind::WrongPassword));
    EXPECT_EQ(ReadText(locked), before);

    // A plain file: the library's own error, unchanged.
    auto plain = DecryptPDF(TestData("pdf/sizes.pdf"), (t / "x.pdf").string(), "boss");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().Text(),
              TestData("pdf/sizes.pdf").string() + ": файл не защищён паролем");
    EXPECT_FALSE(stdfs::exists(t / "x.pdf"));

    // Paths are trimmed before use.
    ASSERT_TRUE(DecryptPDF("  " + locked + "\n", (t / "open.pdf").string(), "boss"));
    EXPECT_EQ(IsEncrypted((t / "open.pdf").string()).value_or(true), false);
}

TEST(PdfSec, IsEncryptedAnswersFalseForDamageAndFailsForMissingFiles) {
    TempDir t;
    // One file has a PDF header and breaks off inside an object, the other has no header at all;
    // both count as damaged and answer false.
    WriteText(t / "broken.pdf", "%PDF-1.7\n1 0 obj <<");
    WriteText(t / "text.pdf", "just some text");
    struct Case {
        std::string Path;
        std::optional<bool> Answer;  // nullopt: an error
    };
    const Case cases[] = {
        {TestData("pdf/issue6010_1.pdf").string(), true},  // needs a password
        {TestData("pdf/empty_protected.pdf").string(), true},
        {" " + TestData("pdf/rotation.pdf").string() + " ", false},
        {(t / "broken.pdf").string(), false},
        {(t / "text.pdf").string(), false},
        {(t / "missing.pdf").string(), std::nullopt},
        {t.Path().string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto r = IsEncrypted(c.Path);
        // Tests whether an answer is expected, not its value: an expected false takes this branch
        // as well.
        if (c.Answer) {
            ASSERT_TRUE(r) << r.error().Text();
            EXPECT_EQ(*r, *c.Answer);
        } else {
            ASSERT_FALSE(r);
            // Holds for the directory too. Opening one read-only succeeds on Linux, so its error
            // has to come from the existence check that IsEncrypted makes first.
            EXPECT_TRUE(r.error().Is(ErrorKind::NotFound)) << r.error().Text();
        }
    }
}

}  // namespace
}  // namespace orvek::pdfsec
