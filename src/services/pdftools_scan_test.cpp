// PDFTools: the scan look through the bound method, as the scan tab calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/registry.h"
#include "pdfrender/pdfrender.h"
#include "services/pdftools.h"
#include "support/services_harness.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// Holds a running service and a two-page source whose pages differ in size and orientation, so
// that the change to one page format can be seen.
class PDFToolsScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services = test::StartServices(dataDir, empty, shell);
        // Letter and landscape A4 pages, each with a line of text.
        WriteText(source, test::pdf::HelveticaPages({{612, 792, {{72, 700, "first"}}},
                                                     {842, 595, {{72, 500, "second"}}}}));
    }
    void TearDown() override { services.PDFToolsService->Shutdown(); }

    PDFTools& tools() { return *services.PDFToolsService; }
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }

    TempDir tmpRoot;
    // Set before services start, and built after tmpRoot because it reads that folder's path.
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    // Declared after work, from which its path is built. The Cyrillic name takes non-ASCII paths
    // through each test.
    const stdfs::path source = work / "Отчёт.pdf";
};

// The scanned copy must keep the page count, have one page format and contain no text that can be
// read back.
TEST_F(PDFToolsScanTest, WritesTheScannedDocumentAndLogsIt) {
    struct {
        std::string output, written;
    } cases[] = {
        {"scan", "scan.pdf"},      // ".pdf" added
        {"Скан.PDF", "Скан.PDF"},  // any case counts
        {"copy.pdf", "copy.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // Rows add up over the cases, so each one is measured against the count before its own
        // call.
        const auto before = Log().size();
        // The space and the tab around the path are dropped before use; the history row below
        // lists the bare path.
        auto st = tools().ScanFlattenPDF(" " + source.string() + "\t", (work / c.output).string(),
                                         200, 82, true, false);
        ASSERT_TRUE(st) << st.error().Text();
        const auto out = work / c.written;
        auto doc = pdfrender::Open(out.string());
        ASSERT_TRUE(doc) << doc.error().Text();
        ASSERT_EQ(doc->PageCount(), 2);
        for (int i = 0; i < 2; ++i) {
            auto size = doc->PageSizePt(i);
            ASSERT_TRUE(size);
            EXPECT_DOUBLE_EQ(size->Width, 595);  // every page portrait A4
            EXPECT_DOUBLE_EQ(size->Height, 842);
            auto text = doc->PageText(i);
            ASSERT_TRUE(text);
            // Only white space may remain, since the text of the source must survive as picture
            // alone.
            EXPECT_EQ(text->find_first_not_of(" \r\n\t"), std::string::npos) << *text;
        }
        auto log = Log();
        ASSERT_EQ(log.size(), before + 1);
        // Rows come newest first here, so index 0 is the call just made.
        EXPECT_EQ(log[0]["module"], "pdftools");
        EXPECT_EQ(log[0]["operation"], "scan");
        EXPECT_EQ(log[0]["sources"], json::array({source.string()}));
        EXPECT_EQ(log[0]["output"], out.string());
        EXPECT_EQ(log[0]["status"], "ok");
    }
}

TEST_F(PDFToolsScanTest, BadArgumentsAreRefusedWithoutOutputOrLog) {
    WriteText(work / "broken.pdf", "%PDF-1.4\nnot really\n");
    struct {
        std::string source, output, error;
    } cases[] = {
        {"  ", (work / "a.pdf").string(), "файл не выбран"},
        {source.string(), " ", "путь не задан"},
        {source.string(), "", "путь не задан"},
        {(work / "missing.pdf").string(), (work / "a.pdf").string(), "open pdf: "},
        {(work / "broken.pdf").string(), (work / "a.pdf").string(), "open pdf: "},
    };
    // Taken after broken.pdf is written, so that any later difference comes from the refused
    // calls.
    const auto before = test::Names(work.Path());
    const auto tempBefore = test::Names(tmpRoot.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.output);
        auto st = tools().ScanFlattenPDF(c.source, c.output, 200, 82, true, true);
        ASSERT_FALSE(st);
        // An expected text ending in a colon and a space is compared as a prefix, because the
        // detail after it comes from opening the file; the others must match in full.
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(st.error().Text().rfind(c.error, 0), 0u) << st.error().Text();
        } else {
            EXPECT_EQ(st.error().Text(), c.error);
        }
    }
    EXPECT_EQ(test::Names(work.Path()), before);
    EXPECT_EQ(test::Names(tmpRoot.Path()), tempBefore);
    EXPECT_TRUE(Log().empty());
}

// Sends plain JSON values through the registry, which checks the registered name, the argument
// order and the conversion of numbers and flags.
TEST_F(PDFToolsScanTest, ThePageReachesTheMethodThroughTheBridge) {
    bridge::Registry registry;
    services.Bind(registry);
    // The scan tab's slider and check box values.
    auto reply = registry.CallNow(
        "PDFTools", "ScanFlattenPDF",
        json::array({source.string(), (work / "document_scan").string(), 200, 82, true, false}));
    ASSERT_TRUE(reply.Ok) << reply.ErrorText;
    // Success carries no value, as the method reports just success or an error.
    EXPECT_FALSE(reply.Value.has_value());
    EXPECT_TRUE(stdfs::exists(work / "document_scan.pdf"));

    auto refused = registry.CallNow("PDFTools", "ScanFlattenPDF",
                                    json::array({"", "x.pdf", 200, 82, false, true}));
    EXPECT_FALSE(refused.Ok);
    // The service's own message reaches the page unchanged.
    EXPECT_EQ(refused.ErrorText, "файл не выбран");
}

}  // namespace
}  // namespace orvek
