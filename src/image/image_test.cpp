#include "image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace orvek::image {
namespace {

Image Pattern(int w, int h) {
    Image img = Image::Filled(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = static_cast<uint8_t>(255 - (x + y) % 200);
        }
    }
    return img;
}

std::vector<int> Row(const Image& img, int c) {
    std::vector<int> out;
    for (int x = 0; x < img.Width; ++x) out.push_back(img.At(x, 0)[c]);
    return out;
}

TEST(Image, PngRoundTripKeepsEveryPixel) {
    Image img = Pattern(37, 23);
    // Every compression level, the default among them, is lossless.
    for (int level : {-1, 0, 1, 9}) {
        SCOPED_TRACE(level);
        auto png = EncodePNG(img, level);
        ASSERT_TRUE(png) << png.error().Text();
        EXPECT_EQ(Sniff(*png), Format::PNG);
        EXPECT_EQ(DecodeSize(*png).value(), (Size{37, 23}));
        auto back = Decode(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, img);
    }
    // Stored is larger than compressed.
    EXPECT_GT(EncodePNG(img, 0)->size(), EncodePNG(img, 9)->size());
}

TEST(Image, JpegRoundTripAndQuality) {
    Image img = Image::Filled(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = 128;
            p[3] = 255;
        }
    auto hi = EncodeJPEG(img, 95);
    auto lo = EncodeJPEG(img, 20);
    ASSERT_TRUE(hi && lo);
    EXPECT_LT(lo->size(), hi->size());
    EXPECT_EQ(DecodeSize(*hi).value(), (Size{64, 48}));
    auto back = Decode(*hi);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Width, 64);
    int worst = 0;
    for (size_t i = 0; i < img.Pix.size(); ++i)
        worst = std::max(worst, std::abs(img.Pix[i] - back->Pix[i]));
    EXPECT_LE(worst, 12);

    GrayImage g{8, 8, std::vector<uint8_t>(64, 77)};
    auto gj = EncodeJPEG(g, 90);
    ASSERT_TRUE(gj);
    auto gb = DecodeJPEG(*gj);
    ASSERT_TRUE(gb);
    const uint8_t* p = gb->At(3, 3);
    EXPECT_NEAR(p[0], 77, 2);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
}

TEST(Image, BadDataIsAnError) {
    EXPECT_FALSE(Decode("not a picture"));
    EXPECT_FALSE(DecodeSize(""));
    auto png = EncodePNG(Pattern(4, 4)).value();
    EXPECT_FALSE(DecodePNG(png.substr(0, png.size() / 2)));
    auto jpg = EncodeJPEG(Pattern(16, 16), 80).value();
    EXPECT_FALSE(DecodeJPEG(jpg.substr(0, 20)));
    EXPECT_FALSE(EncodePNG(Image{}));

    // A record whose buffer does not match its size is treated as empty, never read past.
    Image broken{100, 100, std::vector<uint8_t>(5)};
    Image small = Resize(broken, 3, 2, Filter::Lanczos3);
    EXPECT_EQ(small.Width, 3);
    EXPECT_EQ(small.Pix.size(), 24u);
    Image canvas = Image::Filled(4, 4, 1, 2, 3, 4);
    Image before = canvas;
    DrawOver(canvas, broken, 0, 0);
    EXPECT_EQ(canvas, before);
    EXPECT_FALSE(EncodeJPEG(broken, 80));
}

TEST(Resize, ExactSizes) {
    Image src = Pattern(101, 57);
    struct Case {
        int W, H, Ww, Wh;
    } cases[] = {{50, 28, 50, 28}, {202, 114, 202, 114}, {1, 1, 1, 1},
                 {0, -3, 1, 1},    {101, 57, 101, 57},   {7, 300, 7, 300}};
    for (Filter f : {Filter::Lanczos3, Filter::CatmullRom}) {
        for (const auto& c : cases) {
            Image out = Resize(src, c.W, c.H, f);
            EXPECT_EQ(out.Width, c.Ww);
            EXPECT_EQ(out.Height, c.Wh);
            EXPECT_EQ(out.Pix.size(), size_t(c.Ww) * c.Wh * 4);
        }
    }
    EXPECT_EQ(Resize(src, 101, 57, Filter::Lanczos3), src);
}

TEST(Resize, HandCheckedValues) {
    // Two pixels 0 and 255 doubled in width: the kernels' weights at distances 1/4 and 3/4
    // (and 5/4), renormalised over the two pixels there are, give these values.
    Image two = Image::Filled(2, 1, 0, 0, 0, 255);
    two.At(1, 0)[0] = 255;
    EXPECT_EQ(Row(Resize(two, 4, 1, Filter::CatmullRom), 0), (std::vector<int>{0, 53, 202, 255}));
    EXPECT_EQ(Row(Resize(two, 4, 1, Filter::Lanczos3), 0), (std::vector<int>{0, 59, 196, 255}));
    // Halving two pixels averages them.
    EXPECT_EQ(Row(Resize(two, 1, 1, Filter::Lanczos3), 0), (std::vector<int>{128}));
}

TEST(Resize, FlatColourStaysFlatAndTransparentColourDoesNotBleed) {
    for (Filter f : {Filter::Lanczos3, Filter::CatmullRom}) {
        Image flat = Image::Filled(40, 30, 10, 200, 90, 255);
        Image out = Resize(flat, 17, 61, f);
        for (size_t i = 0; i < out.Pix.size(); i += 4) {
            ASSERT_EQ(out.Pix[i], 10);
            ASSERT_EQ(out.Pix[i + 1], 200);
            ASSERT_EQ(out.Pix[i + 2], 90);
            ASSERT_EQ(out.Pix[i + 3], 255);
        }
        // Left half invisible red, right half opaque blue: no red reaches the blue side.
        Image half = Image::Filled(20, 4, 0, 0, 255, 255);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                uint8_t* p = half.At(x, y);
                p[0] = 255;
                p[2] = 0;
                p[3] = 0;
            }
        Image small = Resize(half, 7, 2, f);
        for (int x = 0; x < 7; ++x) {
            const uint8_t* p = small.At(x, 1);
            if (p[3] > 0) {
                EXPECT_LE(p[0], 1) << x;
            }
        }
    }
}

TEST(Rotate, QuarterTurnPixelMapping) {
    Image src = Pattern(3, 2);
    Image cw = Rotate(src, 1);
    ASSERT_EQ(cw.Width, 2);
    ASSERT_EQ(cw.Height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            ASSERT_EQ(0, std::memcmp(cw.At(x, y), src.At(y, 2 - 1 - x), 4)) << x << "," << y;
        }
    EXPECT_EQ(Rotate(src, -1), Rotate(src, 3));
    EXPECT_EQ(Rotate(src, 4), src);
    EXPECT_EQ(Rotate(Rotate(src, 1), 3), src);
    Image half = Rotate(src, 2);
    EXPECT_EQ(0, std::memcmp(half.At(0, 0), src.At(2, 1), 4));
    EXPECT_EQ(Rotate(Rotate(src, 2), 2), src);
}

TEST(Compose, SourceOver) {
    Image dst = Image::Filled(4, 4, 255, 255, 255, 255);
    Image src = Image::Filled(2, 2, 0, 0, 255, 255);
    src.At(1, 1)[3] = 0;        // invisible
    src.At(0, 1)[3] = 51;       // 20 %
    DrawOver(dst, src, -1, 3);  // only the right column's top pixel lands, at (0, 3)
    EXPECT_EQ((std::vector<uint8_t>(dst.At(0, 3), dst.At(0, 3) + 4)),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ((std::vector<uint8_t>(dst.At(1, 3), dst.At(1, 3) + 4)),
              (std::vector<uint8_t>{255, 255, 255, 255}));

    Image d2 = Image::Filled(2, 1, 255, 255, 255, 255);
    DrawOver(d2, src, 0, -1);  // row 1 of src: 20 % blue, then nothing
    EXPECT_EQ((std::vector<uint8_t>(d2.At(0, 0), d2.At(0, 0) + 4)),
              (std::vector<uint8_t>{204, 204, 255, 255}));
    EXPECT_EQ((std::vector<uint8_t>(d2.At(1, 0), d2.At(1, 0) + 4)),
              (std::vector<uint8_t>{255, 255, 255, 255}));

    // Over a transparent canvas the source's own colour and alpha remain.
    Image clear = Image::Filled(1, 1);
    DrawOver(clear, Image::Filled(1, 1, 10, 20, 30, 100), 0, 0);
    EXPECT_EQ((std::vector<uint8_t>(clear.Pix.begin(), clear.Pix.end())),
              (std::vector<uint8_t>{10, 20, 30, 100}));

    Image sheet = Image::Filled(10, 10, 255, 255, 255, 255);
    DrawScaledOver(sheet, Image::Filled(2, 2, 0, 0, 0, 255), 2, 3, 4, 5, Filter::CatmullRom);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(sheet.At(x, y)[0], inside ? 0 : 255) << x << "," << y;
        }
}

TEST(Compose, FitOnWhiteCentresTheLargestFittingSize) {
    struct Case {
        int SrcW, SrcH, W, H;
        int X, Y, DrawnW, DrawnH;
    } cases[] = {
        {4, 2, 10, 10, 0, 2, 10, 5},  // wide: full width, centred vertically
        {2, 4, 10, 10, 2, 0, 5, 10},  // tall: full height, centred across
        {3, 3, 4, 2, 1, 0, 2, 2},      {6, 6, 7, 7, 0, 0, 7, 7},  // enlarged
        {200, 1, 10, 10, 0, 4, 10, 1},                            // at least one pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.SrcW << "x" << c.SrcH << " on " << c.W << "x" << c.H);
        Image fitted =
            FitOnWhite(Image::Filled(c.SrcW, c.SrcH, 200, 0, 0, 255), c.W, c.H, Filter::CatmullRom);
        ASSERT_EQ(fitted.Width, c.W);
        ASSERT_EQ(fitted.Height, c.H);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                bool inside = x >= c.X && x < c.X + c.DrawnW && y >= c.Y && y < c.Y + c.DrawnH;
                const uint8_t* p = fitted.At(x, y);
                EXPECT_EQ(
                    (std::vector<int>{p[0], p[1], p[3]}),
                    (inside ? std::vector<int>{200, 0, 255} : std::vector<int>{255, 255, 255}))
                    << x << "," << y;
            }
    }
    // Transparent parts of the source show the white beneath.
    Image clear = FitOnWhite(Image::Filled(2, 2, 0, 0, 0, 0), 4, 4, Filter::Lanczos3);
    EXPECT_EQ(clear, Image::Filled(4, 4, 255, 255, 255, 255));
}

}  // namespace
}  // namespace orvek::image
