/*
 * Exercises the OCR module from its pure parsers up to whole PDF and TIFF jobs, partly with shell
 * scripts standing in for the engine and partly with the real engine unpacked from the program.
 * The fixture gives each test its own temporary root and work folder, and a fake engine logs its
 * arguments there, so a test can compare the exact command lines as well as the returned value.
 * Jobs are judged by the same few traces: the (done, total) pairs sent to the progress callback,
 * the error text, the output file, and the "ocr_" entries left in the temporary root. The
 * real-engine tests read fixture pictures with known words and look for those words, their order
 * and the page sizes in the result. The helpers build the scans those tests need, as PDFs of JPEG
 * pages or multi-page TIFFs.
 */
#include "ocr/ocr.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <tiffio.h>
#include <array>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/paths/paths.h"
#include "shared/process/process.h"
#include "shared/runtimedeps/runtimedeps.h"
#include "support/testutil.h"

namespace orvek::ocr {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// The engine tree carried in the program, unpacked once into the build folder and reused by
// every test process (the marker makes later unpacks no-ops; the lock keeps two test
// processes from writing it at the same time).
const Engine& RealEngine() {
    // A function-local static, so the lambda runs on the first call and later calls in this
    // process reuse the result. If it throws, the static stays uninitialised and the next test
    // that asks for the engine tries again.
    static Engine engine = [] {
        paths::Locations loc(stdfs::path(ORVEK_BINARY_DIR) / "test-engine");
        auto dir = loc.TesseractDir();
        if (!dir) throw std::runtime_error(dir.error().Text());
        // The lock file lies beside the tree, not in it. flock waits until the other process lets
        // go, and the lock lasts as long as this descriptor stays open. O_CLOEXEC matters because
        // an exec'd child holding a copy of the descriptor would keep the lock too.
        fs::Fd lock(
            ::open((dir->parent_path() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ::flock(lock.Get(), LOCK_EX);
        auto r = runtimedeps::UnpackTree(resources::Embedded(), runtimedeps::kTesseractRoot, *dir,
                                         runtimedeps::kTesseractVersion);
        // Helpers that return a value throw on failure, since gtest's ASSERT macros can only
        // return from void functions.
        if (!r.Outcome) throw std::runtime_error(r.Outcome.error().Text());
        return Engine{loc.TesseractExe()->string(), loc.TessdataDir()->string()};
    }();
    return engine;
}

// Every test gets its own temporary root, so that leftovers of an operation can be seen.
class OCRTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copied into a string at once: the pointer from getenv may no longer be valid after the
        // setenv below.
        oldTmp_ = old ? old : "";
        // Keeps "not set" apart from "set but empty", which oldTmp_ alone can't tell; TearDown
        // unsets the variable in the first case and restores the empty value in the second.
        hadTmp_ = old != nullptr;
        ::setenv("TMPDIR", tmpRoot.Path().c_str(), 1);
    }
    // gtest runs this after a failed ASSERT as well, so the process environment is put back before
    // the next test whatever happened in the body.
    void TearDown() override {
        if (hadTmp_) {
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Names in the temporary root that an operation of this module made.
    std::vector<std::string> Leftovers() { return test::Names(tmpRoot.Path(), "ocr_"); }

    // A stand-in engine: a shell script that appends its arguments to calls.log and then
    // runs body. The engine's data folder is an empty folder beside it.
    Engine FakeEngine(const std::string& body) {
        // May be called more than once in a test: the script is replaced at the same path, but
        // calls.log is not emptied, so later counts include the runs of the earlier fake.
        stdfs::create_directories(work / "fake" / "tessdata");
        auto exe = work / "fake" / "tesseract";
        // "$*" joins the arguments with single spaces, which makes one log line per run but loses
        // the bounds between arguments. The logging comes before body, so a run that then fails or
        // is killed is still on record.
        WriteText(exe, "#!/bin/sh\necho \"$*\" >> '" + CallsLog().string() + "'\n" + body + "\n");
        // Without the execute bit the script could not be started as a program.
        stdfs::permissions(exe, stdfs::perms::owner_all);
        return Engine{exe.string(), (work / "fake" / "tessdata").string()};
    }
    stdfs::path CallsLog() { return work / "fake" / "calls.log"; }
    // Tests that expect no engine run at all rely on a log that was never created coming back as
    // an empty list.
    std::vector<std::string> Calls() { return test::ReadLines(CallsLog()); }

    // Both folders exist before SetUp redirects TMPDIR and go away after TearDown has restored it.
    // Inputs and outputs belong in work, so that whatever shows up in tmpRoot was put there by the
    // code under test.
    TempDir tmpRoot, work;

  private:
    std::string oldTmp_;
    bool hadTmp_ = false;
};

// ---- word table -------------------------------------------------------------------------

std::string Row(int level, int block, int par, int line, int x, int y, const std::string& conf,
                const std::string& text) {
    // Builds one row of twelve tab-separated columns. Page and word number are fixed at 1 and the
    // box size at 30 by 12, as the grouping cases don't depend on them. The confidence is taken as
    // text so that a fraction such as "95.87" can be passed through unchanged.
    return std::to_string(level) + "\t1\t" + std::to_string(block) + "\t" + std::to_string(par) +
           "\t" + std::to_string(line) + "\t1\t" + std::to_string(x) + "\t" + std::to_string(y) +
           "\t30\t12\t" + conf + "\t" + text + "\n";
}

// Twelve column names in the same order in which Row writes its fields.
const std::string kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\t"
    "width\theight\tconf\ttext\n";

// Checks the parser's two results separately, because they can differ in order: the word list
// follows the rows, while the text gathers the words of one line together even when their rows are
// apart.
TEST_F(OCRTest, WordTableCases) {
    struct Case {
        const char* Name;
        std::string Tsv;
        std::vector<std::string> Words;
        std::string Text;
    } cases[] = {
        {"header, non-word levels, confidence fraction",
         kHeader + "1\t1\t0\t0\t0\t0\t0\t0\t100\t50\t-1\t\n" +
             Row(5, 1, 1, 1, 10, 20, "95.87", "Привет") + Row(5, 1, 1, 1, 50, 20, "90", "мир"),
         {"Привет", "мир"},
         "Привет мир"},
        {"blank and empty texts left out",
         kHeader + Row(5, 1, 1, 1, 1, 1, "90", "  ") + Row(5, 1, 1, 1, 1, 1, "90", "") +
             Row(5, 1, 1, 1, 1, 1, "90", " word "),
         {"word"},
         "word"},
        {"first line kept when it is a word row",
         Row(5, 1, 1, 1, 1, 1, "90", "first") + Row(5, 1, 1, 1, 1, 1, "90", "second"),
         {"first", "second"},
         "first second"},
        {"a later header line is an ordinary line",
         Row(5, 1, 1, 1, 1, 1, "90", "a") + kHeader + Row(5, 1, 1, 1, 1, 1, "90", "b"),
         {"a", "b"},
         "a b"},
        {"lines in order of first appearance",
         kHeader + Row(5, 1, 1, 2, 1, 40, "90", "second") + Row(5, 1, 1, 1, 1, 10, "90", "first") +
             Row(5, 1, 1, 2, 60, 40, "90", "line") + Row(5, 2, 1, 1, 1, 90, "90", "other"),
         {"second", "first", "line", "other"},
         "second line\nfirst\nother"},
        {"short rows and carriage returns",
         kHeader + "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\n" +
             "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\tkept\r\n\n",
         {"kept"},
         "kept"},
        {"empty output", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PageWords p = ParseTSV(c.Tsv);
        std::vector<std::string> got;
        for (const auto& w : p.Words) got.push_back(w.Text);
        EXPECT_EQ(got, c.Words);
        EXPECT_EQ(p.Text, c.Text);
    }
}

TEST_F(OCRTest, WordFieldsAndUnreadableNumbers) {
    PageWords p = ParseTSV(kHeader + Row(5, 1, 1, 1, 12, 34, "95.87", "Слово") +
                           "5\t1\t1\t1\t1\t1\tx\t 7 \t\t4\tnan?\tdash\n");
    ASSERT_EQ(p.Words.size(), 2u);
    EXPECT_EQ(p.Words[0], (Word{12, 34, 30, 12, "Слово", 95}));
    EXPECT_EQ(p.Words[1], (Word{0, 7, 0, 4, "dash", 0}));
}

// ---- engine checks --------------------------------------------------------------------------

TEST_F(OCRTest, ValidationMessagesComeBeforeAnyEngineRun) {
    // This fake would succeed if it were started, so an error here can only come from the checks
    // made beforehand, and an empty log proves that nothing was run.
    Engine fake = FakeEngine("exit 0");
    auto image = TestData("ocr/tjs_simple.png").string();
    struct Case {
        // Filled from two strings, executable then data folder; the stop token keeps its default
        // and can't request a stop. One case passes the script itself as the data folder: the path
        // exists but is a file, and must still be reported as a missing folder.
        Engine EngineSetup;
        std::string Image;
        std::string Message;
    } cases[] = {
        {{"  ", fake.Tessdata}, image, "Tesseract недоступен: путь к tesseract.exe не задан"},
        {{(work / "none" / "tesseract").string(), fake.Tessdata},
         image,
         "Tesseract недоступен: " + (work / "none" / "tesseract").string() + " не найден"},
        {{fake.Exe, " "}, image, "Tesseract недоступен: каталог tessdata не задан"},
        {{fake.Exe, (work / "nodata").string()},
         image,
         "Tesseract недоступен: каталог tessdata не найден: " + (work / "nodata").string()},
        {{fake.Exe, fake.Exe},
         image,
         "Tesseract недоступен: каталог tessdata не найден: " + fake.Exe},
        {fake, " ", "файл не выбран"},
        {fake, (work / "missing.png").string(),
         "изображение не найдено: " + (work / "missing.png").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        auto text = RecognizeImage(c.EngineSetup, c.Image, "eng");
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().Text(), c.Message);
        auto words = RecognizeImageTSV(c.EngineSetup, c.Image, "eng");
        ASSERT_FALSE(words);
        EXPECT_EQ(words.error().Text(), c.Message);
    }
    EXPECT_TRUE(Calls().empty());

    // The builders check the engine before their own arguments.
    Engine noData{fake.Exe, (work / "nodata").string()};
    // The calls that follow also have blank or empty arguments of their own. Getting the engine's
    // message from each of them fixes the order: engine first, then arguments.
    auto msg = "Tesseract недоступен: каталог tessdata не найден: " + noData.Tessdata;
    EXPECT_EQ(SearchablePDF(noData, "", "", 300, "", nullptr).error().Text(), msg);
    EXPECT_EQ(SearchablePDFFromImages(noData, {}, "", "").error().Text(), msg);
    EXPECT_EQ(RecognizePDF(noData, "", "", 300, nullptr).error().Text(), msg);
    // The blank output path is what gets reported here, with no complaint about a.pdf, so that
    // path is checked before the source file is looked at.
    EXPECT_EQ(SearchablePDF(fake, "a.pdf", " ", 300, "", nullptr).error().Text(), "путь не задан");
    EXPECT_EQ(SearchablePDF(fake, " ", "out.pdf", 300, "", nullptr).error().Text(),
              "файл не выбран");
    EXPECT_EQ(SearchablePDFFromImages(fake, {}, "out.pdf", "").error().Text(),
              "не выбраны изображения");
    EXPECT_EQ(SearchablePDFFromImages(fake, {image}, "", "").error().Text(), "путь не задан");
    EXPECT_EQ(BuildSearchablePDF(fake, {}, "out.pdf", "", nullptr).error().Text(),
              "нет изображений для распознавания");
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OCRTest, EngineArgumentsEnvironmentAndFailures) {
    // Logs a second line per run with the environment. "${LD_LIBRARY_PATH%%:*}" cuts everything
    // from the first colon on, leaving the first entry, so the check holds whatever library path
    // the test itself was started with. The language is "$4" because the arguments run: image,
    // stdout, -l, language.
    Engine fake =
        FakeEngine("echo \"env $TESSDATA_PREFIX $OMP_THREAD_LIMIT ${LD_LIBRARY_PATH%%:*}\" >> '" +
                   CallsLog().string() +
                   "'\n"
                   "case \"$4\" in bad) echo '  Failed loading language bad  ' >&2; exit 3;; esac\n"
                   "printf 'text out'");
    auto image = TestData("ocr/tjs_simple.png").string();

    // Covers two defaults in one call: blanks around the image path are trimmed before the run,
    // and a language of blanks becomes "rus+eng", as the first log line shows.
    auto text = RecognizeImage(fake, "  " + image + " ", "  ");
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, "text out");
    // The fake's "text out" holds no word row, and that is still a success: a picture without
    // words is not an error.
    auto words = RecognizeImageTSV(fake, image, "eng");
    ASSERT_TRUE(words);
    auto bad = RecognizeImage(fake, image, "bad");
    ASSERT_FALSE(bad);
    // Made of the exit status and the standard error output with its outer blanks trimmed, as the
    // script prints the message with two spaces on each side.
    EXPECT_EQ(bad.error().Text(), "tesseract: exit status 3: Failed loading language bad");

    auto dir = stdfs::path(fake.Exe).parent_path().string();
    // Two lines a run, the arguments from the fixture's own echo and then the environment from the
    // body. The table reading differs from the plain one by the trailing "tsv" alone.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           image + " stdout -l rus+eng",
                           "env " + fake.Tessdata + " 1 " + dir,
                           image + " stdout -l eng tsv",
                           "env " + fake.Tessdata + " 1 " + dir,
                           image + " stdout -l bad",
                           "env " + fake.Tessdata + " 1 " + dir,
                       }));

    // A folder as the executable gets past the existence check but can't be started. The
    // "tesseract: " prefix, unlike "Tesseract недоступен: ", shows that the failure came from the
    // start; the rest of the message depends on the system, so only the prefix is compared.
    auto unstartable =
        RecognizeImage({(work / "fake" / "tessdata").string(), fake.Tessdata}, image, "eng");
    ASSERT_FALSE(unstartable);
    EXPECT_TRUE(unstartable.error().Text().starts_with("tesseract: "))
        << unstartable.error().Text();
}

// ---- searchable PDF, without the real engine -------------------------------------------------

// Writes "<base>.pdf" with a copy of a real PDF unless the input's name matches a pattern.
std::string CopyPDFBody(const std::string& pdf, const std::string& failWhen) {
    // failWhen is pasted unquoted into a shell case pattern, so it may hold wildcards and several
    // alternatives parted by "|". "$1" is the input, a picture or a list of pictures, and "$2" the
    // output name without its extension.
    return "case \"$1\" in " + failWhen + ") echo 'engine failed' >&2; exit 1;; esac\n" + "cp '" +
           pdf + "' \"$2.pdf\"";
}

// With parallel set to 1 both pictures form one share, so one run makes the whole PDF and nothing
// is merged.
TEST_F(OCRTest, OnePassRunIsMovedIntoPlaceWithOneProgressCall) {
    // Three pages for two pictures doesn't matter here: the result is compared byte for byte,
    // which would show if the PDF had been rewritten on its way to the output path.
    auto source = TestData("pdf/sizes.pdf").string();
    Engine fake = FakeEngine(CopyPDFBody(source, "__never__"));
    std::vector<std::string> images = {TestData("ocr/tjs_simple.png").string(),
                                       TestData("ocr/rus_line_modern_1.png").string()};
    std::vector<std::pair<int, int>> calls;
    auto progress = [&](int d, int t) { calls.emplace_back(d, t); };

    // Neither folder exists and the name has no extension, so the builder has to create the
    // parents and add ".pdf".
    stdfs::path out = work / "deep" / "er" / "result";
    auto st = BuildSearchablePDF(fake, images, out.string(), "eng", progress, 0, 1);
    ASSERT_TRUE(st) << st.error().Text();
    // A single call with the full count: a list run says nothing of single pages, so progress can
    // move only when all of them are done.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(ReadText(out.string() + ".pdf"), ReadText(source));
    auto log = Calls();
    ASSERT_EQ(log.size(), 1u);
    // The list of pictures and the engine's output both lie in a temporary "ocr_pdf_" folder; the
    // output path sees nothing until the job has succeeded.
    EXPECT_TRUE(log[0].starts_with((tmpRoot.Path() / "ocr_pdf_").string())) << log[0];
    EXPECT_NE(log[0].find("/images.txt " + tmpRoot.Path().string() + "/ocr_pdf_"),
              std::string::npos)
        << log[0];
    EXPECT_TRUE(log[0].ends_with("/combined -l eng pdf")) << log[0];
    EXPECT_TRUE(Leftovers().empty());

    // An upper-case extension is kept as it is.
    auto upper = work / "SCAN.PDF";
    ASSERT_TRUE(SearchablePDFFromImages(fake, {images[0]}, upper.string(), ""));
    EXPECT_TRUE(stdfs::exists(upper));
    EXPECT_FALSE(stdfs::exists(upper.string() + ".pdf"));
    EXPECT_TRUE(Calls().back().ends_with("combined -l rus+eng pdf")) << Calls().back();
}

// Five pictures with parallel 2 make two shares, each with its own numbered list and output. The
// page count of the result tells which way was taken, since the fake gives two pages for each run:
// 2 runs make 4 pages, and 5 single runs make 10.
TEST_F(OCRTest, SharesOfPagesRunSideBySideAndAreMergedInOrder) {
    std::vector<std::string> images;
    for (auto n : {"tjs_simple.png", "rus_line_modern_1.png", "mixed_rus_eng.png",
                   "tjs_simple-90.jpg", "tjs_simple.png"}) {
        images.push_back(TestData(std::string("ocr/") + n).string());
    }
    Engine fake = FakeEngine("cp '" + TestData("pdf/rotation.pdf").string() + "' \"$2.pdf\"");
    std::vector<std::pair<int, int>> calls;
    auto out = work / "out.pdf";
    auto st = BuildSearchablePDF(
        fake, images, out.string(), "eng", [&](int d, int t) { calls.emplace_back(d, t); }, 300, 2);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{5, 5}}));
    auto log = Calls();
    // The two runs race for the log. Sorting puts them in a fixed order, as both lines begin with
    // the same folder and first differ in the number after "images-".
    std::sort(log.begin(), log.end());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].find("/images-1.txt ") != std::string::npos &&
                log[0].ends_with("/combined-1 -l eng --dpi 300 pdf"))
        << log[0];
    EXPECT_TRUE(log[1].find("/images-2.txt ") != std::string::npos &&
                log[1].ends_with("/combined-2 -l eng --dpi 300 pdf"))
        << log[1];
    // Two runs of the two-page stand-in, merged: four pages.
    EXPECT_EQ(*pdflib::PageCount(out), 4);
    EXPECT_TRUE(Leftovers().empty());

    // One share failing sends every page through its own run.
    Engine halfBroken = FakeEngine(
        "case \"$1\" in *images-2.txt) exit 1;; esac\n"
        "cp '" +
        TestData("pdf/rotation.pdf").string() + "' \"$2.pdf\"");
    calls.clear();
    // The second share's run fails, so the first share's finished PDF is not used either: all five
    // pictures are read again one by one. Progress then moves page by page, because each run now
    // stands for one picture.
    st = BuildSearchablePDF(
        halfBroken, images, out.string(), "eng", [&](int d, int t) { calls.emplace_back(d, t); }, 0,
        2);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    EXPECT_EQ(*pdflib::PageCount(out), 10);
    EXPECT_TRUE(Leftovers().empty());
}

// Both cases make the list runs fail first, since only then are the pictures taken one at a time.
// Page 1 succeeds and page 2 fails, so progress stops at (1, 3) and page 3 is not reported.
TEST_F(OCRTest, FallbackStopsAtTheFailingPageAndCleansUp) {
    auto source = TestData("pdf/sizes.pdf").string();
    std::vector<std::string> images = {TestData("ocr/tjs_simple.png").string(),
                                       TestData("ocr/rus_line_modern_1.png").string(),
                                       TestData("ocr/mixed_rus_eng.png").string()};
    // In the first case the engine reports an error for the lists and for page 2. In the second it
    // exits with 0 each time: the list run writes no PDF, which counts as a failure and starts the
    // page runs; page 1 matches "*tjs*" and gets one; page 2 matches no pattern, and its missing
    // file is the error. "*images*.txt" covers numbered lists too, as the number of shares is left
    // to the default here.
    struct Case {
        std::string Body;
        std::string Message;
        std::vector<std::pair<int, int>> Progress;
    } cases[] = {
        {CopyPDFBody(source, "*images*.txt|*rus_line*"),
         "страница 2: tesseract: exit status 1: engine failed",
         {{1, 3}}},
        {"case \"$1\" in *images*.txt) exit 0;; *tjs*) cp '" + source + "' \"$2.pdf\";; esac",
         "страница 2: tesseract не создал PDF",
         {{1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        Engine fake = FakeEngine(c.Body);
        std::vector<std::pair<int, int>> calls;
        auto out = work / "out.pdf";
        auto st = BuildSearchablePDF(fake, images, out.string(), "rus",
                                     [&](int d, int t) { calls.emplace_back(d, t); });
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.Message);
        EXPECT_EQ(calls, c.Progress);
        // A failed build must not leave a partial PDF where the user would take it for the result.
        EXPECT_FALSE(stdfs::exists(out));
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(OCRTest, RecognizePDFStopsAtTheFailingPage) {
    // This fake serves the file-based page reading: it writes "$2.txt" and an empty "$2.tsv"
    // instead of printing. The text names the page picture it was given, so the joined result
    // shows which page each piece came from.
    Engine fake = FakeEngine(
        "case \"$1\" in *page-0002*) echo 'bad page' >&2; exit 2;; esac\n"
        "printf 'text of %s' \"$(basename \"$1\")\" > \"$2.txt\"; : > \"$2.tsv\"");
    auto pdf = TestData("pdf/sizes.pdf").string();
    std::vector<std::pair<int, int>> calls;
    // 20 dpi keeps the rendered pages tiny; the fake doesn't look at them.
    auto text = RecognizePDF(fake, pdf, "", 20, [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(), "страница 2: tesseract: exit status 2: bad page");
    // Page 1 always finishes; page 3 may have started beside it before page 2 failed.
    using Calls = std::vector<std::pair<int, int>>;
    // Calls here is the local vector type, which hides the fixture's method of that name. The
    // first number counts finished pages and is no page number: (2, 3) would mean that pages 1 and
    // 3 are done.
    EXPECT_TRUE(calls == Calls({{1, 3}}) || calls == Calls({{1, 3}, {2, 3}})) << calls.size();
    EXPECT_TRUE(Leftovers().empty());

    Engine good =
        FakeEngine("printf 'text of %s' \"$(basename \"$1\")\" > \"$2.txt\"; : > \"$2.tsv\"");
    calls.clear();
    text = RecognizePDF(good, pdf, "eng", 20, [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, "text of page-0001.png\n\ntext of page-0002.png\n\ntext of page-0003.png");
    // The pairs rise by one even though pages run side by side, since the count goes up as pages
    // finish, in whatever order that is. The text above is joined by page number instead.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(Leftovers().empty());

    // A document that cannot be rendered leaves no raster folder behind.
    WriteText(work / "broken.pdf", "%PDF-1.4 broken");
    EXPECT_FALSE(RecognizePDF(good, (work / "broken.pdf").string(), "eng", 20, nullptr));
    EXPECT_FALSE(SearchablePDF(good, (work / "broken.pdf").string(), (work / "o.pdf").string(), 20,
                               "", nullptr));
    EXPECT_TRUE(Leftovers().empty());
}

// ---- the document on screen, without the real engine --------------------------------------

TEST_F(OCRTest, SourceKindsAndPageCounts) {
    // The extension is that of the last path component, so "dir.pdf/x" has none. None of these
    // files need exist, as the kind is decided from the name alone.
    struct Case {
        std::string Path;
        SourceKind Kind;
    } cases[] = {
        {"a/b.pdf", SourceKind::PDF},       {"C:\\scans\\B.PDF", SourceKind::PDF},
        {"x.png", SourceKind::Picture},     {"x.JPEG", SourceKind::Picture},
        {"x.jpg", SourceKind::Picture},     {"x.tif", SourceKind::Scan},
        {"x.TIFF", SourceKind::Scan},       {"x.bmp", SourceKind::Scan},
        {"x.txt", SourceKind::Unsupported}, {"dir.pdf/x", SourceKind::Unsupported},
        {"noext", SourceKind::Unsupported},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOf(c.Path), c.Kind) << c.Path;

    // Blanks around the path are ignored when the file is opened.
    EXPECT_EQ(*SourcePageCount(" " + TestData("pdf/sizes.pdf").string() + " "), 3);
    EXPECT_EQ(*SourcePageCount(TestData("ocr/tjs_simple.png").string()), 1);
    EXPECT_EQ(SourcePageCount("  ").error().Text(), "файл не выбран");
    EXPECT_EQ(SourcePageCount("a.txt").error().Text(), "формат не поддерживается");
}

TEST_F(OCRTest, ViewedDocumentReadsEachPageOncePerLanguageAndJoinsTheText) {
    // One word: the picture's name and the language.
    Engine fake = FakeEngine(
        "printf '5\t1\t1\t1\t1\t1\t10\t20\t30\t40\t91\t%s:%s\\n' \"$(basename \"$1\")\" \"$4\"");
    const std::string pdf = TestData("pdf/sizes.pdf").string();
    // The leading space is deliberate: the file still opens, while Path() returns the string
    // exactly as it was passed.
    auto opened = ViewedDocument::Open(" " + pdf, 20);
    ASSERT_TRUE(opened) << opened.error().Text();
    auto& doc = **opened;
    EXPECT_EQ(doc.Path(), " " + pdf);
    EXPECT_EQ(doc.Pages(), 3);
    // The folder of rendered pages has to live as long as the document, because Read and AllText
    // hand those pictures to the engine later.
    ASSERT_EQ(Leftovers().size(), 1u);
    EXPECT_TRUE(Leftovers()[0].starts_with("ocr_view_"));

    EXPECT_EQ(doc.Cached(1, "eng"), nullptr);
    auto page = doc.Read(fake, 1, "eng");
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_EQ(page->Words.Text, "page-0002.png:eng");
    EXPECT_EQ(page->Words.Words, (std::vector<Word>{{10, 20, 30, 40, "page-0002.png:eng", 91}}));
    EXPECT_TRUE(page->Picture.starts_with("\x89PNG"));
    EXPECT_GT(page->Width, 0);
    EXPECT_GT(page->Height, 0);
    ASSERT_NE(doc.Cached(1, "eng"), nullptr);
    EXPECT_EQ(doc.Cached(1, "eng")->Words.Text, "page-0002.png:eng");
    // Readings are kept by page and language together, so the same page in another language counts
    // as unread.
    EXPECT_EQ(doc.Cached(1, "rus"), nullptr);
    // Cached only looks up; the one run so far is Read's.
    EXPECT_EQ(Calls().size(), 1u);

    // The page read already is taken as it was; the other two are read.
    std::vector<std::pair<int, int>> calls;
    auto all = doc.AllText(fake, "eng", [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(all) << all.error().Text();
    EXPECT_EQ(*all, "page-0001.png:eng\n\npage-0002.png:eng\n\npage-0003.png:eng");
    // One run from Read and two more for the pages not yet read. Page 2 in "eng" comes from the
    // kept reading.
    EXPECT_EQ(Calls().size(), 3u);
    // Progress counts the kept page as well, so it still ends at (3, 3). Just the total and the
    // last pair are checked.
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back(), (std::pair<int, int>{3, 3}));

    // One index below the range and one above it. The message counts pages from 1, so -1 is
    // reported as 0 and 3 as 4.
    for (int index : {-1, 3}) {
        auto outside = doc.Read(fake, index, "eng");
        ASSERT_FALSE(outside);
        EXPECT_EQ(outside.error().Text(), "страница вне диапазона: " + std::to_string(index + 1));
    }
    // Destroys the document, which removes its folder. The reference doc points to nothing from
    // here on.
    opened->reset();
    EXPECT_TRUE(Leftovers().empty());

    // A picture is its own page and leaves no folder; what the engine cannot read never
    // reaches it.
    auto picture = ViewedDocument::Open(TestData("ocr/tjs_simple.png").string(), 20);
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)->Pages(), 1);
    EXPECT_TRUE(Leftovers().empty());
    // The extension says picture, so the file passes the kind check and is turned down by its
    // header instead.
    WriteText(work / "fake.png", "not a picture");
    EXPECT_EQ(ViewedDocument::Open((work / "fake.png").string(), 20).error().Text(),
              "не удалось прочитать изображение: файл повреждён или это не PNG и не JPEG");
    EXPECT_EQ(ViewedDocument::Open("a.docx", 20).error().Text(), "формат не поддерживается");
    WriteText(work / "broken.pdf", "%PDF-1.4 broken");
    EXPECT_FALSE(ViewedDocument::Open((work / "broken.pdf").string(), 20));
    EXPECT_TRUE(Leftovers().empty());
    // Still the three runs from before: opening documents, whether that works or fails, doesn't
    // start the engine.
    EXPECT_EQ(Calls().size(), 3u);
}

// ---- with the real engine ----------------------------------------------------------------

bool HasWord(const PageWords& p, const std::string& w) {
    // Compares the whole recognised word, so "number:" would not count as "number".
    return std::any_of(p.Words.begin(), p.Words.end(), [&](const Word& x) { return x.Text == w; });
}

TEST_F(OCRTest, RecognisesRussianAndEnglishWordsWithTheirBoxes) {
    auto image = TestData("ocr/mixed_rus_eng.png").string();
    // The empty language means "rus+eng", which this picture needs, having words in both
    // alphabets.
    auto page = RecognizeImageTSV(RealEngine(), image, "");
    ASSERT_TRUE(page) << page.error().Text();
    for (auto w : {"Привет", "договор", "поставки", "Invoice", "number", "2024", "Москва", "Hello",
                   "World"}) {
        EXPECT_TRUE(HasWord(*page, w)) << w << " in\n" << page->Text;
    }
    // Three lines, top to bottom, and boxes inside the 1100 x 260 picture.
    int lines = static_cast<int>(std::count(page->Text.begin(), page->Text.end(), '\n')) + 1;
    // The text has breaks between lines and none at the end, so there is one line more than there
    // are breaks.
    EXPECT_EQ(lines, 3) << page->Text;
    for (const auto& w : page->Words) {
        EXPECT_GE(w.X, 0);
        EXPECT_LE(w.X + w.W, 1100);
        EXPECT_GT(w.H, 10);
        EXPECT_LE(w.Y + w.H, 260);
        EXPECT_GE(w.Conf, 0);
        EXPECT_LE(w.Conf, 100);
    }
    auto y = [&](const std::string& t) {
        return std::find_if(page->Words.begin(), page->Words.end(),
                            [&](const Word& w) { return w.Text == t; })
            ->Y;
    };
    // Y grows downwards, so a smaller value stands higher on the page.
    EXPECT_LT(y("Привет"), y("Invoice"));
    EXPECT_LT(y("Invoice"), y("Москва"));
}

// A two-page "scan": the test picture as the JPEG page of a PDF, one point per pixel.
stdfs::path ScanPDF(const stdfs::path& dir, int pages) {
    auto png = image::Decode(ReadText(TestData("ocr/mixed_rus_eng.png")));
    auto jpeg = image::EncodeJPEG(*png, 90);
    // The same JPEG repeated on each page. Its pixel width and height also serve as the page size
    // in points, so 1100 by 260 pixels give a page of 1100 by 260 points.
    std::vector<pdflib::JpegPage> list(static_cast<size_t>(pages),
                                       {*jpeg, png->Width, png->Height, false});
    auto pdf = dir / "scan.pdf";
    auto st = pdflib::BuildFromJpegs(list, pdf);
    if (!st) throw std::runtime_error(st.error().Text());
    return pdf;
}

TEST_F(OCRTest, SearchablePDFKeepsPageSizesAndHasFindableText) {
    auto scan = ScanPDF(work.Path(), 2);
    std::vector<std::pair<int, int>> calls;
    auto out = work / "searchable";
    // At 150 dpi a page 1100 points wide is rendered about 1100 * 150 / 72 = 2292 pixels wide. The
    // sizes checked below are still 1100 by 260 points, so the resolution used for reading must
    // not leak into the page size.
    auto st = SearchablePDF(RealEngine(), scan.string(), out.string(), 150, "rus+eng",
                            [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    auto result = out.string() + ".pdf";

    auto doc = pdfrender::Open(result);
    ASSERT_TRUE(doc) << doc.error().Text();
    ASSERT_EQ(doc->PageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto size = doc->PageSizePt(i);
        ASSERT_TRUE(size);
        EXPECT_NEAR(size->Width, 1100, 1);
        EXPECT_NEAR(size->Height, 260, 1);
    }
    doc->Close();
    auto text = pdfrender::PlainText(result);
    ASSERT_TRUE(text) << text.error().Text();
    for (auto w : {"Привет", "договор", "Invoice", "2024", "Москва", "World"}) {
        EXPECT_NE(text->find(w), std::string::npos) << w << " in\n" << *text;
    }
    EXPECT_TRUE(Leftovers().empty());
}

// The share of the ground truth's words (with repeats; edge punctuation dropped) a text holds.
double WordRecall(const std::string& truth, const std::string& text) {
    // Counts words without regard to their order, so a text that reads the lines in another order
    // scores the same.
    auto words = [](const std::string& t) {
        std::map<std::string, int> bag;
        std::istringstream in(t);
        // The casts keep UTF-8 bytes above 127 within the range ispunct accepts; a negative char
        // would be undefined behaviour. In the default C locale such bytes are no punctuation, so
        // ASCII marks alone are stripped and Cyrillic letters stay whole.
        for (std::string w; in >> w;) {
            while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back()))) w.pop_back();
            while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.front()))) w.erase(0, 1);
            if (!w.empty()) ++bag[w];
        }
        return bag;
    };
    auto want = words(truth), got = words(text);
    int total = 0, found = 0;
    for (const auto& [w, n] : want) {
        total += n;
        // Credits a repeated word as often as both sides have it. For the truth "a b b" and the
        // text "b a c" that is 1 + 1 found of 3, or 0.67. Extra words in the text, such as "c",
        // cost nothing.
        found += std::min(n, got.contains(w) ? got[w] : 0);
    }
    // An empty truth gives 0 and not a division by zero, so a lost fixture fails the recall
    // checks.
    return total > 0 ? static_cast<double>(found) / total : 0;
}

TEST_F(OCRTest, TextLayerKeepsTheScannedPicturesAndTurnsASidewaysPageUpright) {
    auto png = image::Decode(ReadText(TestData("ocr/mixed_rus_eng.png")));
    ASSERT_TRUE(png);
    auto upright = image::EncodeJPEG(*png, 90);
    // A quarter turn swaps the sides, so the second page is 260 wide and 1100 high. Its JPEG is
    // passed on with these swapped sizes.
    image::Image turned = image::Rotate(*png, 1);  // lying on its right side
    auto sideways = image::EncodeJPEG(turned, 90);
    ASSERT_TRUE(upright && sideways);
    auto scan = work / "scan.pdf";
    ASSERT_TRUE(pdflib::BuildFromJpegs({{*upright, png->Width, png->Height, false},
                                        {*sideways, turned.Width, turned.Height, false}},
                                       scan));
    std::vector<std::pair<int, int>> calls;
    auto out = work / "out.pdf";
    auto st = SearchablePDF(RealEngine(), scan.string(), out.string(), 300, "rus+eng",
                            [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));

    // The scanned pictures are in the result byte for byte; it grew by its text layers only.
    const std::string source = ReadText(scan), result = ReadText(out);
    // A JPEG encoded anew would differ in its bytes, so finding the exact byte string proves that
    // the picture was carried over as it was.
    EXPECT_NE(result.find(*upright), std::string::npos);
    EXPECT_NE(result.find(*sideways), std::string::npos);
    // Allows a fifth more than the source plus 16 KiB: a source of 100000 bytes may grow to
    // 136384. A second copy of the pictures would go well past that.
    EXPECT_LE(result.size(), source.size() * 12 / 10 + 16 * 1024)
        << source.size() << " -> " << result.size();

    // The sideways page is shown upright and reads as well as the upright one.
    auto pages = pdflib::PageGeometries(out);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].Rotate, 0);
    // The picture was turned by 90 degrees clockwise, so 270 more complete the circle. The page is
    // set upright by its rotation entry, which is how the stored picture can stay untouched.
    EXPECT_EQ((*pages)[1].Rotate, 270);
    // The reported width is that of the page as shown, after rotation: the stored picture is 260
    // wide, yet the width matches the first page's 1100.
    EXPECT_NEAR((*pages)[1].Width, (*pages)[0].Width, 1);
    const std::string truth = ReadText(TestData("ocr/mixed_rus_eng.txt"));
    double recall[2];
    for (int i = 0; i < 2; ++i) {
        // Needs the pdftotext program on the machine. Setting the first and last page to the same
        // number reads one page alone, and "-" sends the text to standard output.
        auto text = process::Run({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(i + 1), "-l",
                                  std::to_string(i + 1), out.string(), "-"});
        ASSERT_TRUE(text && text->ExitCode == 0);
        recall[i] = WordRecall(truth, text->Out);
    }
    EXPECT_GE(recall[0], 0.8);
    // The turned page may lose at most 5 points of recall against the upright one, a relative
    // limit that doesn't depend on how well the engine reads this picture.
    EXPECT_GE(recall[1], recall[0] - 0.05);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OCRTest, ALayerThatCannotBeLaidOverThePagesFallsBackToRenderedPages) {
    // The fake matches on "$*", all arguments at once, because the setting that asks for a layer
    // without a picture is not at a fixed place. Such runs get a file that is no PDF plus a table
    // with one word; other runs get a real PDF. So the layer runs themselves succeed, and it is
    // laying them over the pages that fails.
    auto scan = ScanPDF(work.Path(), 2);
    // Text layers that are no PDF at all; whole pages as the engine builds them are fine.
    Engine fake = FakeEngine(
        "case \"$*\" in\n"
        "*textonly_pdf=1*) echo 'not a pdf' > \"$2.pdf\"\n"
        "  printf '5\\t1\\t1\\t1\\t1\\t1\\t10\\t20\\t90\\t30\\t95\\tword\\n' > \"$2.tsv\";;\n"
        "*) cp '" +
        TestData("pdf/sizes.pdf").string() + "' \"$2.pdf\";;\nesac");
    auto out = work / "out.pdf";
    auto st = SearchablePDF(fake, scan.string(), out.string(), 20, "eng", nullptr);
    ASSERT_TRUE(st) << st.error().Text();
    auto log = Calls();
    // The list of pictures in the arguments tells the fallback from the page runs. "--dpi 20" has
    // to be there because rendered pages carry no resolution of their own.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& c) {
        return c.find("/images") != std::string::npos && c.ends_with(" -l eng --dpi 20 pdf");
    })) << "no build from rendered pages";
    // The number of shares depends on the cores of the machine, and each share adds the fake's
    // three pages, so the exact count is left open.
    EXPECT_GE(*pdflib::PageCount(out), 3);  // the stand-in's three-page PDF, once or more
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OCRTest, SearchableImageKeepsTheJPEGAndTheSizeItStates) {
    auto png = image::Decode(ReadText(TestData("ocr/mixed_rus_eng.png")));
    auto jpeg = image::EncodeJPEG(*png, 90);
    // The bytes changed below belong to the JFIF header: offset 13 is the unit, with 1 for dots
    // per inch, and 14 to 17 hold the horizontal and vertical density, high byte first. 200 fits
    // into the low bytes.
    ASSERT_TRUE(jpeg);
    // JFIF density: 200 dots per inch.
    ASSERT_EQ(jpeg->substr(6, 4), "JFIF");
    (*jpeg)[13] = 1;
    (*jpeg)[14] = (*jpeg)[16] = 0;
    (*jpeg)[15] = (*jpeg)[17] = static_cast<char>(200);
    auto picture = work / "photo.jpg";
    WriteText(picture, *jpeg);
    std::vector<std::pair<int, int>> calls;
    // The output name has no extension and gets ".pdf", so the result lands beside photo.jpg
    // without touching it.
    auto st = SearchableImage(RealEngine(), picture.string(), (work / "photo").string(), "",
                              [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
    auto out = work / "photo.pdf";
    EXPECT_NE(ReadText(out).find(*jpeg), std::string::npos);
    auto pages = pdflib::PageGeometries(out);
    ASSERT_TRUE(pages && pages->size() == 1);
    // 1100 pixels at 200 dpi are 396 points. Had the stated density been ignored in favour of the
    // default 300, the width would be 264.
    EXPECT_NEAR(pages->front().Width, 1100 * 72.0 / 200, 0.5);
    EXPECT_NEAR(pages->front().Height, 260 * 72.0 / 200, 0.5);
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("договор"), std::string::npos) << *text;
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OCRTest, AStopEndsAJobAtOnceAndLeavesNothing) {
    using namespace std::chrono_literals;
    auto scan = ScanPDF(work.Path(), 3);
    auto finished = work / "finished";
    // The marker file is written after the sleep, so it appears only if a script gets past that
    // point.
    Engine slow = FakeEngine("sleep 20; touch '" + finished.string() + "'");
    auto out = work / "out.pdf";
    for (const char* job : {"searchable", "text"}) {
        SCOPED_TRACE(job);
        std::stop_source stop;
        // Each job gets its own stop source, as a source that was asked to stop can't be reset.
        slow.Stop = stop.get_token();
        std::vector<std::pair<int, int>> calls;
        auto progress = [&](int d, int t) { calls.emplace_back(d, t); };
        // Declared after stop, so it is destroyed first: its destructor joins the thread while the
        // source it refers to still exists. The delay lets the job get under way before the
        // request comes.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(700ms);
            stop.request_stop();
        });
        auto start = std::chrono::steady_clock::now();
        Status st;
        if (std::string(job) == "text") {
            auto text = RecognizePDF(slow, scan.string(), "eng", 100, progress);
            // Turns the failed result into a Status, so that both jobs go through the same checks
            // below.
            if (!text) st = Fail(text.error());
        } else {
            st = SearchablePDF(slow, scan.string(), out.string(), 100, "eng", progress);
        }
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Is(ErrorKind::Cancelled));
        EXPECT_EQ(st.error().Text(), "отменено");
        // A single fake run sleeps for 20 seconds, so ending within 10 means the job did not wait
        // for the engine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(stdfs::exists(out));
        EXPECT_TRUE(Leftovers().empty());
    }
    // Had just the sleep been killed, the shell would have gone straight on to create the marker;
    // the pause gives such a file time to appear.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(stdfs::exists(finished));  // the engines were killed, not left to finish
}

TEST_F(OCRTest, OrientationAnswersAndReadingConfidence) {
    // The first answer holds both "Orientation in degrees: 270" and "Rotate: 90", and the second
    // number is the one wanted. "Rotate: 45" is no quarter turn and gives -1, while the confidence
    // is still read.
    const struct {
        std::string osd;
        int rotate;
        double confidence;
    } answers[] = {
        {"Page number: 0\nOrientation in degrees: 270\nRotate: 90\nOrientation confidence: "
         "9.62\nScript: Latin\n",
         90, 9.62},
        {"Rotate: 0\nOrientation confidence: 23.84\n", 0, 23.84},
        {"Rotate: 45\nOrientation confidence: 3\n", -1, 3},
        {"Too few characters. Skipping this page\n", -1, 0},
        {"", -1, 0},
    };
    for (const auto& a : answers) {
        Orientation o = ParseOrientation(a.osd);
        EXPECT_EQ(o.Rotate, a.rotate) << a.osd;
        EXPECT_DOUBLE_EQ(o.Confidence, a.confidence) << a.osd;
    }
    // Fills in just the text and the confidence, since the page score depends on these two.
    auto page = [](std::vector<std::pair<std::string, int>> words) {
        PageWords p;
        for (auto& [t, c] : words) p.Words.push_back(Word{.Text = t, .Conf = c});
        return p;
    };
    EXPECT_EQ(ReadingConfidence(page({{"short", 90}})), -1);  // too little to judge
    // Ten characters each: (10 * 90 + 10 * 30) / 20 = 60. Together they reach exactly 20
    // characters, the least that is judged.
    EXPECT_EQ(ReadingConfidence(page({{"abcdefghij", 90}, {"klmnopqrst", 30}})), 60);
    // (20 * 95 + 1 * 0) / 21 = 90.48, cut to 90. A plain average over words would give 47, so a
    // stray one-letter misreading hardly counts.
    EXPECT_EQ(ReadingConfidence(page({{"abcdefghijklmnopqrst", 95}, {"a", 0}})), 90);
}

// Where the words of the three test pages stand in a text; npos for all when one is missing
// or they are out of order (a failure is recorded either way).
std::array<size_t, 3> ThreePagesInOrder(const std::string& text) {
    // One word from each of the three fixture pictures, in the order in which the tests pass them
    // as pages.
    std::array<size_t, 3> at = {text.find("Tesseract"), text.find("невозможно"),
                                text.find("Invoice")};
    bool ok = at[0] != std::string::npos && at[1] != std::string::npos &&
              at[2] != std::string::npos && at[0] < at[1] && at[1] < at[2];
    EXPECT_TRUE(ok) << "pages missing or out of order:\n" << text;
    // Wipes all three positions on failure, so a caller needs to test just one of them before
    // using the others in substr.
    if (!ok) at = {std::string::npos, std::string::npos, std::string::npos};
    return at;
}

TEST_F(OCRTest, FallbackRecognisesPageByPageAndMerges) {
    // The engine refuses image lists, so every page gets its own run.
    const Engine& real = RealEngine();
    // The wrapper has its own folder, as the program is found by path while its data folder stays
    // the real one.
    stdfs::create_directories(work / "wrap");
    auto exe = work / "wrap" / "tesseract";
    // exec puts the real engine in the shell's place, so its exit status is the one the caller
    // sees, and "$@" passes each argument on unbroken.
    WriteText(exe,
              "#!/bin/sh\ncase \"$1\" in *images*.txt) echo 'no lists' >&2; exit 1;; esac\nexec '" +
                  real.Exe + "' \"$@\"\n");
    stdfs::permissions(exe, stdfs::perms::owner_all);
    // Its libraries are found through the real folder, which comes first in the library path.
    Engine wrapped{exe.string(), real.Tessdata};
    const char* oldLibs = std::getenv("LD_LIBRARY_PATH");
    std::string savedLibs = oldLibs ? oldLibs : "";
    ::setenv("LD_LIBRARY_PATH", stdfs::path(real.Exe).parent_path().c_str(), 1);

    std::vector<std::string> images = {TestData("ocr/tjs_simple.png").string(),
                                       TestData("ocr/rus_line_modern_1.png").string(),
                                       TestData("ocr/mixed_rus_eng.png").string()};
    std::vector<std::pair<int, int>> calls;
    auto out = work / "merged.pdf";
    auto st = BuildSearchablePDF(wrapped, images, out.string(), "rus+eng",
                                 [&](int d, int t) { calls.emplace_back(d, t); });
    // Restored before the ASSERT below, which would leave the function on failure and keep the
    // changed library path for the tests that follow.
    if (oldLibs != nullptr) {
        ::setenv("LD_LIBRARY_PATH", savedLibs.c_str(), 1);
    } else {
        ::unsetenv("LD_LIBRARY_PATH");
    }
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    auto count = pdflib::PageCount(out);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 3);
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text) << text.error().Text();
    // Page order is kept: each page's words on its own page.
    auto [p1, p2, p3] = ThreePagesInOrder(*text);
    ASSERT_NE(p3, std::string::npos) << *text;
    // A form feed parts two pages and none follows the last, so three pages have two.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\f'), 2);
    EXPECT_TRUE(Leftovers().empty());
}

// ---- TIFF and BMP scans -----------------------------------------------------------------

enum class Store { BilevelG4, Gray, RGB };

// Lets a unique_ptr own the libtiff handle, so the file is closed even when WriteTIFF throws
// halfway.
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// A TIFF written by libtiff with one page a picture, stored as asked, at dpi.
void WriteTIFF(const stdfs::path& path, const std::vector<std::pair<image::Image, Store>>& pages,
               int dpi) {
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) throw std::runtime_error("TIFFOpen");
    TIFF* t = tif.get();
    for (const auto& [img, store] : pages) {
        // Tags belong to one page of the file. libtiff starts each page with a fresh set, so all
        // of them are set again in every round.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.Width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.Height);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.Height);
        // The cast is needed: the tag's value goes through a variadic call, where libtiff reads a
        // floating-point number and an int would be misread.
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        const int samples = store == Store::RGB ? 3 : 1;
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, store == Store::BilevelG4 ? 1 : 8);
        // With "min is white" a 0 bit is white and a 1 bit black, which matches the loop below,
        // where a set bit means a dark pixel.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     store == Store::BilevelG4 ? PHOTOMETRIC_MINISWHITE
                     : store == Store::Gray    ? PHOTOMETRIC_MINISBLACK
                                               : PHOTOMETRIC_RGB);
        // The fax compression works on one-bit pixels only, so it must go together with the
        // one-bit depth set above.
        TIFFSetField(t, TIFFTAG_COMPRESSION,
                     store == Store::BilevelG4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
        // Eight bilevel pixels share a byte, rounded up: 320 pixels take 40 bytes. A grey row of
        // 1433 pixels takes 1433 bytes and a colour row of 1100 takes 3300.
        std::vector<uint8_t> row(store == Store::BilevelG4
                                     ? static_cast<size_t>((img.Width + 7) / 8)
                                     : static_cast<size_t>(img.Width * samples));
        for (int y = 0; y < img.Height; ++y) {
            // The bilevel branch only ever sets bits, so without clearing, dark pixels of the row
            // above would show through.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < img.Width; ++x) {
                const uint8_t* p = img.At(x, y);
                // Weighted brightness in whole numbers; the weights add up to 1000, so white stays
                // 255 and pure red becomes 76.
                const int luma = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
                if (store == Store::BilevelG4) {
                    // The leftmost pixel is the highest bit of its byte: x = 10 goes to byte 1
                    // with the mask 0x80 >> 2 = 0x20.
                    if (luma < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                } else if (store == Store::Gray) {
                    row[x] = static_cast<uint8_t>(luma);
                } else {
                    std::memcpy(&row[x * 3], p, 3);
                }
            }
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1) {
                throw std::runtime_error("TIFFWriteScanline");
            }
        }
        // Closes the current page; the next round's tags then start another one.
        if (TIFFWriteDirectory(t) != 1) throw std::runtime_error("TIFFWriteDirectory");
    }
}

image::Image Fixture(const char* name) {
    return *image::Decode(ReadText(TestData(std::string("ocr/") + name)));
}

// Three text pictures as a 300 dpi scanner would store them: bilevel G4, grey and colour.
stdfs::path ThreePageTIFF(const stdfs::path& dir) {
    // The page order matters to the callers: ThreePagesInOrder and the size tables expect these
    // pictures in this sequence.
    auto path = dir / "scan.tiff";
    WriteTIFF(path,
              {{Fixture("tjs_simple.png"), Store::BilevelG4},
               {Fixture("rus_line_modern_1.png"), Store::Gray},
               {Fixture("mixed_rus_eng.png"), Store::RGB}},
              300);
    return path;
}

TEST_F(OCRTest, ScanPagesBecomePNGPagesWithTheirResolution) {
    auto tif = ThreePageTIFF(work.Path());
    EXPECT_EQ(ScanPageCount(tif.string()).value(), 3);
    auto raster = RasterizeScan(tif.string(), "ocr_view_");
    ASSERT_TRUE(raster) << raster.error().Text();
    ASSERT_EQ(raster->Images.size(), 3u);
    const int sizes[3][2] = {{320, 180}, {1433, 53}, {1100, 260}};
    for (int i = 0; i < 3; ++i) {
        auto bytes = ReadText(raster->Images[static_cast<size_t>(i)]);
        EXPECT_EQ(stdfs::path(raster->Images[static_cast<size_t>(i)]).filename(),
                  "page-000" + std::to_string(i + 1) + ".png");
        auto size = image::DecodeSize(bytes);
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, (image::Size{sizes[i][0], sizes[i][1]}));
        // The G4 page becomes a 1-bit grey PNG, the grey page an 8-bit grey one (colour type
        // 0), the colour page RGBA (6).
        EXPECT_EQ(static_cast<int>(bytes[24]), i == 0 ? 1 : 8);
        // In a PNG the 8-byte signature, the chunk length, the chunk name, the width and the
        // height take up 24 bytes, so offset 24 holds the bit depth and 25 the colour type.
        EXPECT_EQ(static_cast<int>(bytes[25]), i == 2 ? 6 : 0);
        // pHYs is the PNG chunk that states the resolution; its presence is checked, not its
        // value.
        EXPECT_NE(bytes.find("pHYs"), std::string::npos);
    }
    // RasterizeScan leaves its folder to the caller, so one entry is expected here and the test
    // removes it itself.
    EXPECT_EQ(Leftovers().size(), 1u);
    (void)fs::RemoveAll(raster->Dir);
}

TEST_F(OCRTest, DamagedOrForeignScansFailBeforeTheEngine) {
    auto engine = FakeEngine("exit 0");
    auto tif = ThreePageTIFF(work.Path());
    auto bytes = ReadText(tif);
    // The first 8 bytes of a TIFF are its header with the offset of the first page entry. The cut
    // file is thus still recognised as TIFF, and fails because the entry is gone. The other file
    // has the right extension and foreign content, so the content must decide.
    struct {
        const char* name;
        std::string content;
        std::string message;
    } cases[] = {
        {"cut TIFF", bytes.substr(0, 8),
         "не удалось прочитать изображение: повреждённый TIFF: не удалось прочитать заголовок"},
        {"a ZIP named .tif", "PK\x03\x04 not a picture",
         "не удалось прочитать изображение: файл повреждён или это не TIFF и не BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = work / "broken.tif";
        WriteText(path, c.content);
        auto text = RecognizeScan(engine, path.string(), "eng", nullptr);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().Text(), c.message);
        // The file is named apart, for the page to say which one failed.
        EXPECT_EQ(text.error().Subject(), path.string());
        auto st =
            SearchableScan(engine, path.string(), (work / "out.pdf").string(), "eng", nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.message);
    }
    // Both jobs find the damage while making the page pictures, before there is anything to hand
    // to the engine.
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(stdfs::exists(work / "out.pdf"));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OCRTest, MultiPageTIFFIsRecognisedPageByPage) {
    auto tif = ThreePageTIFF(work.Path());
    std::vector<std::pair<int, int>> calls;
    auto text = RecognizeScan(RealEngine(), tif.string(), "rus+eng",
                              [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // Each page's words, in page order, pages parted by a blank line.
    auto [p1, p2, p3] = ThreePagesInOrder(*text);
    ASSERT_NE(p3, std::string::npos) << *text;
    // Looks between the first page's word and the second page's word, where the blank line that
    // joins the pages must fall. The substr length is valid because the positions were found to be
    // rising.
    EXPECT_NE(text->substr(p1, p2 - p1).find("\n\n"), std::string::npos);
    EXPECT_NE(text->substr(p2, p3 - p2).find("\n\n"), std::string::npos);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OCRTest, MultiPageTIFFBecomesAMultiPageSearchablePDF) {
    auto tif = ThreePageTIFF(work.Path());
    auto out = work / "searchable.pdf";
    auto st = SearchableScan(RealEngine(), tif.string(), out.string(), "rus+eng", nullptr);
    ASSERT_TRUE(st) << st.error().Text();
    auto doc = pdfrender::Open(out.string());
    ASSERT_TRUE(doc) << doc.error().Text();
    ASSERT_EQ(doc->PageCount(), 3);
    // 300 dpi pictures: 72 points for every 300 pixels.
    const double widths[3] = {320, 1433, 1100};
    for (int i = 0; i < 3; ++i) {
        auto size = doc->PageSizePt(i);
        ASSERT_TRUE(size);
        // The three widths come to 76.8, 343.92 and 264 points.
        EXPECT_NEAR(size->Width, widths[i] * 72 / 300, 1) << i;
    }
    doc->Close();
    // The bilevel page stays one bit a pixel in the result, the others eight.
    // (The picture's dictionary, found by its width, in whatever key order the merge wrote.)
    auto pdf = ReadText(out);
    // Looks the picture up in the raw PDF bytes. The width must be followed by a line break or a
    // space, so that 320 doesn't match a longer number such as 3200. From there it goes back to
    // the nearest "<<" and on to the nearest ">>" and searches that piece alone, so a neighbouring
    // picture's depth can't be picked up. -1 means that no width or no depth entry was found,
    // which fails the checks below.
    auto bitsOf = [&](int width) {
        std::smatch m;
        std::string key = "/Width " + std::to_string(width);
        auto at = pdf.find(key + "\n");
        if (at == std::string::npos) at = pdf.find(key + " ");
        if (at == std::string::npos) return -1;
        auto open = pdf.rfind("<<", at), close = pdf.find(">>", at);
        std::string dict = pdf.substr(open, close - open);
        static const std::regex bits(R"(/BitsPerComponent\s+(\d+))");
        return std::regex_search(dict, m, bits) ? std::stoi(m[1]) : -1;
    };
    EXPECT_EQ(bitsOf(320), 1);
    EXPECT_EQ(bitsOf(1433), 8);
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text) << text.error().Text();
    auto [p1, p2, p3] = ThreePagesInOrder(*text);
    ASSERT_NE(p3, std::string::npos) << *text;
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace orvek::ocr
