// PDFTools: images to PDF, PDF pages to images and cropping through the bound methods.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "services/pdftools.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"
#include "shared/userdirs/userdirs.h"
#include "support/services_harness.h"
#include "support/testjpeg.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WithOrientation;
using test::WriteText;

// Left half one colour, right half another.
image::Image Halves(int w, int h, std::array<uint8_t, 4> left, std::array<uint8_t, 4> right) {
    // The fill colour doesn't matter, because the loops below overwrite all w x h pixels.
    image::Image img = image::Image::Filled(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Integer division gives an odd middle column to the right half: with w = 5, columns 0
            // and 1 take left and columns 2 to 4 take right.
            const auto& c = x < w / 2 ? left : right;
            // Copies four bytes, alpha included, so a half can be made transparent while it still
            // carries a colour.
            std::copy(c.begin(), c.end(), img.At(x, y));
        }
    }
    return img;
}

// Compares red, green and blue but not the fourth byte, so a caller that cares about alpha has to
// test p[3] itself. The bytes are promoted to int before subtracting, which lets a difference go
// negative. The wide default leaves room for JPEG loss; lossless results are checked with a
// tolerance down to 0.
bool Near(const uint8_t* p, int r, int g, int b, int tolerance = 40) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

// Runs the real PDF tools on temporary folders with a fake shell in place of the dialogs. Member
// order matters: tmpRoot must exist before tmpEnv reads its path, and services comes last so that
// it is destroyed first, while the shell and the folders are still there.
class PDFToolsImagesTest : public ::testing::Test {
  protected:
    // The members are built before SetUp runs, so TMPDIR already points into tmpRoot when the
    // services start. That lets the tests look for leftover temporary files in a folder of their
    // own.
    void SetUp() override { services = test::StartServices(dataDir, empty, shell); }
    // Shutdown has to bear a second call: PagesBecomeNumberedImageFiles calls it in its body, and
    // then this runs as well.
    void TearDown() override { services.PDFToolsService->Shutdown(); }

    PDFTools& tools() { return *services.PDFToolsService; }
    // The newest entry comes first, which is why the tests read log[0] right after an operation.
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }
    // Queues the reply to one dialog, as a list holding one path. A dialog that finds the queue
    // empty counts as cancelled, and the tests use that by simply not calling this.
    void Answer(const std::string& path) { shell.Answers.push_back({path}); }
    // A PDF of pages of the given sizes in points.
    stdfs::path Pdf(const std::string& name, const std::vector<std::pair<int, int>>& sizes) {
        // The pages carry a short text near one corner so that they aren't blank. Sizes are whole
        // points, so a rendering at 72 dpi has one pixel to the point.
        std::vector<test::pdf::Page> pages;
        for (auto [w, h] : sizes) pages.push_back({double(w), double(h), {{20, 20, "text"}}});
        WriteText(work / name, test::pdf::HelveticaPages(pages));
        return work / name;
    }

    TempDir tmpRoot;
    test::ScopedEnv tmpEnv{"TMPDIR", tmpRoot.Path().string()};
    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
};

// Three sources take three routes into the PDF: a plain JPEG, a JPEG with an orientation tag and a
// PNG with transparency. The page sizes, the raw bytes of the file and the rendered pixels are
// checked in turn, since none of them alone proves the picture is shown properly.
TEST_F(PDFToolsImagesTest, ImagesBecomePagesAsTheyAreShown) {
    const auto red = std::array<uint8_t, 4>{255, 0, 0, 255};
    const auto blue = std::array<uint8_t, 4>{0, 0, 255, 255};
    const std::string jpeg = image::EncodeJPEG(Halves(40, 20, red, blue), 95).value();
    WriteText(work / "plain.jpg", jpeg);
    // Shown turned a quarter clockwise: 20 x 40, the stored left half on top.
    WriteText(work / "turned.JPG", WithOrientation(jpeg, 6));
    // Left half opaque green, right half fully transparent red.
    WriteText(work / "alpha.png",
              image::EncodePNG(Halves(30, 10, {0, 200, 0, 255}, {255, 0, 0, 0})).value());

    // The order of the paths is the order of the pages, which the indexes below rely on. The
    // upper-case extension of the second file must be accepted too.
    auto out = tools().ImagesToPDF({(work / "plain.jpg").string(), (work / "turned.JPG").string(),
                                    (work / "alpha.png").string()});
    ASSERT_TRUE(out) << out.error().Text();
    EXPECT_EQ(fs::BaseName(*out), "images.pdf");
    // The file name is fixed, so uniqueness comes from a folder made for the run directly under
    // the temporary root.
    EXPECT_EQ(stdfs::path(*out).parent_path().parent_path(), tmpRoot.Path());
    EXPECT_TRUE(fs::BaseName(stdfs::path(*out).parent_path().string()).starts_with("pdf_fromimg_"));

    auto pages = pdflib::PageGeometries(*out);
    ASSERT_TRUE(pages) << pages.error().Text();
    ASSERT_EQ(pages->size(), 3u);
    // Without a sheet size, one pixel becomes one point: the 40 x 20 picture gives a page of 40 x
    // 20 points.
    EXPECT_EQ((*pages)[0].Width, 40);
    EXPECT_EQ((*pages)[0].Height, 20);
    // The tag swaps the sides: stored as 40 x 20, shown as 20 x 40.
    EXPECT_EQ((*pages)[1].Width, 20);
    EXPECT_EQ((*pages)[1].Height, 40);
    EXPECT_EQ((*pages)[2].Width, 30);
    EXPECT_EQ((*pages)[2].Height, 10);

    const std::string pdf = ReadText(*out);
    // Finding the whole JPEG inside the PDF proves that its data was embedded as it was and not
    // encoded again, which would lose quality.
    EXPECT_NE(pdf.find(jpeg), std::string::npos);
    // The turned photo is embedded unchanged as well, so the turn has to come from how the page
    // draws it, not from its pixels.
    EXPECT_NE(pdf.find(WithOrientation(jpeg, 6)), std::string::npos);
    // A soft mask is how PDF stores the alpha channel of a picture, kept apart from its colours.
    EXPECT_NE(pdf.find("/SMask"), std::string::npos);

    // What a reader shows: the photo upright, and no hidden colour where the PNG is clear.
    auto turned = pdfrender::RenderPageImage(*out, 1, 72);
    ASSERT_TRUE(turned) << turned.error().Text();
    // These sizes are asserted rather than expected, because the pixel reads below would leave the
    // buffer if the picture were smaller.
    ASSERT_EQ(turned->Width, 20);
    ASSERT_EQ(turned->Height, 40);
    // Rows 0 to 19 hold the stored left half and rows 20 to 39 the right one, so row 5 must be red
    // and row 35 blue. A turn the wrong way would swap them.
    EXPECT_TRUE(Near(turned->At(10, 5), 255, 0, 0));
    EXPECT_TRUE(Near(turned->At(10, 35), 0, 0, 255));
    auto clear = pdfrender::RenderPageImage(*out, 2, 72);
    ASSERT_TRUE(clear) << clear.error().Text();
    EXPECT_TRUE(Near(clear->At(5, 5), 0, 200, 0, 10));
    const uint8_t* hidden = clear->At(25, 5);
    // Passes if the pixel is fully transparent or if it is not red; either way the colour stored
    // under the clear half stays out of sight.
    EXPECT_FALSE(hidden[3] != 0 && Near(hidden, 255, 0, 0)) << int(hidden[0]);

    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0]["module"], "pdftools");
    EXPECT_EQ(log[0]["operation"], "img2pdf");
    EXPECT_EQ(log[0]["sources"].size(), 3u);
    EXPECT_EQ(log[0]["output"], *out);
    EXPECT_EQ(log[0]["status"], "ok");
    EXPECT_EQ(log[0]["note"], "");
}

// A failed conversion must give an error that names the cause, remove its temporary folder and add
// no log entry.
TEST_F(PDFToolsImagesTest, ImagesThatCannotBeReadLeaveNothingBehind) {
    // The text opens with the marker bytes of a JPEG, so the expected error comes from decoding
    // and not from the format check.
    WriteText(work / "broken.jpg", "\xFF\xD8\xFF\xE0 not much of a JPEG");
    struct Case {
        std::vector<std::string> Paths;
        std::string Text;  // the error starts with it
    } cases[] = {
        {{}, "не выбраны изображения"},
        {{TestData("images/tjs_simple-90.jpg").string(), (work / "broken.jpg").string()},
         (work / "broken.jpg").string() + ": декодирование изображения: "},
        {{(work / "missing.png").string()}, ""},
        {{TestData("pdf/sizes.pdf").string()},
         TestData("pdf/sizes.pdf").string() + ": неподдерживаемый формат изображения"},
    };
    // The second case puts a good picture before the broken one: one unreadable file fails the
    // whole call, and no PDF of the good pages is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto out = tools().ImagesToPDF(c.Paths);
        ASSERT_FALSE(out);
        // Compares just the beginning, since the decoder's own words may follow. An empty Text
        // matches any message, so the missing file is only required to fail.
        EXPECT_EQ(out.error().Text().substr(0, c.Text.size()), c.Text);
    }
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdf_fromimg_").empty());
    EXPECT_TRUE(Log().empty());
}

// The first page is 200 points wide, so its pixel width shows which resolution was used: 200 at 72
// dpi, 400 at 144, and 200 * 150 / 72 = 416.7, rounded up to 417, when 0 selects the default.
TEST_F(PDFToolsImagesTest, PagesBecomeNumberedImageFiles) {
    auto pdf = Pdf("three.pdf", {{200, 100}, {100, 200}, {72, 72}});
    struct Case {
        std::string Format;
        int Dpi;
        std::vector<std::string> Names;
        int FirstWidth;
    } cases[] = {
        {"png", 72, {"page-0001.png", "page-0002.png", "page-0003.png"}, 200},
        {"JPG", 144, {"page-0001.jpg", "page-0002.jpg", "page-0003.jpg"}, 400},
        {"jpeg", 0, {"page-0001.jpg", "page-0002.jpg", "page-0003.jpg"}, 417},  // 150 dpi
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        // The spaces around the path must be trimmed, and the log entry checked below has to hold
        // the trimmed path.
        auto dir = tools().PDFToImages(" " + pdf.string() + " ", c.Format, c.Dpi);
        ASSERT_TRUE(dir) << dir.error().Text();
        EXPECT_TRUE(fs::BaseName(*dir).starts_with("pdf2img_"));
        EXPECT_EQ(test::Names(*dir), c.Names);
        const std::string first = ReadText(stdfs::path(*dir) / c.Names[0]);
        // Looks at the content as well as the name, so a PNG written under a .jpg name would be
        // caught.
        EXPECT_EQ(image::Sniff(first),
                  c.Names[0].ends_with(".png") ? image::Format::PNG : image::Format::JPEG);
        // A header that can't be read falls back to a default Size, which makes this a failed
        // comparison instead of an access to a missing value.
        EXPECT_EQ(image::DecodeSize(first).value_or(image::Size{}).Width, c.FirstWidth);
        auto log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0]["operation"], "pdf2img");
        EXPECT_EQ(log[0]["sources"], json::array({pdf.string()}));
        EXPECT_EQ(log[0]["output"], *dir);
        // The note keeps the format as the caller typed it, "JPG" for example, although the file
        // extension is normalised to .jpg.
        EXPECT_EQ(log[0]["note"], c.Format);
    }

    // Taken after the good runs, so the comparison below shows that refused and failed calls add
    // no entries.
    const size_t logged = Log().size();
    WriteText(work / "damaged.pdf", "%PDF-1.4\nnothing here");
    struct Bad {
        std::string Path, Format, Text;
    } bad[] = {
        {"  ", "png", "файл не выбран"},
        {pdf.string(), "GIF", "неподдерживаемый формат: gif"},
        {(work / "damaged.pdf").string(), "png", ""},
    };
    // "GIF" comes back in lower case in the message, because the format is lowered before it is
    // checked. The damaged PDF has an empty Text, so its wording is left open.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Text);
        auto dir = tools().PDFToImages(b.Path, b.Format, 72);
        ASSERT_FALSE(dir);
        EXPECT_EQ(dir.error().Text().substr(0, b.Text.size()), b.Text);
    }
    // The damaged file gets past the argument checks, so a count of exactly three also proves that
    // its run left no folder behind.
    EXPECT_EQ(test::Names(tmpRoot.Path(), "pdf2img_").size(), 3u);  // the three good runs
    EXPECT_EQ(Log().size(), logged);
    // Handed to the page until the program ends, and no longer.
    tools().Shutdown();
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdf2img_").empty());
}

TEST_F(PDFToolsImagesTest, ImagePreviewIsTheFileItselfWithItsShownSize) {
    const std::string jpeg =
        image::EncodeJPEG(image::Image::Filled(40, 20, 9, 9, 9, 255), 90).value();
    // Orientation 8 is a quarter turn as well, so the stored 40 x 20 must be reported as 20 x 40.
    WriteText(work / "Photo.JPEG", WithOrientation(jpeg, 8));
    WriteText(work / "flat.png", image::EncodePNG(image::Image::Filled(30, 12)).value());
    struct Case {
        std::string Name;
        int W, H;
    } cases[] = {{"Photo.JPEG", 20, 40}, {"flat.png", 30, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto p = tools().ImageForCrop(" " + (work / c.Name).string());
        ASSERT_TRUE(p) << p.error().Text();
        // The preview carries the file's bytes untouched. The tag is therefore still inside them,
        // and the sizes reported next to them have to be those after the turn.
        EXPECT_EQ(p->ImageBase64, strings::Base64(ReadText(work / c.Name)));
        EXPECT_EQ(p->ImgW, c.W);
        EXPECT_EQ(p->ImgH, c.H);
        // A picture has no size in points, so its pixel size is given again and one crop unit
        // equals one pixel.
        EXPECT_EQ(p->PageWPt, c.W);
        EXPECT_EQ(p->PageHPt, c.H);
        EXPECT_EQ(p->Pages, 1);
        // Comparing the whole object pins the key names the page reads, and fails on an extra key
        // as well as on a missing one.
        json j = *p;
        EXPECT_EQ(j, (json{{"imageBase64", p->ImageBase64},
                           {"imgW", c.W},
                           {"imgH", c.H},
                           {"pageWPt", c.W},
                           {"pageHPt", c.H},
                           {"pages", 1}}));
    }

    // A valid PNG signature followed by rubbish, so that the failure comes from decoding.
    WriteText(work / "broken.png", "\x89PNG\r\n\x1a\n...");
    struct Bad {
        std::string Path, Text;
    } bad[] = {
        {" ", "файл не выбран"},
        {(work / "doc.pdf").string(), "неподдерживаемый формат изображения"},
        {(work / "broken.png").string(), "декодирование изображения: "},
    };
    // doc.pdf is never created in this test, yet the error is about its format: the name is
    // checked before the file is read.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Text);
        auto p = tools().ImageForCrop(b.Path);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().Text().substr(0, b.Text.size()), b.Text);
    }
    // Picture previews leave no trace in the log, neither when they succeed nor when they fail.
    // Previews of PDF pages do, as the next test shows.
    EXPECT_TRUE(Log().empty());
}

// Pixel sizes are rounded up: 300 x 200 points become 583.3 x 388.9 at 140 dpi and so 584 x 389.
TEST_F(PDFToolsImagesTest, PagePreviewIsRenderedAt140DpiWithTheIndexClamped) {
    auto pdf = Pdf("three.pdf", {{595, 842}, {300, 200}, {144, 72}});
    struct Case {
        // Index counts from zero and is pulled into the range of the three pages: -5 gives the
        // first page and 99 the last. The sizes in points differ from page to page, so they tell
        // which one was rendered.
        int Index, Page;
        int W, H;
        double WPt, HPt;
    } cases[] = {
        {0, 1, 1157, 1638, 595, 842},  // ceil(842 * 140 / 72) = 1638
        {-5, 1, 1157, 1638, 595, 842},
        {1, 2, 584, 389, 300, 200},
        {99, 3, 280, 140, 144, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        auto p = tools().PageImageForCrop(pdf.string(), c.Index);
        ASSERT_TRUE(p) << p.error().Text();
        EXPECT_EQ(p->ImgW, c.W);
        EXPECT_EQ(p->ImgH, c.H);
        EXPECT_EQ(p->PageWPt, c.WPt);
        EXPECT_EQ(p->PageHPt, c.HPt);
        EXPECT_EQ(p->Pages, 3);
        EXPECT_TRUE(p->ImageBase64.starts_with("iVBORw0KGgo"));  // PNG signature
        auto log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0]["operation"], "crop-preview");
        EXPECT_EQ(log[0]["sources"], json::array({pdf.string()}));
        // The preview goes back as Base64 and not as a file, so the entry has no output to name.
        EXPECT_EQ(log[0]["output"], "");
    }
    WriteText(work / "damaged.pdf", "%PDF-1.4\nnothing");
    auto bad = tools().PageImageForCrop((work / "damaged.pdf").string(), 0);
    ASSERT_FALSE(bad);
    // Reading the page size comes before rendering, so a damaged file fails with this prefix.
    EXPECT_TRUE(bad.error().Text().starts_with("размеры страницы: ")) << bad.error().Text();
    EXPECT_EQ(tools().PageImageForCrop("", 0).error().Text(), "файл не выбран");
    // Checked after four good previews and two failed ones, so neither outcome may leave a working
    // file.
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdfcrop_prev_").empty());
}

TEST_F(PDFToolsImagesTest, ImageCropAsksWhereAndKeepsTheSourceFormat) {
    auto src = work / "Scan.PNG";
    // Blue covers columns 0 to 19 and yellow columns 20 to 39. The crop below takes columns 25 to
    // 34, so it must be yellow throughout, and an offset that got lost would show blue.
    WriteText(src, image::EncodePNG(Halves(40, 20, {0, 0, 255, 255}, {255, 255, 0, 255})).value());
    struct Case {
        std::string Answer, Written;
    } cases[] = {
        {"cut.png", "cut.png"},
        {"cut.jpg", "cut.jpg.png"},  // another extension: the source's is added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        // The fake shell keeps all dialogs it was asked for, so the list is emptied to let the
        // count below speak for this case alone.
        shell.AskedDialogs.clear();
        Answer((work / c.Answer).string());
        auto out = tools().CropImageTo(src.string(), 25, 2, 10, 8);
        ASSERT_TRUE(out) << out.error().Text();
        EXPECT_EQ(*out, (work / c.Written).string());
        ASSERT_EQ(shell.AskedDialogs.size(), 1u);
        const auto& asked = shell.AskedDialogs[0].Options;
        EXPECT_EQ(shell.AskedDialogs[0].Kind, "saveFile");
        EXPECT_EQ(asked.Title, "Сохранить изображение");
        EXPECT_EQ(asked.DefaultDir, userdirs::DownloadsDir());
        // The suggested name takes the stem of the source and its extension in lower case:
        // "Scan.PNG" gives "Scan_crop.png".
        EXPECT_EQ(asked.DefaultName, "Scan_crop.png");
        ASSERT_EQ(asked.Filters.size(), 1u);
        EXPECT_EQ(asked.Filters[0].DisplayName, "Изображение");
        EXPECT_EQ(asked.Filters[0].Pattern, "*.png");
        EXPECT_TRUE(asked.CanCreateDirs);
        auto img = image::Decode(ReadText(*out));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->Width, 10);
        EXPECT_EQ(img->Height, 8);
        // PNG is lossless, so the colour must match exactly.
        EXPECT_TRUE(Near(img->At(0, 0), 255, 255, 0, 0));
        auto log = Log();
        EXPECT_EQ(log[0]["operation"], "crop-image");
        EXPECT_EQ(log[0]["sources"], json::array({src.string()}));
        EXPECT_EQ(log[0]["output"], *out);
        EXPECT_EQ(log[0]["status"], "ok");
    }

    // Cancelled: nothing written, nothing logged.
    const size_t logged = Log().size();
    // No answer is queued, so the dialog is cancelled. That is a success with an empty path, not
    // an error, and callers have to tell the two apart.
    auto cancelled = tools().CropImageTo(src.string(), 0, 0, 5, 5);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
    EXPECT_EQ(Log().size(), logged);

    // A rectangle outside the picture fails after the dialog and is logged as an error.
    Answer((work / "outside.png").string());
    // The picture is 40 x 20, so a rectangle starting at 100, 100 shares no pixel with it.
    auto outside = tools().CropImageTo(src.string(), 100, 100, 10, 10);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().Text(), "область обрезки вне изображения");
    EXPECT_FALSE(stdfs::exists(work / "outside.png"));
    auto log = Log();
    EXPECT_EQ(log[0]["operation"], "crop-image");
    EXPECT_EQ(log[0]["status"], "error");
    EXPECT_EQ(log[0]["note"], "область обрезки вне изображения");

    // The list is emptied so that the last check can prove both refusals came before a dialog was
    // shown. a.gif doesn't exist, so it is turned down by its name.
    shell.AskedDialogs.clear();
    EXPECT_EQ(tools().CropImageTo("", 0, 0, 1, 1).error().Text(), "файл не выбран");
    EXPECT_EQ(tools().CropImageTo((work / "a.gif").string(), 0, 0, 1, 1).error().Text(),
              "неподдерживаемый формат изображения");
    EXPECT_TRUE(shell.AskedDialogs.empty());
}

// The preview counts pixels from the top left and PDF counts points from the bottom left, so the
// mapping scales both axes and flips the vertical one. For the top left quarter, 578 * 595 / 1157
// = 297.24 is the right edge and 842 - 818 * 842 / 1637 = 421.26 the bottom. Boxes are written as
// left, bottom, right, top.
TEST_F(PDFToolsImagesTest, PdfCropMapsThePreviewRectangleToPoints) {
    auto a4 = Pdf("Договор.pdf", {{595, 842}});
    struct Case {
        const char* Name;
        int X, Y, W, H;
        pdflib::Box Want;
    } cases[] = {
        {"whole preview", 0, 0, 1157, 1637, {0, 0, 595, 842}},
        {"top left quarter", 0, 0, 578, 818, {0, 421.2572, 297.2429, 842}},
        {"past the edges", 1000, -50, 500, 500, {514.2610, 610.54, 595, 842}},
    };
    // In the last case the rectangle runs from x = 1000 to 1500 and from y = -50 to 450. The right
    // and top edges are clamped to 595 and 842, and the bottom is 842 - 450 * 842 / 1637 = 610.54.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        shell.AskedDialogs.clear();
        // The answer has no extension, so .pdf must be added to it.
        Answer((work / "cropped").string());
        auto out = tools().CropPDFTo(a4.string(), 0, c.X, c.Y, c.W, c.H, 1157, 1637, false);
        ASSERT_TRUE(out) << out.error().Text();
        EXPECT_EQ(*out, (work / "cropped.pdf").string());
        ASSERT_EQ(shell.AskedDialogs.size(), 1u);
        EXPECT_EQ(shell.AskedDialogs[0].Options.Title, "Сохранить PDF");
        EXPECT_EQ(shell.AskedDialogs[0].Options.DefaultName, "Договор_crop.pdf");
        auto g = pdflib::PageGeometries(*out);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->size(), 1u);
        // Both boxes must be cut, or a program that goes by the media box would still show the
        // full page.
        EXPECT_EQ((*g)[0].MediaBox, c.Want);
        EXPECT_EQ((*g)[0].CropBox, c.Want);
        auto log = Log();
        EXPECT_EQ(log[0]["operation"], "crop-pdf");
        EXPECT_EQ(log[0]["sources"], json::array({a4.string()}));
        EXPECT_EQ(log[0]["output"], *out);
        EXPECT_EQ(log[0]["status"], "ok");
    }
}

TEST_F(PDFToolsImagesTest, PdfCropTakesOnePageOrAll) {
    std::vector<std::pair<int, int>> sizes(10, {595, 842});
    // One page of another shape among ten shows which page the index picked: a portrait page would
    // give other points for the same rectangle.
    sizes[6] = {842, 595};
    auto ten = Pdf("ten.pdf", sizes);
    // Page 7 (landscape), its right half.
    Answer((work / "one.pdf").string());
    // On a preview 1000 pixels wide, x = 500 is 500 * 842 / 1000 = 421 points, and the full height
    // of 700 pixels maps to 595. The index 6 is page 7.
    auto one = tools().CropPDFTo(ten.string(), 6, 500, 0, 500, 700, 1000, 700, false);
    ASSERT_TRUE(one) << one.error().Text();
    auto g = pdflib::PageGeometries(*one);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 1u);
    EXPECT_EQ((*g)[0].MediaBox, (pdflib::Box{421, 0, 842, 595}));
    // The single page passes through a working file with this prefix, or at least none may remain
    // once the crop is saved.
    EXPECT_TRUE(test::Names(tmpRoot.Path(), "pdfcrop_one_").empty());

    // All pages, with the rectangle mapped on page 7.
    Answer((work / "all.PDF").string());
    auto all = tools().CropPDFTo(ten.string(), 6, 0, 0, 500, 700, 1000, 700, true);
    ASSERT_TRUE(all) << all.error().Text();
    // The upper-case extension counts as .pdf, so nothing is added to the name.
    EXPECT_EQ(*all, (work / "all.PDF").string());
    g = pdflib::PageGeometries(*all);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 10u);
    EXPECT_EQ((*g)[6].CropBox, (pdflib::Box{0, 0, 421, 595}));
    // The portrait page gets the same points as page 7, not the same share of its own size: half
    // its width would be 297.5, not 421.
    EXPECT_EQ((*g)[0].CropBox, (pdflib::Box{0, 0, 421, 595}));

    // Refusals before any dialog.
    shell.AskedDialogs.clear();
    const size_t logged = Log().size();
    struct Bad {
        const char* Name;
        // The calls are stored and not yet run, so all of them happen after the dialog list was
        // cleared and the log counted.
        std::function<Result<std::string>()> Run;
        std::string Text;
    } bad[] = {
        {"no file", [&] { return tools().CropPDFTo(" ", 0, 0, 0, 5, 5, 10, 10, false); },
         "файл не выбран"},
        {"zero width",
         [&] { return tools().CropPDFTo(ten.string(), 0, 0, 0, 0, 5, 10, 10, false); },
         "некорректная область обрезки"},
        {"no preview size",
         [&] { return tools().CropPDFTo(ten.string(), 0, 0, 0, 5, 5, 10, 0, false); },
         "некорректная область обрезки"},
        {"missing file",
         [&] {
             // The page size is needed to map the rectangle, so a missing file is noticed before
             // the user is asked for a name.
             return tools().CropPDFTo((work / "nope.pdf").string(), 0, 0, 0, 5, 5, 10, 10, false);
         },
         "размеры страницы: "},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Name);
        auto r = b.Run();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text().substr(0, b.Text.size()), b.Text);
    }
    EXPECT_TRUE(shell.AskedDialogs.empty());
    EXPECT_EQ(Log().size(), logged);

    // Cancelled.
    auto cancelled = tools().CropPDFTo(ten.string(), 0, 0, 0, 5, 5, 10, 10, false);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
}

// Seen unturned, red is top left, green top right, blue bottom left and yellow bottom right. A
// quarter turn clockwise brings the blue quarter to the top left, so a crop that ignored the turn
// would cut another colour.
TEST_F(PDFToolsImagesTest, ACropOfATurnedPageShowsWhatThePreviewShowed) {
    // A 200 x 100 page in four coloured quarters, shown turned by 90 degrees.
    const std::string content =
        "1 0 0 rg 0 50 100 50 re f 0 1 0 rg 100 50 100 50 re f "
        "0 0 1 rg 0 0 100 50 re f 1 1 0 rg 100 0 100 50 re f";
    WriteText(work / "turned.pdf",
              test::pdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 "
                                "/Contents 4 0 R >>",
                                test::pdf::Stream(content)}));
    auto preview = tools().PageImageForCrop((work / "turned.pdf").string(), 0);
    ASSERT_TRUE(preview) << preview.error().Text();
    // The sizes are those of the turned page: 200 x 100 in the file, 100 x 200 as shown.
    EXPECT_EQ(preview->PageWPt, 100);
    EXPECT_EQ(preview->PageHPt, 200);
    auto shown = pdfrender::RenderPageImage((work / "turned.pdf").string(), 0, 72);
    ASSERT_TRUE(shown);
    // The centre of the shown top left quarter, which spans 50 x 100 pixels at 72 dpi. The pointer
    // looks into shown, which has to outlive the comparisons below.
    const uint8_t* topLeft = shown->At(25, 50);

    // The top left quarter of the preview.
    Answer((work / "quarter.pdf").string());
    auto out = tools().CropPDFTo((work / "turned.pdf").string(), 0, 0, 0, preview->ImgW / 2,
                                 preview->ImgH / 2, preview->ImgW, preview->ImgH, false);
    ASSERT_TRUE(out) << out.error().Text();
    auto cut = pdfrender::RenderPageImage(*out, 0, 72);
    ASSERT_TRUE(cut) << cut.error().Text();
    // The preview is 195 x 389 pixels, and half of that in whole pixels is 97 x 194. This maps to
    // about 49.7 x 99.7 points, which the rendering rounds up to 50 x 100.
    EXPECT_EQ(cut->Width, 50);
    EXPECT_EQ(cut->Height, 100);
    // Two opposite corners and the centre must match exactly, so a crop shifted by a few points
    // would run into a neighbouring colour.
    for (auto [x, y] : {std::pair{2, 2}, std::pair{47, 97}, std::pair{25, 50}}) {
        EXPECT_TRUE(Near(cut->At(x, y), topLeft[0], topLeft[1], topLeft[2], 0)) << x << "," << y;
    }

    // Taking what is outside out of the file changes nothing that is shown.
    Answer((work / "trimmed.pdf").string());
    // The same rectangle again, with the last argument asking to remove what lies outside it.
    auto trimmed = tools().CropPDFTo((work / "turned.pdf").string(), 0, 0, 0, preview->ImgW / 2,
                                     preview->ImgH / 2, preview->ImgW, preview->ImgH, false, true);
    ASSERT_TRUE(trimmed) << trimmed.error().Text();
    auto same = pdfrender::RenderPageImage(*trimmed, 0, 72);
    ASSERT_TRUE(same) << same.error().Text();
    // Equal pixels show that nothing visible was lost, and the smaller file shows that something
    // was in fact removed.
    EXPECT_EQ(same->Pix, cut->Pix);
    EXPECT_LT(stdfs::file_size(*trimmed), stdfs::file_size(*out));
}

TEST_F(PDFToolsImagesTest, RemovingWhatIsOutsideChangesNothingShown) {
    // Files of other makers: text, pictures, transparency, forms, annotations, turned pages.
    for (const char* name :
         {"sizes.pdf", "rotation.pdf", "alphatrans.pdf", "blendmode.pdf", "issue20232.pdf",
          "field-types.pdf", "annotation-tx.pdf", "inherited-rotate.pdf", "red_stamp.pdf"}) {
        SCOPED_TRACE(name);
        const std::string src = TestData(std::string("pdf/") + name).string();
        auto preview = tools().PageImageForCrop(src, 0);
        ASSERT_TRUE(preview) << preview.error().Text();
        const int w = preview->ImgW, h = preview->ImgH;
        std::vector<image::Image> shown;
        std::vector<uintmax_t> sizes;
        // Each file is cropped twice with one rectangle, first keeping and then removing the
        // outside, so index 0 below is the kept version and index 1 the trimmed one.
        for (bool remove : {false, true}) {
            const auto out = work / (remove ? "trimmed.pdf" : "kept.pdf");
            Answer(out.string());
            // The middle of the page: something on every side goes.
            auto saved = tools().CropPDFTo(src, 0, w / 4, h / 3, w / 2, h / 3, w, h, false, remove);
            ASSERT_TRUE(saved) << saved.error().Text();
            EXPECT_EQ(Log()[0]["note"], remove ? "содержимое за рамкой удалено" : "");
            auto check = process::Run({"qpdf", "--check", out.string()});
            ASSERT_TRUE(check);
            // qpdf exits with 2 for errors and 3 for mere warnings. Warnings are let through,
            // since files of other makers may bring them along. The test needs qpdf to be
            // installed.
            EXPECT_NE(check->ExitCode, 2) << check->Out << check->Err;
            auto page = pdfrender::RenderPageImage(out.string(), 0, 100);
            ASSERT_TRUE(page) << page.error().Text();
            shown.push_back(std::move(*page));
            sizes.push_back(stdfs::file_size(out));
        }
        // Both sizes have to agree before the loop, which walks both buffers with the length of
        // the first.
        ASSERT_EQ(shown[0].Width, shown[1].Width);
        ASSERT_EQ(shown[0].Height, shown[1].Height);
        int worst = 0;
        for (size_t i = 0; i < shown[0].Pix.size(); ++i) {
            worst = std::max(worst, std::abs(shown[0].Pix[i] - shown[1].Pix[i]));
        }
        // A step or two of 255 in a channel is allowed for rounding when the content is rewritten;
        // more than that would be a visible change.
        EXPECT_LE(worst, 2);
        // Removal may find little to take out and still add some structure, so a growth of up to
        // 64 bytes passes.
        EXPECT_LE(sizes[1], sizes[0] + 64);
        // Stores both sizes in the test report, where the saving for each file can be read without
        // failing anything.
        RecordProperty(std::string(name) + " bytes kept / removed",
                       std::to_string(sizes[0]) + " / " + std::to_string(sizes[1]));
    }
}

TEST_F(PDFToolsImagesTest, ImagesGoOnTheSheetAndMarginsAsked) {
    WriteText(work / "wide.png",
              image::EncodePNG(image::Image::Filled(300, 100, 1, 2, 3, 255)).value());
    // A margin of 20 mm is 20 * 72 / 25.4 = 56.7 points. The sheet is 841.89 wide, so the picture
    // spans x from 56.7 to 785.2 and, at a ratio of 3 to 1, is about 243 points high.
    auto out = tools().ImagesToPDF({(work / "wide.png").string()},
                                   {.Size = imgpdf::PageSize::A4, .MarginMm = 20});
    ASSERT_TRUE(out) << out.error().Text();
    auto pages = pdflib::PageGeometries(*out);
    ASSERT_TRUE(pages && pages->size() == 1u);
    // Lying, since the picture is wider than tall.
    EXPECT_NEAR((*pages)[0].Width, 841.89, 0.01);
    EXPECT_NEAR((*pages)[0].Height, 595.28, 0.01);
    // Fitted within 20 mm on either side: the picture's ends are white page, its middle not.
    auto shown = pdfrender::RenderPageImage(*out, 0, 72);
    ASSERT_TRUE(shown) << shown.error().Text();
    // The four samples stand on either side of the picture's edges at half the page height: 30 and
    // 812 fall in the margins, 60 and 780 on the picture.
    EXPECT_TRUE(Near(shown->At(30, 297), 255, 255, 255, 2));
    EXPECT_TRUE(Near(shown->At(60, 297), 1, 2, 3, 2));
    EXPECT_TRUE(Near(shown->At(780, 297), 1, 2, 3, 2));
    EXPECT_TRUE(Near(shown->At(812, 297), 255, 255, 255, 2));
}

TEST_F(PDFToolsImagesTest, OpenDialogsAskForPicturesOrACropSource) {
    // Pushed directly, because Answer queues a single path and this one dialog returns two.
    shell.Answers.push_back({"/a.png", "/b.jpg"});
    auto images = tools().DialogOpenImages();
    ASSERT_TRUE(images);
    EXPECT_EQ(*images, (std::vector<std::string>{"/a.png", "/b.jpg"}));
    Answer("/c.pdf");
    auto source = tools().DialogOpenCropSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, "/c.pdf");
    // The fallback "x" separates the outcomes: a cancelled dialog gives an empty string, while an
    // error would give "x" and fail the check.
    EXPECT_EQ(tools().DialogOpenCropSource().value_or("x"), "");  // cancelled

    ASSERT_EQ(shell.AskedDialogs.size(), 3u);
    EXPECT_EQ(shell.AskedDialogs[0].Kind, "openFiles");
    EXPECT_EQ(shell.AskedDialogs[0].Options.Title, "Выберите изображения");
    ASSERT_EQ(shell.AskedDialogs[0].Options.Filters.size(), 1u);
    EXPECT_EQ(shell.AskedDialogs[0].Options.Filters[0].DisplayName, "Изображения");
    EXPECT_EQ(shell.AskedDialogs[0].Options.Filters[0].Pattern,
              "*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif;*.webp");
    EXPECT_EQ(shell.AskedDialogs[1].Kind, "openFile");
    EXPECT_EQ(shell.AskedDialogs[1].Options.Title, "Выберите PDF или изображение");
    ASSERT_EQ(shell.AskedDialogs[1].Options.Filters.size(), 1u);
    EXPECT_EQ(shell.AskedDialogs[1].Options.Filters[0].DisplayName, "PDF или изображение");
    // The crop source takes fewer formats than the list of pictures above, in line with
    // CropImageTo, which refuses a .gif.
    EXPECT_EQ(shell.AskedDialogs[1].Options.Filters[0].Pattern, "*.pdf;*.png;*.jpg;*.jpeg");
}

}  // namespace
}  // namespace orvek
