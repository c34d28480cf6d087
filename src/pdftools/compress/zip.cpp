// ZIP writing on zlib: Deflate entries dated with their file's modification time and UTF-8
// names flagged. Written by hand: small, and no archive library to carry for it.
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "pdftools/compress/compress.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::compress {

namespace {

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

bool IsPlainASCII(const std::string& s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Raw Deflate (no zlib header), as ZIP method 8 stores it.
Result<std::string> Deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return Fail("ZIP: не удалось начать сжатие данных");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return Fail("ZIP: не удалось сжать данные");
    return out;
}

// The file's modification time in the DOS form ZIP keeps (local time, two-second steps);
// 1980-01-01 for a file older than the form can hold.
std::pair<uint16_t, uint16_t> DosTime(const std::string& path) {
    struct stat st {};
    std::tm local{};
    if (::stat(path.c_str(), &st) != 0 || ::localtime_r(&st.st_mtime, &local) == nullptr ||
        local.tm_year < 80) {
        return {0, (1 << 5) | 1};
    }
    const int year = std::min(local.tm_year - 80, 127);
    return {static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
            static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

}  // namespace

Status WriteZipArchive(const std::vector<std::string>& files, const std::vector<std::string>& names,
                       std::string archive) {
    if (archive.empty()) return Fail("путь к архиву пуст");
    archive = strings::WithEnding(std::move(archive), ".zip");

    constexpr uint32_t kLimit = 0xfffffffeu;  // beyond this ZIP64 would be needed
    std::string body, central;
    uint16_t count = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        if (path.empty() || !fs::FileExists(path)) continue;
        std::string name = i < names.size() && !names[i].empty()
                               ? names[i]
                               : std::filesystem::path(path).filename().string();
        auto bytes = fs::ReadFile(path);
        if (!bytes) return Fail(bytes.error());
        auto packed = Deflate(*bytes);
        if (!packed) return Fail(packed.error());
        if (bytes->size() > kLimit || body.size() + packed->size() > kLimit || count == 0xffff) {
            return Fail("zip: архив слишком большой");
        }
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes->data()),
                                                   static_cast<uInt>(bytes->size())));
        uint16_t flags = IsPlainASCII(name) ? 0 : 0x0800;  // bit 11: the name is UTF-8
        auto offset = static_cast<uint32_t>(body.size());
        const auto [time, date] = DosTime(path);

        std::string header;
        Put32(header, 0x04034b50);
        Put16(header, 20);  // version needed: 2.0
        Put16(header, flags);
        Put16(header, 8);  // Deflate
        Put16(header, time);
        Put16(header, date);
        Put32(header, crc);
        Put32(header, static_cast<uint32_t>(packed->size()));
        Put32(header, static_cast<uint32_t>(bytes->size()));
        Put16(header, static_cast<uint32_t>(name.size()));
        Put16(header, 0);  // extra length
        body += header + name + *packed;

        Put32(central, 0x02014b50);
        Put16(central, 0x0314);  // made by: Unix, 2.0
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, 8);
        Put16(central, time);
        Put16(central, date);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(packed->size()));
        Put32(central, static_cast<uint32_t>(bytes->size()));
        Put16(central, static_cast<uint32_t>(name.size()));
        Put16(central, 0);               // extra length
        Put16(central, 0);               // comment length
        Put16(central, 0);               // disk
        Put16(central, 0);               // internal attributes
        Put32(central, 0100644u << 16);  // external attributes: a regular file, rw-r--r--
        Put32(central, offset);
        central += name;
        ++count;
    }
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count);
    Put16(end, count);
    Put32(end, static_cast<uint32_t>(central.size()));
    Put32(end, static_cast<uint32_t>(body.size()));
    Put16(end, 0);
    // Written beside and renamed: the archive appears whole or not at all.
    return fs::WriteFileAtomic(archive, body + central + end, 0644);
}

}  // namespace orvek::compress
