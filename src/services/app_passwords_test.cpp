// Protected PDFs: an operation that needs a password says which file, the password given
// once opens that file (and copies made from it) for every later operation, and it is
// written nowhere.
#include <gtest/gtest.h>

#include "bridge/registry.h"
#include "image/image.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/passwords/passwords.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"
#include "support/services_harness.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::TempDir;
using test::TestData;

constexpr const char* kPassword = "сЕкрет-42";

class ProtectedInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services = test::StartServices(dataDir, empty, shell);
        services.Bind(reg);
        locked = (work / "закрытый договор.pdf").string();
        ASSERT_TRUE(pdflib::Encrypt(TestData("pdf/sizes.pdf"), locked, kPassword, kPassword,
                                    {.Print = true, .Copy = true}));
    }
    void TearDown() override {
        passwords::ForgetAll();
        services.PDFToolsService->Shutdown();
        services.StamperService->Shutdown();
    }

    bridge::Reply Call(const std::string& object, const std::string& method, json args) {
        return reg.CallNow(object, method, args);
    }

    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    bridge::Registry reg;
    std::string locked;
};

TEST_F(ProtectedInputTest, EveryToolOpensTheFileOnceThePasswordIsGiven) {
    const json refs =
        json::array({{{"pdfPath", locked}, {"pageIndex", 2}, {"groupId", 1}, {"color", ""}},
                     {{"pdfPath", locked}, {"pageIndex", 0}, {"groupId", 1}, {"color", ""}}});
    // Before: the rendering engine and the PDF library both say which file needs a password.
    struct Op {
        const char* Object;
        const char* Method;
        json Args;
    };
    const std::vector<Op> ops = {
        {"PDFTools", "LoadPageThumbnails", {locked}},
        {"PDFTools", "LoadPagesForOrganizer", {json::array({locked})}},
        {"PDFTools",
         "RotatePerPageInto",
         {locked, R"({"1":90})", (work / "turned.pdf").string(), false}},
        {"PDFTools", "EditorPageCount", {locked}},
    };
    for (const auto& op : ops) {
        auto r = Call(op.Object, op.Method, op.Args);
        EXPECT_FALSE(r.Ok) << op.Method;
        EXPECT_EQ(r.NeedsPassword, locked) << op.Method << ": " << r.ErrorText;
    }

    // A wrong password is refused without naming the file (the page asks again).
    auto wrong = Call("App", "ProvidePassword", {locked, "не тот"});
    EXPECT_FALSE(wrong.Ok);
    EXPECT_EQ(wrong.ErrorText, "Неверный пароль");
    EXPECT_EQ(wrong.NeedsPassword, "");
    ASSERT_TRUE(Call("App", "ProvidePassword", {locked, kPassword}).Ok);

    for (const auto& op : ops) {
        auto r = Call(op.Object, op.Method, op.Args);
        EXPECT_TRUE(r.Ok) << op.Method << ": " << r.ErrorText;
    }
    auto thumbs = Call("PDFTools", "LoadPageThumbnails", {locked});
    ASSERT_TRUE(thumbs.Ok);
    EXPECT_EQ(thumbs.Value->size(), 3u);
    // A merged copy is a new file made from the protected one: it opens too.
    auto merged = Call("PDFTools", "ExportMergedPDFToTemp", {refs});
    ASSERT_TRUE(merged.Ok) << merged.ErrorText;
    auto count = Call("PDFTools", "EditorPageCount", {merged.Value->get<std::string>()});
    ASSERT_TRUE(count.Ok) << count.ErrorText;
    EXPECT_EQ(count.Value->get<int>(), 2);
    EXPECT_TRUE(Call("Stamper", "LoadDocument", {locked}).Ok);
}

TEST_F(ProtectedInputTest, UnlockingBeforeBackgroundWorkNamesTheFileThatNeedsAPassword) {
    const std::string open = TestData("pdf/rotation.pdf").string();
    const std::string restricted = (work / "только чтение.pdf").string();
    ASSERT_TRUE(pdflib::Encrypt(TestData("pdf/sizes.pdf"), restricted, "", "владелец",
                                {.Print = false, .Copy = false}));
    const std::string damaged = (work / "broken.pdf").string();
    test::WriteText(damaged, "%PDF-1.4 broken");
    // A file that opens without a password, a damaged one and a text file are not its business.
    auto r = Call("App", "UnlockPDFs",
                  {json::array({open, restricted, damaged, "/d/notes.txt", locked})});
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.NeedsPassword, locked);
    ASSERT_TRUE(Call("App", "ProvidePassword", {locked, kPassword}).Ok);
    EXPECT_TRUE(Call("App", "UnlockPDFs", {json::array({open, restricted, damaged, locked})}).Ok);
}

TEST_F(ProtectedInputTest, ThePasswordIsWrittenNowhere) {
    ASSERT_TRUE(Call("App", "ProvidePassword", {locked, kPassword}).Ok);
    ASSERT_TRUE(Call("PDFTools", "RotatePerPageInto",
                     {locked, R"({"2":180})", (work / "turned.pdf").string(), false})
                    .Ok);
    ASSERT_TRUE(Call("App", "SaveUISettings", {"light"}).Ok);
    // Every file the program keeps: the operation log, settings, runtime files.
    for (const auto& entry : stdfs::recursive_directory_iterator(dataDir.Path())) {
        if (!entry.is_regular_file()) continue;
        auto bytes = fs::ReadFile(entry.path());
        ASSERT_TRUE(bytes) << entry.path();
        EXPECT_EQ(bytes->find(kPassword), std::string::npos) << entry.path();
    }
}

// The editor's save keeps the protection of the document it edits unless asked not to, and
// its answer says which.
TEST_F(ProtectedInputTest, TheEditorsSaveKeepsTheProtection) {
    ASSERT_TRUE(Call("App", "ProvidePassword", {locked, kPassword}).Ok);
    const std::string png =
        strings::Base64(image::EncodePNG(image::Image::Filled(200, 280, 0, 90, 200, 255)).value());
    // Pages sent as pictures, and marks sent as strokes.
    const std::pair<const char*, json> saves[] = {
        {"EditorSavePDF", json::array({{{"pageIndex", 1}, {"pngBase64", png}}})},
        {"EditorSaveEdits",
         json::array({{{"pageIndex", 1},
                       {"resolution", 132},
                       {"strokes", json::array({{{"color", "#dc2626"},
                                                 {"width", 5},
                                                 {"points", {10, 10, 200, 200}}}})}}})},
    };
    struct Case {
        bool Remove;
        const char* Protection;
        const char* Shown;  // in what qpdf shows of the result's encryption
    };
    for (const auto& [method, pages] : saves)
        for (const auto& c : {Case{false, "kept", "stream encryption method: AESv3"},
                              Case{true, "removed", "File is not encrypted"}}) {
            SCOPED_TRACE(std::string(method) + " " + c.Protection);
            const auto out = (work / "правка.pdf").string();
            auto r = Call("PDFTools", method, {locked, pages, out, c.Remove});
            ASSERT_TRUE(r.Ok) << r.ErrorText;
            EXPECT_EQ(*r.Value, json({{"output", out}, {"protection", c.Protection}}));
            auto shown = process::Run(
                {"qpdf", "--show-encryption", std::string("--password=") + kPassword, out});
            ASSERT_TRUE(shown && shown->ExitCode == 0);
            EXPECT_NE(shown->Out.find(c.Shown), std::string::npos) << shown->Out;
            EXPECT_EQ(pdflib::PageCount(out).value_or(0), 3);
        }
}

}  // namespace
}  // namespace orvek
