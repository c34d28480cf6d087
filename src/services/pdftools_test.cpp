/*
 * Drives the PDF tools service through a fake shell and temporary folders, and checks what reaches
 * the outside: events sent, files written, dialogs asked and entries in the operation log. The
 * fixture gives its tests a fresh set of services over their own data folder. A compression run
 * called directly has ended when the call returns, so its events are read back at once, the
 * results being in the last of them; the run started in the background has to be polled for. One
 * test builds its services by hand, because the environment must change before they start.
 */
#include "services/pdftools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "shared/fs/fs.h"
#include "support/services_harness.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// The services are declared last so that they are destroyed first, while the data folder, resource
// tree and shell they were started with still exist.
class PDFToolsTest : public ::testing::Test {
  protected:
    void SetUp() override { services = test::StartServices(dataDir, empty, shell); }
    // PDFTools' own shut-down only: the whole App's would also close the rendering pool.
    void TearDown() override { services.PDFToolsService->Shutdown(); }

    PDFTools& tools() { return *services.PDFToolsService; }
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }

    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
};

// Follows one run from its progress events through the results, files and log entry to saving the
// outputs. The damaged file sits in the middle to show that a failure neither stops the run nor
// shifts the index of the file after it.
TEST_F(PDFToolsTest, CompressionRunReportsEachFileAndKeepsEveryInput) {
    // Two inputs that share a stem, and a damaged one between them.
    stdfs::create_directories(work / "a");
    stdfs::create_directories(work / "b");
    stdfs::copy_file(TestData("pdf/rotation.pdf"), work / "a" / "doc.pdf");
    WriteText(work / "broken.pdf", "%PDF-1.4\nnot really");
    stdfs::copy_file(TestData("pdf/sizes.pdf"), work / "b" / "doc.pdf");
    std::vector<std::string> inputs = {(work / "a" / "doc.pdf").string(),
                                       (work / "broken.pdf").string(),
                                       (work / "b" / "doc.pdf").string()};

    tools().RunCompression(inputs, {.Level = "Balanced"});

    // Per file: opening at 5 %, a step per rendered page, done at 100 %.
    auto events = shell.Events();
    ASSERT_FALSE(events.empty());
    std::map<int, std::vector<json>> byFile;
    // The last event is the closing one and is checked on its own below. Writing the bound as e +
    // 1 keeps the unsigned arithmetic from wrapping, which size() - 1 would do on an empty list.
    for (size_t e = 0; e + 1 < events.size(); ++e) {
        EXPECT_EQ(events[e].first, "compress-progress");
        byFile[events[e].second["index"].get<int>()].push_back(events[e].second);
    }
    // This has to stop the test when it fails: the lookups by index further down would insert an
    // empty list for a missing file, and back() on that is undefined.
    ASSERT_EQ(byFile.size(), 3u);
    for (auto& [i, steps] : byFile) {
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps.front(),
                  json({{"index", i},
                        {"percent", 5},
                        {"message", "Файл " + std::to_string(i + 1) + "/3: открытие…"}}));
        EXPECT_EQ(steps.back()["percent"], 100);
        // With the opening and closing steps taken off, k is the page number and size() - 2 the
        // page count: six steps mean four pages, "1/4" to "4/4". The percentage must rise strictly
        // from the opening through the last page.
        for (size_t k = 1; k + 1 < steps.size(); ++k) {
            EXPECT_EQ(steps[k]["message"], "Файл " + std::to_string(i + 1) + "/3: страница " +
                                               std::to_string(k) + "/" +
                                               std::to_string(steps.size() - 2));
            EXPECT_GT(steps[k]["percent"].get<int>(), steps[k - 1]["percent"].get<int>());
        }
    }
    EXPECT_EQ(byFile[1].size(), 2u);  // the damaged file has no pages to render
    EXPECT_EQ(byFile[0].back()["message"], "Готово: doc.pdf");
    EXPECT_EQ(byFile[1].back()["message"], "Готово: broken.pdf");
    ASSERT_EQ(events.back().first, "compress-done");
    // Both references point into the local events list, so it has to stay alive and unchanged
    // until the end of the test.
    const json& done = events.back().second;
    EXPECT_FALSE(done.contains("error"));
    const json& results = done["results"];
    ASSERT_EQ(results.size(), 3u);

    auto dir = tools().CompressDir();
    EXPECT_EQ(results[0]["output"], (dir / "compressed_doc.pdf").string());
    // Both sources are called doc.pdf, so the later one gets a number instead of overwriting the
    // first output.
    EXPECT_EQ(results[2]["output"], (dir / "compressed_doc (2).pdf").string());
    // Small text pages do not shrink as pictures: the results are the sources themselves.
    EXPECT_EQ(ReadText(results[0]["output"].get<std::string>()), ReadText(inputs[0]));
    EXPECT_EQ(ReadText(results[2]["output"].get<std::string>()), ReadText(inputs[2]));
    EXPECT_FALSE(results[0].contains("error"));
    EXPECT_EQ(results[0]["unchanged"], true);
    EXPECT_EQ(results[2]["unchanged"], true);
    // Sizes are in units of 1024 bytes with the fraction kept, hence the division by a double.
    EXPECT_DOUBLE_EQ(results[0]["origKb"].get<double>(), stdfs::file_size(inputs[0]) / 1024.0);
    EXPECT_DOUBLE_EQ(results[0]["finalKb"].get<double>(), results[0]["origKb"].get<double>());

    // The damaged file failed, and its result is a byte copy of it.
    ASSERT_TRUE(results[1].contains("error"));
    // Only the beginning of the message is fixed here; the detail after it is left open, while the
    // short reason is compared whole.
    EXPECT_TRUE(results[1]["error"].get<std::string>().starts_with(
        "не удалось перевести страницы в изображения: не удалось открыть PDF: "));
    // Its sizes are equal too, but the mark belongs to files that were processed and did not
    // shrink, so a failed one must not carry it.
    EXPECT_FALSE(results[1].contains("unchanged"));
    EXPECT_EQ(results[1]["reason"], "файл не в формате PDF или повреждён");
    EXPECT_EQ(ReadText(results[1]["output"].get<std::string>()), ReadText(inputs[1]));
    EXPECT_DOUBLE_EQ(results[1]["finalKb"].get<double>(), results[1]["origKb"].get<double>());

    auto log = Log();
    // One entry covers the whole run, with every input as a source and the folder as output. Its
    // status is ok although one of the files failed.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["operation"], "compress");
    EXPECT_EQ(log[0]["sources"], json(inputs));
    EXPECT_EQ(log[0]["output"], dir.string());
    EXPECT_EQ(log[0]["status"], "ok");

    // Saving: to a folder under their own names, and as one archive.
    std::vector<std::string> outs;
    for (auto& r : results) outs.push_back(r["output"]);
    // An empty path and a missing file are skipped rather than failing the copy, so five paths
    // give a count of three.
    outs.push_back("");
    outs.push_back((work / "missing.pdf").string());
    // Neither level of this folder exists yet; the copy has to create both.
    auto copied = tools().CopyCompressedTo(outs, (work / "saved" / "deep").string());
    ASSERT_TRUE(copied) << copied.error().Text();
    EXPECT_EQ(*copied, 3);
    EXPECT_TRUE(stdfs::exists(work / "saved" / "deep" / "compressed_doc (2).pdf"));
    EXPECT_EQ(tools().CopyCompressedTo(outs, "").error().Text(), "папка не выбрана");
    // The name is given without an extension, and the archive is expected at all.zip.
    ASSERT_TRUE(tools().WriteZipArchive(outs, {}, (work / "all").string()));
    EXPECT_GT(stdfs::file_size(work / "all.zip"), 100u);
}

// Opening a named pipe for reading waits for a writer, and none ever comes here. A run that tried
// to read it would therefore hang instead of failing an expectation.
TEST_F(PDFToolsTest, CompressionOfAPipeFailsAloneWithoutReadingIt) {
    ASSERT_EQ(::mkfifo((work / "pipe.pdf").c_str(), 0600), 0);
    stdfs::copy_file(TestData("pdf/rotation.pdf"), work / "doc.pdf");
    std::vector<std::string> inputs = {(work / "pipe.pdf").string(), (work / "doc.pdf").string()};

    tools().RunCompression(inputs, {.Level = "balanced"});

    auto events = shell.Events();
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().first, "compress-done");
    const json& results = events.back().second["results"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["error"],
              std::string("не удалось перевести страницы в изображения: не удалось открыть PDF: ") +
                  fs::kNotAFile);
    // The damaged file in the test above got a byte copy as its result. A pipe gets none, since
    // copying it would mean reading it; the path is still filled in.
    EXPECT_FALSE(stdfs::exists(results[0]["output"].get<std::string>()));
    EXPECT_FALSE(results[1].contains("error"));
}

// The two inputs show two different outcomes of one run: a file that failed, with a reason and a
// kind, and a file that was processed but missed the size target, which is not an error.
TEST_F(PDFToolsTest, CompressionSaysWhyAFileFailedAndWhichSettingsATargetReached) {
    // The first needs a password to be opened at all.
    std::vector<std::string> inputs = {TestData("pdf/issue6010_1.pdf").string(),
                                       TestData("pdf/rotation.pdf").string()};
    tools().RunCompression(inputs, {.Level = "recommended", .TargetMB = 0.001});
    auto events = shell.Events();
    ASSERT_EQ(events.back().first, "compress-done");
    const json& results = events.back().second["results"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["reason"], "нужен пароль");
    EXPECT_TRUE(results[0].contains("error"));
    // The kind goes with it, for the page to word; a file that did not fail has none.
    EXPECT_EQ(results[0]["errorKind"], "wrong-password");
    EXPECT_FALSE(results[1].contains("errorKind"));
    // A text page cannot reach 1 KB: every step was tried, the source is kept, and the row
    // can say where the search ended.
    EXPECT_EQ(results[1]["reached"], "«Максимальный» + экстремальный, качество 15");
    EXPECT_EQ(results[1]["fits"], false);
    EXPECT_EQ(results[1]["unchanged"], true);
    EXPECT_EQ(ReadText(results[1]["output"].get<std::string>()), ReadText(inputs[1]));
}

// Not a fixture test: SetUp would start the services before TMPDIR could be changed.
TEST(PDFToolsNoTempFolder, RunTouchesNothingAndSaysWhy) {
    // Made before the variable is set, because the broken path is built from this folder's own.
    TempDir dataDir;
    resources::Tree empty;
    test::FakeShell shell;
    // No temporary folder can be made, so the service starts without its working folders.
    test::ScopedEnv tmp("TMPDIR", (dataDir / "missing" / "deeper").string());
    auto services = test::StartServices(dataDir, empty, shell);
    EXPECT_TRUE(services.PDFToolsService->CompressDir().empty());
    services.PDFToolsService->RunCompression({TestData("pdf/rotation.pdf").string()},
                                             {.Level = "balanced"});
    auto events = shell.Events();
    // A single event means that the run gave up before announcing its first file.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "compress-done");
    EXPECT_EQ(events[0].second,
              json({{"results", json::array()}, {"error", "не удалось создать временную папку"}}));
    EXPECT_TRUE(test::LogEntries(*services.AppService).empty());
}

// An empty list is a normal run with nothing in it: unlike the run without a temporary folder, it
// carries no error and is logged.
TEST_F(PDFToolsTest, EmptyRunAndStatPaths) {
    tools().RunCompression({}, {.Level = "maximum", .Extreme = true});
    auto events = shell.Events();
    ASSERT_EQ(events.size(), 1u);
    // Comparing the whole object also proves that there is no error key.
    EXPECT_EQ(events[0].second, json({{"results", json::array()}}));
    ASSERT_EQ(Log().size(), 1u);

    // There is one size for each path, in the order given. A missing file counts as 0 and keeps
    // its place, so sizes can be matched to paths by position.
    EXPECT_EQ(tools().StatPaths({TestData("pdf/rotation.pdf").string(), (work / "nope").string()}),
              (std::vector<double>{stdfs::file_size(TestData("pdf/rotation.pdf")) / 1024.0, 0}));
}

TEST_F(PDFToolsTest, StartCompressionReturnsAtOnceAndEndsWithOneDoneEvent) {
    tools().StartCompression({TestData("pdf/rotation.pdf").string()}, "recommended", false);
    // Polls for at most 600 × 50 ms, about 30 seconds, and leaves early once the closing event is
    // the latest one.
    for (int i = 0; i < 600; ++i) {
        auto ev = shell.Events();
        if (!ev.empty() && ev.back().first == "compress-done") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto ev = shell.Events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().first, "compress-done");
    int done = 0;
    // The comparison adds 1 for a closing event and 0 for others, so progress events do not count.
    for (auto& e : ev) done += e.first == "compress-done";
    EXPECT_EQ(done, 1);
}

TEST_F(PDFToolsTest, CopyFileToAndCopyDirFilesTo) {
    WriteText(work / "r.pdf", "%PDF result");
    WriteText(work / "p.png", "png bytes");
    // The first target has no extension and gets .pdf. The second already has one in capitals, so
    // nothing is added. The third shows that blanks around the source are dropped, and that a
    // picture's target is used as it stands.
    struct {
        std::string source, target, written;
    } cases[] = {
        {(work / "r.pdf").string(), (work / "out").string(), (work / "out.pdf").string()},
        {(work / "r.pdf").string(), (work / "keep.PDF").string(), (work / "keep.PDF").string()},
        {" " + (work / "p.png").string() + " ", (work / "pic").string(), (work / "pic").string()},
    };
    for (auto& c : cases) {
        auto r = tools().CopyFileTo(c.source, c.target);
        ASSERT_TRUE(r) << r.error().Text();
        EXPECT_EQ(*r, c.written);
        EXPECT_TRUE(stdfs::exists(c.written));
    }
    EXPECT_EQ(tools().CopyFileTo("  ", "x").error().Text(), "нет готового файла");
    // A folder is refused as a source with the same message as a blank path.
    EXPECT_EQ(tools().CopyFileTo(work.Path().string(), "x").error().Text(), "нет готового файла");
    EXPECT_EQ(tools().CopyFileTo((work / "r.pdf").string(), " ").error().Text(), "путь не задан");

    stdfs::create_directories(work / "pages" / "sub");
    WriteText(work / "pages" / "page-0002.png", "2");
    WriteText(work / "pages" / "page-0001.png", "1");
    auto n = tools().CopyDirFilesTo((work / "pages").string(), (work / "dest" / "x").string());
    ASSERT_TRUE(n);
    // Only the two files directly in the folder count; the subfolder is neither copied nor
    // counted.
    EXPECT_EQ(*n, 2);
    EXPECT_FALSE(stdfs::exists(work / "dest" / "x" / "sub"));
    EXPECT_EQ(tools().CopyDirFilesTo("", "x").error().Text(), "нет готовых файлов");
    EXPECT_EQ(tools().CopyDirFilesTo("x", "").error().Text(), "папка не выбрана");
    EXPECT_FALSE(tools().CopyDirFilesTo((work / "none").string(), (work / "d2").string()));

    auto log = Log();
    ASSERT_EQ(log.size(), 4u);  // three files and one folder, failures not logged
    // The newest entry comes first: index 0 is the folder copy made last, and index 3 is the first
    // file copy, logged with the extension it was given.
    EXPECT_EQ(log[0]["operation"], "save");
    EXPECT_EQ(log[0]["sources"], json({(work / "pages").string()}));
    EXPECT_EQ(log[3]["output"], (work / "out.pdf").string());
}

TEST_F(PDFToolsTest, DialogsAskWithTheirTitlesAndCancelIsEmpty) {
    // The second answer is empty, which stands for a cancelled dialog. The four calls after the
    // third find no answer left and must also give an empty string, not an error.
    shell.Answers = {{"/a.pdf", "/b.pdf"}, {}, {"/x.zip"}};
    EXPECT_EQ(*tools().DialogOpenPDFs(), (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
    EXPECT_EQ(*tools().DialogPickFolder(), "");
    EXPECT_EQ(*tools().DialogSaveZip(""), "/x.zip");
    // A name of blanks alone counts as no name, so the default checked below is offered.
    EXPECT_EQ(*tools().DialogSavePdfDownloads("  "), "");
    // With an empty pattern the filter falls back to all files under a general label.
    EXPECT_EQ(*tools().DialogSaveAs("r.txt", ""), "");
    EXPECT_EQ(*tools().DialogPickSaveFolder(), "");
    EXPECT_EQ(*tools().DialogOpenPDFEditor(), "");

    auto& a = shell.AskedDialogs;
    // Stops here on a wrong count, because the checks below index up to 6.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].Kind, "openFiles");
    EXPECT_EQ(a[0].Options.Title, "Выберите PDF-файлы");
    EXPECT_EQ(a[0].Options.Filters[0].Pattern, "*.pdf");
    EXPECT_EQ(a[1].Options.Title, "Выберите папку");
    EXPECT_EQ(a[2].Options.DefaultName, "compressed_pdfs.zip");
    EXPECT_TRUE(a[2].Options.CanCreateDirs);
    EXPECT_EQ(a[3].Options.Title, "Сохранить PDF");
    EXPECT_EQ(a[3].Options.DefaultName, "document.pdf");
    EXPECT_EQ(a[4].Options.Filters[0].DisplayName, "Файл");
    EXPECT_EQ(a[4].Options.Filters[0].Pattern, "*.*");
    EXPECT_EQ(a[5].Kind, "pickFolder");
    EXPECT_EQ(a[5].Options.Title, "Выберите папку для сохранения");
    EXPECT_EQ(a[6].Options.Title, "Выберите PDF");
}

}  // namespace
}  // namespace orvek
