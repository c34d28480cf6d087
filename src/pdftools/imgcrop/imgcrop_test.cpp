/*
 * Checks CropImage through real files in a temporary folder. The success tests encode a small
 * picture, crop it, then decode what was written and look at its size and a few pixels. PNG
 * sources made by Grid carry their coordinates in the colours, so a shifted cut shows up as a
 * wrong number. JPEG results are lossy and are compared with thresholds. The refusal test puts
 * known content in the output first and expects to find it afterwards.
 */
#include "pdftools/imgcrop/imgcrop.h"

#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "support/testutil.h"

namespace orvek::imgcrop {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Every pixel tells where it is: red = x, green = y, blue 7, alpha 200 + x.
image::Image Grid(int w, int h) {
    // The fill colour does not matter, as the loops set all four channels of every pixel.
    // Coordinates must fit a byte, and alpha is the tightest: 200 + x wraps from x = 56 on, so
    // grids have to stay at most 56 wide. The widest here is 40, giving alpha 239.
    image::Image img = image::Image::Filled(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
            p[3] = static_cast<uint8_t>(200 + x);
        }
    }
    return img;
}

TEST(ImgCrop, TheRectangleIsPutInOrderAndClipped) {
    TempDir t;
    auto src = t / "grid.png";
    WriteText(src, image::EncodePNG(Grid(40, 30)).value());
    // X, Y, W, H go into CropImage; Left and Top are the source pixel expected at the crop's
    // corner (0, 0). In "over the edges" x runs from -5 to 95 and is clipped to 0..40, y from 25
    // to 125 and is clipped to 25..30, which leaves 40 x 5.
    struct Case {
        const char* Name;
        int X, Y, W, H;
        int Left, Top, Width, Height;
    } cases[] = {
        {"inside", 5, 6, 10, 4, 5, 6, 10, 4},
        {"negative size selects left and above", 15, 10, -10, -4, 5, 6, 10, 4},
        {"over the edges", -5, 25, 100, 100, 0, 25, 40, 5},
        {"whole", 0, 0, 40, 30, 0, 0, 40, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The capital extension also checks that the format is chosen without regard to case. Each
        // case replaces the file of the one before.
        auto out = t / "out.PNG";
        ASSERT_TRUE(CropImage(src.string(), out.string(), c.X, c.Y, c.W, c.H));
        auto img = image::Decode(ReadText(out));
        ASSERT_TRUE(img);
        ASSERT_EQ(img->Width, c.Width);
        ASSERT_EQ(img->Height, c.Height);
        // Corners carry their own coordinates, alpha kept.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{c.Width - 1, c.Height - 1}}) {
            const uint8_t* p = img->At(x, y);
            // For the last corner of "over the edges", (39, 4) in the crop, this expects red 0 +
            // 39, green 25 + 4 = 29 and alpha 239.
            EXPECT_EQ(p[0], c.Left + x);
            EXPECT_EQ(p[1], c.Top + y);
            EXPECT_EQ(p[3], 200 + c.Left + x);
        }
    }
}

TEST(ImgCrop, JpegOutputIsFlattenedOntoWhite) {
    TempDir t;
    auto src = t / "half.png";
    // Left half opaque blue, right half fully transparent red.
    image::Image img = image::Image::Filled(20, 10, 255, 0, 0, 0);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            uint8_t* p = img.At(x, y);
            // Green is already 0 from the fill, so only the other three channels need setting.
            p[0] = 0, p[2] = 255, p[3] = 255;
        }
    }
    WriteText(src, image::EncodePNG(img).value());
    for (const char* name : {"out.jpg", "out.JPEG"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(CropImage(src.string(), (t / name).string(), 0, 0, 20, 10));
        const std::string bytes = ReadText(t / name);
        ASSERT_EQ(image::Sniff(bytes), image::Format::JPEG);
        auto back = image::Decode(bytes).value();
        // Both samples lie well away from the colour edge at x = 10, where JPEG compression smears
        // the two halves together. The limits leave room for loss elsewhere.
        EXPECT_LT(back.At(2, 5)[0], 40);
        EXPECT_GT(back.At(2, 5)[2], 215);
        // White needs all three channels high; the hidden red of the transparent half would leave
        // green and blue near 0.
        for (int ch = 0; ch < 3; ++ch) EXPECT_GT(back.At(17, 5)[ch], 235) << ch;
    }
}

TEST(ImgCrop, ARotatedPhotoIsCutAsShown) {
    TempDir t;
    // Stored 40 x 20: left half red, right half blue; orientation 6 shows it 20 x 40 with red
    // on top.
    image::Image img = image::Image::Filled(40, 20, 0, 0, 255, 255);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) img.At(x, y)[0] = 255, img.At(x, y)[2] = 0;
    }
    std::string jpeg = image::EncodeJPEG(img, 95).value();
    // The explicit length is needed because the text holds zero bytes, at the first of which a
    // plain C string would end.
    std::string seg("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0",
                    32);
    // The segment goes right after the two-byte start marker of the JPEG. Its length field is
    // big-endian and counts itself, so 32 bytes of data give 34; the high byte can stay 0 only
    // while the total is below 256.
    jpeg = jpeg.substr(0, 2) + "\xFF\xE1" + char(0) + char(seg.size() + 2) + seg + jpeg.substr(2);
    WriteText(t / "photo.jpg", jpeg);
    ASSERT_TRUE(CropImage((t / "photo.jpg").string(), (t / "top.png").string(), 0, 0, 20, 15));
    auto top = image::Decode(ReadText(t / "top.png")).value();
    EXPECT_EQ(top.Width, 20);
    EXPECT_EQ(top.Height, 15);
    EXPECT_GT(top.At(10, 7)[0], 200);
    EXPECT_LT(top.At(10, 7)[2], 60);
}

TEST(ImgCrop, RefusalsLeaveTheOutputAlone) {
    TempDir t;
    auto src = t / "grid.png";
    WriteText(src, image::EncodePNG(Grid(10, 10)).value());
    // The file can be read and begins with a PNG signature, so the failure comes from decoding and
    // not from reading.
    WriteText(t / "broken.png", "\x89PNG\r\n\x1a\nbroken");
    const std::string kept = "the old content";
    // On the 10 x 10 grid, 20..25 clamps to 10..10, -8..0 clamps to 0..0 and a width of 0 gives
    // 2..2: three ways to an empty area. The missing file has an empty Text, which matches any
    // message, so there only the failure and the kept output are checked.
    struct Case {
        std::string Src, Out;
        int X, Y, W, H;
        std::string Text;  // the error starts with it
    } cases[] = {
        {" ", "out.png", 0, 0, 5, 5, "путь не задан"},
        {src.string(), "", 0, 0, 5, 5, "путь не задан"},
        {src.string(), "out.gif", 0, 0, 5, 5, "неподдерживаемый формат вывода: .gif"},
        {src.string(), "out.png", 20, 20, 5, 5, "область обрезки вне изображения"},
        {src.string(), "out.png", -8, 2, 8, 5, "область обрезки вне изображения"},
        {src.string(), "out.png", 2, 2, 0, 5, "область обрезки вне изображения"},
        {(t / "broken.png").string(), "out.png", 0, 0, 5, 5, "декодирование изображения: "},
        {(t / "missing.png").string(), "out.png", 0, 0, 5, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // An empty name must stay empty: joined to the folder it would become the folder's own
        // path and miss the check for an unset path.
        auto out = c.Out.empty() ? std::string() : (t / c.Out).string();
        // Written afresh for each case, so one case cannot hide damage done by another.
        if (!out.empty()) WriteText(out, kept);
        auto st = CropImage(c.Src, out, c.X, c.Y, c.W, c.H);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().substr(0, c.Text.size()), c.Text);
        if (!out.empty()) {
            EXPECT_EQ(ReadText(out), kept);
        }
    }
}

}  // namespace
}  // namespace orvek::imgcrop
