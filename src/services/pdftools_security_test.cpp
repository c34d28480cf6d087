// PDFTools: password protection and text export through the bound methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "pdflib/pdflib.h"
#include "services/pdftools.h"
#include "shared/userdirs/userdirs.h"
#include "support/services_harness.h"
#include "support/testpdf.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// Passwords no other text of a test contains, so finding one anywhere is a leak.
const std::string kUserPassword = "Us3r-Пароль-7f2a";
// Differs from the user password so that a test can tell which of the two opens a file, and can
// use one as a wrong password for a file locked with the other.
const std::string kOwnerPassword = "0wner-Секрет-91c4";

// Works on a copy of a stored PDF, so tests may encrypt and replace the source in place without
// touching the test data.
class PDFToolsSecurityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services = test::StartServices(dataDir, empty, shell);
        stdfs::copy_file(TestData("pdf/sizes.pdf"), source);
    }
    void TearDown() override { services.PDFToolsService->Shutdown(); }

    PDFTools& tools() { return *services.PDFToolsService; }
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }
    // Queues one dialog answer, which must happen before the call that asks. A dialog that finds
    // no answer waiting counts as cancelled.
    void Answer(const std::string& path) { shell.Answers.push_back({path}); }
    // Files the operations left in the temporary folder.
    std::vector<std::string> Leftovers() {
        // Both prefixes are collected, so a single check covers encryption and decryption.
        auto a = test::Names(tmpRoot.Path(), "pdf_protect_");
        auto b = test::Names(tmpRoot.Path(), "pdf_unlock_");
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    TempDir tmpRoot;
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    // Built from work, so it must be declared after it. The suggested names in the dialog are
    // derived from this one.
    const stdfs::path source = work / "Отчёт.pdf";
};

// For each case checks the dialog, then the file itself through pdflib, then the history row, and
// at the end removes the protection again.
TEST_F(PDFToolsSecurityTest, EncryptAsksWhereAndWritesTheProtectedFile) {
    struct Case {
        const char* Name;
        std::string User, Owner;
        bool Print, Copy;
        std::string Answer, Written;  // the dialog's answer and the file expected
        bool OpensWithoutPassword;
        // The permission bits expected in the file, compared under a mask further down.
        unsigned SpecP;
    };
    const Case cases[] = {
        // The two ways the protection tab asks for it.
        {"open password", kUserPassword, kUserPassword, true, true, "locked", "locked.pdf", false,
         0xFAD7},
        {"restrictions", "", kOwnerPassword, false, true, "limited.PDF", "limited.PDF", true,
         0xF2D3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The shell keeps the dialogs of earlier cases; without clearing, the count and the first
        // entry would belong to them.
        shell.AskedDialogs.clear();
        Answer((work / c.Answer).string());
        auto out =
            tools().EncryptPdfTo("  " + source.string() + " ", c.User, c.Owner, c.Print, c.Copy);
        ASSERT_TRUE(out) << out.error().Text();
        // "locked" gets ".pdf" added, while "limited.PDF" already has the extension in another
        // case and stays as it is.
        EXPECT_EQ(*out, (work / c.Written).string());

        ASSERT_EQ(shell.AskedDialogs.size(), 1u);
        const auto& asked = shell.AskedDialogs[0];
        EXPECT_EQ(asked.Kind, "saveFile");
        EXPECT_EQ(asked.Options.Title, "Сохранить PDF");
        EXPECT_EQ(asked.Options.DefaultName, "Отчёт_protected.pdf");
        EXPECT_EQ(asked.Options.DefaultDir, userdirs::DownloadsDir());
        ASSERT_EQ(asked.Options.Filters.size(), 1u);
        EXPECT_EQ(asked.Options.Filters[0].DisplayName, "PDF");
        EXPECT_EQ(asked.Options.Filters[0].Pattern, "*.pdf");

        // The owner password has to open the file in both cases, also where it equals the user
        // password.
        auto info = pdflib::ReadEncryption(*out, c.Owner);
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_TRUE(info->AES256);
        EXPECT_TRUE(info->OwnerPassword);
        // Only the masked bits count. 0xFAD7 gives 0x814 with printing and copying allowed, 0xF2D3
        // gives 0x010 with copying alone, so the cases differ in 0x804.
        EXPECT_EQ(info->P & 0xD3Cu, c.SpecP & 0xD3Cu);
        // An empty password opens the file just when no user password was set.
        EXPECT_EQ(pdflib::ReadEncryption(*out, "").has_value(), c.OpensWithoutPassword);
        // A file that opens without a password but has restrictions still counts as encrypted.
        EXPECT_EQ(tools().PdfIsEncrypted(*out).value_or(false), true);

        auto log = Log();
        // The newest row comes first, so index 0 belongs to the current case.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0]["module"], "pdftools");
        EXPECT_EQ(log[0]["operation"], "encrypt");
        EXPECT_EQ(log[0]["sources"], json::array({source.string()}));
        EXPECT_EQ(log[0]["output"], *out);
        EXPECT_EQ(log[0]["status"], "ok");
        EXPECT_EQ(log[0]["note"], "");
    }
    EXPECT_TRUE(Leftovers().empty());

    // Removing the protection: the owner password opens either file.
    Answer((work / "open").string());
    auto plain = tools().DecryptPdfTo((work / "limited.PDF").string(), kOwnerPassword);
    ASSERT_TRUE(plain) << plain.error().Text();
    EXPECT_EQ(*plain, (work / "open.pdf").string());
    // The suggestion is made from the source's name without its extension, and the new extension
    // is lower case.
    EXPECT_EQ(shell.AskedDialogs.back().Options.DefaultName, "limited_unlocked.pdf");
    EXPECT_EQ(tools().PdfIsEncrypted(*plain).value_or(true), false);
    // The two fallbacks differ, so that two failed reads can't pass as equal counts.
    EXPECT_EQ(pdflib::PageCount(*plain).value_or(-1), pdflib::PageCount(source).value_or(-2));
    auto log = Log();
    EXPECT_EQ(log[0]["operation"], "decrypt");
    EXPECT_EQ(log[0]["sources"], json::array({(work / "limited.PDF").string()}));
    EXPECT_EQ(log[0]["status"], "ok");
    EXPECT_TRUE(Leftovers().empty());
}

// Blank arguments are caught before the user is asked for a place to save, and such refusals leave
// no history row.
TEST_F(PDFToolsSecurityTest, RefusalsComeBeforeAnyDialog) {
    struct Case {
        const char* Name;
        // Kept as a function so that each call runs inside the loop, under its own trace. The
        // functions capture src by reference, so it must outlive the table.
        std::function<Result<std::string>()> Run;
        std::string Text;
    };
    const std::string src = source.string();
    const Case cases[] = {
        {"encrypt, blank path", [&] { return tools().EncryptPdfTo(" ", "a", "b", true, true); },
         "файл не выбран"},
        {"encrypt, blank passwords",
         [&] { return tools().EncryptPdfTo(src, "  ", "\t", true, true); }, "укажите пароль"},
        {"decrypt, blank path", [&] { return tools().DecryptPdfTo("", "a"); }, "файл не выбран"},
        {"decrypt, blank password", [&] { return tools().DecryptPdfTo(src, " "); },
         "укажите пароль"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = c.Run();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), c.Text);
    }
    EXPECT_TRUE(shell.AskedDialogs.empty());
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(tools().PdfIsEncrypted(" \n").error().Text(), "файл не выбран");

    // A cancelled dialog is no error and writes nothing.
    auto cancelled = tools().EncryptPdfTo(src, kUserPassword, "", true, true);
    ASSERT_TRUE(cancelled) << cancelled.error().Text();
    EXPECT_EQ(*cancelled, "");
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(test::Names(work.Path()), std::vector<std::string>{"Отчёт.pdf"});
}

// Source and output are the same path throughout, and the steps build on each other: plain file,
// encrypted file, failed unlock, unlocked file.
TEST_F(PDFToolsSecurityTest, TheSourceAsOutputIsReplacedOnlyAfterSuccess) {
    // The exact bytes are kept, so that even a harmless rewrite by the failed call would be
    // noticed.
    const std::string original = ReadText(source);
    // Not encrypted: decryption fails, is logged, and the source stays.
    Answer(source.string());
    auto notEncrypted = tools().DecryptPdfTo(source.string(), kUserPassword);
    ASSERT_FALSE(notEncrypted);
    EXPECT_EQ(notEncrypted.error().Text(), source.string() + ": файл не защищён паролем");
    EXPECT_EQ(ReadText(source), original);
    auto log = Log();
    // A failure after the user has chosen the output is logged with status "error", unlike the
    // refusals that come before the dialog.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["operation"], "decrypt");
    EXPECT_EQ(log[0]["status"], "error");
    EXPECT_EQ(log[0]["note"], notEncrypted.error().Text());
    EXPECT_EQ(log[0]["output"], source.string());

    // Encrypted in place.
    Answer(source.string());
    // With a user password alone, an empty password must no longer open the file.
    auto locked = tools().EncryptPdfTo(source.string(), kUserPassword, "", true, true);
    ASSERT_TRUE(locked) << locked.error().Text();
    EXPECT_EQ(*locked, source.string());
    EXPECT_EQ(tools().PdfIsEncrypted(source.string()).value_or(false), true);
    EXPECT_FALSE(pdflib::ReadEncryption(source, "").has_value());
    const std::string encrypted = ReadText(source);

    // A wrong password leaves the encrypted source as it was.
    Answer(source.string());
    // The owner password is a wrong one for this file, which was locked with the user password
    // alone.
    auto wrong = tools().DecryptPdfTo(source.string(), kOwnerPassword);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().Text(), "Неверный пароль");
    EXPECT_EQ(ReadText(source), encrypted);
    log = Log();
    EXPECT_EQ(log[0]["operation"], "decrypt");
    EXPECT_EQ(log[0]["status"], "error");
    // The note repeats the error shown to the user, without the file path in this case.
    EXPECT_EQ(log[0]["note"], "Неверный пароль");

    // The right one unlocks it in place.
    Answer(source.string());
    ASSERT_TRUE(tools().DecryptPdfTo(source.string(), kUserPassword));
    EXPECT_EQ(tools().PdfIsEncrypted(source.string()).value_or(true), false);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(test::Names(work.Path()), std::vector<std::string>{"Отчёт.pdf"});
}

// Makes five calls, some meant to fail, and then searches error texts, standard error, history
// rows and stored files for both passwords.
TEST_F(PDFToolsSecurityTest, NoPasswordIsWrittenAnywhereButIntoTheFile) {
    // Must be paired with GetCapturedStderr below; capture begins before the first call so that no
    // output is missed.
    testing::internal::CaptureStderr();
    std::vector<std::string> errors;
    // Takes any result type and keeps just the error texts, as successes have nothing to search
    // here.
    auto note = [&](const auto& r) {
        if (!r) errors.push_back(r.error().Text());
    };
    Answer((work / "a.pdf").string());
    note(tools().EncryptPdfTo(source.string(), kUserPassword, kOwnerPassword, false, false));
    Answer((work / "b.pdf").string());
    note(tools().EncryptPdfTo((work / "a.pdf").string(), kUserPassword, kOwnerPassword, true,
                              true));  // encrypted already
    Answer((work / "c.pdf").string());
    // The wrong password contains the right one, so a message quoting what was typed would be
    // found by the search as well.
    note(tools().DecryptPdfTo((work / "a.pdf").string(), kOwnerPassword + "x"));
    Answer((work / "missing" / "d.pdf").string());
    note(tools().DecryptPdfTo((work / "a.pdf").string(), kUserPassword));  // cannot copy there
    Answer((work / "e.pdf").string());
    note(tools().DecryptPdfTo((work / "a.pdf").string(), kOwnerPassword));
    const std::string stderrText = testing::internal::GetCapturedStderr();

    // Encrypting an encrypted file, the wrong password and the missing folder make three errors;
    // the first and last calls succeed.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(stdfs::exists(work / "e.pdf"));
    std::vector<std::string> texts = errors;
    texts.push_back(stderrText);
    for (const auto& e : Log()) texts.push_back(e.dump());
    // The log's database file and everything else in the data and temporary folders.
    for (const auto* dir : {&dataDir, &tmpRoot}) {
        // The work folder isn't searched, as it holds the documents themselves. The other two are
        // read in full, binary files included.
        for (const auto& f : stdfs::recursive_directory_iterator(dir->Path())) {
            if (f.is_regular_file()) texts.push_back(ReadText(f.path()));
        }
    }
    // Both encryptions and all decryptions but the one whose copy failed.
    ASSERT_EQ(Log().size(), 4u);
    // Each text is searched for both passwords, whichever call it came from.
    for (const auto& text : texts) {
        for (const auto& password : {kUserPassword, kOwnerPassword}) {
            EXPECT_EQ(text.find(password), std::string::npos) << text;
        }
    }
}

// Uses the registered method names and JSON arguments, as the page does, and checks that values
// and error texts come back through the registry.
TEST_F(PDFToolsSecurityTest, ThePageReachesTheMethodsThroughTheBridge) {
    bridge::Registry registry;
    services.Bind(registry);
    auto call = [&](const std::string& method, const json& args) {
        return registry.CallNow("PDFTools", method, args);
    };
    Answer((work / "locked.pdf").string());
    // The user password is empty and the owner password set, so the arguments would give another
    // result if the two were swapped.
    auto locked =
        call("EncryptPdfTo", json::array({source.string(), "", kOwnerPassword, false, true}));
    ASSERT_TRUE(locked.Ok) << locked.ErrorText;
    EXPECT_EQ(locked.Value, json((work / "locked.pdf").string()));
    EXPECT_EQ(call("PdfIsEncrypted", json::array({(work / "locked.pdf").string()})).Value,
              json(true));

    Answer((work / "open.pdf").string());
    // The answer queued above is used up by this call although it fails, since the password is
    // tried after the dialog.
    auto wrong = call("DecryptPdfTo", json::array({(work / "locked.pdf").string(), "nope"}));
    EXPECT_FALSE(wrong.Ok);
    EXPECT_EQ(wrong.ErrorText, "Неверный пароль");

    // This file doesn't exist, yet the message is about the format: the extension is judged first.
    auto text = call("ExtractText", json::array({(work / "x.doc").string()}));
    EXPECT_FALSE(text.Ok);
    EXPECT_EQ(text.ErrorText, "формат не поддерживается");
    Answer((work / "saved").string());
    // The form feed has to survive the trip through JSON and into the file.
    auto saved = call("SaveText", json::array({"строка\f"}));
    ASSERT_TRUE(saved.Ok) << saved.ErrorText;
    EXPECT_EQ(saved.Value, json((work / "saved.txt").string()));
    EXPECT_EQ(ReadText(work / "saved.txt"), "строка\f");
    // The earlier calls have used up the queued answers, so both dialogs are cancelled and return
    // an empty string.
    for (const char* method : {"DialogOpenProtectPdf", "DialogOpenTextSource"}) {
        auto r = call(method, json::array());
        ASSERT_TRUE(r.Ok) << method << ": " << r.ErrorText;
        EXPECT_EQ(r.Value, json(""));  // cancelled
    }
}

// The answer tells whether a file is protected, not whether it is usable: a damaged file counts as
// unprotected, while a missing one is an error.
TEST_F(PDFToolsSecurityTest, ProtectionStateOfFiles) {
    WriteText(work / "broken.pdf", "%PDF-1.4\nnot really");
    struct Case {
        stdfs::path Path;
        bool Protected;
    };
    const Case cases[] = {
        {source, false},
        {TestData("pdf/empty_protected.pdf"), true},
        {TestData("pdf/issue6010_1.pdf"), true},
        {work / "broken.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.string());
        auto r = tools().PdfIsEncrypted(c.Path.string());
        ASSERT_TRUE(r) << r.error().Text();
        EXPECT_EQ(*r, c.Protected);
    }
    EXPECT_FALSE(tools().PdfIsEncrypted((work / "missing.pdf").string()));
}

TEST_F(PDFToolsSecurityTest, OpenDialogs) {
    struct Case {
        std::function<Result<std::string>()> Run;
        std::string Title, FilterName, Pattern;
    };
    const Case cases[] = {
        {[&] { return tools().DialogOpenProtectPdf(); }, "Выберите PDF", "PDF", "*.pdf"},
        {[&] { return tools().DialogOpenTextSource(); }, "Выберите документ", "Документы",
         "*.pdf;*.docx;*.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        shell.AskedDialogs.clear();
        // One answer serves two runs, so the first returns the path and the second is cancelled.
        Answer("/somewhere/doc.pdf");
        EXPECT_EQ(c.Run().value_or("error"), "/somewhere/doc.pdf");
        // The fallback "error" keeps a failed call apart from a cancelled one, which gives an
        // empty string.
        EXPECT_EQ(c.Run().value_or("error"), "");  // cancelled
        ASSERT_EQ(shell.AskedDialogs.size(), 2u);
        const auto& asked = shell.AskedDialogs[0];
        EXPECT_EQ(asked.Kind, "openFile");
        EXPECT_EQ(asked.Options.Title, c.Title);
        ASSERT_EQ(asked.Options.Filters.size(), 1u);
        EXPECT_EQ(asked.Options.Filters[0].DisplayName, c.FilterName);
        EXPECT_EQ(asked.Options.Filters[0].Pattern, c.Pattern);
    }
}

TEST_F(PDFToolsSecurityTest, ExtractTextOfDocumentsAndTheLog) {
    WriteText(work / "two.pdf", test::TextPdf({{"Page one"}, {"Page two"}}));
    test::WriteDocx(work / "Letter.DOCX",
                    "<w:p><w:r><w:t>Привет</w:t></w:r></w:p>"
                    "<w:p><w:r><w:t>World</w:t></w:r></w:p>");
    // The content is that of a valid .docx, so the refusal below rests on the extension alone.
    test::WriteDocx(work / "old.doc", "<w:p><w:r><w:t>x</w:t></w:r></w:p>");

    auto pdf = tools().ExtractText((work / "two.pdf").string());
    ASSERT_TRUE(pdf) << pdf.error().Text();
    // Pages are separated, not ended, by a form feed: two pages give exactly one.
    ASSERT_EQ(std::count(pdf->begin(), pdf->end(), '\f'), 1);
    EXPECT_NE(pdf->find("Page one"), std::string::npos);
    EXPECT_GT(pdf->find("Page two"), pdf->find('\f'));

    // The leading space is dropped, and the extension is recognised in upper case.
    auto docx = tools().ExtractText(" " + (work / "Letter.DOCX").string());
    ASSERT_TRUE(docx) << docx.error().Text();
    // Paragraphs are joined by a line feed, with none after the last.
    EXPECT_EQ(*docx, "Привет\nWorld");

    for (const auto& bad : {work / "old.doc", work / "two.txt"}) {
        auto r = tools().ExtractText(bad.string());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "формат не поддерживается");
    }
    EXPECT_EQ(tools().ExtractText(" ").error().Text(), "файл не выбран");

    // Successes only, newest first.
    auto log = Log();
    // The three refused calls add no row, which leaves the two successful ones.
    ASSERT_EQ(log.size(), 2u);
    for (const auto& e : log) {
        EXPECT_EQ(e["module"], "pdftools");
        EXPECT_EQ(e["operation"], "extract-text");
        // The text goes back to the caller and no file is written, so the output is empty.
        EXPECT_EQ(e["output"], "");
        EXPECT_EQ(e["status"], "ok");
        EXPECT_EQ(e["note"], "");
    }
    EXPECT_EQ(log[0]["sources"], json::array({(work / "Letter.DOCX").string()}));
    EXPECT_EQ(log[1]["sources"], json::array({(work / "two.pdf").string()}));
}

// The text must reach the disk unchanged, whatever line ends it uses, and the chosen name gets
// ".txt" unless it already ends so in any case.
TEST_F(PDFToolsSecurityTest, SaveTextWritesTheBytesAsGiven) {
    // Form feeds between pages, both kinds of line end, Cyrillic, no byte order mark.
    const std::string text = "Страница 1\r\nline\f\nСтраница 2\n\n";
    struct Case {
        std::string Answer, Written;
    };
    // The last extension alone decides: "notes.txt.bak" ends in .bak, so ".txt" is added once
    // more.
    const Case cases[] = {
        {"notes", "notes.txt"},
        {"NOTES.TXT", "NOTES.TXT"},
        {"notes.txt.bak", "notes.txt.bak.txt"},
        {"Текст.Txt", "Текст.Txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        shell.AskedDialogs.clear();
        Answer((work / c.Answer).string());
        auto path = tools().SaveText(text);
        ASSERT_TRUE(path) << path.error().Text();
        EXPECT_EQ(*path, (work / c.Written).string());
        EXPECT_EQ(ReadText(*path), text);
        // The saved file has ordinary permissions: its owner may write it and others may read it.
        EXPECT_EQ(test::ModeOf(*path), 0644u);

        ASSERT_EQ(shell.AskedDialogs.size(), 1u);
        const auto& asked = shell.AskedDialogs[0];
        EXPECT_EQ(asked.Kind, "saveFile");
        EXPECT_EQ(asked.Options.Title, "Сохранить текст");
        EXPECT_EQ(asked.Options.DefaultName, "text.txt");
        EXPECT_TRUE(asked.Options.CanCreateDirs);
        ASSERT_EQ(asked.Options.Filters.size(), 1u);
        EXPECT_EQ(asked.Options.Filters[0].DisplayName, "Текст");
        EXPECT_EQ(asked.Options.Filters[0].Pattern, "*.txt");

        auto log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0]["operation"], "extract-text");
        // The page hands over bare text, so there is no source file to name and the field is null.
        EXPECT_EQ(log[0]["sources"], nullptr);
        EXPECT_EQ(log[0]["output"], *path);
        EXPECT_EQ(log[0]["status"], "ok");
    }

    // Replacing a file, then a cancelled dialog and a folder that is not there.
    Answer((work / "notes.txt").string());
    // Empty text is valid and must replace the longer content of the first case, leaving a file of
    // zero length.
    ASSERT_TRUE(tools().SaveText(""));
    EXPECT_EQ(ReadText(work / "notes.txt"), "");
    // Counted after the replacement, which is logged. The cancelled save and the failed one that
    // follow must add nothing.
    const size_t logged = Log().size();
    EXPECT_EQ(tools().SaveText(text).value_or("error"), "");
    Answer((work / "missing" / "x").string());
    EXPECT_FALSE(tools().SaveText(text));
    EXPECT_EQ(Log().size(), logged);
}

}  // namespace
}  // namespace orvek
