/*
 * Exercises the watermark calls of Stamper end to end: refusals before and after a document is
 * loaded, the preview copy from creation through replacement and saving to removal, and the
 * one-step calls that write directly to a chosen file. Some calls go through the bridge registry,
 * to cover argument conversion and error wording, and others go straight to the service. A fake
 * shell supplies the dialog answers, queued in advance, and TMPDIR points at a private directory
 * so that leftover copies can be counted. Marks are detected by looking at rendered pixels.
 */
#include <gtest/gtest.h>

#include "image/image.h"
#include "pdfrender/pdfrender.h"
#include "services/services.h"
#include "services/stamper.h"
#include "shared/fs/fs.h"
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

class StamperWatermarkTest : public ::testing::Test {
  protected:
    // The document has two pages, so indexes 0 and 1 are valid and 2 is the first one out of
    // range.
    void SetUp() override {
        services = test::StartServices(dataDir, empty, shell);
        services.Bind(registry);
        WriteText(work / "doc.pdf",
                  test::LinesPdf({{{72, 700, "First page"}}, {{72, 700, "Second"}}}));
    }
    // Shutdown has to bear a second call, because the last test already calls it in its body.
    void TearDown() override { services.StamperService->Shutdown(); }

    Stamper& stamper() { return *services.StamperService; }
    // Goes by method name and JSON arguments, as a bridge call does, so failures arrive as
    // ErrorText and Kind in the reply instead of an Error.
    bridge::Reply Call(const std::string& method, const json& args = json::array()) {
        return registry.CallNow("Stamper", method, args);
    }
    // Lists preview copies by the two prefixes the previews give their temporary files; a size of
    // 1 means one live copy of either sort.
    std::vector<std::string> Copies() {
        auto text = test::Names(tmp.Path(), "wm_text_");
        auto img = test::Names(tmp.Path(), "wm_img_");
        text.insert(text.end(), img.begin(), img.end());
        return text;
    }
    // Mid-grey pixels of a preview: the mark.
    static int GreyPixels(const std::string& base64) {
        auto png = image::DecodePNG(*strings::FromBase64(base64));
        EXPECT_TRUE(png);
        int n = 0;
        // Each pixel takes four bytes. EXPECT_TRUE does not stop the function, so testing `png`
        // here keeps a failed decode from being dereferenced.
        for (size_t i = 0; png && i < png->Pix.size(); i += 4) {
            uint8_t v = png->Pix[i];
            // Equal channels from 121 to 239 count as grey. Black text (0) and white paper (255)
            // fall outside, but smoothed letter edges fall inside, hence thresholds instead of
            // exact counts.
            if (v > 120 && v < 240 && v == png->Pix[i + 1] && v == png->Pix[i + 2]) ++n;
        }
        return n;
    }

    TempDir dataDir, work, tmp;
    // Must stay below `tmp`: members are initialised in declaration order, and this one reads the
    // directory's path.
    test::ScopedEnv tmpEnv{"TMPDIR", tmp.Path().string()};
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    bridge::Registry registry;
};

TEST_F(StamperWatermarkTest, MessagesBeforeAndAroundAPreview) {
    struct Case {
        const char* Method;
        json Args;
        const char* Error;
    };
    // Nothing is loaded yet. The two calls that need a preview copy ask for a watermark, the
    // others for a document.
    for (const auto& c :
         std::vector<Case>{{"PreviewTextWatermark", {"КОПИЯ", "", 0}, "сначала откройте документ"},
                           {"PreviewImageWatermark", {"x.png", "", 0}, "сначала откройте документ"},
                           {"WatermarkPreviewPageBase64", {0}, "сначала примените водяной знак"},
                           {"SaveWatermarked", {false}, "сначала примените водяной знак"},
                           {"AddTextWatermark", {"КОПИЯ", ""}, "сначала откройте документ"}}) {
        auto r = Call(c.Method, c.Args);
        EXPECT_FALSE(r.Ok) << c.Method;
        EXPECT_EQ(r.ErrorText, c.Error) << c.Method;
    }
    // With a document open the same calls get past the first check and reach those on text, image
    // and page index.
    ASSERT_TRUE(stamper().LoadDocument((work / "doc.pdf").string()));
    for (const auto& c :
         std::vector<Case>{{"PreviewTextWatermark", {"   ", "", 0}, "укажите текст водяного знака"},
                           {"PreviewImageWatermark", {" ", "", 0}, "выберите изображение"},
                           {"PreviewTextWatermark", {"КОПИЯ", "", 2}, "неверный номер страницы"},
                           {"AddImageWatermark", {"", ""}, "выберите изображение"}}) {
        auto r = Call(c.Method, c.Args);
        EXPECT_FALSE(r.Ok) << c.Method;
        EXPECT_EQ(r.ErrorText, c.Error) << c.Method;
    }
    // The refusals must come before a temporary file is made or a dialog is opened.
    EXPECT_TRUE(Copies().empty());
    EXPECT_TRUE(shell.AskedDialogs.empty());
}

TEST_F(StamperWatermarkTest, PreviewLeafSaveAndReplace) {
    ASSERT_TRUE(stamper().LoadDocument((work / "doc.pdf").string()));
    // Asks for the second page, and the leading spaces show that text is refused only when wholly
    // blank.
    auto first = Call("PreviewTextWatermark", {"  КОПИЯ", "opacity:0.5, angle:45, position:c", 1});
    ASSERT_TRUE(first.Ok) << first.ErrorText;
    EXPECT_GT(GreyPixels(first.Value->get<std::string>()), 2000);
    ASSERT_EQ(Copies().size(), 1u);
    // The ordinary page preview must still show the unmarked document, since the mark lives only
    // in the separate copy.
    auto plain = stamper().PagePreviewBase64(0, 0);
    ASSERT_TRUE(plain);
    EXPECT_LT(GreyPixels(*plain), 500);  // only the edges of its own letters
    // The preview was made for index 1, yet page 0 of the same copy carries the mark too: the
    // whole document is marked, not just the page shown.
    auto leaf = stamper().WatermarkPreviewPageBase64(0);
    ASSERT_TRUE(leaf);
    EXPECT_GT(GreyPixels(*leaf), 2000);

    // A failed preview keeps the copy; a new one replaces it.
    // Settings as the text older callers send or as a record, each checked the same way.
    for (const json& settings : {json("opacity:lots"), json{{"opacity", "lots"}},
                                 json{{"scale", 0}}, json{{"position", "middle"}}}) {
        auto bad = Call("PreviewTextWatermark", {"КОПИЯ", settings, 0});
        ASSERT_FALSE(bad.Ok) << settings;
        EXPECT_EQ(bad.Kind, "invalid-argument") << settings;
        EXPECT_NE(bad.ErrorText.find("аргумент «settings»: "), std::string::npos) << bad.ErrorText;
    }
    // Still the single copy from the first preview, after four refused calls; its name is kept to
    // compare with the next one.
    auto before = Copies();
    ASSERT_EQ(before.size(), 1u);
    image::Image ring = image::Image::Filled(60, 60, 0, 0, 255, 255);
    WriteText(work / "logo.png", *image::EncodePNG(ring));
    ASSERT_TRUE(stamper().PreviewImageWatermark((work / "logo.png").string(), {.Opacity = 0.6}, 0));
    auto after = Copies();
    ASSERT_EQ(after.size(), 1u);
    // One file under a new name proves both halves of the swap: the new copy was kept and the
    // displaced one deleted.
    EXPECT_NE(after, before);

    // Saving copies it; a cancel writes nothing and says nothing.
    shell.Answers.push_back({});
    // The empty answer queued above plays the cancelled dialog.
    auto cancelled = stamper().SaveWatermarked(false);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->Output, "");
    auto target = work / "marked.pdf";
    shell.Answers.push_back({target.string()});
    auto saved = stamper().SaveWatermarked(false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Output, target.string());
    EXPECT_EQ(saved->Protection, pdflib::Protection::None);
    // The source has no protection, so the saved file must match the preview copy byte for byte.
    EXPECT_EQ(ReadText(target), ReadText(tmp / after[0]));
    EXPECT_EQ(test::ModeOf(target), 0644u);

    auto log = test::LogEntries(*services.AppService);
    // Two previews, a cancelled save and a completed one leave a single entry: only the completed
    // save is logged.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["operation"], "watermark");
    EXPECT_EQ(log[0]["sources"], json::array({(work / "doc.pdf").string()}));
    EXPECT_EQ(log[0]["note"], "");

    // Another document drops the copy.
    ASSERT_TRUE(stamper().LoadDocument((work / "doc.pdf").string()));
    // Loading the same path again is enough to drop the copy; the path does not have to differ.
    EXPECT_TRUE(Copies().empty());
    auto gone = stamper().WatermarkPreviewPageBase64(0);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().Text(), "сначала примените водяной знак");
}

TEST_F(StamperWatermarkTest, OneStepWatermarksWriteStraightToTheChosenFile) {
    ASSERT_TRUE(stamper().LoadDocument((work / "doc.pdf").string()));
    auto seal = image::EncodePNG(image::Image::Filled(40, 40, 255, 0, 0, 255));
    // Run on the spot to get the ID of a new item in the first section; back() relies on a new
    // item being listed last.
    auto sealId = [&] {
        auto sections = stamper().ListSections();
        WriteText(work / "seal.png", *seal);
        EXPECT_TRUE(
            stamper().AddSectionItem((*sections)[0].ID, "Печать", (work / "seal.png").string()));
        return stamper().ListSectionItems((*sections)[0].ID)->back().ID;
    }();
    // A stamped result is a separate output: the watermark goes on the document as loaded.
    ASSERT_TRUE(stamper().ApplyDocument(
        {.Pages = {{.PageIndex = 0,
                    .Items = {{.Kind = "stamp", .ID = sealId, .XUi = 297.5, .YUi = 421}}}}}));

    auto out = work / "copy.pdf";
    shell.Answers.push_back({out.string()});
    auto path = stamper().AddTextWatermark("ОБРАЗЕЦ", {.Opacity = 0.4, .Diagonal = true});
    ASSERT_TRUE(path) << (path ? "" : path.error().Text());
    EXPECT_EQ(*path, out.string());
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("ОБРАЗЕЦ"), std::string::npos);
    // At 72 dpi one pixel is one point, so the seal placed at 297.5, 421 would cover pixel 297,
    // 421.
    auto page = pdfrender::RenderPageImage(out.string(), 0, 72);
    ASSERT_TRUE(page);
    const uint8_t* centre = page->At(297, 421);
    // The seal is pure red (255, 0, 0), which would meet both conditions.
    EXPECT_FALSE(centre[0] > 200 && centre[1] < 60)
        << "the seal must not be in the watermarked copy";

    shell.Answers.push_back({(work / "logo-copy.pdf").string()});
    WriteText(work / "logo.png", *seal);
    ASSERT_TRUE(Call("AddImageWatermark", {(work / "logo.png").string(), ""}).Ok);
    shell.Answers.push_back({});
    auto cancelled = stamper().AddTextWatermark("КОПИЯ", {});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");

    auto log = test::LogEntries(*services.AppService);
    // The cancelled call adds no entry, and the newest entry comes first: the logo, made second,
    // is at index 0.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["note"], "logo.png");
    EXPECT_EQ(log[1]["note"], "ОБРАЗЕЦ");
    EXPECT_EQ(log[1]["output"], out.string());
    stamper().Shutdown();
    EXPECT_TRUE(Copies().empty());
}

}  // namespace
}  // namespace orvek
