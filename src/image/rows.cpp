// Row by row encoders: PNG through spng's progressive writing, JPEG through libjpeg's
// scanlines (the TurboJPEG interface wants the whole picture).
// jpeglib.h wants FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "image/image.h"

namespace orvek::image {

namespace {

// Here next is the number of rows already accepted. Subtracting it from height, rather than adding
// count to it, keeps a huge count from overflowing. With height 100 and 90 rows accepted, 10 more
// pass and 11 fail; a count of zero passes.
Status CheckRows(int next, int count, int height) {
    if (count < 0 || count > height - next) return Fail("изображение: лишние строки");
    return {};
}

// Start has to succeed before Add, and Finish gives a result only once exactly height_ rows have
// gone in. Until then the compressed data gathers inside the spng context.
class PngRows final : public RowEncoder {
  public:
    PngRows(int width, int height) : width_(width), height_(height) {}
    ~PngRows() override {
        if (ctx_ != nullptr) spng_ctx_free(ctx_);
    }

    Status Start(int level, int dpi) {
        ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
        if (ctx_ == nullptr) return Fail("PNG: не удалось создать кодировщик");
        // Finish depends on this option: spng_get_png_buffer has something to return only when
        // spng writes to its own buffer.
        spng_set_option(ctx_, SPNG_ENCODE_TO_BUFFER, 1);
        // A negative level leaves spng's default in place, and anything above 9, zlib's highest
        // level, is lowered to 9.
        if (level >= 0) spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, std::min(level, 9));
        spng_ihdr ihdr{};
        ihdr.width = static_cast<uint32_t>(width_);
        ihdr.height = static_cast<uint32_t>(height_);
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        int rc = spng_set_ihdr(ctx_, &ihdr);
        if (rc == 0 && dpi > 0) {
            // PNG stores pixels per metre, so 300 dpi becomes 300 / 0.0254 = 11811. The trailing 1
            // in phys says that the unit is the metre.
            auto ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
            spng_phys phys{ppm, ppm, 1};
            rc = spng_set_phys(ctx_, &phys);
        }
        if (rc == 0) {
            // No pixels are passed yet, hence the null image and zero length: this call only
            // prepares for the rows that Add sends. The finalize flag makes spng close the file
            // after the last row.
            rc = spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
        }
        if (rc != 0) return Fail(fmt::format("PNG: {}", spng_strerror(rc)));
        return {};
    }

    Status Add(const uint8_t* rows, int count) override {
        if (auto st = CheckRows(next_, count, height_); !st) return st;
        const size_t stride = static_cast<size_t>(width_) * 4;
        for (int y = 0; y < count; ++y) {
            int rc = spng_encode_row(ctx_, rows + stride * static_cast<size_t>(y), stride);
            // The last row answers that the picture is complete.
            if (rc != 0 && rc != SPNG_EOI) return Fail(fmt::format("PNG: {}", spng_strerror(rc)));
        }
        // The count moves only when the whole batch is in. After a failure part-way, some rows are
        // already encoded though not counted, so the same batch cannot simply be sent again.
        next_ += count;
        return {};
    }

    Result<std::string> Finish() override {
        if (next_ != height_) return Fail("PNG: строк меньше, чем в изображении");
        size_t len = 0;
        int err = 0;
        // The buffer now belongs to this function, so both paths below release it with free, the
        // good one after copying it into the string.
        void* buf = spng_get_png_buffer(ctx_, &len, &err);
        if (buf == nullptr || err != 0) {
            std::free(buf);
            return Fail(fmt::format("PNG: {}", spng_strerror(err)));
        }
        std::string out(static_cast<const char*>(buf), len);
        std::free(buf);
        return out;
    }

  private:
    int width_, height_, next_ = 0;
    spng_ctx* ctx_ = nullptr;
};

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the call in progress. The functions that set it hold no objects with destructors.
struct JpegError {
    // Must stay the first member: JpegErrorExit casts the jpeg_error_mgr pointer that libjpeg
    // holds back to a JpegError.
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
    char Text[JMSG_LENGTH_MAX];
};

// The message is put into Text before the jump, because the interrupted call then returns false
// and its caller builds the error from Text.
[[noreturn]] void JpegErrorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->Text);
    std::longjmp(e->Jump, 1);
}

// StartC, WriteC and FinishC each set their own jump point, since one is valid only while the
// function that called setjmp is still running. Strings are built in the public methods, outside
// the reach of the jump.
class JpegRows final : public RowEncoder {
  public:
    JpegRows(int width, int height) : width_(width), height_(height) {
        rgb_.resize(static_cast<size_t>(width) * 3);
    }
    ~JpegRows() override {
        if (created_) jpeg_destroy_compress(&info_);
        std::free(out_);
    }

    Status Start(int quality) {
        if (!StartC(std::clamp(quality, 1, 100))) return Fail(std::string("JPEG: ") + err_.Text);
        return {};
    }

    Status Add(const uint8_t* rows, int count) override {
        if (auto st = CheckRows(next_, count, height_); !st) return st;
        for (int y = 0; y < count; ++y) {
            const uint8_t* px = rows + static_cast<size_t>(y) * width_ * 4;
            uint8_t* out = rgb_.data();
            for (int x = 0; x < width_; ++x, px += 4, out += 3) {
                // JPEG has no alpha: opaque pixels are copied as they are, and the others are
                // blended channel by channel through OnWhite.
                for (int c = 0; c < 3; ++c) out[c] = px[3] == 255 ? px[c] : OnWhite(px[c], px[3]);
            }
            if (!WriteC()) return Fail(std::string("JPEG: ") + err_.Text);
        }
        next_ += count;
        return {};
    }

    Result<std::string> Finish() override {
        if (next_ != height_) return Fail("JPEG: строк меньше, чем в изображении");
        if (!FinishC()) return Fail(std::string("JPEG: ") + err_.Text);
        return std::string(reinterpret_cast<const char*>(out_), size_);
    }

  private:
    bool StartC(int quality) {
        // The error manager is attached before jpeg_create_compress, which can itself report an
        // error.
        info_.err = jpeg_std_error(&err_.Mgr);
        err_.Mgr.error_exit = JpegErrorExit;
        if (setjmp(err_.Jump) != 0) return false;
        jpeg_create_compress(&info_);
        // Set only after creation, so the destructor does not destroy a structure that libjpeg
        // never initialised.
        created_ = true;
        // A null out_ with zero size_ makes libjpeg allocate the buffer and grow it as needed. The
        // final pointer and length are stored by jpeg_finish_compress, so Finish reads them only
        // after FinishC.
        jpeg_mem_dest(&info_, &out_, &size_);
        info_.image_width = static_cast<JDIMENSION>(width_);
        info_.image_height = static_cast<JDIMENSION>(height_);
        info_.input_components = 3;
        info_.in_color_space = JCS_RGB;
        // The defaults are chosen from in_color_space, so that is set first; the quality call then
        // replaces the default tables.
        jpeg_set_defaults(&info_);
        jpeg_set_quality(&info_, quality, TRUE);
        jpeg_start_compress(&info_, TRUE);
        return true;
    }
    bool WriteC() {
        if (setjmp(err_.Jump) != 0) return false;
        JSAMPROW row = rgb_.data();
        jpeg_write_scanlines(&info_, &row, 1);
        return true;
    }
    bool FinishC() {
        if (setjmp(err_.Jump) != 0) return false;
        jpeg_finish_compress(&info_);
        return true;
    }

    int width_, height_, next_ = 0;
    std::vector<uint8_t> rgb_;
    jpeg_compress_struct info_{};
    JpegError err_{};
    bool created_ = false;
    unsigned char* out_ = nullptr;
    unsigned long size_ = 0;
};

}  // namespace

Result<std::unique_ptr<RowEncoder>> RowEncoder::PNG(int width, int height, int level, int dpi) {
    if (width <= 0 || height <= 0) return Fail("PNG: пустое или неверное изображение");
    auto enc = std::make_unique<PngRows>(width, height);
    // Starting here means a caller receives either an encoder ready for rows or the error, not one
    // that still needs Start.
    if (auto st = enc->Start(level, dpi); !st) return std::unexpected(st.error());
    return std::unique_ptr<RowEncoder>(std::move(enc));
}

Result<std::unique_ptr<RowEncoder>> RowEncoder::JPEG(int width, int height, int quality) {
    if (width <= 0 || height <= 0) return Fail("JPEG: пустое изображение");
    // libjpeg's limit; beyond it the encoder would refuse anyway.
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        return Fail(fmt::format("JPEG: изображение больше {} точек", JPEG_MAX_DIMENSION));
    }
    auto enc = std::make_unique<JpegRows>(width, height);
    if (auto st = enc->Start(quality); !st) return std::unexpected(st.error());
    return std::unique_ptr<RowEncoder>(std::move(enc));
}

}  // namespace orvek::image
