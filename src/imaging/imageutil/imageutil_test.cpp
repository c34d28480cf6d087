/*
 * Checks the JPEG header reader, the EXIF turning, the grey conversion and the shrinking against
 * values worked out by hand. The JPEG tests start from a small encoded picture, into which an EXIF
 * segment built byte by byte is put, or from which the tail is cut. The pixel tests use pictures
 * whose results can be read off as letters, grey values or sizes.
 */
#include "imaging/imageutil/imageutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace orvek::imageutil {
namespace {

// A JPEG file with an APP1 "Exif" segment holding only the orientation tag, in either byte
// order, put right after the start marker.
std::string WithOrientation(const std::string& jpeg, int orientation, bool bigEndian) {
    auto u16 = [&](int v) {
        return bigEndian ? std::string{char(v >> 8), char(v & 0xFF)}
                         : std::string{char(v & 0xFF), char(v >> 8)};
    };
    auto u32 = [&](int v) {
        std::string b{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
        return bigEndian ? b : std::string(b.rbegin(), b.rend());
    };
    // TIFF header: byte order, the number 42 and the offset of the first directory. Offset 8 puts
    // the directory right behind these eight bytes.
    std::string tiff = (bigEndian ? "MM" : "II") + u16(42) + u32(8);
    tiff += u16(2);                                 // two entries
    // With its closing NUL the text is four bytes, so it fits into the entry itself and needs no
    // offset. Coming first, it makes the reader step over an entry to reach the orientation.
    tiff += u16(0x010F) + u16(2) + u32(4) + "Cam";  // Make, an ASCII tag first
    tiff += std::string(1, '\0');
    // A SHORT takes the first two of the four value bytes in either byte order, hence the two zero
    // bytes after it.
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
    tiff += u32(0);
    // The explicit length 6 keeps the two NULs, at which a plain C string would end.
    std::string seg = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 8 + 2 + 12 + 12 + 4
    // = 44 bytes here, so 46 is written.
    int len = static_cast<int>(seg.size()) + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(len >> 8) + char(len & 0xFF) + seg +
           jpeg.substr(2);
}

std::string SmallJpeg(int w, int h) {
    auto bytes = image::EncodeJPEG(image::Image::Filled(w, h, 200, 10, 10, 255), 90);
    return bytes.value_or("");
}

TEST(ImageUtil, JpegFrameAndOrientationAreRead) {
    const std::string plain = SmallJpeg(40, 24);
    struct Case {
        const char* Name;
        std::string Bytes;
        int Orientation;
    } cases[] = {
        {"none", plain, 1},
        {"6, Motorola order", WithOrientation(plain, 6, true), 6},
        {"8, Intel order", WithOrientation(plain, 8, false), 8},
        {"3, Intel order", WithOrientation(plain, 3, false), 3},
        {"out of range", WithOrientation(plain, 9, true), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto info = ReadJpegInfo(c.Bytes);
        ASSERT_TRUE(info) << info.error().Text();
        EXPECT_EQ(info->Width, 40);
        EXPECT_EQ(info->Height, 24);
        EXPECT_EQ(info->Components, 3);
        EXPECT_EQ(info->BitsPerComponent, 8);
        EXPECT_EQ(info->Orientation, c.Orientation);
        EXPECT_EQ(OrientationOf(c.Bytes), c.Orientation);
        // The segment does not disturb decoding.
        EXPECT_TRUE(image::DecodeJPEG(c.Bytes));
    }
}

TEST(ImageUtil, DamagedJpegsAreRefused) {
    const std::string plain = SmallJpeg(8, 8);
    const std::string cases[] = {
        "",
        "\x89PNG\r\n\x1a\n",
        plain.substr(0, 2),
        plain.substr(0, 30),                      // cut inside the tables
        std::string("\xFF\xD8\xFF\xDA\x00\x02"),  // scan without a frame
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadJpegInfo(c)) << c.size();
        // OrientationOf cannot report an error, so bytes that ReadJpegInfo refuses must give the
        // neutral 1.
        EXPECT_EQ(OrientationOf(c), 1);
    }
}

TEST(ImageUtil, OrientTurnsAndMirrorsAsExifSays) {
    // Stored 3 x 2: a b c / d e f, each letter a pixel whose red is the letter.
    image::Image img = image::Image::Filled(3, 2);
    const std::string letters = "abcdef";
    for (int i = 0; i < 6; ++i) img.Pix[static_cast<size_t>(i) * 4] = letters[i];
    auto rows = [](const image::Image& im) {
        std::vector<std::string> out;
        for (int y = 0; y < im.Height; ++y) {
            std::string r;
            for (int x = 0; x < im.Width; ++x) r += static_cast<char>(im.At(x, y)[0]);
            out.push_back(r);
        }
        return out;
    };
    using Rows = std::vector<std::string>;
    // Entry o - 1 belongs to orientation o. From 5 on width and height change places: 6 turns abc
    // / def clockwise into da / eb / fc.
    const Rows want[] = {
        {"abc", "def"},     {"cba", "fed"},     {"fed", "cba"},     {"def", "abc"},
        {"ad", "be", "cf"}, {"da", "eb", "fc"}, {"fc", "eb", "da"}, {"cf", "be", "ad"},
    };
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        auto shown = Orient(img, o);
        EXPECT_EQ(rows(shown), want[o - 1]);
        EXPECT_EQ((image::Size{shown.Width, shown.Height}), ShownSize({3, 2}, o));
    }
    // Quarter turns agree with the image module's.
    EXPECT_EQ(Orient(img, 6), image::Rotate(img, 1));
    EXPECT_EQ(Orient(img, 3), image::Rotate(img, 2));
    EXPECT_EQ(Orient(img, 8), image::Rotate(img, 3));
    // 0 lies outside 1 to 8 and leaves the picture as it is.
    EXPECT_EQ(Orient(img, 0), img);
}

TEST(ImageUtil, GrayscaleRoundsToTheNearestValue) {
    image::Image img = image::Image::Filled(5, 1, 0, 0, 0, 255);
    const uint8_t colours[5][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}, {1, 1, 2, 255}};
    // Green gives (149685 + 500) / 1000 = 150, where cutting off would give 149.
    for (int x = 0; x < 5; ++x) std::copy_n(colours[x], 4, img.At(x, 0));
    // (76245 + 500) / 1000 = 76 for red; alpha plays no part.
    EXPECT_EQ(ToGrayscale(img).Pix, (std::vector<uint8_t>{76, 150, 29, 255, 1}));
}

TEST(ImageUtil, ResizeLongestSideShrinksOnly) {
    struct {
        int w, h, L, ew, eh;
    } cases[] = {
        {1132, 1602, 1600, 1130, 1600}, {1602, 1132, 1600, 1600, 1130}, {333, 333, 1920, 333, 333},
        {1600, 1600, 1600, 1600, 1600}, {3000, 1, 1000, 1000, 1},       {1, 5000, 100, 1, 100},
    };
    // 1132 x 1602 held to 1600 gives 1132 * 1600 / 1602 = 1130.6, cut to 1130. For 3000 x 1 the
    // height would be 0.3 and is held at 1.
    for (auto c : cases) {
        auto out = ResizeLongestSide(image::Image::Filled(c.w, c.h, 10, 20, 30, 255), c.L);
        EXPECT_EQ(out.Width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(out.Height, c.eh) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace orvek::imageutil
