/*
 * Writes PDFs from small pictures through ImagesToPDF and checks the results from outside. Page
 * sizes and drawings are read back by pdflib, or by pdfinfo and qpdf through Pages, so both tools
 * have to be installed. Inputs come from the test data, from the image module's encoders and, for
 * TIFF, GIF, BMP and WebP, from the small writers in between. The tests work in temporary
 * directories and between them look at page sizes, placement, stored bytes, error texts and the
 * absence of output after a failure.
 */
#include "imaging/imgpdf/imgpdf.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "shared/process/process.h"
#include "support/testjpeg.h"
#include "support/testutil.h"

namespace orvek::imgpdf {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WithExifResolution;
using test::WithJfifDensity;
using test::WithOrientation;
using test::WriteText;

TEST(ImgPdf, EachPictureBecomesAPageOfItsShownSize) {
    TempDir t;
    const std::string jpeg =
        image::EncodeJPEG(image::Image::Filled(64, 48, 10, 120, 200, 255), 85).value();
    WriteText(t / "photo.jpg", jpeg);
    // Orientation 6 shows the 64 x 48 picture as 48 x 64, while 2 only mirrors it and keeps its
    // size.
    WriteText(t / "turned.jpeg", WithOrientation(jpeg, 6));
    WriteText(t / "mirrored.jpg", WithOrientation(jpeg, 2));
    // Alpha 128 throughout makes this the one picture that needs a soft mask.
    WriteText(t / "alpha.png",
              image::EncodePNG(image::Image::Filled(30, 20, 1, 2, 3, 128)).value());
    WriteText(t / "grey.png", image::EncodePNG(image::Image::Filled(7, 9, 5, 5, 5, 255)).value());
    auto out = t / "out.pdf";
    // Names in any case and with blanks around them, as the page may send them.
    ASSERT_TRUE(ImagesToPDF({(t / "photo.jpg").string(), " " + (t / "turned.jpeg").string() + " ",
                             (t / "mirrored.jpg").string(), (t / "alpha.png").string(),
                             (t / "grey.png").string(), TestData("images/tjs_simple-90.jpg")},
                            out.string()));
    auto pages = pdflib::PageGeometries(out);
    ASSERT_TRUE(pages) << pages.error().Text();
    // Five sizes for six pages: of the last picture, which comes from the test data, only the page
    // and the stored bytes are checked.
    struct Want {
        double W, H;
    } want[] = {{64, 48}, {48, 64}, {64, 48}, {30, 20}, {7, 9}};
    ASSERT_EQ(pages->size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Compared exactly, since these pages are one point a pixel and nothing is scaled.
        EXPECT_EQ((*pages)[i].Width, want[i].W);
        EXPECT_EQ((*pages)[i].Height, want[i].H);
        // The turn of orientation 6 is in the drawing, so the page itself must not be rotated as
        // well.
        EXPECT_EQ((*pages)[i].Rotate, 0);
    }
    // The JPEG files are in the output byte for byte.
    const std::string pdf = ReadText(out);
    EXPECT_NE(pdf.find(jpeg), std::string::npos);
    EXPECT_NE(pdf.find(WithOrientation(jpeg, 6)), std::string::npos);
    EXPECT_NE(pdf.find(ReadText(TestData("images/tjs_simple-90.jpg"))), std::string::npos);
    // One picture has transparency, so one soft mask.
    size_t masks = 0;
    // Counts the key in the raw file, which works as long as the picture dictionaries are written
    // uncompressed.
    for (size_t at = pdf.find("/SMask"); at != std::string::npos; at = pdf.find("/SMask", at + 1))
        ++masks;
    EXPECT_EQ(masks, 1u);
}

TEST(ImgPdf, BadInputIsRefusedWithoutOutput) {
    TempDir t;
    auto out = t / "out.pdf";
    const std::string good = TestData("images/tjs_simple-180.jpg").string();
    const std::string jpeg = ReadText(TestData("images/tjs_simple-180.jpg"));
    // Both cut files keep their signature, so they are recognised and then fail in decoding. The
    // content of note.png is no picture, whatever its name says.
    WriteText(t / "cut.jpg", jpeg.substr(0, 40));
    WriteText(t / "cut.png", image::EncodePNG(image::Image::Filled(9, 9)).value().substr(0, 50));
    WriteText(t / "note.png", "just some text");
    struct Case {
        std::vector<std::string> In;
        std::string Out;
        std::string Text;  // the error starts with it
    } cases[] = {
        {{}, out.string(), "нет изображений"},
        {{good}, "  ", "путь не задан"},
        {{good, (t / "note.png").string()},
         out.string(),
         (t / "note.png").string() + ": неподдерживаемый формат изображения"},
        {{(t / "cut.jpg").string()},
         out.string(),
         (t / "cut.jpg").string() + ": декодирование изображения: "},
        {{(t / "cut.png").string()},
         out.string(),
         (t / "cut.png").string() + ": декодирование изображения: "},
        {{good, (t / "missing.png").string()}, out.string(), ""},
    };
    // Two cases put a readable picture first, so a failure at a later one must not leave a partial
    // PDF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto st = ImagesToPDF(c.In, c.Out);
        ASSERT_FALSE(st);
        // Only the start is compared; after the decoding prefix comes the decoder's own text.
        EXPECT_EQ(st.error().Text().substr(0, c.Text.size()), c.Text);
        EXPECT_FALSE(stdfs::exists(out));
    }
}

// ---- layouts and other formats ----

struct Placed {
    double PageW = 0, PageH = 0;        // as pdfinfo reads the page
    double X = 0, Y = 0, W = 0, H = 0;  // where the picture is drawn, from the page's content
};

// Every page's size as pdfinfo reads it, and where its picture is drawn (the first "cm" of
// its content, as this module writes it: a scale, then the picture's own placement).
std::vector<Placed> Pages(const stdfs::path& pdf) {
    std::vector<Placed> out;
    // Given a page range, pdfinfo prints a size line for each page instead of one for the first;
    // 999 is only an upper bound.
    auto info = process::Run({"pdfinfo", "-f", "1", "-l", "999", pdf.string()});
    // EXPECT with a plain return, since ASSERT works only in functions that return void.
    EXPECT_TRUE(info && info->ExitCode == 0);
    if (!info) return out;
    std::regex size(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
    for (std::sregex_iterator it(info->Out.begin(), info->Out.end(), size), end; it != end; ++it) {
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    }
    // QDF mode writes the content streams uncompressed, so the drawing operators can be searched
    // as text.
    auto qdf = process::Run({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"});
    EXPECT_TRUE(qdf && qdf->ExitCode == 0);
    if (!qdf) return out;
    // "q s 0 0 s x y cm a b c d e f cm /Im0 Do Q": the picture's unit square ends up
    // s * (its own size) wide at (x, y).
    const std::string n = R"(([\d.-]+)\s+)";
    // Group 1 is the scale and group 2 its repeat for the other axis, 3 and 4 are the place x y,
    // and 5 to 10 the picture's own matrix a to f.
    std::regex draw("q\\s+" + n + "0\\s+0\\s+" + n + n + n + "cm\\s+" + n + n + n + n + n + n +
                    "cm\\s+/Im0\\s+Do");
    // The n-th drawing is taken for the n-th page, which needs one picture a page and the contents
    // in page order. A page without a match keeps zeros.
    size_t i = 0;
    for (std::sregex_iterator it(qdf->Out.begin(), qdf->Out.end(), draw), end;
         it != end && i < out.size(); ++it, ++i) {
        const double s = std::stod((*it)[1]);
        const double a = std::stod((*it)[5]), b = std::stod((*it)[6]), c = std::stod((*it)[7]),
                     d = std::stod((*it)[8]);
        out[i].X = std::stod((*it)[3]);
        out[i].Y = std::stod((*it)[4]);
        // The unit square spans |a| + |c| across and |b| + |d| up, which also holds for a quarter
        // turn, where a and d are 0. With s = 0.5, a = 200 and d = 100 the picture is 100 x 50
        // points.
        out[i].W = s * (std::abs(a) + std::abs(c));
        out[i].H = s * (std::abs(b) + std::abs(d));
    }
    return out;
}

constexpr double kMm = 72 / 25.4;

TEST(ImgPdf, PageSizeOrientationAndMarginsGiveTheBoxAndAFittedCentredPicture) {
    TempDir t;
    WriteText(t / "wide.png",
              image::EncodePNG(image::Image::Filled(200, 100, 9, 9, 9, 255)).value());
    WriteText(t / "tall.png",
              image::EncodePNG(image::Image::Filled(100, 200, 9, 9, 9, 255)).value());
    const double a4w = 595.28, a4h = 841.89;
    // A margin counts on both sides: 10 mm add 20 * 72 / 25.4 = 56.7 points, so 200 x 100 pixels
    // need a page of 256.7 x 156.7.
    struct Case {
        const char* Picture;
        PageSize Size;
        Orientation Turn;
        double Margin;
        double W, H;  // the page in points
    } cases[] = {
        {"wide.png", PageSize::Picture, Orientation::Auto, 0, 200, 100},
        {"wide.png", PageSize::Picture, Orientation::Auto, 10, 200 + 20 * kMm, 100 + 20 * kMm},
        // The picture's own page has its shape whatever the orientation.
        {"tall.png", PageSize::Picture, Orientation::Landscape, 5, 100 + 10 * kMm, 200 + 10 * kMm},
        {"wide.png", PageSize::A4, Orientation::Auto, 0, a4h, a4w},
        {"tall.png", PageSize::A4, Orientation::Auto, 0, a4w, a4h},
        {"wide.png", PageSize::A4, Orientation::Portrait, 10, a4w, a4h},
        {"tall.png", PageSize::A4, Orientation::Landscape, 20, a4h, a4w},
        {"wide.png", PageSize::Letter, Orientation::Auto, 5, 792, 612},
        {"tall.png", PageSize::Letter, Orientation::Auto, 20, 612, 792},
        {"wide.png", PageSize::Letter, Orientation::Portrait, 0, 612, 792},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} size {} turn {} margin {}", c.Picture, int(c.Size),
                                 int(c.Turn), c.Margin));
        auto out = t / "out.pdf";
        ASSERT_TRUE(ImagesToPDF({(t / c.Picture).string()}, out.string(),
                                {.Size = c.Size, .Turn = c.Turn, .MarginMm = c.Margin}));
        auto pages = Pages(out);
        ASSERT_EQ(pages.size(), 1u);
        const Placed& p = pages[0];
        EXPECT_NEAR(p.PageW, c.W, 0.01);
        EXPECT_NEAR(p.PageH, c.H, 0.01);
        const double m = c.Margin * kMm;
        // ImagesToPDF sets no box for such a page, so there is no margin or centring to check.
        if (c.Size == PageSize::Picture && c.Margin == 0) continue;  // drawn one point a pixel
        // Proportions kept, centred, and as large as the margins allow on one side.
        const bool wide = std::string(c.Picture) == "wide.png";
        EXPECT_NEAR(p.W / p.H, wide ? 2.0 : 0.5, 1e-3);
        // Centred means that the gap on the far side equals the one on the near side.
        EXPECT_NEAR(p.X, c.W - p.X - p.W, 0.01);
        EXPECT_NEAR(p.Y, c.H - p.Y - p.H, 0.01);
        EXPECT_GE(std::min(p.X, p.Y), m - 0.01);
        // One pair of sides must touch the margins, or the picture could be larger. Wide on
        // upright A4 with 10 mm: 595.28 - 56.69 leaves 538.58 across and so 269.29 up, which puts
        // X at 28.35 and Y at 286.30.
        EXPECT_NEAR(std::min(p.X, p.Y), m, 0.01);
    }
}

// A TIFF of count grey pages, w x h, each stating dpi.
std::string Tiff(const TempDir& t, int count, int w, int h, int dpi) {
    const auto path = t / "pages.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    if (!tif) return {};
    std::vector<uint8_t> row(static_cast<size_t>(w), 128);
    // TIFFWriteDirectory ends a page and starts an empty one, so the tags are set anew in each
    // round.
    for (int p = 0; p < count; ++p) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
        // This unit makes the two resolutions above dots per inch.
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        TIFFWriteDirectory(tif);
    }
    // Closing completes the file, so it has to come before reading it back.
    TIFFClose(tif);
    return ReadText(path);
}

// A w x h GIF in two colours, written by giflib.
std::string Gif(const TempDir& t, int w, int h) {
    const auto path = t / "written.gif";
    int error = 0;
    // false lets giflib replace a file left under the same name by an earlier call.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    EXPECT_NE(gif, nullptr);
    if (!gif) return {};
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    // giflib accepts only colour counts that are powers of two.
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, w, h, 1, 0, map);
    // No interlacing and no local colour map, so the pixels index the map given to the screen.
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        // Index 1, blue, fills the left half and index 0, red, the right.
        for (int x = 0; x < w; ++x)
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>(x < w / 2);
        EGifPutLine(gif, line.data(), w);
    }
    EGifCloseFile(gif, &error);
    // giflib works on its own copy of the map, so this one still has to be freed here.
    GifFreeMapObject(map);
    return ReadText(path);
}

// A w x h 24-bit BMP stating dpi.
std::string Bmp(int w, int h, int dpi) {
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16.
    const int stride = (w * 3 + 3) / 4 * 4;
    // The 54 bytes are a file header of 14 and an info header of 40; header fields not set below
    // stay 0.
    std::string b(54 + static_cast<size_t>(stride) * h, '\0');
    // Writes the low n bytes of v at offset at, lowest first, the byte order of BMP numbers.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // BMP states its resolution in pixels per metre: 96 dpi / 0.0254 gives 3780 after rounding.
    const auto perMetre = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    put(38, perMetre, 4);
    put(42, perMetre, 4);
    for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(0x40);
    return b;
}

std::string WebP(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 200);
    uint8_t* out = nullptr;
    // The encoder allocates the output, so the bytes are copied before WebPFree releases it.
    const size_t n = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return bytes;
}

TEST(ImgPdf, ResolutionsAndFormatsGiveTheirPages) {
    TempDir t;
    // An A4 sheet scanned at 300 dpi.
    const std::string sheet =
        image::EncodeJPEG(image::Image::Filled(2480, 3508, 250, 250, 250, 255), 60).value();
    // Gives 2480 * 72 / 300 = 595.2 by 3508 * 72 / 300 = 841.92 points.
    WriteText(t / "scan.jpg", WithJfifDensity(sheet, 300));
    const std::string small =
        image::EncodeJPEG(image::Image::Filled(300, 150, 20, 40, 60, 255), 80).value();
    // Here EXIF states the resolution: 300 * 72 / 150 = 144 points across.
    WriteText(t / "exif.jpg", WithExifResolution(small, 150));
    WriteText(t / "phys.png",
              image::EncodePNG(image::Image::Filled(600, 300, 1, 2, 3, 255), -1, 200).value());
    WriteText(t / "three.tif", Tiff(t, 3, 400, 200, 100));
    // The GIF and WebP writers set no resolution, so these pages are one point a pixel.
    WriteText(t / "two.gif", Gif(t, 60, 30));
    WriteText(t / "scan.bmp", Bmp(96, 48, 96));
    WriteText(t / "photo.webp", WebP(50, 40));
    struct Case {
        const char* File;
        std::vector<std::pair<double, double>> Pages;  // each page's size in points
    } cases[] = {
        {"scan.jpg", {{595.2, 841.92}}}, {"exif.jpg", {{144, 72}}},
        {"phys.png", {{216, 108}}},      {"three.tif", {{288, 144}, {288, 144}, {288, 144}}},
        {"two.gif", {{60, 30}}},         {"scan.bmp", {{72, 36}}},
        {"photo.webp", {{50, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        auto out = t / "out.pdf";
        ASSERT_TRUE(ImagesToPDF({(t / c.File).string()}, out.string()));
        auto pages = Pages(out);
        ASSERT_EQ(pages.size(), c.Pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_NEAR(pages[i].PageW, c.Pages[i].first, 1) << i;
            EXPECT_NEAR(pages[i].PageH, c.Pages[i].second, 1) << i;
        }
        auto check = process::Run({"qpdf", "--check", out.string()});
        EXPECT_TRUE(check && check->ExitCode == 0);
    }
    // The 300-dpi scan is an A4 page, its JPEG kept byte for byte.
    auto out = t / "out.pdf";
    ASSERT_TRUE(ImagesToPDF({(t / "scan.jpg").string(), (t / "two.gif").string()}, out.string()));
    EXPECT_NE(ReadText(out).find(WithJfifDensity(sheet, 300)), std::string::npos);
    auto info = process::Run({"pdfinfo", out.string()});
    ASSERT_TRUE(info);
    // pdfinfo names a paper size when the page comes close to it, so 595.2 in place of 595.28
    // points still counts as A4.
    EXPECT_NE(info->Out.find("(A4)"), std::string::npos) << info->Out;
    EXPECT_EQ(Pages(out).size(), 2u);
}

TEST(ImgPdf, BrokenPicturesOfEveryKindAreNamed) {
    TempDir t;
    const std::string good = TestData("images/tjs_simple-180.jpg").string();
    // Each cut leaves enough of the start for the format to be recognised, so the failure comes
    // from decoding. The TIFF is too short for its page directory, and the BMP keeps its 54 header
    // bytes and 6 bytes of pixels.
    WriteText(t / "cut.gif", Gif(t, 40, 40).substr(0, 30));
    WriteText(t / "cut.tif", Tiff(t, 2, 40, 40, 72).substr(0, 20));
    WriteText(t / "cut.webp", WebP(30, 30).substr(0, 24));
    WriteText(t / "cut.bmp", Bmp(40, 40, 72).substr(0, 60));
    for (const char* name : {"cut.gif", "cut.tif", "cut.webp", "cut.bmp"}) {
        SCOPED_TRACE(name);
        auto out = t / "out.pdf";
        auto st = ImagesToPDF({good, (t / name).string()}, out.string(),
                              {.Size = PageSize::A4, .MarginMm = 10});
        ASSERT_FALSE(st);
        const std::string want = (t / name).string() + ": декодирование изображения: ";
        EXPECT_EQ(st.error().Text().substr(0, want.size()), want) << st.error().Text();
        EXPECT_FALSE(stdfs::exists(out));
    }
    // The margin is checked before any file is read, so this error names no path.
    auto st = ImagesToPDF({good}, (t / "out.pdf").string(), {.MarginMm = 60});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "поля должны быть от 0 до 50 мм");
}

}  // namespace
}  // namespace orvek::imgpdf
