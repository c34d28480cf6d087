/*
 * Reads a JPEG's frame and Exif details straight from its bytes without decoding it, and turns,
 * greys or shrinks decoded pictures. ReadJpegInfo walks the segments up to the frame header,
 * handing APP1 data to ReadExif on the way. OrientationOf reduces that to the one number which
 * ShownSize and Orient take, falling back to 1, the upright position, when nothing can be read.
 * The picture functions share no state and return a new picture or the one they were given.
 */
#include "imaging/imageutil/imageutil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvek::imageutil {

namespace {

// Like Read32, reads without a bounds check, so callers compare the offset with the length first.
// JPEG segment fields are big-endian; Exif data states its own order.
uint16_t Read16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                     : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t Read32(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                     : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

struct ExifTags {
    int Orientation = 1;
    int Dpi = 0;
};

// The orientation and horizontal resolution tags of IFD0 in an APP1 "Exif" segment's data;
// orientation 1 and no resolution when they are not there.
ExifTags ReadExif(std::string_view seg) {
    ExifTags tags;
    // 14 bytes are the six-byte Exif mark plus the eight-byte TIFF header. The length is given to
    // string_view because the mark ends in two zero bytes.
    if (seg.size() < 14 || seg.substr(0, 6) != std::string_view("Exif\0\0", 6)) return tags;
    // Offsets inside Exif count from the TIFF header, not from the segment, so both the pointer
    // and n leave out the first six bytes.
    const auto* tiff = reinterpret_cast<const unsigned char*>(seg.data()) + 6;
    const size_t n = seg.size() - 6;
    bool big;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        big = true;
    } else if (tiff[0] == 'I' && tiff[1] == 'I') {
        big = false;
    } else {
        return tags;
    }
    if (Read16(tiff + 2, big) != 42) return tags;
    // Held in 64 bits so that adding to an offset near the 32-bit limit cannot wrap past the
    // length test.
    const uint64_t ifd = Read32(tiff + 4, big);
    if (ifd + 2 > n) return tags;
    const unsigned entries = Read16(tiff + ifd, big);
    double resolution = 0;
    int unit = 2;  // inches unless the file says otherwise
    for (unsigned i = 0; i < entries; ++i) {
        const uint64_t at = ifd + 2 + uint64_t{i} * 12;
        // A directory cut short ends the loop but keeps the tags already read.
        if (at + 12 > n) break;
        const unsigned char* e = tiff + at;
        const unsigned tag = Read16(e, big), type = Read16(e + 2, big);
        // Orientation: one SHORT.
        if (tag == 0x0112 && type == 3) {
            // A value this short sits in the entry itself, in the first two of its last four
            // bytes. Numbers outside 1 to 8 count as upright.
            int v = Read16(e + 8, big);
            tags.Orientation = v >= 1 && v <= 8 ? v : 1;
        }
        // XResolution: one RATIONAL, stored where the entry points.
        if (tag == 0x011A && type == 5) {
            const uint64_t where = Read32(e + 8, big);
            // An offset outside the segment or a zero denominator leaves the resolution at 0, that
            // is, unknown.
            if (where + 8 <= n) {
                const uint32_t num = Read32(tiff + where, big), den = Read32(tiff + where + 4, big);
                if (den != 0) resolution = static_cast<double>(num) / den;
            }
        }
        if (tag == 0x0128 && type == 3) unit = Read16(e + 8, big);
    }
    // Converted only after the loop, since the unit may come in a later entry. For example,
    // 11811/100 per centimetre is 118.11 * 2.54 = 299.9994, and adding 0.5 before the cast makes
    // it 300.
    const double dpi = unit == 2 ? resolution : unit == 3 ? resolution * 2.54 : 0;
    if (dpi >= 1 && dpi <= 100000) tags.Dpi = static_cast<int>(dpi + 0.5);
    return tags;
}

// The frame markers lie between C0 and CF, but C4 holds Huffman tables, C8 is reserved and CC sets
// arithmetic coding conditions.
bool IsFrameMarker(unsigned m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

// Stops at the first frame header, so only Exif and Adobe segments placed before it are noticed.
// Each turn of the loop starts with at on a marker's 0xFF byte.
Result<JpegInfo> ReadJpegInfo(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return Fail("это не JPEG");
    JpegInfo info;
    bool exifSeen = false;
    size_t at = 2;
    while (true) {
        // Markers may be preceded by fill bytes.
        if (at >= n || b[at] != 0xFF) return Fail("JPEG повреждён: нет заголовка кадра");
        while (at < n && b[at] == 0xFF) ++at;
        if (at >= n) return Fail("JPEG повреждён: нет заголовка кадра");
        const unsigned marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        // The end of the image or the start of scan data before any frame header means there is no
        // size to find.
        if (marker == 0xD9 || marker == 0xDA) return Fail("JPEG повреждён: нет заголовка кадра");
        if (at + 2 > n) return Fail("JPEG повреждён: обрыв файла");
        const size_t len = Read16(b + at, true);
        // The length includes its own two bytes, so less than 2 is invalid and would make len - 2
        // wrap. A length of 17 leaves 15 bytes of data and moves at on by 17.
        if (len < 2 || at + len > n) return Fail("JPEG повреждён: обрыв файла");
        std::string_view seg(bytes.data() + at + 2, len - 2);
        if (marker == 0xE1 && !exifSeen) {
            const ExifTags tags = ReadExif(seg);
            // APP1 also carries other data, such as XMP. Until a segment yields a tag worth
            // keeping, later ones are still tried, and overwriting loses nothing because only
            // defaults have been stored.
            exifSeen = tags.Orientation != 1 || tags.Dpi != 0;
            info.Orientation = tags.Orientation;
            info.ExifDpi = tags.Dpi;
        }
        if (marker == 0xEE && seg.substr(0, 5) == "Adobe") info.Adobe = true;
        if (IsFrameMarker(marker)) {
            // Six bytes hold the sample precision, two-byte height, two-byte width and component
            // count; height comes before width.
            if (seg.size() < 6) return Fail("JPEG повреждён: короткий заголовок кадра");
            const auto* f = reinterpret_cast<const unsigned char*>(seg.data());
            info.BitsPerComponent = f[0];
            info.Height = Read16(f + 1, true);
            info.Width = Read16(f + 3, true);
            info.Components = f[5];
            if (info.Width <= 0 || info.Height <= 0) {
                return Fail("JPEG повреждён: нулевой размер изображения");
            }
            return info;
        }
        at += len;
    }
}

int OrientationOf(std::string_view bytes) {
    if (image::Sniff(bytes) != image::Format::JPEG) return 1;
    auto info = ReadJpegInfo(bytes);
    return info ? info->Orientation : 1;
}

// Orientations 5 to 8 include a quarter turn, so the sides change places: 300×200 stored is shown
// as 200×300.
image::Size ShownSize(image::Size stored, int orientation) {
    if (orientation >= 5 && orientation <= 8) return {stored.Height, stored.Width};
    return stored;
}

image::Image Orient(const image::Image& img, int orientation) {
    // Orientation 1, unknown values and empty pictures come back as an unchanged copy.
    if (orientation < 2 || orientation > 8 || img.Empty()) return img;
    const int w = img.Width, h = img.Height;
    const auto shown = ShownSize({w, h}, orientation);
    image::Image out;
    out.Width = shown.Width;
    out.Height = shown.Height;
    out.Pix.resize(img.Pix.size());
    // Each stored pixel (c, r) goes to its place (X, Y) in the picture as shown.
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            int x = c, y = r;
            switch (orientation) {
                case 2:
                    x = w - 1 - c;
                    break;
                case 3:
                    x = w - 1 - c, y = h - 1 - r;
                    break;
                case 4:
                    y = h - 1 - r;
                    break;
                case 5:
                    x = r, y = c;
                    break;
                // A quarter turn clockwise: in a 3×2 picture the stored corner (0, 0) goes to (1,
                // 0), the top right of the 2×3 result.
                case 6:
                    x = h - 1 - r, y = c;
                    break;
                case 7:
                    x = h - 1 - r, y = w - 1 - c;
                    break;
                case 8:
                    x = r, y = w - 1 - c;
                    break;
            }
            std::memcpy(out.At(x, y), img.At(c, r), 4);
        }
    }
    return out;
}

image::GrayImage ToGrayscale(const image::Image& img) {
    image::GrayImage g{img.Width, img.Height, {}};
    g.Pix.resize(static_cast<size_t>(img.Width) * static_cast<size_t>(img.Height));
    for (size_t i = 0; i < g.Pix.size(); ++i) {
        const uint8_t* p = img.Pix.data() + i * 4;
        // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and pure
        // red gives 76745 / 1000 = 76. Alpha is ignored.
        g.Pix[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    }
    return g;
}

// Only shrinks: a picture whose longer side is already within L is returned as it came. At L =
// 1000, 4000×3000 becomes 1000×750.
image::Image ResizeLongestSide(image::Image img, int L) {
    int w = img.Width, h = img.Height;
    if (w <= 0 || h <= 0 || std::max(w, h) <= L) return img;
    int nw, nh;
    if (w < h) {
        nh = L;
        nw = static_cast<int>(static_cast<int64_t>(w) * L / h);
    } else {
        nw = L;
        nh = static_cast<int>(static_cast<int64_t>(h) * L / w);
    }
    // The shorter side can round down to nothing, as 5000×2 does at L = 1000, so it is kept at one
    // pixel or more.
    return image::Resize(img, std::max(nw, 1), std::max(nh, 1), image::Filter::Lanczos3);
}

}  // namespace orvek::imageutil
