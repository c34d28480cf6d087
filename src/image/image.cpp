/*
 * Turns PNG and JPEG bytes into RGBA pictures with straight alpha and back, and resizes, turns and
 * composites such pictures in memory. Decoding picks the format from the leading bytes, reads the
 * size from the header, checks it against the pixel limit and only then allocates. The encoders
 * check that the buffer matches the stated size and then go through one shared PNG or JPEG writer.
 * Resizing builds a table of weights for each axis and works on bands of output rows, in threads
 * for large pictures; scaled compositing is a resize followed by a blend.
 */
#include "image/image.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <fmt/format.h>

namespace orvek::image {

namespace {

// Pictures above this many pixels are refused rather than decoded (1 GiB of RGBA).
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

// Buffers that TurboJPEG allocates must be released by tjFree, which need not be the same as free.
struct TjBufFree {
    void operator()(unsigned char* b) const { tjFree(b); }
};

struct CFree {
    void operator()(void* p) const { std::free(p); }
};

// The message belongs to the handle, so it is copied into a string before the handle is destroyed.
std::string TjError(void* h) {
    return tjGetErrorStr2(h);
}

// The limit on each side keeps a row of width * 4 bytes within int, and the product limit caps the
// buffer: 16384×16384 is exactly 2^28 and passes, 16384×16385 is refused.
Status CheckSize(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) return Fail("изображение пустое");
    if (w > INT32_MAX / 4 || h > INT32_MAX / 4 || w * h > kMaxPixels) {
        return Fail(fmt::format("изображение слишком велико: {}×{}", w, h));
    }
    return {};
}

// A record whose pixel buffer matches its size; anything else is treated as empty.
bool Valid(const Image& img) {
    return !img.Empty() && img.Pix.size() == static_cast<size_t>(img.Width) * img.Height * 4;
}

}  // namespace

// Negative sides become 0, which gives a picture with no pixels. The channels are stored in R, G,
// B, A order without padding between rows, the layout that the rest of the code indexes by hand.
Image Image::Filled(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Image img;
    img.Width = std::max(width, 0);
    img.Height = std::max(height, 0);
    size_t n = static_cast<size_t>(img.Width) * img.Height;
    img.Pix.resize(n * 4);
    // When all four channels are equal, every byte of the buffer is the same and one memset does
    // the work, as for transparent black.
    if (r == g && g == b && b == a) {
        std::memset(img.Pix.data(), r, img.Pix.size());
    } else {
        for (size_t i = 0; i < n; ++i) {
            uint8_t* p = img.Pix.data() + i * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = a;
        }
    }
    return img;
}

// Looks at the signature only, so a recognised format says nothing about whether the rest can be
// decoded. Input shorter than a signature is Unknown.
Format Sniff(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return Format::PNG;
    }
    if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
        static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF) {
        return Format::JPEG;
    }
    return Format::Unknown;
}

namespace {

// The caller must make sure that at + 4 bytes exist. The step through unsigned char matters: a
// plain char of 0xFF may be negative and would fill the upper bits with ones.
uint32_t BigEndian32(std::string_view b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

uint32_t BigEndian16(std::string_view b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 8 | u(1);
}

}  // namespace

// Gives the horizontal resolution as written in the file, rounded to a whole number of dots per
// inch, without decoding pixels. The result is 0 when the file states none, when the unit is not a
// physical one, or when the header is cut short; callers can't tell these apart.
int StatedDPI(std::string_view b) {
    switch (Sniff(b)) {
        case Format::PNG: {
            // pHYs comes before the first IDAT: pixels per unit, then unit 1 for metres.
            for (size_t at = 8; at + 12 <= b.size();) {
                uint32_t len = BigEndian32(b, at);
                std::string_view type = b.substr(at + 4, 4);
                if (type == "IDAT" || type == "IEND") break;
                // The data starts at at + 8: four bytes for x, four for y, then the unit at at +
                // 16, which is why 17 bytes must be present.
                if (type == "pHYs" && len == 9 && at + 17 <= b.size()) {
                    if (b[at + 16] != 1) return 0;
                    // Dots per metre times 0.0254 metres per inch: 11811 * 0.0254 = 299.9994,
                    // which rounds to 300. Truncating would give 299.
                    return static_cast<int>(std::lround(BigEndian32(b, at + 8) * 0.0254));
                }
                // Stops on a length that can't fit in the file, before it is added to the
                // position.
                if (len > b.size()) break;
                // A chunk has 12 bytes around its data: length, type and checksum. The 13-byte
                // IHDR at 8 therefore leads to 33.
                at += 12 + static_cast<size_t>(len);
            }
            return 0;
        }
        case Format::JPEG: {
            // JFIF's APP0 follows the start marker: units 1 for inches, 2 for centimetres.
            if (b.size() < 18 || static_cast<unsigned char>(b[3]) != 0xE0 ||
                b.substr(6, 5) != std::string_view("JFIF\0", 5)) {
                return 0;
            }
            const int units = static_cast<unsigned char>(b[13]);
            const uint32_t x = BigEndian16(b, 14);
            if (units == 1) return static_cast<int>(x);
            // Dots per centimetre: 118 * 2.54 = 299.72, which gives 300.
            if (units == 2) return static_cast<int>(std::lround(x * 2.54));
            return 0;
        }
        case Format::Unknown:
            break;
    }
    return 0;
}

// Reads the size without decoding pixels. The pixel limit is not applied here, so a size can be
// returned for a picture that Decode then refuses.
Result<Size> DecodeSize(std::string_view bytes) {
    switch (Sniff(bytes)) {
        case Format::PNG: {
            // The IHDR chunk comes first: length, "IHDR", width, height (big-endian).
            if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") {
                return Fail("повреждённый PNG: нет заголовка");
            }
            auto be = [&](size_t off) {
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + off);
                return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                       uint32_t(p[3]);
            };
            uint32_t w = be(16), h = be(20);
            // PNG stores unsigned 32-bit sides; values above INT32_MAX would turn negative in
            // Size.
            if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) {
                return Fail("повреждённый PNG: неверный размер");
            }
            return Size{static_cast<int>(w), static_cast<int>(h)};
        }
        case Format::JPEG: {
            TjHandle h(tjInitDecompress());
            if (!h) return Fail("JPEG: не удалось создать декодер");
            int w = 0, ht = 0, sub = 0, cs = 0;
            if (tjDecompressHeader3(h.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), &w, &ht, &sub, &cs) != 0) {
                return Fail("повреждённый JPEG: " + TjError(h.get()));
            }
            return Size{w, ht};
        }
        default:
            return Fail("неизвестный формат изображения");
    }
}

// Handles only the formats Sniff knows. GIF and WebP end in the error branch, as they have their
// own tests and decoders.
Result<Image> Decode(std::string_view bytes) {
    switch (Sniff(bytes)) {
        case Format::PNG:
            return DecodePNG(bytes);
        case Format::JPEG:
            return DecodeJPEG(bytes);
        default:
            return Fail("неизвестный формат изображения");
    }
}

// Whatever the file's colour type and depth, the result is 8-bit RGBA. The calls form a chain on
// rc: each step runs only if the one before succeeded, and the first error is the one reported.
Result<Image> DecodePNG(std::string_view bytes) {
    SpngCtx ctx(spng_ctx_new(0));
    if (!ctx) return Fail("PNG: не удалось создать декодер");
    // Limits for the parser itself, set before any data is read: sides up to 1048576 pixels, and
    // 64 MiB for one chunk and for the chunks kept in memory.
    spng_set_image_limits(ctx.get(), 1u << 20, 1u << 20);
    spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc != 0) return Fail(fmt::format("повреждённый PNG: {}", spng_strerror(rc)));
    // This must come before the resize below, since the header alone decides how much memory is
    // taken.
    if (auto s = CheckSize(ihdr.width, ihdr.height); !s) return std::unexpected(s.error());
    size_t size = 0;
    rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    Image img;
    img.Width = static_cast<int>(ihdr.width);
    img.Height = static_cast<int>(ihdr.height);
    if (rc == 0) {
        img.Pix.resize(size);
        // SPNG_DECODE_TRNS applies the tRNS chunk, through which files without an alpha channel
        // mark transparency.
        rc = spng_decode_image(ctx.get(), img.Pix.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    if (rc != 0) return Fail(fmt::format("повреждённый PNG: {}", spng_strerror(rc)));
    return img;
}

// Yields opaque RGBA, since JPEG has no alpha. The header is read first, for the size check and
// for the colour space that chooses between the two paths below.
Result<Image> DecodeJPEG(std::string_view bytes) {
    TjHandle h(tjInitDecompress());
    if (!h) return Fail("JPEG: не удалось создать декодер");
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    int w = 0, ht = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(h.get(), src, bytes.size(), &w, &ht, &sub, &cs) != 0) {
        return Fail("повреждённый JPEG: " + TjError(h.get()));
    }
    if (auto s = CheckSize(uint64_t(w), uint64_t(ht)); !s) return std::unexpected(s.error());
    Image img;
    img.Width = w;
    img.Height = ht;
    img.Pix.resize(static_cast<size_t>(w) * ht * 4);
    // Progressive files with absurd scan counts are refused instead of decoded for minutes.
    const int flags = TJFLAG_LIMITSCANS;
    // TurboJPEG can't convert CMYK to RGB itself, so these files are decoded to CMYK first and
    // multiplied out here. YCCK also comes out as CMYK.
    if (cs == TJCS_CMYK || cs == TJCS_YCCK) {
        // Four-channel files hold inverted CMYK as Adobe writes it.
        std::vector<uint8_t> cmyk(img.Pix.size());
        if (tjDecompress2(h.get(), src, bytes.size(), cmyk.data(), w, 0, ht, TJPF_CMYK, flags) !=
                0 &&
            tjGetErrorCode(h.get()) == TJERR_FATAL) {
            return Fail("повреждённый JPEG: " + TjError(h.get()));
        }
        for (size_t i = 0; i < cmyk.size(); i += 4) {
            unsigned k = cmyk[i + 3];
            // As the values are inverted, 255 means no ink and colour times black gives the light
            // that is left. Adding 127 rounds to nearest: 200 and k = 128 give (25600 + 127) / 255
            // = 100.
            img.Pix[i] = static_cast<uint8_t>((cmyk[i] * k + 127) / 255);
            img.Pix[i + 1] = static_cast<uint8_t>((cmyk[i + 1] * k + 127) / 255);
            img.Pix[i + 2] = static_cast<uint8_t>((cmyk[i + 2] * k + 127) / 255);
            img.Pix[i + 3] = 255;
        }
        return img;
    }
    if (tjDecompress2(h.get(), src, bytes.size(), img.Pix.data(), w, 0, ht, TJPF_RGBA, flags) !=
            0 &&
        tjGetErrorCode(h.get()) == TJERR_FATAL) {
        // Warnings (a truncated scan, say) still give a picture, as other readers show it.
        return Fail("повреждённый JPEG: " + TjError(h.get()));
    }
    return img;
}

namespace {

// One PNG of rows as PNG stores them (8 bits a sample unless depth says 1), in the given colour
// type, with the resolution when dpi > 0.
Result<std::string> WritePNG(const uint8_t* pix, size_t size, int w, int h, uint8_t colourType,
                             int level, int dpi, uint8_t depth = 8) {
    SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return Fail("PNG: не удалось создать кодировщик");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // A negative level keeps the library's default; values above 9, the highest zlib level, are
    // lowered to it.
    if (level >= 0) spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, std::min(level, 9));
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(w);
    ihdr.height = static_cast<uint32_t>(h);
    ihdr.bit_depth = depth;
    ihdr.color_type = colourType;
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0 && dpi > 0) {
        // Pixels a metre, the unit PNG knows.
        auto ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
        spng_phys phys{ppm, ppm, 1};
        rc = spng_set_phys(ctx.get(), &phys);
    }
    if (rc == 0) {
        // SPNG_FMT_PNG means that pix is already in the file's own layout, so size, colour type
        // and depth must agree. Finalizing writes the closing chunk; without it the buffer would
        // not be a complete PNG.
        rc = spng_encode_image(ctx.get(), pix, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    if (rc != 0) return Fail(fmt::format("PNG: {}", spng_strerror(rc)));
    size_t len = 0;
    int err = 0;
    // The library hands this buffer over to the caller, who releases it with free, hence CFree and
    // not the context.
    std::unique_ptr<void, CFree> buf(spng_get_png_buffer(ctx.get(), &len, &err));
    if (!buf || err != 0) return Fail(fmt::format("PNG: {}", spng_strerror(err)));
    return std::string(static_cast<const char*>(buf.get()), len);
}

}  // namespace

Result<std::string> EncodePNG(const Image& img, int level, int dpi) {
    if (img.Empty() || img.Pix.size() != static_cast<size_t>(img.Width) * img.Height * 4) {
        return Fail("PNG: пустое или неверное изображение");
    }
    return WritePNG(img.Pix.data(), img.Pix.size(), img.Width, img.Height,
                    SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, level, dpi);
}

// Writes one bit per pixel, splitting the grey values at 128: 127 becomes black and 128 white.
Result<std::string> EncodeBilevelPNG(const GrayImage& img, int level, int dpi) {
    if (img.Width <= 0 || img.Height <= 0 ||
        img.Pix.size() != static_cast<size_t>(img.Width) * img.Height) {
        return Fail("PNG: пустое или неверное изображение");
    }
    // Rows packed from the high bit; in a grey PNG a set bit is white.
    const size_t stride = (static_cast<size_t>(img.Width) + 7) / 8;
    std::vector<uint8_t> packed(stride * img.Height, 0);
    for (int y = 0; y < img.Height; ++y) {
        const uint8_t* src = img.Pix.data() + static_cast<size_t>(y) * img.Width;
        uint8_t* dst = packed.data() + stride * y;
        for (int x = 0; x < img.Width; ++x) {
            if (src[x] >= 128) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return WritePNG(packed.data(), packed.size(), img.Width, img.Height, SPNG_COLOR_TYPE_GRAYSCALE,
                    level, dpi, 1);
}

Result<std::string> EncodePNG(const GrayImage& img, int level, int dpi) {
    if (img.Width <= 0 || img.Height <= 0 ||
        img.Pix.size() != static_cast<size_t>(img.Width) * img.Height) {
        return Fail("PNG: пустое или неверное изображение");
    }
    return WritePNG(img.Pix.data(), img.Pix.size(), img.Width, img.Height,
                    SPNG_COLOR_TYPE_GRAYSCALE, level, dpi);
}

namespace {

// Shared end of both JPEG encoders. pix must hold h rows without padding in the pixel format pf,
// which the callers check; the pitch of 0 tells TurboJPEG so.
Result<std::string> Compress(const uint8_t* pix, int w, int h, int pf, int sub, int quality) {
    if (w <= 0 || h <= 0) return Fail("JPEG: пустое изображение");
    TjHandle handle(tjInitCompress());
    if (!handle) return Fail("JPEG: не удалось создать кодировщик");
    // A null pointer with size 0 asks TurboJPEG to allocate the output and grow it as needed.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    quality = std::clamp(quality, 1, 100);
    int rc = tjCompress2(handle.get(), pix, w, 0, h, pf, &out, &size, sub, quality, 0);
    // Ownership is taken before rc is looked at, so that a buffer allocated by a failed call is
    // freed too.
    std::unique_ptr<unsigned char, TjBufFree> owned(out);
    if (rc != 0) return Fail("JPEG: " + TjError(handle.get()));
    return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace

// The alpha channel is ignored, so a transparent pixel is written with whatever colour it stores.
// Callers who want it on white have to composite first. An empty picture passes the size test as 0
// == 0 and is refused in Compress.
Result<std::string> EncodeJPEG(const Image& img, int quality) {
    if (img.Pix.size() !=
        static_cast<size_t>(std::max(img.Width, 0)) * std::max(img.Height, 0) * 4) {
        return Fail("JPEG: неверное изображение");
    }
    return Compress(img.Pix.data(), img.Width, img.Height, TJPF_RGBA, TJSAMP_420, quality);
}

Result<std::string> EncodeJPEG(const GrayImage& img, int quality) {
    if (img.Pix.size() != static_cast<size_t>(std::max(img.Width, 0)) * std::max(img.Height, 0)) {
        return Fail("JPEG: неверное изображение");
    }
    // Grey input is written as a single-channel JPEG, without colour planes.
    return Compress(img.Pix.data(), img.Width, img.Height, TJPF_GRAY, TJSAMP_GRAY, quality);
}

// ---- resampling -------------------------------------------------------------------------

namespace {

// The value at 0 is the limit of sin(x) / x; computing it would be 0 / 0.
double Sinc(double x) {
    if (x == 0) return 1;
    x *= M_PI;
    return std::sin(x) / x;
}

// Weight at distance x, the same on both sides. Both filters are 1 at 0 and 0 at the other whole
// numbers, so a source pixel exactly under an output pixel passes unchanged when not shrinking.
// Between 1 and 2 the weights are negative, which sharpens edges but can push sums outside 0 to
// 255; the results are clamped for this reason.
double Kernel(Filter f, double x) {
    x = std::abs(x);
    switch (f) {
        case Filter::Lanczos3:
            return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
        case Filter::CatmullRom:
            if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
            if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
            return 0;
    }
    return 0;
}

// The distance at which Kernel reaches zero for good. It must match Kernel: a smaller value would
// cut off taps, a larger one would add taps of weight 0.
double Support(Filter f) {
    return f == Filter::Lanczos3 ? 3 : 2;
}

// For each output position: the first source index and the normalised weights.
struct Taps {
    std::vector<int> Start;
    std::vector<int> Count;
    std::vector<float> Weights;  // count[i] weights for output i, packed at offset[i]
    std::vector<size_t> Offset;
};

// Works out, for one axis, which source pixels feed each output pixel and how strongly. Both sizes
// must be positive. Resize calls it once for columns and once for rows, and the tables are only
// read afterwards, so the threads can share them.
Taps MakeTaps(int srcSize, int dstSize, Filter f) {
    Taps t;
    t.Start.resize(dstSize);
    t.Count.resize(dstSize);
    t.Offset.resize(dstSize);
    double scale = static_cast<double>(srcSize) / dstSize;
    // When shrinking, the kernel is stretched by the scale so that every source pixel contributes;
    // when enlarging it keeps its natural width.
    double fscale = std::max(scale, 1.0);
    double radius = Support(f) * fscale;
    std::vector<double> w;
    for (int i = 0; i < dstSize; ++i) {
        // Pixel centres lie at half positions. Going from 4 pixels to 2, scale is 2 and output 0
        // has its centre at 0.5 * 2 - 0.5 = 0.5, midway between source pixels 0 and 1.
        double center = (i + 0.5) * scale - 0.5;
        // In the same example CatmullRom has a radius of 4, so the range -3.5 to 4.5 is cut to
        // pixels 0 to 3. Taps beyond the edge are left out, not repeated from the edge pixel.
        int lo = std::max(0, static_cast<int>(std::ceil(center - radius)));
        int hi = std::min(srcSize - 1, static_cast<int>(std::floor(center + radius)));
        if (hi < lo) lo = hi = std::clamp(static_cast<int>(std::lround(center)), 0, srcSize - 1);
        w.clear();
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            double k = Kernel(f, (j - center) / fscale);
            w.push_back(k);
            sum += k;
        }
        if (sum == 0) {
            // Only possible at an exact zero of the kernel: take the nearest pixel.
            std::fill(w.begin(), w.end(), 0.0);
            w[std::clamp(static_cast<int>(std::lround(center)) - lo, 0, int(w.size()) - 1)] = 1;
            sum = 1;
        }
        t.Start[i] = lo;
        t.Count[i] = hi - lo + 1;
        t.Offset[i] = t.Weights.size();
        // Dividing by the sum makes the weights add up to 1, also where taps were cut at an edge;
        // otherwise borders would turn darker or lighter.
        for (double k : w) t.Weights.push_back(static_cast<float>(k / sum));
    }
    return t;
}

// The two inner loops of the resampler, built for AVX2 too where the processor has it.
// One row through the horizontal filter: each output pixel is the weighted sum of its taps,
// all four channels at once. Even and odd taps go to separate sums so that two chains of
// additions run side by side.
void FilterRowH(const float* row, const Taps& tx, int width, float* m) {
    for (int x = 0; x < width; ++x) {
        const float* w = tx.Weights.data() + tx.Offset[x];
        const float* p = row + static_cast<size_t>(tx.Start[x]) * 4;
        const int n = tx.Count[x];
        int k = 0;
#if defined(__SSE2__)
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (; k + 1 < n; k += 2, p += 8) {
            a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(w[k + 1]), _mm_loadu_ps(p + 4)));
        }
        // The last tap of an odd count: with five taps the loop takes 0 to 3 and this line takes
        // 4, where p already points.
        if (k < n) a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
        _mm_storeu_ps(m + static_cast<size_t>(x) * 4, _mm_add_ps(a, b));
#else
        float a4[4] = {0, 0, 0, 0};
        for (; k < n; ++k, p += 4) {
            for (int c = 0; c < 4; ++c) a4[c] += w[k] * p[c];
        }
        for (int c = 0; c < 4; ++c) m[x * 4 + c] = a4[c];
#endif
    }
}

// acc[i] (or 0 when first) plus the four rows weighted; unused rows come with weight 0.
__attribute__((target_clones("avx2", "default"))) void AddScaled4(
    float* __restrict acc, const float* __restrict r0, const float* __restrict r1,
    const float* __restrict r2, const float* __restrict r3, const float* wk, size_t n, bool first) {
    const float w0 = wk[0], w1 = wk[1], w2 = wk[2], w3 = wk[3];
    if (first) {
        // The first sweep overwrites acc, which still holds the sums of the previous output row.
        for (size_t i = 0; i < n; ++i) acc[i] = w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
    } else {
        for (size_t i = 0; i < n; ++i) acc[i] += w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
    }
}

// d[i] = acc[i] rounded and limited to 0..255; written so that it vectorises.
void StoreClamped(const float* __restrict acc, uint8_t* __restrict d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        float v = acc[i] + 0.5f;
        v = v < 0.0f ? 0.0f : v;
        v = v > 255.0f ? 255.0f : v;
        d[i] = static_cast<uint8_t>(static_cast<int>(v));
    }
}

// Runs f(first, last) over row ranges, on up to four threads when the job is large enough
// to pay for them.
template <typename F>
void ParallelRows(int rows, size_t pixels, F&& f) {
    unsigned hc = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one part.
    int parts = std::clamp(static_cast<int>(hc), 1, 4);
    if (pixels < 500'000 || rows < parts * 8) parts = 1;
    // Rounded up so that no rows are left over: 33 rows in 4 parts give a chunk of 9, and the last
    // band holds 27 to 32.
    const int chunk = (rows + parts - 1) / parts;
    std::vector<std::thread> threads;
    for (int p = 1; p < parts; ++p) {
        int a = p * chunk, b = std::min(rows, a + chunk);
        if (a < b) threads.emplace_back([&f, a, b] { f(a, b); });
    }
    f(0, std::min(rows, chunk));
    for (auto& t : threads) t.join();
}

uint8_t Clamp8(float v) {
    // Written as a negated test so that NaN also gives 0; a plain v <= 0 would let it through to
    // the cast.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

// Filters rows horizontally, then combines them vertically, using the tables from MakeTaps. Sides
// below 1 are raised to 1. An invalid source gives a plain filled picture of the requested size,
// not an error, and an unchanged size gives a copy without any filtering.
Image Resize(const Image& src, int width, int height, Filter filter) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!Valid(src)) return Image::Filled(width, height);
    if (width == src.Width && height == src.Height) return src;

    // Premultiplied floats, so that transparent pixels carry no colour into their neighbours.
    const int sw = src.Width, sh = src.Height;
    Taps tx = MakeTaps(sw, width, filter);
    Taps ty = MakeTaps(sh, height, filter);

    // Each band of output rows keeps a small ring of horizontally filtered source rows, so
    // the intermediate rows stay in cache instead of going through a whole-picture buffer.
    unsigned minAlpha = 255;
    // The AND of all alpha values is 255 only if each one is; a single 254 clears the lowest bit
    // for good.
    for (size_t i = 3; i < src.Pix.size(); i += 4) minAlpha &= src.Pix[i];
    const bool opaque = minAlpha == 255;
    int ringSize = 1;
    // The ring needs as many slots as the tallest column of taps. The source rows of one output
    // row are consecutive, so they then fall into different slots and none overwrites another that
    // is still in use.
    for (int c : ty.Count) ringSize = std::max(ringSize, c);
    const size_t rowLen = static_cast<size_t>(width) * 4;

    Image out;
    out.Width = width;
    out.Height = height;
    out.Pix.resize(static_cast<size_t>(width) * height * 4);
    ParallelRows(height, static_cast<size_t>(width) * height, [&](int y0, int y1) {
        // Each band owns its buffers, so threads share no writable memory except out, where their
        // rows don't overlap. Source rows near a band border are simply filtered once in each
        // band.
        std::vector<float> ring(rowLen * ringSize);
        std::vector<int> ringRow(ringSize, -1);
        std::vector<float> row(static_cast<size_t>(sw) * 4);
        std::vector<float> acc(rowLen);
        // Filters source row sy horizontally into its ring slot.
        auto filterRow = [&](int sy) -> const float* {
            float* m = ring.data() + static_cast<size_t>(sy % ringSize) * rowLen;
            // Neighbouring output rows mostly need the same source rows, so a slot that already
            // holds sy is reused. The initial -1 matches no row.
            if (ringRow[sy % ringSize] == sy) return m;
            ringRow[sy % ringSize] = sy;
            const uint8_t* s = src.At(0, sy);
            if (opaque) {
                for (size_t i = 0; i < static_cast<size_t>(sw) * 4; ++i) row[i] = s[i];
            } else {
                for (int x = 0; x < sw; ++x) {
                    const float a = s[x * 4 + 3] * (1.0f / 255);
                    float* r = &row[static_cast<size_t>(x) * 4];
                    // Colour is scaled by alpha while alpha itself stays in 0 to 255: 200 with
                    // alpha 51 becomes 200 * 0.2 = 40.
                    r[0] = s[x * 4] * a;
                    r[1] = s[x * 4 + 1] * a;
                    r[2] = s[x * 4 + 2] * a;
                    r[3] = s[x * 4 + 3];
                }
            }
            FilterRowH(row.data(), tx, width, m);
            return m;
        };
        for (int y = y0; y < y1; ++y) {
            const float* w = ty.Weights.data() + ty.Offset[y];
            const int n = ty.Count[y];
            int k = 0;
            // Up to four source rows per sweep over the accumulator.
            for (; k < n; k += 4) {
                const float* r[4];
                float wk[4];
                int used = std::min(4, n - k);
                for (int j = 0; j < 4; ++j) {
                    // When fewer than four rows remain, the last one is repeated with weight 0.
                    // This gives AddScaled4 four readable rows without changing the sum or
                    // filtering a row outside the taps.
                    r[j] = filterRow(ty.Start[y] + k + std::min(j, used - 1));
                    wk[j] = j < used ? w[k + j] : 0.0f;
                }
                AddScaled4(acc.data(), r[0], r[1], r[2], r[3], wk, rowLen, k == 0);
            }
            uint8_t* d = out.At(0, y);
            if (opaque) {
                // Opaque in, opaque out: no alpha to divide by.
                StoreClamped(acc.data(), d, rowLen);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const float a = acc[x * 4 + 3];
                const uint8_t a8 = Clamp8(a);
                d[x * 4 + 3] = a8;
                // Alpha that rounds to 0 may also be slightly negative from the filter. Such
                // pixels become transparent black, which also avoids dividing by zero below.
                if (a8 == 0) {
                    d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = 0;
                    continue;
                }
                // Undoes the premultiplication with the unrounded alpha: 40 at alpha 51 gives 40 *
                // 5 = 200.
                const float inv = 255.0f / a;
                d[x * 4] = Clamp8(acc[x * 4] * inv);
                d[x * 4 + 1] = Clamp8(acc[x * 4 + 1] * inv);
                d[x * 4 + 2] = Clamp8(acc[x * 4 + 2] * inv);
            }
        }
    });
    return out;
}

// ---- turns and compositing --------------------------------------------------------------

Image Rotate(const Image& src, int quarterTurns) {
    // The remainder of a negative number is negative in C++, so 4 is added: -1 becomes 3, one turn
    // the other way.
    int q = ((quarterTurns % 4) + 4) % 4;
    if (q == 0 || !Valid(src)) return src;
    const int W = src.Width, H = src.Height;
    Image out;
    out.Width = (q == 2) ? W : H;
    out.Height = (q == 2) ? H : W;
    out.Pix.resize(src.Pix.size());
    auto* d = reinterpret_cast<uint32_t*>(out.Pix.data());
    const auto* s = reinterpret_cast<const uint32_t*>(src.Pix.data());
    for (int y = 0; y < out.Height; ++y) {
        for (int x = 0; x < out.Width; ++x) {
            int sx = 0, sy = 0;
            // For a source 3 wide and 2 high, output pixel (0, 0) comes from (0, 1): the bottom
            // left corner moves to the top left.
            if (q == 1) {
                sx = y;
                sy = H - 1 - x;
            } else if (q == 2) {
                sx = W - 1 - x;
                sy = H - 1 - y;
            } else {
                sx = W - 1 - y;
                sy = x;
            }
            std::memcpy(d + static_cast<size_t>(y) * out.Width + x,
                        s + static_cast<size_t>(sy) * W + sx, 4);
        }
    }
    return out;
}

// Blends src onto dst in place with its top left corner at (x, y), which may be negative. Parts
// outside dst are clipped, and if either picture is invalid dst stays untouched.
void DrawOver(Image& dst, const Image& src, int x, int y) {
    if (!Valid(dst) || !Valid(src)) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(dst.Width, x + src.Width), y1 = std::min(dst.Height, y + src.Height);
    for (int dy = y0; dy < y1; ++dy) {
        // Clipping on the left or top skips into the source: with x = -10 the first pixel comes
        // from source column 10.
        const uint8_t* s = src.At(x0 - x, dy - y);
        uint8_t* d = dst.At(x0, dy);
        for (int dx = x0; dx < x1; ++dx, s += 4, d += 4) {
            const unsigned sa = s[3];
            if (sa == 255) {
                std::memcpy(d, s, 4);
                continue;
            }
            if (sa == 0) continue;
            const unsigned da = d[3];
            if (da == 255) {
                for (int c = 0; c < 3; ++c) {
                    // On an opaque background integers are enough, and the alpha of dst stays 255.
                    // Source 200 with alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
                    d[c] = static_cast<uint8_t>((s[c] * sa + d[c] * (255 - sa) + 127) / 255);
                }
                continue;
            }
            // General case on straight alpha: out = (Cs·as + Cd·ad·(1−as)) / ao.
            const double as = sa / 255.0, ad = da / 255.0;
            // Not zero here, because sa is at least 1, so the division below is defined. Two
            // layers of alpha 128 give about 0.752, stored as 192.
            const double a = as + ad * (1 - as);
            for (int c = 0; c < 3; ++c) {
                double v = (s[c] * as + d[c] * ad * (1 - as)) / a;
                // d[3] is written only after this loop; da was read beforehand, so the channels
                // all use the old alpha.
                d[c] = static_cast<uint8_t>(std::min(255.0, v + 0.5));
            }
            d[3] = static_cast<uint8_t>(std::min(255.0, a * 255 + 0.5));
        }
    }
}

// The source is scaled with its alpha and blended afterwards, so soft edges mix with what dst
// already holds.
void DrawScaledOver(Image& dst, const Image& src, int x, int y, int w, int h, Filter filter) {
    if (w <= 0 || h <= 0) return;
    DrawOver(dst, Resize(src, w, h, filter), x, y);
}

// Scales src to the largest size that fits with its proportions kept, and centres it on an opaque
// white canvas. An empty source leaves the canvas blank.
Image FitOnWhite(const Image& src, int width, int height, Filter filter) {
    Image canvas = Image::Filled(width, height, 255, 255, 255, 255);
    if (src.Empty() || canvas.Empty()) return canvas;
    // The tighter side decides: 800×600 into 400×400 gives min(0.5, 0.667) = 0.5, so 400×300 is
    // drawn at (0, 50).
    double s = std::min(double(width) / src.Width, double(height) / src.Height);
    int w = std::max(1, static_cast<int>(std::lround(src.Width * s)));
    // Very long pictures keep at least one pixel: 1000×1 into 100×100 would round to a height of
    // 0, which DrawScaledOver would skip.
    int h = std::max(1, static_cast<int>(std::lround(src.Height * s)));
    DrawScaledOver(canvas, src, (width - w) / 2, (height - h) / 2, w, h, filter);
    return canvas;
}

}  // namespace orvek::image
