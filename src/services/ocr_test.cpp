/*
 * Drives the OCR service from its bound methods down to a shell-script engine, with a fake shell
 * that records events and dialogs. Each test gets fresh folders and newly started services from
 * the fixture. It then compares what came back with the traces left behind: emitted events, the
 * engine's calls.log, the operation log and the temporary names under tmpRoot. Run jobs finish on
 * the test's own thread, so their events can be compared at once, while Start jobs have to be
 * polled for.
 */
#include "services/ocr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "services/services.h"
#include "shared/process/process.h"
#include "shared/userdirs/userdirs.h"
#include "support/services_harness.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WriteText;

// The service over a stand-in engine placed where start-up expects the unpacked one (its
// marker in place, so nothing is unpacked). The script appends its arguments to calls.log.
// Writing to stdout it prints a word table naming the picture for "tsv", else a plain text;
// writing to files it makes one per output asked for: that table, the text, or a copy of a
// real PDF. failOn makes runs whose first argument matches it fail.
class OCRServiceTest : public ::testing::Test {
  protected:
    // The engine files come first because start-up looks for them in dataDir. Tests that need
    // another engine later rewrite or remove the script at the same path, with the services
    // already running.
    void SetUp() override {
        engineDir = dataDir / "runtime" / "tesseract";
        stdfs::create_directories(engineDir / "tessdata");
        WriteText(engineDir / ".stamp", "tesseract-bundled-v1");
        // The first argument of a run is a picture path, which this pattern does not match, so the
        // engine works normally.
        WriteEngine("__never__");
        services = test::StartServices(dataDir, empty, shell);
    }
    // Closes the document on screen, so that its page pictures go while the temporary folder still
    // exists.
    void TearDown() override { ocr().CleanupRenders(); }

    // In the script $1 is the picture, $2 is stdout or the output base, $4 the languages and the
    // last argument the output kind. A run with "x/page-0001.png stdout -l rus tsv" thus prints
    // two words, page-0001.png and rus, which lets tests read from the text which page and
    // language were used. The call is logged before the failure check, so failing runs are counted
    // too. failOn stands unquoted as a case pattern, so "*" matches every run.
    void WriteEngine(const std::string& failOn) {
        auto exe = engineDir / "tesseract";
        WriteText(
            exe,
            "#!/bin/sh\n"
            "echo \"$*\" >> '" +
                (engineDir / "calls.log").string() +
                "'\n"
                "case \"$1\" in " +
                failOn +
                ") echo 'engine broke' >&2; exit 1;; esac\n"
                "name=$(basename \"$1\")\n"
                "last=$(eval echo \\${$#})\n"
                "langs=$4\n"
                "table() {\n"
                "  printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_"
                "num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n'\n"
                "  printf '5\\t1\\t1\\t1\\t1\\t1\\t10\\t20\\t30\\t40\\t91.5\\t%s\\n' \"$name\"\n"
                "  printf '5\\t1\\t1\\t1\\t1\\t2\\t50\\t20\\t30\\t40\\t80\\t%s\\n' \"$langs\"\n"
                "}\n"
                "if [ \"$2\" = stdout ]; then\n"
                "  case \"$last\" in tsv) table;; *) printf 'text of %s' \"$name\";; esac\n"
                "  exit 0\n"
                "fi\n"
                "for a in \"$@\"; do case \"$a\" in\n"
                "  pdf) cp '" +
                TestData("pdf/sizes.pdf").string() +
                "' \"$2.pdf\";;\n"
                "  txt) printf 'text of %s' \"$name\" > \"$2.txt\";;\n"
                "  tsv) table > \"$2.tsv\";;\n"
                "esac; done\n");
        // The service runs the script as a program, so it needs the execute permission.
        stdfs::permissions(exe, stdfs::perms::owner_all);
    }

    std::vector<std::string> Calls() { return test::ReadLines(engineDir / "calls.log"); }

    std::vector<std::string> TempNames(const std::string& prefix) {
        return test::Names(tmpRoot.Path(), prefix);
    }

    // Entries come newest first: index 0 is the operation logged last.
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }

    // Events of one name, in order.
    std::vector<json> EventsNamed(const std::string& name) {
        std::vector<json> out;
        for (auto& [n, a] : shell.Events()) {
            if (n == name) out.push_back(a);
        }
        return out;
    }

    static json Progress(int percent, int page, int total, const std::string& message) {
        return {{"percent", percent}, {"page", page}, {"total", total}, {"message", message}};
    }

    using Events = std::vector<std::pair<std::string, json>>;

    // A three-page job's events: its first message, one after each page ("… страницы N/3…"),
    // then its completion event.
    static Events ThreePageJob(const std::string& first, const std::string& perPage,
                               const std::string& doneEvent, const json& done) {
        // The first message goes out before the page count is known, hence page 0 of 0.
        Events e = {{"ocr-progress", Progress(0, 0, 0, first)}};
        for (int page = 1; page <= 3; ++page) {
            // The percentage is rounded down as in the service: 33, 66 and 100.
            e.push_back(
                {"ocr-progress", Progress(page * 100 / 3, page, 3,
                                          perPage + " страницы " + std::to_string(page) + "/3…")});
        }
        e.push_back({doneEvent, done});
        return e;
    }

    OCR& ocr() { return *services.OCRService; }

    // A small three-page scan, quick to render at the service's resolutions.
    std::string ThreePages() {
        auto picture = image::Image::Filled(96, 48, 200, 200, 200, 255);
        auto jpeg = image::EncodeJPEG(picture, 80);
        // Three copies of one JPEG: the pages look alike, and tests tell them apart by the picture
        // names that the engine echoes.
        std::vector<pdflib::JpegPage> pages(3, {*jpeg, 96, 48, false});
        auto path = work / "three.pdf";
        // Built once in a test's work folder; another call in the same test returns the same file.
        if (!stdfs::exists(path)) {
            EXPECT_TRUE(pdflib::BuildFromJpegs(pages, path));
        }
        return path.string();
    }

    // The order of the members matters. tmpRoot has to exist before tmpEnv reads its path, and
    // members are destroyed in reverse, so the services go first, while the shell and the folders
    // they use are still there.
    TempDir tmpRoot, dataDir, work;
    // Temporary folders of the service land in a folder of the test's own.
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    stdfs::path engineDir;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
};

TEST_F(OCRServiceTest, LanguageSettings) {
    // Case and outer spaces are ignored, but the order of the two languages is kept. One unknown
    // part discards the whole setting: "eng+deu" becomes "rus+eng", not "eng".
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"eng", "eng"},         {" RUS ", "rus"},   {"Eng+Rus", "eng+rus"},
                 {"rus+eng", "rus+eng"}, {"deu", "rus+eng"}, {"", "rus+eng"},
                 {"eng+deu", "rus+eng"}};
    for (auto& c : cases) EXPECT_EQ(OCR::NormalizeLanguages(c.in), c.out) << c.in;
}

TEST_F(OCRServiceTest, PagesAreRecognisedOncePerLanguageAndLogged) {
    auto pdf = ThreePages();
    ASSERT_TRUE(ocr().OCROK());
    // The spaces around the path are trimmed before the file is opened.
    EXPECT_EQ(*ocr().OCRDocPageCount(" " + pdf + " "), 3);

    auto first = ocr().OCRDocPage(pdf, 0, "rus");
    ASSERT_TRUE(first) << first.error().Text();
    // Normalizes to "rus", so this one is answered from the cache.
    auto again = ocr().OCRDocPage(pdf, 0, " RUS");
    ASSERT_TRUE(again);
    auto eng = ocr().OCRDocPage(pdf, 0, "eng");
    ASSERT_TRUE(eng);
    auto deu = ocr().OCRDocPage(pdf, 0, "deu");
    auto both = ocr().OCRDocPage(pdf, 0, "rus+eng");
    ASSERT_TRUE(deu);
    ASSERT_TRUE(both);

    auto calls = Calls();
    // Five requests make three runs: " RUS" repeats "rus", and "deu" falls back to "rus+eng",
    // which the last request then finds cached.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].ends_with("/page-0001.png stdout -l rus tsv")) << calls[0];
    EXPECT_TRUE(calls[1].ends_with("/page-0001.png stdout -l eng tsv")) << calls[1];
    EXPECT_TRUE(calls[2].ends_with("/page-0001.png stdout -l rus+eng tsv")) << calls[2];

    json page = *first;
    EXPECT_EQ(page["pages"], 3);
    // The page text is the table's two words joined by a space. The confidence of 91.5 in the
    // table comes out as 91 below.
    EXPECT_EQ(page["text"], "page-0001.png rus");
    EXPECT_EQ(page["words"], json::parse(R"([
        {"x":10,"y":20,"w":30,"h":40,"text":"page-0001.png","conf":91},
        {"x":50,"y":20,"w":30,"h":40,"text":"rus","conf":80}])"));
    EXPECT_GT(page["width"].get<int>(), 0);
    EXPECT_GT(page["height"].get<int>(), 0);
    EXPECT_TRUE(page["imageBase64"].get<std::string>().starts_with("iVBORw0KGgo"));  // PNG
    EXPECT_EQ(json(*again), page);

    auto log = Log();
    // One record for each engine run; the two cached answers add none. The oldest, "rus", is at
    // index 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2]["operation"], "view-page");
    EXPECT_EQ(log[2]["module"], "ocr");
    EXPECT_EQ(log[2]["sources"], json({pdf}));
    EXPECT_EQ(log[2]["note"], "rus");
    EXPECT_EQ(log[0]["note"], "rus+eng");

    // The whole text reuses the cached first page and recognises the other two.
    auto all = ocr().OCRDocAllText(pdf, "eng");
    ASSERT_TRUE(all) << all.error().Text();
    EXPECT_EQ(*all, "page-0001.png eng\n\npage-0002.png eng\n\npage-0003.png eng");
    // Three runs from before and two for the second and third page.
    EXPECT_EQ(Calls().size(), 5u);

    auto outside = ocr().OCRDocPage(pdf, 5, "eng");
    ASSERT_FALSE(outside);
    // Indexes count from 0 and messages from 1, so index 5 is reported as page 6 and index -1 as
    // page 0.
    EXPECT_EQ(outside.error().Text(), "страница вне диапазона: 6");
    EXPECT_EQ(ocr().OCRDocPage(pdf, -1, "eng").error().Text(), "страница вне диапазона: 0");
}

TEST_F(OCRServiceTest, ImageDocumentIsItsOwnPage) {
    // The upper-case extension checks that the format is recognised whatever the case.
    auto jpeg = work / "SCAN.JPG";
    stdfs::copy_file(TestData("ocr/tjs_simple-90.jpg"), jpeg);
    EXPECT_EQ(*ocr().OCRDocPageCount(jpeg.string()), 1);
    auto page = ocr().OCRDocPage(jpeg.string(), 0, "eng");
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_EQ(page->Pages, 1);
    // Without line wrapping the tool's output can be compared directly. Equality means that the
    // picture shown is the file's own bytes, not a new encoding.
    auto b64 = process::Run({"base64", "-w0", jpeg.string()});
    ASSERT_TRUE(b64);
    EXPECT_EQ(page->ImageBase64, b64->Out);
    auto size = image::DecodeSize(ReadText(jpeg));
    ASSERT_TRUE(size);
    EXPECT_EQ(page->Width, size->Width);
    EXPECT_EQ(page->Height, size->Height);
    EXPECT_EQ(page->Text, "SCAN.JPG eng");
    // The engine read the file where it lies, so no temporary folder was made.
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, AnotherDocumentDropsTheOldPictures) {
    auto pdf = ThreePages();
    ASSERT_TRUE(ocr().OCRDocPage(pdf, 1, "eng"));
    // Viewing a PDF page keeps its rendered picture in one folder while the document is on screen.
    auto views = TempNames("ocr_view_");
    ASSERT_EQ(views.size(), 1u);
    ASSERT_TRUE(ocr().OCRDocPage(TestData("ocr/tjs_simple.png").string(), 0, "eng"));
    // The PNG is viewed from its own file, so the PDF's folder is gone and no new one takes its
    // place.
    EXPECT_TRUE(TempNames("ocr_view_").empty());

    // Back to the PDF: rendered again and recognised again, the cache went with it.
    ASSERT_TRUE(ocr().OCRDocPage(pdf, 1, "eng"));
    // One run for the PDF page, one for the PNG and one more for the same PDF page.
    EXPECT_EQ(Calls().size(), 3u);
    EXPECT_EQ(TempNames("ocr_view_").size(), 1u);
    ocr().CleanupRenders();
    EXPECT_TRUE(TempNames("ocr_view_").empty());

    // A document that cannot be rendered leaves no current document and no folder.
    WriteText(work / "broken.pdf", "%PDF-1.4 nothing");
    auto broken = ocr().OCRDocPage((work / "broken.pdf").string(), 0, "eng");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().Text().starts_with("не удалось прочитать PDF: "))
        << broken.error().Text();
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, UnsupportedAndMissingInputs) {
    WriteText(work / "notes.txt", "text");
    auto txt = (work / "notes.txt").string();
    EXPECT_EQ(ocr().OCRDocPageCount(txt).error().Text(), "формат не поддерживается");
    EXPECT_EQ(ocr().OCRDocPage(txt, 0, "eng").error().Text(), "формат не поддерживается");
    EXPECT_EQ(ocr().OCRDocAllText(txt, "eng").error().Text(), "формат не поддерживается");
    EXPECT_EQ(ocr().OCRDocPageCount("noext").error().Text(), "формат не поддерживается");
    // A blank path is reported as no file chosen, ahead of the complaint about the format.
    EXPECT_EQ(ocr().OCRDocPageCount("  ").error().Text(), "файл не выбран");
    EXPECT_EQ(ocr().OCRDocPage(" ", 0, "eng").error().Text(), "файл не выбран");

    ocr().RunSearchablePDF(txt, (work / "out.pdf").string(), "eng");
    ocr().RunRecognizeText(txt, "eng");
    ocr().RunSearchablePDF(" ", "out.pdf", "eng");
    // The source is unsupported here too, yet the error is about the missing output path, so that
    // is checked before the format.
    ocr().RunSearchablePDF(txt, " ", "eng");
    ocr().RunRecognizeText("", "eng");
    EXPECT_EQ(EventsNamed("ocr-searchable-done"),
              (std::vector<json>{{{"output", ""}, {"error", "формат не поддерживается"}},
                                 {{"output", ""}, {"error", "файл не выбран"}},
                                 {{"output", ""}, {"error", "путь не задан"}}}));
    EXPECT_EQ(EventsNamed("ocr-done"),
              (std::vector<json>{{{"text", ""}, {"error", "формат не поддерживается"}},
                                 {{"text", ""}, {"error", "файл не выбран"}}}));
    // These inputs are turned down before the engine starts, and failed jobs leave no log record.
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(OCRServiceTest, OnlyReadablePicturesReachTheEngine) {
    // A text file named like a picture would be read by the engine as a list of paths.
    WriteText(work / "list.png", "/etc/hostname\n");
    // A plain open for reading would block on a pipe without a writer and hang the test, so the
    // service has to recognise the file type first.
    ASSERT_EQ(::mkfifo((work / "pipe.jpg").c_str(), 0600), 0);
    struct Case {
        std::string Path;
        std::string Error;
    } cases[] = {
        {(work / "list.png").string(),
         "не удалось прочитать изображение: файл повреждён или это не PNG и не JPEG"},
        {(work / "pipe.jpg").string(),
         "не удалось прочитать изображение: это не файл, а устройство или канал"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ocr().OCRDocPage(c.Path, 0, "eng").error().Text(), c.Error) << c.Path;
        ocr().RunRecognizeText(c.Path, "eng");
        ocr().RunSearchablePDF(c.Path, (work / "out.pdf").string(), "eng");
        // Events pile up over the two cases, so the last one belongs to the current case.
        EXPECT_EQ(EventsNamed("ocr-done").back(), json({{"text", ""}, {"error", c.Error}}));
        EXPECT_EQ(EventsNamed("ocr-searchable-done").back(),
                  json({{"output", ""}, {"error", c.Error}}));
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(stdfs::exists(work / "out.pdf"));
}

TEST_F(OCRServiceTest, MissingEngine) {
    // Removed after start-up, so the service still holds the path. The checks below pass because
    // OCROK looks at the disk on each call.
    stdfs::remove(engineDir / "tesseract");
    auto pdf = ThreePages();
    const std::string msg = "Tesseract недоступен: модуль OCR не распакован";
    EXPECT_FALSE(ocr().OCROK());
    // Counting pages needs no engine and goes on working.
    EXPECT_EQ(*ocr().OCRDocPageCount(pdf), 3);
    EXPECT_EQ(ocr().OCRDocPage(pdf, 0, "eng").error().Text(), msg);
    EXPECT_EQ(ocr().OCRDocAllText(pdf, "eng").error().Text(), msg);
    ocr().RunSearchablePDF(pdf, (work / "o.pdf").string(), "eng");
    ocr().RunRecognizeText(pdf, "eng");
    // The whole event list is compared: the engine check comes before the operation, so no
    // progress event precedes the completion.
    EXPECT_EQ(shell.Events(), (std::vector<std::pair<std::string, json>>{
                                  {"ocr-searchable-done", {{"output", ""}, {"error", msg}}},
                                  {"ocr-done", {{"text", ""}, {"error", msg}}}}));
}

// Deleter for the unique_ptr below, so that the file is closed also when an assertion leaves the
// function early.
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// A grey uncompressed TIFF written by libtiff, one page of each size.
void WriteGrayTIFF(const stdfs::path& path, const std::vector<std::pair<int, int>>& sizes) {
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "w"));
    // A failed ASSERT returns from this helper alone, not from the calling test, and needs a void
    // function to do so.
    ASSERT_TRUE(tif);
    for (auto [w, h] : sizes) {
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // As many rows to a strip as the page has puts the page in one strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        // One sample of 8 bits takes a byte a pixel, so a row is w bytes. The same row serves for
        // the whole page, which is one even grey.
        std::vector<uint8_t> row(static_cast<size_t>(w), 200);
        for (int y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        // Ends the current page and begins the next, whose tags have to be set again; hence they
        // are inside the loop.
        ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
}

TEST_F(OCRServiceTest, TIFFPagesAreViewedOneByOneAsPNG) {
    auto tif = work / "SCAN.TIF";
    // Each page has its own size, so the size shows which one was returned: index 1 must give 50
    // by 20.
    WriteGrayTIFF(tif, {{40, 30}, {50, 20}, {60, 10}});
    EXPECT_EQ(*ocr().OCRDocPageCount(tif.string()), 3);

    auto second = ocr().OCRDocPage(tif.string(), 1, "eng");
    ASSERT_TRUE(second) << second.error().Text();
    EXPECT_EQ(second->Pages, 3);
    EXPECT_EQ(second->Width, 50);
    EXPECT_EQ(second->Height, 20);
    EXPECT_EQ(second->Text, "page-0002.png eng");
    // The page shows a PNG, whatever the scan's own format.
    EXPECT_TRUE(second->ImageBase64.starts_with("iVBORw0KGgo")) << second->ImageBase64;
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_TRUE(Calls()[0].ends_with("/page-0002.png stdout -l eng tsv")) << Calls()[0];
    EXPECT_EQ(TempNames("ocr_view_").size(), 1u);

    auto past = ocr().OCRDocPage(tif.string(), 3, "eng");
    ASSERT_FALSE(past);
    // Index 3 is one past the last of three pages and is reported as page 4.
    EXPECT_EQ(past.error().Text(), "страница вне диапазона: 4");
    auto all = ocr().OCRDocAllText(tif.string(), "eng");
    ASSERT_TRUE(all) << all.error().Text();
    EXPECT_EQ(*all, "page-0001.png eng\n\npage-0002.png eng\n\npage-0003.png eng");
    // The second page was already read in "eng", so the full text adds two runs to the first.
    EXPECT_EQ(Calls().size(), 3u);

    // A BMP is a one-page scan; viewing it drops the TIFF's pictures.
    auto bmp = work / "note.bmp";
    std::string b = "BM";
    // The length is given because the bytes contain zeros; without it the string would end at the
    // first one.
    b += std::string("\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 28);
    b += std::string(16, '\0') + std::string(8, '\0') + std::string("\xff\xff\xff\0", 4);
    WriteText(bmp, b);
    EXPECT_EQ(*ocr().OCRDocPageCount(bmp.string()), 1);
    auto one = ocr().OCRDocPage(bmp.string(), 0, "rus");
    ASSERT_TRUE(one) << one.error().Text();
    EXPECT_EQ(one->Pages, 1);
    EXPECT_EQ(one->Width, 1);
    // This folder is the BMP's own: unlike a PNG or JPEG, it is viewed through a picture made for
    // it.
    EXPECT_EQ(TempNames("ocr_view_").size(), 1u);

    // A damaged scan is an error before the engine, and leaves no pictures behind.
    auto broken = work / "broken.tiff";
    // Keeps the 8-byte TIFF header and cuts off the page directories it points to.
    WriteText(broken, ReadText(tif).substr(0, 8));
    auto bad = ocr().OCRDocPage(broken.string(), 0, "eng");
    ASSERT_FALSE(bad);
    EXPECT_EQ(
        bad.error().Text(),
        "не удалось прочитать изображение: повреждённый TIFF: не удалось прочитать заголовок");
    // Three runs for the TIFF and one for the BMP; the damaged file added none.
    EXPECT_EQ(Calls().size(), 4u);
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, SearchablePDFAndTextJobsFromATIFF) {
    auto tif = work / "scan.tiff";
    WriteGrayTIFF(tif, {{40, 30}, {50, 20}, {60, 10}});
    // Has no extension, so the job adds ".pdf" and reports the full name in its completion event.
    auto out = work / "result";
    ocr().RunSearchablePDF(tif.string(), out.string(), "eng");
    EXPECT_EQ(shell.Events(), ThreePageJob("Подготовка…", "Обработка", "ocr-searchable-done",
                                           {{"output", out.string() + ".pdf"}, {"error", ""}}));
    // One run a PNG page, no resolution forced: each page keeps its own.
    ASSERT_EQ(Calls().size(), 3u);
    for (const auto& c : Calls()) {
        EXPECT_NE(c.find("/page-000"), std::string::npos) << c;
        EXPECT_TRUE(c.ends_with(" -l eng pdf tsv")) << c;
    }
    EXPECT_TRUE(stdfs::exists(out.string() + ".pdf"));

    // Cleared so that the next comparison sees the second job's events alone.
    shell.EmittedEvents.clear();
    ocr().RunRecognizeText(tif.string(), "rus");
    EXPECT_EQ(shell.Events(),
              ThreePageJob("Подготовка изображения…", "Распознавание", "ocr-done",
                           {{"text",
                             "text of page-0001.png\n\ntext of page-0002.png\n\ntext of "
                             "page-0003.png"},
                            {"error", ""}}));
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, SearchablePDFJobFromPDFAndImage) {
    auto pdf = ThreePages();
    auto out = work / "result";
    // The upper-case setting reaches the engine as "eng", as the calls below show.
    ocr().RunSearchablePDF(pdf, out.string(), "ENG");
    // One run a page for its text layer; the layers go over the pages of the PDF itself.
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) {
        EXPECT_NE(c.find("/page-000"), std::string::npos) << c;
        EXPECT_TRUE(c.ends_with(" -l eng --dpi 300 -c textonly_pdf=1 pdf tsv")) << c;
    }
    EXPECT_EQ(shell.Events(), ThreePageJob("Подготовка…", "Обработка", "ocr-searchable-done",
                                           {{"output", out.string() + ".pdf"}, {"error", ""}}));
    // The source's own pages, as many as it has, with their pictures.
    EXPECT_EQ(*pdflib::PageCount(out.string() + ".pdf"), 3);
    // Takes 200 bytes from the start of the source's first JPEG and looks for them in the result.
    // Finding them unchanged means the picture was carried over and not encoded again.
    EXPECT_NE(ReadText(out.string() + ".pdf")
                  .find(ReadText(pdf).substr(ReadText(pdf).find("\xFF\xD8\xFF"), 200)),
              std::string::npos);
    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["operation"], "searchable-pdf");
    EXPECT_EQ(log[0]["sources"], json({pdf}));
    EXPECT_EQ(log[0]["output"], out.string() + ".pdf");
    EXPECT_EQ(log[0]["note"], "eng");

    shell.EmittedEvents.clear();
    auto image = TestData("ocr/tjs_simple.png").string();
    // An upper-case ending counts as present, so the reported output has no second ".pdf".
    auto imgOut = work / "image.PDF";
    ocr().RunSearchablePDF(image, imgOut.string(), "rus");
    EXPECT_EQ(shell.Events(),
              (std::vector<std::pair<std::string, json>>{
                  {"ocr-progress", Progress(0, 0, 0, "Подготовка…")},
                  {"ocr-progress", Progress(0, 0, 1, "Распознавание изображения…")},
                  {"ocr-progress", Progress(100, 1, 1, "Готово")},
                  {"ocr-searchable-done", {{"output", imgOut.string()}, {"error", ""}}}}));
    // The picture states 96 dpi.
    EXPECT_TRUE(Calls().back().ends_with(" -l rus --dpi 96 -c textonly_pdf=1 pdf tsv"))
        << Calls().back();
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, BackgroundJobsEndWithTheirEventOnFailureToo) {
    // As a shell pattern this matches any first argument, so each run fails after it has been
    // logged.
    WriteEngine("*");
    auto pdf = ThreePages();
    ocr().StartSearchablePDF(pdf, (work / "o.pdf").string(), "eng");
    ocr().StartRecognizeText(pdf, "eng");
    // Both jobs run on tasks of their own; wait for their completion events.
    for (int i = 0; i < 600; ++i) {
        if (EventsNamed("ocr-searchable-done").size() + EventsNamed("ocr-done").size() >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto done = EventsNamed("ocr-searchable-done");
    ASSERT_EQ(done.size(), 1u);
    // The message names the page, the exit status and what the engine wrote to stderr.
    EXPECT_EQ(done[0], json({{"output", ""},
                             {"error", "страница 1: tesseract: exit status 1: engine broke"}}));
    auto text = EventsNamed("ocr-done");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], json({{"text", ""},
                             {"error", "страница 1: tesseract: exit status 1: engine broke"}}));
    // A failed job leaves no output file, log record or temporary folder.
    EXPECT_FALSE(stdfs::exists(work / "o.pdf"));
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, CancelStopsTheJobAndLeavesNothing) {
    auto pdf = ThreePages();
    auto finished = work / "finished";
    // The engine sleeps for 20 seconds and then leaves a file. Its absence at the end shows that
    // no run got that far.
    WriteText(engineDir / "tesseract", "#!/bin/sh\nsleep 20\ntouch '" + finished.string() + "'\n");
    // Polls for at most 400 times 25 ms, 10 seconds, which is less than the engine's sleep: a job
    // that waited for its engine instead of stopping it would be too late. On a timeout the list
    // is empty and the size check fails.
    auto waitFor = [&](const std::string& name) {
        for (int i = 0; i < 400 && EventsNamed(name).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return EventsNamed(name);
    };
    auto out = work / "o.pdf";
    ocr().StartSearchablePDF(pdf, out.string(), "eng");
    // Gives the task time to start and reach the engine, so that the stop has a run to interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ocr().CancelOCR();
    auto done = waitFor("ocr-searchable-done");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], json({{"output", ""},
                             {"error", "отменено"},
                             {"errorKind", "cancelled"},
                             {"cancelled", true}}));

    // A stop right after the start, before the job's task has begun, reaches it too.
    shell.EmittedEvents.clear();
    ocr().StartSearchablePDF(pdf, out.string(), "eng");
    ocr().CancelOCR();
    done = waitFor("ocr-searchable-done");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], json({{"output", ""},
                             {"error", "отменено"},
                             {"errorKind", "cancelled"},
                             {"cancelled", true}}));

    // The events need no clearing here, as no "ocr-done" has been sent in this test so far.
    ocr().StartRecognizeText(pdf, "eng");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ocr().CancelOCR();
    auto text = waitFor("ocr-done");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], json({{"text", ""},
                             {"error", "отменено"},
                             {"errorKind", "cancelled"},
                             {"cancelled", true}}));

    // The whole text of a document, stopped from another thread while it runs.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ocr().CancelOCR();
    });
    auto all = ocr().OCRDocAllText(pdf, "eng");
    ASSERT_FALSE(all);
    EXPECT_TRUE(all.error().Is(ErrorKind::Cancelled));
    // Joined before the next reading starts, which a late CancelOCR would otherwise stop.
    canceller.join();

    // A new job after a cancelled one runs as usual.
    WriteEngine("__never__");
    auto again = ocr().OCRDocAllText(pdf, "rus");
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(*again, "page-0001.png rus\n\npage-0002.png rus\n\npage-0003.png rus");
    auto progress = EventsNamed("ocr-progress");
    // At least the opening message and one event for each of three pages. The cancelled reading
    // may have left events as well, so the exact check is on the last one.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.back(), Progress(100, 3, 3, "Распознавание страницы 3/3…"));

    EXPECT_FALSE(stdfs::exists(out));
    EXPECT_FALSE(stdfs::exists(finished));
    // Empty despite the successful reading: OCRDocAllText writes no log record.
    EXPECT_TRUE(Log().empty());
    // The full-text reading leaves its document open with its page pictures, so it has to be
    // closed before looking for leftovers.
    ocr().CleanupRenders();
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, RecognizeTextJob) {
    auto pdf = ThreePages();
    // An unknown setting, which the calls and the log show as "rus+eng".
    ocr().RunRecognizeText(pdf, "bogus");
    EXPECT_EQ(
        shell.Events(),
        ThreePageJob(
            "Растеризация PDF…", "Распознавание", "ocr-done",
            {{"text", "text of page-0001.png\n\ntext of page-0002.png\n\ntext of page-0003.png"},
             {"error", ""}}));
    // The stand-in's words stand taller than wide, so each page is also asked for its
    // orientation; it has no answer and the first reading stands.
    int readings = 0;
    for (const auto& c : Calls()) {
        EXPECT_NE(c.find("/page-000"), std::string::npos) << c;
        // Orientation requests are skipped, so that the count covers one reading for each page.
        if (c.ends_with(" stdout --psm 0")) continue;
        EXPECT_TRUE(c.ends_with(" -l rus+eng --dpi 300 txt tsv")) << c;
        ++readings;
    }
    EXPECT_EQ(readings, 3);

    shell.EmittedEvents.clear();
    auto image = TestData("ocr/tjs_simple.png").string();
    ocr().RunRecognizeText(image, "eng");
    EXPECT_EQ(shell.Events(),
              (std::vector<std::pair<std::string, json>>{
                  {"ocr-progress", Progress(0, 0, 1, "Распознавание изображения…")},
                  {"ocr-progress", Progress(100, 1, 1, "Готово")},
                  {"ocr-done", {{"text", "text of tjs_simple.png"}, {"error", ""}}}}));
    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    // Index 1 is the earlier PDF job and index 0 the image job.
    EXPECT_EQ(log[1]["operation"], "recognize");
    EXPECT_EQ(log[1]["note"], "rus+eng");
    EXPECT_EQ(log[0]["sources"], json({image}));
    // The recognised text goes out in the event, so there is no output path to record.
    EXPECT_EQ(log[0]["output"], "");
    EXPECT_TRUE(TempNames("ocr_").empty());
}

TEST_F(OCRServiceTest, DialogsAndSavedText) {
    // Answers are used up in the order the dialogs are asked: open, save, a cancelled save of the
    // text, and the save that goes through.
    shell.Answers = {{(work / "in.pdf").string()},
                     {(work / "out.pdf").string()},
                     {""},
                     {(work / "notes").string()}};
    EXPECT_EQ(*ocr().DialogOpenOCRSource(), (work / "in.pdf").string());
    EXPECT_EQ(*ocr().DialogSaveSearchablePDFDownloads(), (work / "out.pdf").string());
    auto cancelled = ocr().SaveText("ничего");
    ASSERT_TRUE(cancelled);
    // Cancelling is a success with an empty path, not an error.
    EXPECT_EQ(*cancelled, "");
    auto saved = ocr().SaveText("Привет\nмир");
    ASSERT_TRUE(saved) << saved.error().Text();
    // The answer had no extension; ".txt" comes from the dialog's filter.
    EXPECT_EQ(*saved, (work / "notes.txt").string());
    EXPECT_EQ(ReadText(work / "notes.txt"), "Привет\nмир");
    EXPECT_EQ(test::ModeOf(work / "notes.txt"), 0644u);
    // The folder holds notes.txt alone: the atomic write left no temporary file and the cancelled
    // save wrote nothing. The two PDF paths were mere answers, so no such files exist.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(work.Path()), stdfs::directory_iterator()),
              1);

    ASSERT_EQ(shell.AskedDialogs.size(), 4u);
    const auto& open = shell.AskedDialogs[0];
    EXPECT_EQ(open.Kind, "openFile");
    EXPECT_EQ(open.Options.Title, "Выберите скан (PDF или изображение)");
    ASSERT_EQ(open.Options.Filters.size(), 1u);
    EXPECT_EQ(open.Options.Filters[0].DisplayName, "Сканы");
    EXPECT_EQ(open.Options.Filters[0].Pattern, "*.pdf;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp");
    const auto& save = shell.AskedDialogs[1];
    EXPECT_EQ(save.Kind, "saveFile");
    EXPECT_EQ(save.Options.Title, "Сохранить PDF с текстовым слоем");
    EXPECT_EQ(save.Options.DefaultDir, userdirs::DownloadsDir());
    EXPECT_EQ(save.Options.DefaultName, "searchable.pdf");
    EXPECT_EQ(save.Options.Filters[0].Pattern, "*.pdf");
    EXPECT_TRUE(save.Options.CanCreateDirs);
    // Index 2 is the cancelled dialog, and this is the one whose answer was used.
    const auto& text = shell.AskedDialogs[3];
    EXPECT_EQ(text.Options.Title, "Сохранить текст");
    EXPECT_EQ(text.Options.DefaultName, "text.txt");
    EXPECT_EQ(text.Options.Filters[0].DisplayName, "Текст");
    EXPECT_EQ(text.Options.Filters[0].Pattern, "*.txt");
    EXPECT_TRUE(text.Options.CanCreateDirs);

    auto log = Log();
    // The two path dialogs and the cancelled save leave no record.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["operation"], "save-text");
    // SaveBytes sets no sources in its record, which reads back as null and not as an empty list.
    EXPECT_EQ(log[0]["sources"], json(nullptr));
    EXPECT_EQ(log[0]["output"], (work / "notes.txt").string());
}

}  // namespace
}  // namespace orvek
