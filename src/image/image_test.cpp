/*
 * Exercises the picture functions by building inputs in memory, running them through coders and
 * transforms, and comparing pixels, sizes, flags and error texts with values worked out
 * beforehand. PNG and the decoded scans are compared exactly, while JPEG gets a tolerance because
 * it is lossy. Pattern feeds the coding and geometry tests. For scans, a PageSpec goes both to
 * WriteTIFF, which makes the file, and to Expected, which gives the picture it must decode to, so
 * the two have to stay in step. BMP files and JFIF headers are put together byte by byte.
 */
#include "image/image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/testutil.h"

namespace orvek::image {
namespace {

// The values wrap modulo 256 and differ by row, column and channel, so swapped axes or channels
// show up in a comparison. Alpha runs from 255 down to 56 and never reaches 0, so every pixel
// keeps a visible colour while most are partly transparent.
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

// Reads channel c (0 red to 3 alpha) of the top row only. The values become int so that a failure
// prints numbers rather than characters.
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
        // Compares width, height and the whole buffer, so the partly transparent alpha must
        // survive as well as the colours.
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
            // x * 4 ends at 252 and y * 5 at 235, so neither gradient wraps. A wrap from 255 to 0
            // would be a hard edge, where JPEG's error could go well past the tolerance below.
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = 128;
            // Alpha has to be opaque here: JPEG carries none, the decoder returns 255, and the
            // comparison below covers all four bytes of a pixel.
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
    // The largest error of any single byte, not an average, so one badly decoded block is enough
    // to fail.
    EXPECT_LE(worst, 12);

    GrayImage g{8, 8, std::vector<uint8_t>(64, 77)};
    auto gj = EncodeJPEG(g, 90);
    ASSERT_TRUE(gj);
    auto gb = DecodeJPEG(*gj);
    ASSERT_TRUE(gb);
    const uint8_t* p = gb->At(3, 3);
    EXPECT_NEAR(p[0], 77, 2);
    // The exact grey may shift by a step or two in coding, but the three channels come from one
    // sample and must be identical.
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
}

TEST(Image, RowEncodersMakeThePicturesOfTheWholeEncoders) {
    // Fed in uneven bands, the row encoders give what the whole-picture ones give: the same
    // pixels for PNG (alpha kept, the resolution stated), the same JPEG as of the picture
    // drawn onto white.
    Image img = Pattern(37, 23);
    for (bool png : {true, false}) {
        SCOPED_TRACE(png ? "png" : "jpeg");
        auto enc = png ? RowEncoder::PNG(37, 23, -1, 200) : RowEncoder::JPEG(37, 23, 90);
        ASSERT_TRUE(enc) << enc.error().Text();
        int top = 0;
        // The bands add up to the 23 rows promised to the encoder: rows 0, 1 to 10, none, then 11
        // to 22. The empty band must be accepted and leave the position unchanged.
        for (int count : {1, 10, 0, 12}) {
            ASSERT_TRUE((*enc)->Add(img.At(0, top), count));
            top += count;
        }
        auto bytes = (*enc)->Finish();
        ASSERT_TRUE(bytes) << bytes.error().Text();
        auto back = Decode(*bytes);
        ASSERT_TRUE(back);
        if (png) {
            EXPECT_EQ(*back, img);
            EXPECT_EQ(StatedDPI(*bytes), 200);
        } else {
            // The row encoder receives the translucent rows and lays them onto white itself,
            // whereas EncodeJPEG ignores alpha. Flattening first gives the whole-picture encoder
            // the same colours to code.
            Image flat = Image::Filled(37, 23, 255, 255, 255, 255);
            DrawOver(flat, img, 0, 0);
            auto whole = Decode(EncodeJPEG(flat, 90).value());
            ASSERT_TRUE(whole);
            // The same coder, fed differently: rounding apart, the same picture.
            double sum = 0;
            for (size_t i = 0; i < flat.Pix.size(); ++i)
                sum += std::abs(whole->Pix[i] - back->Pix[i]);
            // A mean over all bytes rather than a maximum: scattered rounding differences pass,
            // but a shifted or missing band would raise it well above 1.
            EXPECT_LT(sum / static_cast<double>(flat.Pix.size()), 1.0);
        }
    }
    // Too many rows, too few, or no picture at all are errors, not a short file.
    auto extra = RowEncoder::PNG(4, 2);
    ASSERT_TRUE(extra);
    // Three rows, one more than the PNG encoder was told to expect, so the excess call still
    // points at real memory and it is the row count that gets refused.
    Image four = Pattern(4, 3);
    EXPECT_FALSE((*extra)->Add(four.Pix.data(), 3));
    auto few = RowEncoder::JPEG(4, 3, 80);
    ASSERT_TRUE(few);
    ASSERT_TRUE((*few)->Add(four.Pix.data(), 2));
    // Two of the three promised rows were added, so Finish must refuse to hand out a file.
    EXPECT_FALSE((*few)->Finish());
    EXPECT_FALSE(RowEncoder::PNG(0, 5));
    EXPECT_FALSE(RowEncoder::JPEG(5, 0, 80));
    // JPEG stores each side in 16 bits, at most 65535, so a width of 70000 has to be turned down
    // when the encoder is created.
    EXPECT_FALSE(RowEncoder::JPEG(70000, 5, 80));
}

TEST(Image, BadDataIsAnError) {
    EXPECT_FALSE(Decode("not a picture"));
    EXPECT_FALSE(DecodeSize(""));
    auto png = EncodePNG(Pattern(4, 4)).value();
    // Half the file still has a valid signature and header, so the failure must come from the
    // missing pixel data and not from the format check.
    EXPECT_FALSE(DecodePNG(png.substr(0, png.size() / 2)));
    auto jpg = EncodeJPEG(Pattern(16, 16), 80).value();
    EXPECT_FALSE(DecodeJPEG(jpg.substr(0, 20)));
    EXPECT_FALSE(EncodePNG(Image{}));

    // A record whose buffer does not match its size is treated as empty, never read past.
    Image broken{100, 100, std::vector<uint8_t>(5)};
    Image small = Resize(broken, 3, 2, Filter::Lanczos3);
    EXPECT_EQ(small.Width, 3);
    // Even from an unusable source Resize returns the size asked for, with a full buffer: 3 * 2 *
    // 4 = 24 bytes.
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
        // W and H are requested, Ww and Wh are the size that must come out. They differ for 0 x
        // -3, where each side is raised to 1. The 7 x 300 case shrinks one axis while enlarging
        // the other.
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
    // Asking for the present size must give back identical bytes. Pattern is translucent, so a
    // trip through premultiplied alpha that rounded even one colour would show here.
    EXPECT_EQ(Resize(src, 101, 57, Filter::Lanczos3), src);
}

TEST(Resize, HandCheckedValues) {
    // Two pixels 0 and 255 doubled in width: the kernels' weights at distances 1/4 and 3/4
    // (and 5/4), renormalised over the two pixels there are, give these values.
    Image two = Image::Filled(2, 1, 0, 0, 0, 255);
    two.At(1, 0)[0] = 255;
    // Output centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. For the second, the
    // weights are 0.867 for the black pixel and 0.227 for the other: 0.227 / 1.094 * 255 = 52.8,
    // so 53. At the ends the negative lobe overshoots to about -22 and 277, which must be clamped
    // to 0 and 255 instead of wrapping.
    EXPECT_EQ(Row(Resize(two, 4, 1, Filter::CatmullRom), 0), (std::vector<int>{0, 53, 202, 255}));
    EXPECT_EQ(Row(Resize(two, 4, 1, Filter::Lanczos3), 0), (std::vector<int>{0, 59, 196, 255}));
    // Halving two pixels averages them.
    EXPECT_EQ(Row(Resize(two, 1, 1, Filter::Lanczos3), 0), (std::vector<int>{128}));
}

TEST(Resize, FlatColourStaysFlatAndTransparentColourDoesNotBleed) {
    for (Filter f : {Filter::Lanczos3, Filter::CatmullRom}) {
        Image flat = Image::Filled(40, 30, 10, 200, 90, 255);
        Image out = Resize(flat, 17, 61, f);
        // A flat picture stays flat only if the weights for each output pixel add up to 1 after
        // renormalising at the borders. A sum slightly off would shift these values, most likely
        // near the edges.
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
                // Strong red under alpha 0. Filtering straight colours would mix it into the
                // pixels at the boundary; weighting by alpha cancels it.
                p[0] = 255;
                p[2] = 0;
                p[3] = 0;
            }
        Image small = Resize(half, 7, 2, f);
        for (int x = 0; x < 7; ++x) {
            const uint8_t* p = small.At(x, 1);
            // Where the result is fully transparent its colour means nothing and is not checked.
            // Elsewhere one step of red is allowed for rounding.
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
            // With a source height of 2, destination (0, 0) takes source (0, 1): the bottom-left
            // corner moves to the top left, which is a clockwise turn.
            ASSERT_EQ(0, std::memcmp(cw.At(x, y), src.At(y, 2 - 1 - x), 4)) << x << "," << y;
        }
    EXPECT_EQ(Rotate(src, -1), Rotate(src, 3));
    EXPECT_EQ(Rotate(src, 4), src);
    // One turn and then three make a full circle, so this ties the separate quarter-turn cases to
    // each other as well as to the mapping above.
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
    // At x = -1 the two source columns land on -1 and 0, so column 1 of the canvas must stay
    // untouched.
    EXPECT_EQ((std::vector<uint8_t>(dst.At(1, 3), dst.At(1, 3) + 4)),
              (std::vector<uint8_t>{255, 255, 255, 255}));

    Image d2 = Image::Filled(2, 1, 255, 255, 255, 255);
    DrawOver(d2, src, 0, -1);  // row 1 of src: 20 % blue, then nothing
    // Alpha 51 is 51 / 255 = 0.2, so red and green become 255 * 0.8 = 204, while blue is 255 on
    // both sides and stays.
    EXPECT_EQ((std::vector<uint8_t>(d2.At(0, 0), d2.At(0, 0) + 4)),
              (std::vector<uint8_t>{204, 204, 255, 255}));
    EXPECT_EQ((std::vector<uint8_t>(d2.At(1, 0), d2.At(1, 0) + 4)),
              (std::vector<uint8_t>{255, 255, 255, 255}));

    // Over a transparent canvas the source's own colour and alpha remain.
    Image clear = Image::Filled(1, 1);
    DrawOver(clear, Image::Filled(1, 1, 10, 20, 30, 100), 0, 0);
    // With nothing underneath, the result must be divided by its own alpha again. Leaving it
    // premultiplied would darken 10, 20, 30 to about 4, 8, 12.
    EXPECT_EQ((std::vector<uint8_t>(clear.Pix.begin(), clear.Pix.end())),
              (std::vector<uint8_t>{10, 20, 30, 100}));

    Image sheet = Image::Filled(10, 10, 255, 255, 255, 255);
    DrawScaledOver(sheet, Image::Filled(2, 2, 0, 0, 0, 255), 2, 3, 4, 5, Filter::CatmullRom);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // A 4 x 5 picture at (2, 3) covers columns 2 to 5 and rows 3 to 7. Its border pixels
            // must be fully opaque too, so enlarging may not fade the edges.
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(sheet.At(x, y)[0], inside ? 0 : 255) << x << "," << y;
        }
}

TEST(Compose, FitOnWhiteCentresTheLargestFittingSize) {
    // X, Y, DrawnW and DrawnH give the rectangle the source must cover. For 4 x 2 on 10 x 10 the
    // scale is 2.5, giving 10 x 5; of the 5 spare rows 2 go above and 3 below, so Y is 2. For 200
    // x 1 the height of 0.05 rounds to 0 and is raised to 1, with (10 - 1) / 2 = 4 rows above.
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

// ---- scans ------------------------------------------------------------------------------

// The three kinds of page scanners write, each with its own compression.
enum class Kind { BilevelG4, Gray, RGB };

struct PageSpec {
    Kind Type;
    int W, H;
    float DPI;  // 0: no resolution tag
};

// The picture a page of that spec should decode to: a pattern that tells rows, columns and
// channels apart.
Image Expected(const PageSpec& p) {
    // Opaque from the start, since the pages are written without an alpha channel and must decode
    // to 255.
    Image img = Image::Filled(p.W, p.H, 0, 0, 0, 255);
    for (int y = 0; y < p.H; ++y) {
        for (int x = 0; x < p.W; ++x) {
            uint8_t* px = img.At(x, y);
            switch (p.Type) {
                case Kind::BilevelG4: {
                    // Cells 3 pixels wide and 2 high alternate, and column 0 is always black. Cell
                    // width is not a divisor of 8, so edges fall at varying bit positions within
                    // the packed bytes.
                    uint8_t v = ((x / 3 + y / 2) % 2 == 0 || x == 0) ? 0 : 255;
                    px[0] = px[1] = px[2] = v;
                    break;
                }
                case Kind::Gray:
                    px[0] = px[1] = px[2] = static_cast<uint8_t>(x * 9 + y * 5);
                    break;
                case Kind::RGB:
                    px[0] = static_cast<uint8_t>(x * 7);
                    px[1] = static_cast<uint8_t>(y * 11);
                    px[2] = static_cast<uint8_t>(x ^ y);
                    break;
            }
        }
    }
    return img;
}

// Lets unique_ptr close the handle on each way out of WriteTIFF, the throwing ones included.
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Writes the pages with libtiff itself and returns the file's bytes.
std::string WriteTIFF(const std::vector<PageSpec>& pages) {
    test::TempDir dir;
    auto path = dir / "scan.tif";
    {
        // The handle lives in an inner block so that TIFFClose has finished writing before the
        // file is read back below.
        std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "w"));
        if (!tif) throw std::runtime_error("TIFFOpen");
        for (const auto& p : pages) {
            Image img = Expected(p);
            TIFF* t = tif.get();
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.W);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.H);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            // Puts all rows into a single strip, so the pixels of a page form one block in the
            // file.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.H);
            // Without these tags the page states no resolution, which must decode as a DPI of 0.
            if (p.DPI > 0) {
                TIFFSetField(t, TIFFTAG_XRESOLUTION, p.DPI);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, p.DPI);
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            }
            std::vector<uint8_t> row;
            if (p.Type == Kind::BilevelG4) {
                TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
                TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
                TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
                // Eight pixels to a byte, rounded up: a 50-pixel row takes 7 bytes, the last one
                // partly used.
                row.assign(static_cast<size_t>((p.W + 7) / 8), 0);
            } else {
                const int samples = p.Type == Kind::Gray ? 1 : 3;
                TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
                TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                             samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
                TIFFSetField(t, TIFFTAG_COMPRESSION,
                             samples == 1 ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW);
                row.assign(static_cast<size_t>(p.W * samples), 0);
            }
            for (int y = 0; y < p.H; ++y) {
                // The bilevel branch only sets bits, so black pixels of the previous row would
                // otherwise remain.
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < p.W; ++x) {
                    const uint8_t* px = img.At(x, y);
                    switch (p.Type) {
                        case Kind::BilevelG4:
                            // Min-is-white: a set bit is black.
                            if (px[0] == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                            break;
                        case Kind::Gray:
                            row[x] = px[0];
                            break;
                        case Kind::RGB:
                            std::memcpy(&row[x * 3], px, 3);
                            break;
                    }
                }
                if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1) {
                    throw std::runtime_error("TIFFWriteScanline");
                }
            }
            // Closes the current page and starts an empty one. Tags do not carry over, which is
            // why the loop sets them all again for each page.
            if (TIFFWriteDirectory(t) != 1) throw std::runtime_error("TIFFWriteDirectory");
        }
    }
    return test::ReadText(path);
}

TEST(Scan, TIFFPagesDecodeToTheirPixelsResolutionAndGreyness) {
    struct {
        const char* name;
        std::vector<PageSpec> pages;
    } cases[] = {
        {"one RGB page without resolution", {{Kind::RGB, 21, 13, 0}}},
        {"one bilevel G4 page", {{Kind::BilevelG4, 50, 17, 300}}},
        {"three pages: G4, grey, RGB",
         {{Kind::BilevelG4, 64, 40, 300}, {Kind::Gray, 33, 29, 200}, {Kind::RGB, 19, 45, 150}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tif = WriteTIFF(c.pages);
        EXPECT_TRUE(IsTIFF(tif));
        EXPECT_FALSE(IsBMP(tif));
        // The callers that take only PNG and JPEG keep refusing it.
        EXPECT_EQ(Sniff(tif), Format::Unknown);
        auto count = TIFFPageCount(tif);
        ASSERT_TRUE(count) << count.error().Text();
        ASSERT_EQ(*count, static_cast<int>(c.pages.size()));
        for (int i = 0; i < *count; ++i) {
            SCOPED_TRACE(i);
            const auto& spec = c.pages[static_cast<size_t>(i)];
            auto page = DecodeTIFFPage(tif, i);
            ASSERT_TRUE(page) << page.error().Text();
            EXPECT_EQ(page->Picture, Expected(spec));
            // The cases use whole resolutions, so the cast from float loses nothing.
            EXPECT_EQ(page->DPI, static_cast<int>(spec.DPI));
            EXPECT_EQ(page->Gray, spec.Type != Kind::RGB);
            EXPECT_EQ(page->Bilevel, spec.Type == Kind::BilevelG4);
        }
        auto past = DecodeTIFFPage(tif, *count);
        ASSERT_FALSE(past);
        // The index counts from 0 but the message counts from 1: index 3 of a three-page file is
        // reported as page 4.
        EXPECT_EQ(past.error().Text(), "в TIFF нет страницы " + std::to_string(*count + 1));
    }
}

TEST(Scan, DamagedTIFFIsARussianError) {
    std::string good = WriteTIFF({{Kind::RGB, 40, 30, 0}, {Kind::Gray, 40, 30, 0}});
    // Keeps the byte order mark and version, then replaces the offset of the first page list with
    // one of about 16 million or more, far past the end. The length 4 is explicit because the
    // literal contains a zero byte.
    std::string badOffset = good.substr(0, 4) + std::string("\xff\xff\xff\x00", 4);
    // The first page's strip lies between the 8-byte header and its page list: noise there.
    std::string noData = good;
    uint32_t list = 0;
    // Bytes 4 to 7 hold the offset of the first page list. libtiff writes in the machine's own
    // byte order by default, so a plain copy gives the right number.
    std::memcpy(&list, good.data() + 4, 4);
    // Guards the subtraction below: list is unsigned, and a value under 8 would turn list - 8 into
    // a huge length.
    ASSERT_GT(list, 8u);
    std::memset(noData.data() + 8, 0xAB, list - 8);
    struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"header only", good.substr(0, 8), "повреждённый TIFF: не удалось прочитать заголовок"},
        {"first page past the end", badOffset + std::string(100, '\0'),
         "повреждённый TIFF: не удалось прочитать заголовок"},
        {"cut before the page list", good.substr(0, 600),
         "повреждённый TIFF: не удалось прочитать заголовок"},
        {"not a TIFF", "GIF89a and more bytes", "файл не является изображением TIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = DecodeTIFFPage(c.bytes, 0);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().Text(), c.message);
        // Counting pages has to fail on the same bytes, since it depends on the same header and
        // page list.
        EXPECT_FALSE(TIFFPageCount(c.bytes));
    }
    // Pixels that do not decode (LZW codes of noise) fail instead of giving a picture.
    auto page = DecodeTIFFPage(noData, 0);
    ASSERT_FALSE(page);
    // The page list is intact, so the message must speak of the image and not of the header.
    EXPECT_EQ(page.error().Text(), "повреждённый TIFF: не удалось прочитать изображение");
}

// A BMP of w x h with the given bits a pixel, palette and pixel rows as stored (bottom row
// first unless topDown), built byte by byte.
std::string BMP(int w, int h, int bpp, bool topDown, const std::vector<uint32_t>& palette,
                const std::vector<std::vector<uint8_t>>& rows, uint32_t ppm = 0,
                uint32_t compression = 0) {
    // Appends the low n bytes of v, lowest first, as BMP stores its numbers, whatever the byte
    // order of the machine.
    auto le = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // BMP rows are padded to a multiple of 4 bytes: 2 pixels of 24 bits are 48 bits, (48 + 31) /
    // 32 * 4 = 8 bytes, and 9 pixels of one bit take 4.
    const size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes for each
    // palette colour, so at 54 when there is no palette.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
    std::string s = "BM";
    le(s, offset + static_cast<uint32_t>(stride * h), 4);
    le(s, 0, 4);
    le(s, offset, 4);
    le(s, 40, 4);
    le(s, static_cast<uint32_t>(w), 4);
    // A negative height marks rows stored from the top. The cast keeps its two's complement bits,
    // which is the form the field has in the file.
    le(s, static_cast<uint32_t>(topDown ? -h : h), 4);
    le(s, 1, 2);
    le(s, static_cast<uint32_t>(bpp), 2);
    le(s, compression, 4);
    le(s, static_cast<uint32_t>(stride * h), 4);
    le(s, ppm, 4);
    le(s, ppm, 4);
    le(s, static_cast<uint32_t>(palette.size()), 4);
    le(s, 0, 4);
    for (uint32_t c : palette) le(s, c, 4);  // 0x00RRGGBB is stored B, G, R, 0
    for (const auto& r : rows) {
        std::string row(r.begin(), r.end());
        // Fills the row up to the stride with zeros, so callers list just the meaningful bytes; an
        // empty row becomes all zeros.
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

TEST(Scan, BMPDecodesEveryCommonLayout) {
    auto px = [](uint8_t r, uint8_t g, uint8_t b) { return std::vector<uint8_t>{r, g, b, 255}; };
    // Takes pixels in reading order from the top left, however the BMP stores its rows.
    auto picture = [](int w, int h, const std::vector<std::vector<uint8_t>>& pixels) {
        Image img = Image::Filled(w, h);
        for (size_t i = 0; i < pixels.size(); ++i) {
            std::memcpy(img.Pix.data() + i * 4, pixels[i].data(), 4);
        }
        return img;
    };
    // In the 24-bit case the first stored row is the bottom one and its bytes are B, G, R, so 0,
    // 0, 255 is the red pixel at lower left; 11811 dots a metre * 0.0254 gives 300 dpi. In the
    // 4-bit case 0x10 holds index 1 in the high half, so green comes before red. For one-bit files
    // gray and bilevel follow from the palette colours, not from the bit depth alone.
    struct {
        const char* name;
        std::string bytes;
        Image want;
        int dpi;
        bool gray;
        bool bilevel;
    } cases[] = {
        {"24-bit, bottom row first, 300 dpi",
         BMP(2, 2, 24, false, {}, {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 10, 20, 30}}, 11811),
         picture(2, 2, {px(0, 0, 255), px(30, 20, 10), px(255, 0, 0), px(0, 255, 0)}), 300, false,
         false},
        {"8-bit grey palette, top row first",
         BMP(3, 1, 8, true, {0x000000, 0x808080, 0xFFFFFF}, {{2, 1, 0}}),
         picture(3, 1, {px(255, 255, 255), px(128, 128, 128), px(0, 0, 0)}), 0, true, false},
        {"1-bit, two colours", BMP(9, 1, 1, true, {0xFFFFFF, 0x000000}, {{0b10000001, 0b10000000}}),
         picture(
             9, 1,
             {px(0, 0, 0), px(255, 255, 255), px(255, 255, 255), px(255, 255, 255),
              px(255, 255, 255), px(255, 255, 255), px(255, 255, 255), px(0, 0, 0), px(0, 0, 0)}),
         0, true, true},
        {"1-bit, grey and white: not black and white",
         BMP(2, 1, 1, true, {0x808080, 0xFFFFFF}, {{0b01000000}}),
         picture(2, 1, {px(128, 128, 128), px(255, 255, 255)}), 0, true, false},
        {"4-bit colour palette", BMP(2, 1, 4, true, {0xFF0000, 0x00FF00}, {{0x10}}),
         picture(2, 1, {px(0, 255, 0), px(255, 0, 0)}), 0, false, false},
        {"32-bit, unused alpha byte is opaque", BMP(1, 1, 32, true, {}, {{1, 2, 3, 0}}),
         picture(1, 1, {px(3, 2, 1)}), 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsBMP(c.bytes));
        EXPECT_EQ(Sniff(c.bytes), Format::Unknown);
        auto page = DecodeBMP(c.bytes);
        ASSERT_TRUE(page) << page.error().Text();
        EXPECT_EQ(page->Picture, c.want);
        EXPECT_EQ(page->DPI, c.dpi);
        EXPECT_EQ(page->Gray, c.gray);
        EXPECT_EQ(page->Bilevel, c.bilevel);
    }
}

TEST(Scan, DamagedOrCompressedBMPIsARussianError) {
    // Four empty rows are padded to 12 zero bytes each, so the file is 54 + 48 = 102 bytes long
    // and dropping 5 cuts into its last row.
    std::string good = BMP(4, 4, 24, false, {}, std::vector<std::vector<uint8_t>>(4));
    struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut inside the pixels", good.substr(0, good.size() - 5),
         "повреждённый BMP: файл обрезан или заголовок неверен"},
        {"run-length compressed", BMP(4, 4, 8, false, {0, 0xFFFFFF}, {}, 0, 1),
         "BMP: сжатые файлы не поддерживаются, сохраните без сжатия"},
        {"colour index past the palette", BMP(1, 1, 8, true, {0}, {{7}}),
         "повреждённый BMP: цвет вне палитры"},
        {"not a BMP", "PK\x03\x04 a zip", "файл не является изображением BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = DecodeBMP(c.bytes);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().Text(), c.message);
    }
}

TEST(Image, StatedResolutionOfPNGAndJPEG) {
    GrayImage gray{4, 4, std::vector<uint8_t>(16, 200)};
    // JFIF APP0 with the given units and horizontal density, then the rest of a real JPEG.
    auto jfif = [](int units, int density) {
        // The length is given because the literal contains zero bytes, at which a plain C string
        // would end.
        std::string h("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13);
        h += static_cast<char>(units);
        // JPEG numbers are stored high byte first: 600 is 0x0258, written as 02 then 58.
        h += static_cast<char>(density >> 8);
        h += static_cast<char>(density & 0xFF);
        // A vertical density of 72 and an empty thumbnail. As 72 differs from the expected
        // results, reading the vertical field by mistake would fail the test.
        h += std::string("\x00\x48\x00\x00", 4);
        return h;
    };
    // 118 dots a centimetre * 2.54 is 299.72, which must round to 300 and not be cut to 299. Units
    // 0 make the density a mere ratio, so the answer is 0.
    const struct {
        std::string name;
        std::string bytes;
        int dpi;
    } cases[] = {
        {"PNG at 300", *EncodePNG(gray, -1, 300), 300},
        {"PNG at 200", *EncodePNG(gray, -1, 200), 200},
        {"PNG without pHYs", *EncodePNG(gray), 0},
        {"JPEG in dots per inch", jfif(1, 600), 600},
        {"JPEG in dots per centimetre", jfif(2, 118), 300},
        {"JPEG with an aspect ratio only", jfif(0, 1), 0},
        {"JPEG as encoded here", *EncodeJPEG(Pattern(8, 8), 80), 0},
        {"not a picture", "hello", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatedDPI(c.bytes), c.dpi) << c.name;
    }
}

TEST(Scan, PNGKeepsResolutionAndGreyPictures) {
    GrayImage gray{5, 3, {}};
    for (int i = 0; i < 15; ++i) gray.Pix.push_back(static_cast<uint8_t>(i * 17));
    auto png = EncodePNG(gray, -1, 300);
    ASSERT_TRUE(png) << png.error().Text();
    auto back = Decode(*png);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Width, 5);
    for (int i = 0; i < 15; ++i) {
        // A grey sample must be repeated across the colour channels; red and blue are looked at
        // here.
        EXPECT_EQ(back->Pix[i * 4], gray.Pix[i]);
        EXPECT_EQ(back->Pix[i * 4 + 2], gray.Pix[i]);
    }
    // pHYs: 11811 pixels a metre each way, unit metre.
    auto at = png->find("pHYs");
    ASSERT_NE(at, std::string::npos);
    // 11811 is 0x2E23, four bytes high byte first for each axis, then the unit. Skipping 4 from
    // the match passes over the chunk name itself.
    EXPECT_EQ(png->substr(at + 4, 9), std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9));
    EXPECT_EQ(EncodePNG(Pattern(3, 3))->find("pHYs"), std::string::npos);

    // One bit a pixel: below 128 black, the rest white, rows of 9 pixels over two bytes.
    auto bits = EncodeBilevelPNG(gray, -1, 200);
    ASSERT_TRUE(bits) << bits.error().Text();
    // The depth follows the 8-byte signature, the chunk's 4-byte length and 4-byte name, and 4
    // bytes each of width and height: 8 + 4 + 4 + 4 + 4 = 24.
    EXPECT_EQ(static_cast<int>((*bits)[24]), 1);  // IHDR bit depth
    auto twoTone = Decode(*bits);
    ASSERT_TRUE(twoTone);
    // The samples are multiples of 17, so the threshold falls between index 7 (119, black) and
    // index 8 (136, white).
    for (int i = 0; i < 15; ++i) EXPECT_EQ(twoTone->Pix[i * 4], gray.Pix[i] < 128 ? 0 : 255) << i;
    GrayImage wide{9, 2, std::vector<uint8_t>(18, 255)};
    // Black at the last pixel of the first row and the first of the second. The ninth pixel sits
    // alone in a second byte and the next row begins on a fresh one, so a packing that ran rows
    // together would move these two.
    wide.Pix[8] = 0;
    wide.Pix[9] = 0;
    auto nine = Decode(*EncodeBilevelPNG(wide));
    ASSERT_TRUE(nine);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(nine->Pix[i * 4], i == 8 || i == 9 ? 0 : 255) << i;
    // Three samples for a 2 x 2 picture: a buffer that does not match the size must give an error.
    EXPECT_FALSE(EncodePNG(GrayImage{2, 2, {1, 2, 3}}));
}

}  // namespace
}  // namespace orvek::image
