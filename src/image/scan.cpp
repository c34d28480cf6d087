// TIFF pages through libtiff and BMP by hand, for scans.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "image/image.h"

namespace orvek::image {

namespace {

// As in image.cpp: above this many pixels a page is refused rather than decoded.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
// More pages than any scan has; a damaged file that claims more is refused.
constexpr int kMaxPages = 10000;

// The side limits are tested first, so w * h cannot overflow 64 bits and a row of four-byte pixels
// still fits an int. A page of 16384×16384 is exactly 2^28 pixels and passes; one more column is
// refused.
Status CheckPageSize(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) return Fail("изображение пустое");
    if (w > INT32_MAX / 4 || h > INT32_MAX / 4 || w * h > kMaxPixels) {
        return Fail(fmt::format("изображение слишком велико: {}×{}", w, h));
    }
    return {};
}

// ---- TIFF from memory ----

struct MemFile {
    // A view only: the caller's bytes have to stay alive for as long as the TIFF handle is open.
    std::string_view Bytes;
    uint64_t Pos = 0;
};

// Gives fewer bytes than asked near the end and 0 at or past it, which libtiff takes as a short
// read. With 10 bytes left, a request for 16 returns 10.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (n <= 0 || f->Pos >= f->Bytes.size()) return 0;
    uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), f->Bytes.size() - f->Pos);
    std::memcpy(buf, f->Bytes.data() + f->Pos, take);
    f->Pos += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t MemWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

// toff_t is unsigned, so a backward offset arrives wrapped and is cast back to signed before it is
// added. A position past the end is accepted, and MemRead then returns 0; one before the start is
// refused and Pos stays as it was.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(f->Pos)
                   : whence == SEEK_END ? static_cast<int64_t>(f->Bytes.size())
                                        : 0;
    int64_t to = base + static_cast<int64_t>(off);
    if (to < 0) return static_cast<toff_t>(-1);
    f->Pos = static_cast<uint64_t>(to);
    return f->Pos;
}

// Nothing to release: the MemFile belongs to OpenTiff.
int MemClose(thandle_t) {
    return 0;
}

toff_t MemSize(thandle_t h) {
    return static_cast<MemFile*>(h)->Bytes.size();
}

// Zero means that mapping is not available, so libtiff goes through MemRead and MemSeek.
int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

// libtiff's own messages are English and go to stderr by default: they are dropped, and a
// failure is told in the caller's words.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    // A nonzero answer marks the message as handled, which keeps libtiff from passing it on to the
    // global handler.
    return 1;
}

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// An open TIFF over bytes that outlive it.
struct OpenTiff {
    // File is declared before Tif so that it is destroyed after it: TIFFClose may still use the
    // handle. It lives on the heap because libtiff keeps its address, which must not change when
    // an OpenTiff is moved.
    std::unique_ptr<MemFile> File;
    TiffPtr Tif;
};

Result<OpenTiff> Open(std::string_view bytes) {
    if (!IsTIFF(bytes)) return Fail("файл не является изображением TIFF");
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return Fail("TIFF: не хватает памяти");
    // The handlers are set through the open options, so they apply to this handle alone and
    // already cover errors found while the header is read.
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), Quiet, nullptr);
    // One allocation of a damaged file's claimed size must not take the machine's memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(kMaxPixels * 4));
    OpenTiff t;
    t.File = std::make_unique<MemFile>(MemFile{bytes, 0});
    // "m": no memory mapping, the bytes are already in memory.
    t.Tif.reset(TIFFClientOpenExt("memory", "rm", t.File.get(), MemRead, MemWrite, MemSeek,
                                  MemClose, MemSize, NoMap, NoUnmap, opts.get()));
    if (!t.Tif) return Fail("повреждённый TIFF: не удалось прочитать заголовок");
    return t;
}

// Returns 0 when the resolution is missing, has no absolute unit or is out of range. A file with
// 118.11 dots per centimetre gives 118.11 * 2.54, rounded to 300.
int ResolutionDPI(TIFF* tif) {
    float res = 0;
    uint16_t unit = RESUNIT_INCH;
    // Written as a negated comparison so that NaN is rejected too; the range test below does the
    // same.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &res) != 1 || !(res > 0)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double dpi = unit == RESUNIT_CENTIMETER ? res * 2.54 : unit == RESUNIT_INCH ? res : 0;
    if (!(dpi >= 1 && dpi <= 100000)) return 0;
    return static_cast<int>(std::lround(dpi));
}

// ---- BMP ----

uint32_t U16(std::string_view b, size_t off) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

uint32_t U32(std::string_view b, size_t off) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A colour channel under mask, scaled to 0..255.
struct Channel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;

    explicit Channel(uint32_t mask) : Mask(mask) {
        // Without this return the loop below would look for a set bit that a zero mask does not
        // have. Max stays 0, and Of then answers 0 instead of dividing by it.
        if (mask == 0) return;
        while (((mask >> Shift) & 1) == 0) ++Shift;
        Max = mask >> Shift;
    }
    uint8_t Of(uint32_t px) const {
        if (Max == 0) return 0;
        return static_cast<uint8_t>((((px & Mask) >> Shift) * 255 + Max / 2) / Max);
    }
};

// The compression codes accepted here all mean plain pixels; the last two say that the file states
// its own colour masks.
constexpr uint32_t kBiRGB = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

}  // namespace

// The first two letters give the byte order, then comes 42 for classic TIFF or 43 for BigTIFF,
// which as characters are * and +. The explicit length 4 is needed because the signatures contain
// a zero byte.
bool IsTIFF(std::string_view b) {
    if (b.size() < 8) return false;
    auto s = b.substr(0, 4);
    return s == std::string_view("II*\0", 4) || s == std::string_view("MM\0*", 4) ||
           s == std::string_view("II+\0", 4) || s == std::string_view("MM\0+", 4);
}

// 26 bytes are the 14-byte file header plus the shortest, 12-byte, picture header. DecodeBMP
// relies on this when it reads those fields without another length test.
bool IsBMP(std::string_view b) {
    return b.size() >= 26 && b[0] == 'B' && b[1] == 'M';
}

Result<int> TIFFPageCount(std::string_view bytes) {
    auto t = Open(bytes);
    if (!t) return Fail(t.error());
    int n = 0;
    // Opening has already read the first directory, so it is counted before the first move to the
    // next one. Counting stops when TIFFReadDirectory does not return 1, be it the end of the list
    // or a failed read.
    do {
        if (++n > kMaxPages) return Fail("повреждённый TIFF: слишком много страниц");
    } while (TIFFReadDirectory(t->Tif.get()) == 1);
    return n;
}

Result<ScanPage> DecodeTIFFPage(std::string_view bytes, int index) {
    auto t = Open(bytes);
    if (!t) return Fail(t.error());
    TIFF* tif = t->Tif.get();
    if (index < 0 || TIFFSetDirectory(tif, static_cast<tdir_t>(index)) != 1) {
        // index counts from zero but the message counts from one; widening first keeps the largest
        // int from overflowing.
        return Fail(fmt::format("в TIFF нет страницы {}", static_cast<int64_t>(index) + 1));
    }
    // The zeros stay if a size tag is missing, and CheckPageSize then refuses the page as empty.
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (auto s = CheckPageSize(w, h); !s) return std::unexpected(s.error());
    char why[1024] = {};
    if (TIFFRGBAImageOK(tif, why) != 1) {
        return Fail("TIFF: этот вид изображения не поддерживается");
    }
    // The size was checked before this allocation: at the pixel limit the raster alone takes 1
    // GiB.
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    // libtiff's plain call puts the bottom row first, so the top-left orientation is requested to
    // match Image. The final 1 makes it stop at the first error rather than return a partly read
    // page.
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) != 1) {
        return Fail("повреждённый TIFF: не удалось прочитать изображение");
    }
    uint16_t photometric = 0, samples = 1, bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);

    ScanPage page;
    page.DPI = ResolutionDPI(tif);
    // One sample per pixel is not enough, since palette pages have that too; the photometric tag
    // rules them out.
    page.Gray = samples == 1 &&
                (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    page.Bilevel = page.Gray && bits == 1;
    Image& img = page.Picture;
    img.Width = static_cast<int>(w);
    img.Height = static_cast<int>(h);
    img.Pix.resize(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        uint8_t* p = img.Pix.data() + i * 4;
        // Each raster element packs four channels into one integer. The macros take them out by
        // shifting, so the result does not depend on the machine's byte order.
        p[0] = static_cast<uint8_t>(TIFFGetR(raster[i]));
        p[1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
        p[2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
        p[3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
    }
    return page;
}

Result<ScanPage> DecodeBMP(std::string_view b) {
    if (!IsBMP(b)) return Fail("файл не является изображением BMP");
    const char* kBroken = "повреждённый BMP: файл обрезан или заголовок неверен";
    uint32_t dataOff = U32(b, 10), headerSize = U32(b, 14);
    int64_t width = 0, height = 0;
    uint32_t bpp = 0, compression = kBiRGB, colours = 0;
    int dpi = 0;
    size_t paletteEntry = 4;
    // The 12-byte header has 16-bit sizes, three-byte palette entries and neither compression nor
    // resolution fields, so the defaults above stand for those.
    if (headerSize == 12) {
        width = U16(b, 18);
        height = static_cast<int16_t>(U16(b, 20));
        bpp = U16(b, 24);
        paletteEntry = 3;
    } else if (headerSize >= 40 && b.size() >= 14 + 40) {
        width = static_cast<int32_t>(U32(b, 18));
        height = static_cast<int32_t>(U32(b, 22));
        bpp = U16(b, 28);
        compression = U32(b, 30);
        colours = U32(b, 46);
        int32_t ppm = static_cast<int32_t>(U32(b, 38));
        // The file states pixels per metre: 3780 * 0.0254 = 96.012 gives 96 dpi. Zero or negative
        // values leave dpi at 0, meaning unknown.
        if (ppm > 0) dpi = static_cast<int>(std::lround(ppm * 0.0254));
    } else {
        return Fail(kBroken);
    }
    // A negative height means that the rows are stored from the top down. It is held in 64 bits,
    // so even the lowest 32-bit value can be negated.
    const bool topDown = height < 0;
    height = std::abs(height);
    if (width <= 0 || height <= 0) return Fail("изображение пустое");
    if (auto s = CheckPageSize(uint64_t(width), uint64_t(height)); !s) {
        return std::unexpected(s.error());
    }
    if (compression != kBiRGB && compression != kBiBitfields && compression != kBiAlphaBitfields) {
        return Fail("BMP: сжатые файлы не поддерживаются, сохраните без сжатия");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return Fail(fmt::format("BMP: глубина цвета {} бит не поддерживается", bpp));
    }

    // Colour masks: stated ones follow the 40-byte header or sit inside a longer one.
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    if (bpp == 16 || bpp == 32) {
        // With no stated masks, 16-bit pixels have five bits a channel and 32-bit ones eight.
        // aMask stays 0, so the spare bits are ignored and the picture is opaque.
        if (compression == kBiRGB) {
            rMask = bpp == 16 ? 0x7C00 : 0xFF0000;
            gMask = bpp == 16 ? 0x03E0 : 0x00FF00;
            bMask = bpp == 16 ? 0x001F : 0x0000FF;
        } else {
            // The three masks take bytes 54 to 65, straight after 14 + 40 bytes of headers. The
            // alpha mask at 66 is read only when the header is long enough to hold it or the
            // compression code announces it.
            if (b.size() < 66) return Fail(kBroken);
            rMask = U32(b, 54);
            gMask = U32(b, 58);
            bMask = U32(b, 62);
            if ((headerSize >= 56 || compression == kBiAlphaBitfields) && b.size() >= 70) {
                aMask = U32(b, 66);
            }
        }
    }

    std::vector<uint8_t> palette;  // r, g, b triples
    bool grayPalette = true, blackWhite = true;
    if (bpp <= 8) {
        // Zero colours means a full palette, 16 entries at 4 bits for example. A file may also
        // state fewer than its pixels can address, which is why each index is checked again during
        // decoding.
        size_t count = colours == 0 ? size_t(1) << bpp : std::min<size_t>(colours, 256);
        size_t at = 14 + headerSize;
        // With a 40-byte header, three four-byte masks stand between the header and the palette.
        if (compression == kBiBitfields && headerSize == 40) at += 12;
        if (at + count * paletteEntry > b.size()) return Fail(kBroken);
        for (size_t i = 0; i < count; ++i) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(b.data() + at + i * paletteEntry);
            palette.insert(palette.end(), {p[2], p[1], p[0]});
            grayPalette = grayPalette && p[0] == p[1] && p[1] == p[2];
            // Testing the first byte is enough, because Bilevel also requires grayPalette, which
            // makes the three channels equal.
            blackWhite = blackWhite && (p[0] == 0 || p[0] == 255);
        }
    }

    // Rows are padded to whole groups of four bytes: 10 pixels at 24 bits are 240 bits, (240 + 31)
    // / 32 = 8 groups, 32 bytes.
    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    // The offset is compared first so that the subtraction cannot wrap. This one test covers all
    // the rows, and the loops below read them without further length checks.
    if (dataOff > b.size() || stride * uint64_t(height) > b.size() - dataOff) return Fail(kBroken);

    ScanPage page;
    page.DPI = dpi;
    page.Gray = bpp <= 8 && grayPalette;
    page.Bilevel = bpp == 1 && grayPalette && blackWhite;
    Image& img = page.Picture;
    // Alpha starts at 255, so the branches that write three channels leave their pixels opaque.
    img = Image::Filled(static_cast<int>(width), static_cast<int>(height), 0, 0, 0, 255);
    const Channel r(rMask), g(gMask), bl(bMask), a(aMask);
    bool anyAlpha = false;
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files keep the last row first: with height 3, shown row 0 is stored row 2.
        const auto* row = reinterpret_cast<const unsigned char*>(
            b.data() + dataOff + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y));
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* px = img.At(static_cast<int>(x), static_cast<int>(y));
            if (bpp <= 8) {
                size_t bit = static_cast<size_t>(x) * bpp;
                // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12, so
                // it is row[1] shifted by 0 and masked with 15, the low half of the byte.
                unsigned v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (v * 3 + 2 >= palette.size()) return Fail("повреждённый BMP: цвет вне палитры");
                std::memcpy(px, &palette[v * 3], 3);
            } else if (bpp == 24) {
                const unsigned char* s = row + x * 3;
                px[0] = s[2];
                px[1] = s[1];
                px[2] = s[0];
            } else {
                uint32_t v = bpp == 16 ? U16({reinterpret_cast<const char*>(row), size_t(stride)},
                                             static_cast<size_t>(x) * 2)
                                       : U32({reinterpret_cast<const char*>(row), size_t(stride)},
                                             static_cast<size_t>(x) * 4);
                px[0] = r.Of(v);
                px[1] = g.Of(v);
                px[2] = bl.Of(v);
                if (aMask != 0) {
                    px[3] = a.Of(v);
                    // Whether the alpha channel means anything is known only after the last pixel,
                    // so it is gathered here and acted on after the loops.
                    anyAlpha = anyAlpha || px[3] != 0;
                }
            }
        }
    }
    // Many writers leave the alpha byte at zero: an all-transparent picture means no alpha.
    if (aMask != 0 && !anyAlpha) {
        for (size_t i = 3; i < img.Pix.size(); i += 4) img.Pix[i] = 255;
    }
    return page;
}

}  // namespace orvek::image
