// The byte protocol between the rendering service and an engine process. Each request is a
// header (magic, operation, payload length) and a payload; each answer is a header (magic,
// status, payload length) and a payload. Numbers are little-endian, texts are a 32-bit
// length and UTF-8 bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::pdfrender::proto {

inline constexpr uint32_t kRequestMagic = 0x4f525131;  // "ORQ1"
inline constexpr uint32_t kAnswerMagic = 0x4f525331;   // "ORS1"
inline constexpr size_t kHeaderSize = 16;

// The engine gets a sealed memory file of this size as descriptor 3 and renders into it;
// larger rasters travel through the socket instead.
inline constexpr size_t kSharedRasterSize = size_t(256) << 20;
inline constexpr int kSharedRasterFd = 3;
// The largest raster the engine makes.
inline constexpr uint64_t kMaxRasterBytes = uint64_t(1) << 30;

enum class Op : uint32_t {
    PageCount = 6,   // i32 (unused) -> i32 page count
    PageSize = 2,    // i32 index -> f64 width, f64 height
    TextBlocks = 4,  // i32 index -> u32 n, n x (f64 l, t, r, b, u8 font, i32 weight,
                     //                        i32 flags, str name, str text)
    PageText = 5,    // i32 index -> UTF-8 text
    LoadFile = 10,   // str password (empty: none) -> nothing; the file's descriptor
                     // comes with the request's header, and the library reads the file
                     // through it as it needs, so no copy of the document is held
    RenderRows = 9,  // i32 index, i32 dpi, i32 width, i32 height, i32 top, u32 max bytes,
                     // u32 offset -> i32 width, i32 height, i32 top, i32 rows, u32 where,
                     // u32 0, [RGBA]: rows top.. of the page drawn at dpi, or to fill exactly
                     // width x height pixels when width > 0, as many as fit in max bytes
                     // (at least one); where = 1: the pixels are in the shared raster
                     // (fd 3) from offset, else they follow
};

enum class Status : uint32_t {
    Ok = 0,
    Failed = 1,  // payload: the engine's error text
};

// Appends numbers and texts to a byte string.
class Writer {
  public:
    std::string& Bytes() { return buf_; }
    template <typename T>
    void Put(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        buf_.append(b, sizeof(T));
    }
    void PutStr(std::string_view s) {
        Put<uint32_t>(static_cast<uint32_t>(s.size()));
        buf_.append(s);
    }

  private:
    std::string buf_;
};

// Reads numbers and texts from a byte range; every read checks the remaining length.
class Reader {
  public:
    explicit Reader(std::string_view b) : b_(b) {}
    template <typename T>
    std::optional<T> Get() {
        if (b_.size() < sizeof(T)) return std::nullopt;
        T v;
        std::memcpy(&v, b_.data(), sizeof(T));
        b_.remove_prefix(sizeof(T));
        return v;
    }
    std::optional<std::string> GetStr() {
        auto n = Get<uint32_t>();
        if (!n || b_.size() < *n) return std::nullopt;
        std::string s(b_.substr(0, *n));
        b_.remove_prefix(*n);
        return s;
    }
    std::string_view Rest() const { return b_; }
    bool AtEnd() const { return b_.empty(); }

  private:
    std::string_view b_;
};

struct Header {
    uint32_t Magic = 0;
    uint32_t Code = 0;  // Op of a request, Status of an answer
    uint64_t Length = 0;
};

inline void EncodeHeader(const Header& h, char out[kHeaderSize]) {
    std::memcpy(out, &h.Magic, 4);
    std::memcpy(out + 4, &h.Code, 4);
    std::memcpy(out + 8, &h.Length, 8);
}

inline Header DecodeHeader(const char in[kHeaderSize]) {
    Header h;
    std::memcpy(&h.Magic, in, 4);
    std::memcpy(&h.Code, in + 4, 4);
    std::memcpy(&h.Length, in + 8, 8);
    return h;
}

}  // namespace orvek::pdfrender::proto
