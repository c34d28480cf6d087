// GIF (its first frame) through giflib and WebP through libwebp.
#include <gif_lib.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "image/image.h"

namespace orvek::image {

namespace {

// As in image.cpp: above this many pixels a picture is refused rather than decoded.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// Each side is bounded before the product is taken, so w * h stays below 2^58 and cannot wrap in
// 64 bits. A zero side is an error, not an empty picture.
Status CheckSize(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) return Fail("изображение пустое");
    if (w > INT32_MAX / 4 || h > INT32_MAX / 4 || w * h > kMaxPixels) {
        return Fail(fmt::format("изображение слишком велико: {}×{}", w, h));
    }
    return {};
}

// Bytes only points at the caller's data, which must stay alive while the decoder reads. Pos never
// passes its end.
struct GifInput {
    std::string_view Bytes;
    size_t Pos = 0;
};

// Feeds giflib from memory. Near the end it returns fewer bytes than asked, which giflib treats as
// a failed read: with 3 bytes left and n = 10 it copies 3.
int GifRead(GifFileType* gif, GifByteType* buf, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), in->Bytes.size() - in->Pos);
    std::memcpy(buf, in->Bytes.data() + in->Pos, take);
    in->Pos += take;
    return static_cast<int>(take);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

struct FreeWebP {
    void operator()(uint8_t* p) const { WebPFree(p); }
};

}  // namespace

bool IsGIF(std::string_view b) {
    return b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a");
}

// Bytes 4 to 7 hold the RIFF length, which is not compared.
bool IsWebP(std::string_view b) {
    return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

Result<ScanPage> DecodeGIF(std::string_view bytes) {
    constexpr const char* kBroken = "повреждённый GIF";
    GifInput input{bytes, 0};
    int error = 0;
    // The handle keeps a pointer to input, so input is declared first and outlives it.
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, GifRead, &error));
    if (!gif) return Fail(kBroken);
    const int screenW = gif->SWidth, screenH = gif->SHeight;
    if (auto st = CheckSize(static_cast<uint64_t>(std::max(screenW, 0)),
                            static_cast<uint64_t>(std::max(screenH, 0)));
        !st) {
        return Fail(st.error());
    }
    // This value is negative and so equals no pixel index until an extension names one.
    int transparent = NO_TRANSPARENT_COLOR;
    // Records up to the first picture: extensions give its transparent colour.
    while (true) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return Fail(kBroken);
        if (record == TERMINATE_RECORD_TYPE) return Fail("GIF без изображений");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return Fail(kBroken);
            // ext[0] is the byte count of the block; its data starts at ext + 1.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    transparent = gcb.TransparentColor;
                }
            }
            // The remaining sub-blocks must be consumed until ext becomes null, or the next record
            // type would be read from inside this extension.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return Fail(kBroken);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Fail(kBroken);
        break;
    }
    const GifImageDesc& desc = gif->Image;
    // The frame's own palette wins over the screen's.
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (colours == nullptr || desc.Width <= 0 || desc.Height <= 0) return Fail(kBroken);
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // The frame sits on a screen that is transparent where the frame leaves it.
    ScanPage page;
    page.Picture = Image::Filled(screenW, screenH, 0, 0, 0, 0);
    // Copies the decoded line to screen row desc.Top + y. A row off the screen is dropped only
    // after it was read, since the compressed rows come strictly in sequence.
    auto putRow = [&](int y) {
        const int sy = desc.Top + y;
        if (sy < 0 || sy >= screenH) return;
        for (int x = 0; x < desc.Width; ++x) {
            const int sx = desc.Left + x;
            const int v = line[static_cast<size_t>(x)];
            // Skipped pixels keep the transparent fill, including those whose index lies beyond
            // the palette.
            if (sx < 0 || sx >= screenW || v == transparent || v >= colours->ColorCount) continue;
            uint8_t* px = page.Picture.At(sx, sy);
            const GifColorType& c = colours->Colors[v];
            px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
        }
    };
    if (desc.Interlace) {
        // Interlaced rows arrive in four passes: for a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    return Fail(kBroken);
                }
                putRow(y);
            }
        }
    } else {
        for (int y = 0; y < desc.Height; ++y) {
            if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return Fail(kBroken);
            putRow(y);
        }
    }
    // Untouched pixels are 0, 0, 0 and count as grey, so only drawn colours can clear the flag.
    bool gray = true;
    for (size_t i = 0; i < page.Picture.Pix.size() && gray; i += 4) {
        const uint8_t* p = page.Picture.Pix.data() + i;
        gray = p[0] == p[1] && p[1] == p[2];
    }
    page.Gray = gray;
    return page;
}

Result<ScanPage> DecodeWebP(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int w = 0, h = 0;
    // Reads the header alone, so that the size is checked before libwebp allocates the pixels.
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) return Fail("повреждённый WebP");
    if (auto st =
            CheckSize(static_cast<uint64_t>(std::max(w, 0)), static_cast<uint64_t>(std::max(h, 0)));
        !st) {
        return Fail(st.error());
    }
    std::unique_ptr<uint8_t, FreeWebP> pixels(WebPDecodeRGBA(data, bytes.size(), &w, &h));
    if (!pixels) return Fail("повреждённый WebP");
    ScanPage page;
    page.Picture.Width = w;
    page.Picture.Height = h;
    // The pixels are copied because libwebp's buffer has to go back through WebPFree.
    page.Picture.Pix.assign(pixels.get(), pixels.get() + static_cast<size_t>(w) * h * 4);
    return page;
}

}  // namespace orvek::image
