// PDFTools: the page editor's working copy, page pictures and saving through the bound methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "services/pdftools.h"
#include "shared/strings/strings.h"
#include "support/services_harness.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::WriteText;

constexpr const char* kPngPrefix = "data:image/png;base64,";

// A wrong prefix, bad base64 or a broken PNG all end in an empty image, so callers check Empty()
// before they read pixels.
image::Image Picture(const std::string& url) {
    if (!url.starts_with(kPngPrefix)) return {};
    auto png = strings::FromBase64(url.substr(std::string(kPngPrefix).size()));
    return image::DecodePNG(png.value_or("")).value_or(image::Image{});
}

// Each channel may be off by up to 16: 239 passes for a wanted 255, 238 does not.
bool Close(std::array<int, 3> got, std::array<int, 3> want) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - want[c]) > 16) return false;
    }
    return true;
}

// p points at a pixel; its first three bytes are compared and alpha is left out.
bool Near(const uint8_t* p, std::array<int, 3> want) {
    return Close({p[0], p[1], p[2]}, want);
}

// The colour in the middle of a page of pdf as rendered.
std::array<int, 3> Middle(const stdfs::path& pdf, int index) {
    // 36 dpi is half a pixel per point, enough for pages of one colour. A failed render gives -1
    // in each channel, which Close refuses for a colour with a bright channel.
    auto img = pdfrender::RenderPageImage(pdf.string(), index, 36);
    if (!img) return {-1, -1, -1};
    const uint8_t* p = img->At(img->Width / 2, img->Height / 2);
    return {p[0], p[1], p[2]};
}

// TMPDIR points into tmpRoot, so the temporary files the services make there can be listed by
// Temps() and leftovers show up as extra names.
class PDFToolsEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services = test::StartServices(dataDir, empty, shell);
        // Must follow StartServices and come before the first editor call: atStart is still empty
        // here, so Temps() lists everything, and those names are left out from then on.
        atStart = Temps();
        // Three A4 pages in red, green and blue, so a page's colour tells its index.
        WriteText(three, test::pdf::FilledPages(
                             {{595, 842, 1, 0, 0}, {595, 842, 0, 1, 0}, {595, 842, 0, 0, 1}}));
    }
    void TearDown() override { services.PDFToolsService->Shutdown(); }

    PDFTools& tools() { return *services.PDFToolsService; }
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }

    // Names of what is in the temporary folder besides the other tools' working folders made
    // at start-up.
    std::vector<std::string> Temps() {
        std::vector<std::string> out;
        for (const auto& e : stdfs::directory_iterator(tmpRoot.Path())) {
            std::string name = e.path().filename().string();
            if (std::find(atStart.begin(), atStart.end(), name) == atStart.end()) {
                out.push_back(name);
            }
        }
        // Directory order is unspecified; sorting lets two listings be compared directly.
        std::sort(out.begin(), out.end());
        return out;
    }

    // An edited page as the page sends it at 132 dpi: all yellow.
    static std::string Edited() {
        // A4 at 132 dpi: 595 * 132 / 72 = 1090.8 and 842 * 132 / 72 = 1543.7, rounded up to 1091 x
        // 1544.
        return kPngPrefix +
               strings::Base64(
                   image::EncodePNG(image::Image::Filled(1091, 1544, 255, 220, 0, 255)).value());
    }

    // The order of the members matters: tmpEnv and three are initialized from folders declared
    // above them, and services is destroyed before the shell and the folders it was started with.
    TempDir tmpRoot;
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    stdfs::path three = work / "three.pdf";
    std::vector<std::string> atStart;
};

TEST_F(PDFToolsEditorTest, OneWorkingCopyPerSourceRemovedWhenDone) {
    const auto letter = work / "letter.pdf";
    // Letter pages, so the A4 size checked below can only come from normalizing.
    WriteText(letter, test::pdf::FilledPages({{612, 792, 1, 0, 0}, {612, 792, 1, 0, 0}}));
    const std::string letterBytes = ReadText(letter);

    // The first call for a source makes the copy, even one that just counts pages.
    ASSERT_EQ(tools().EditorPageCount(letter.string()).value_or(-1), 2);
    auto first = Temps();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].starts_with("pdf_edit_a4_") && first[0].ends_with(".pdf")) << first[0];
    // The copy is A4 portrait throughout.
    auto sizes = pdflib::PageGeometries(tmpRoot.Path() / first[0]);
    ASSERT_TRUE(sizes) << sizes.error().Text();
    for (const auto& g : *sizes) EXPECT_TRUE(g.Width == 595 && g.Height == 842);

    // Repeated calls, also with blanks around the path, use the same copy.
    ASSERT_TRUE(tools().EditorRenderPage(letter.string(), 0, 132));
    ASSERT_TRUE(tools().EditorRenderPage(" " + letter.string() + "\n", 1, 132));
    ASSERT_EQ(tools().EditorPageCount(letter.string()).value_or(-1), 2);
    // The same name means the same file: a copy made again would get a new temporary name.
    EXPECT_EQ(Temps(), first);

    // Another source: the first copy goes before the new one is made.
    ASSERT_EQ(tools().EditorPageCount(three.string()).value_or(-1), 3);
    auto second = Temps();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);

    // A copy that vanished is made again.
    stdfs::remove(tmpRoot.Path() / second[0]);
    // Path and stamp still match here, so it is the check for the file on disk that leads to a new
    // copy.
    ASSERT_EQ(tools().EditorPageCount(three.string()).value_or(-1), 3);
    EXPECT_EQ(Temps().size(), 1u);

    tools().Shutdown();
    EXPECT_TRUE(Temps().empty());
    EXPECT_EQ(ReadText(letter), letterBytes);
}

TEST_F(PDFToolsEditorTest, PagesAreDrawnAtALimitedResolution) {
    // Sizes are points * dpi / 72, rounded up. 20 and 47 are drawn at 96: 595 * 96 / 72 = 793.3,
    // so 794. 300 is held to 240: 1983.3, so 1984. 99.9 loses its fraction: at 99 the width is
    // 818.1, so 819, where 99.9 would give 826.
    struct Case {
        double Dpi;
        int W, H;  // A4 at the resolution used
    } cases[] = {
        {132, 1091, 1544}, {20, 794, 1123},   {47, 794, 1123},
        {48, 397, 562},    {300, 1984, 2807}, {99.9, 819, 1158},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dpi);
        // Index 2 is the blue page.
        auto url = tools().EditorRenderPage(three.string(), 2, c.Dpi);
        ASSERT_TRUE(url) << url.error().Text();
        image::Image img = Picture(*url);
        EXPECT_EQ(img.Width, c.W);
        EXPECT_EQ(img.Height, c.H);
        ASSERT_FALSE(img.Empty());
        EXPECT_TRUE(Near(img.At(c.W / 2, c.H / 2), {0, 0, 255}));
    }
    // Three pages have the indexes 0 to 2, so 3 is refused.
    EXPECT_FALSE(tools().EditorRenderPage(three.string(), 3, 132));

    struct Bad {
        std::string Source;
        std::string Message;  // the error starts so
    } bad[] = {
        {"", "файл не выбран"},
        {"  ", "файл не выбран"},
        {(work / "missing.pdf").string(), "не удалось открыть PDF: "},
    };
    // The blank sources fail before the cached copy is touched. The missing file has an empty
    // stamp, so the copy of three.pdf is dropped first and the new temporary file goes when
    // normalizing fails; hence the empty folder below.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Source);
        auto count = tools().EditorPageCount(b.Source);
        ASSERT_FALSE(count);
        EXPECT_TRUE(count.error().Text().starts_with(b.Message)) << count.error().Text();
    }
    // A failed copy leaves nothing behind.
    EXPECT_TRUE(Temps().empty());
}

TEST_F(PDFToolsEditorTest, SavingReplacesTheEditedPageOnly) {
    const std::string source = "  " + three.string() + " ";  // as the page passed it
    const std::string sourceBytes = ReadText(three);
    ASSERT_TRUE(tools().EditorRenderPage(source, 0, 132));
    // The render above made the copy, the one new name in the folder; it is kept to compare the
    // saved pages with.
    const auto copy = tmpRoot.Path() / Temps().at(0);

    // Index 1 is a good replacement. Index 7 is past the last page and the text for index 2 is no
    // picture: both are skipped without failing the save, as one usable page is enough.
    ASSERT_TRUE(tools().EditorSavePDF(source, {{1, Edited()}, {7, Edited()}, {2, "not a picture!"}},
                                      (work / "итог").string(), false));
    const auto out = work / "итог.pdf";
    EXPECT_FALSE(stdfs::exists(work / "итог"));
    ASSERT_EQ(pdflib::PageCount(out).value_or(0), 3);
    // Compared exactly, without the tolerance of Close: pages that were not replaced must render
    // just as in the working copy.
    EXPECT_EQ(Middle(out, 0), Middle(copy, 0));
    EXPECT_EQ(Middle(out, 2), Middle(copy, 2));
    EXPECT_TRUE(Close(Middle(out, 0), {255, 0, 0}));
    EXPECT_TRUE(Close(Middle(out, 1), {255, 220, 0}));

    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0]["module"], "pdftools");
    EXPECT_EQ(log[0]["operation"], "edit");
    // The log keeps the source as the page passed it, blanks included, although the file is opened
    // by the trimmed path.
    EXPECT_EQ(log[0]["sources"], json({source}));
    EXPECT_EQ(log[0]["output"], out.string());
    EXPECT_EQ(log[0]["status"], "ok");

    // Only the working copy stays in the temporary folder; the source is as it was.
    EXPECT_EQ(Temps(), std::vector<std::string>{copy.filename().string()});
    EXPECT_EQ(ReadText(three), sourceBytes);
}

TEST_F(PDFToolsEditorTest, FailedSavesChangeNothingAndLogNothing) {
    const auto out = work / "out.pdf";
    // Not a PDF on purpose: any write to the output, even a partial one, would change this text.
    WriteText(out, "earlier result");
    struct Case {
        std::string Source;
        std::vector<editor::RasterPage> Pages;
        std::string Output;
        std::string Message;
    } cases[] = {
        {three.string(), {{1, Edited()}}, "", "путь не задан"},
        {"", {{1, Edited()}}, out.string(), "файл не выбран"},
        {three.string(),
         {{1, "data:image/png;base64,@@@"}, {0, "%%"}},
         out.string(),
         "нет данных для замены страниц"},
        {three.string(),
         {{3, Edited()}, {-1, Edited()}},
         out.string(),
         "нет данных для замены страниц"},
        {three.string(), {}, out.string(), "нет данных для замены страниц"},
    };
    // The first two cases stop at the path checks. The other three get as far as the merge, which
    // fails because no page sent is usable: undecodable data, the indexes 3 and -1 outside 0 to 2,
    // or an empty list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        auto st = tools().EditorSavePDF(c.Source, c.Pages, c.Output, false);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(), c.Message);
        EXPECT_EQ(ReadText(out), "earlier result");
    }
    for (const auto& e : Log()) EXPECT_NE(e["operation"], "edit");
    // No work folder or half-written file is left, only the copy.
    auto temps = Temps();
    // The copy of three.pdf made by the third case and used again by the last two.
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(temps[0].starts_with("pdf_edit_a4_"));
}

TEST_F(PDFToolsEditorTest, SavingOverTheSourceIsSeenByTheNextCall) {
    // Makes the copy and its stamp before the source changes; without this call the render below
    // would have nothing outdated to reuse.
    ASSERT_EQ(tools().EditorPageCount(three.string()).value_or(0), 3);
    ASSERT_TRUE(tools().EditorSavePDF(three.string(), {{1, Edited()}}, three.string(), false));
    auto url = tools().EditorRenderPage(three.string(), 1, 72);
    ASSERT_TRUE(url) << url.error().Text();
    image::Image img = Picture(*url);
    ASSERT_FALSE(img.Empty());
    // Yellow shows that the copy was made again from the saved file; the old copy would still give
    // green.
    EXPECT_TRUE(Near(img.At(img.Width / 2, img.Height / 2), {255, 220, 0}));
    // The outdated copy was removed when the new one was made.
    EXPECT_EQ(Temps().size(), 1u);
}

}  // namespace
}  // namespace orvek
