// Pictures in memory: a plain RGBA record, PNG and JPEG coding, TIFF (every page), BMP, GIF
// (first frame) and WebP decoding, size from the header, separable resampling, quarter turns
// and source-over compositing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::image {

// 8 bits each of red, green, blue and alpha (straight, not premultiplied), rows from the
// top downwards, no padding: pixel (x, y) starts at Pix[(y * Width + x) * 4].
struct Image {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pix;

    // A picture of the given size with every pixel set to (r, g, b, a).
    static Image Filled(int width, int height, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
                        uint8_t a = 0);

    bool Empty() const { return Width <= 0 || Height <= 0; }
    uint8_t* At(int x, int y) { return Pix.data() + (static_cast<size_t>(y) * Width + x) * 4; }
    const uint8_t* At(int x, int y) const {
        return Pix.data() + (static_cast<size_t>(y) * Width + x) * 4;
    }
    bool operator==(const Image&) const = default;
};

// One 8-bit grey channel, rows from the top, no padding.
struct GrayImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pix;
};

enum class Format { Unknown, PNG, JPEG };

struct Size {
    int Width = 0;
    int Height = 0;
    bool operator==(const Size&) const = default;
};

// The format from the first bytes of a file.
Format Sniff(std::string_view bytes);

// Width and height from the header only, without decoding the pixels.
Result<Size> DecodeSize(std::string_view bytes);

// The horizontal resolution a PNG (pHYs chunk) or JPEG (JFIF header) states, rounded to
// whole dots per inch; 0 when it states none or only an aspect ratio.
int StatedDPI(std::string_view bytes);

// Decodes PNG or JPEG (chosen by the first bytes) into RGBA.
Result<Image> Decode(std::string_view bytes);
Result<Image> DecodePNG(std::string_view bytes);
Result<Image> DecodeJPEG(std::string_view bytes);

// PNG with alpha kept, compressed at zlib level 0..9 (-1: the library's default). dpi > 0 is
// stored as the picture's resolution.
Result<std::string> EncodePNG(const Image& img, int level = -1, int dpi = 0);
// Grey PNG, otherwise as above.
Result<std::string> EncodePNG(const GrayImage& img, int level = -1, int dpi = 0);
// One bit a pixel: samples below 128 black, the rest white. Readers keep such a page bilevel
// (a searchable PDF stores it at one bit a pixel, not as grey).
Result<std::string> EncodeBilevelPNG(const GrayImage& img, int level = -1, int dpi = 0);

// ---- scans: TIFF and BMP -----------------------------------------------------------------
// Not part of Sniff and Decode above: callers that take only PNG and JPEG stay as they are.

// One decoded page of a scan, with what its file says about it.
struct ScanPage {
    Image Picture;         // opaque unless the file has alpha
    int DPI = 0;           // horizontal resolution stated by the file, 0 when none
    bool Gray = false;     // bilevel or grey samples: every pixel has r = g = b
    bool Bilevel = false;  // one bit a sample: every pixel black or white
};

// Whether the first bytes are those of a TIFF (either byte order, classic or big) or a BMP.
bool IsTIFF(std::string_view bytes);
bool IsBMP(std::string_view bytes);

// Number of pages (image directories) of a TIFF.
Result<int> TIFFPageCount(std::string_view bytes);
// Page index (from 0) of a TIFF: any compression and sample layout libtiff reads (CCITT G3/G4
// bilevel, grey, palette, RGB, CMYK, LZW, Deflate, JPEG…), turned upright by its orientation.
Result<ScanPage> DecodeTIFFPage(std::string_view bytes, int index);
// An uncompressed BMP (1, 4, 8, 16, 24 or 32 bits a pixel, colour masks, either row order).
Result<ScanPage> DecodeBMP(std::string_view bytes);

// Whether the first bytes are those of a GIF or a WebP (RIFF "WEBP").
bool IsGIF(std::string_view bytes);
bool IsWebP(std::string_view bytes);
// The first frame of a GIF on its logical screen, transparent where the frame leaves it.
Result<ScanPage> DecodeGIF(std::string_view bytes);
// A still WebP (lossy or lossless, with its alpha).
Result<ScanPage> DecodeWebP(std::string_view bytes);

// Colour JPEG at quality 1..100 (values outside are clamped); alpha is ignored.
Result<std::string> EncodeJPEG(const Image& img, int quality);
// Grey JPEG at quality 1..100.
Result<std::string> EncodeJPEG(const GrayImage& img, int quality);

// A colour value c at alpha a drawn source-over onto white, rounded as DrawOver rounds.
inline uint8_t OnWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// A picture encoded as its rows come, top to bottom, so that it is never held whole: rows
// are RGBA as in Image, without padding. The PNG keeps the alpha (as EncodePNG); the JPEG
// (4:2:0, as EncodeJPEG) draws the rows onto white first.
class RowEncoder {
  public:
    static Result<std::unique_ptr<RowEncoder>> PNG(int width, int height, int level = -1,
                                                   int dpi = 0);
    static Result<std::unique_ptr<RowEncoder>> JPEG(int width, int height, int quality);
    virtual ~RowEncoder() = default;
    // count rows of width * 4 bytes each; more rows than the picture has is an error.
    virtual Status Add(const uint8_t* rows, int count) = 0;
    // The file's bytes, once every row has been added.
    virtual Result<std::string> Finish() = 0;
};

enum class Filter {
    Lanczos3,    // windowed sinc, 3 lobes
    CatmullRom,  // cubic with support 2 (B = 0, C = 0.5)
};

// Resamples to exactly width x height (each at least 1) with a separable filter that is
// widened when shrinking, so that every source pixel counts. Works on premultiplied alpha
// so transparent pixels do not bleed their colour.
Image Resize(const Image& src, int width, int height, Filter filter);

// Turns clockwise by quarter turns; the count is reduced into 0..3 first (-1 is three).
// One clockwise quarter turn maps destination pixel (x, y) to source pixel (y, H - 1 - x).
Image Rotate(const Image& src, int quarterTurns);

// Draws src over dst with its top-left corner at (x, y), source-over, clipped to dst.
void DrawOver(Image& dst, const Image& src, int x, int y);

// Resamples src to w x h and draws it over dst at (x, y), source-over, clipped to dst.
void DrawScaledOver(Image& dst, const Image& src, int x, int y, int w, int h, Filter filter);

// A new opaque white picture of width x height with src resampled to the largest size that
// fits inside it with its aspect ratio kept (each side rounded, at least 1) and drawn over it
// source-over, centred (an odd pixel left over goes to the right and bottom).
Image FitOnWhite(const Image& src, int width, int height, Filter filter);

}  // namespace orvek::image
