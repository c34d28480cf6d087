// The ZIP container and the streaming XML tokenizer under the DOCX and XLSX readers.
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "extract/internal.h"
#include "shared/fs/fs.h"

namespace orvek::extract {

namespace {

// Office files protected by a password are not ZIP archives but OLE compound files
// holding the encrypted package; the old binary formats share that signature.
bool LooksLikeOle(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting if the path is a pipe. When the file can't be opened
    // the answer is simply false, which leaves the error message to zip_open.
    fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) return false;
    unsigned char head[8] = {};
    // A file shorter than the 8-byte signature can't match it.
    if (::read(fd.Get(), head, sizeof head) != static_cast<ssize_t>(sizeof head)) return false;
    static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return std::memcmp(head, kOle, sizeof head) == 0;
}

std::string ZipReason(int code) {
    switch (code) {
        case ZIP_ER_NOENT:
            return "файл не найден";
        case ZIP_ER_OPEN:
            return "не удалось открыть файл";
        case ZIP_ER_READ:
            return "ошибка чтения файла";
        case ZIP_ER_NOZIP:
            return "файл повреждён или не является ZIP-архивом";
        case ZIP_ER_INCONS:
            return "архив повреждён";
        case ZIP_ER_CRC:
            return "архив повреждён (контрольная сумма не совпадает)";
        case ZIP_ER_EOF:
            return "архив обрезан";
        case ZIP_ER_MEMORY:
            return "недостаточно памяти";
        case ZIP_ER_ZLIB:
            return "архив повреждён (ошибка распаковки)";
        case ZIP_ER_COMPNOTSUPP:
            return "метод сжатия не поддерживается";
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return "архив зашифрован";
        default:
            return fmt::format("ошибка архива (код {})", code);
    }
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

Result<ZipFilePtr> OpenEntry(zip_t* z, const std::string& name) {
    zip_int64_t idx = zip_name_locate(z, name.c_str(), 0);
    // An absent entry gets its own error kind, so callers can tell it from one that exists but
    // can't be opened.
    if (idx < 0) return Fail(fmt::format("в архиве нет части {}", name), ErrorKind::NotFound);
    ZipFilePtr f(zip_fopen_index(z, static_cast<zip_uint64_t>(idx), 0));
    if (!f) {
        return Fail(fmt::format("не удалось открыть часть {}: {}", name,
                                ZipReason(zip_error_code_zip(zip_get_error(z)))));
    }
    return f;
}

// Reads the entry chunk by chunk, calling sink for each; stops at the size cap.
Status ReadEntry(zip_t* z, const std::string& name, size_t cap,
                 const std::function<bool(const char*, size_t)>& sink) {
    auto f = OpenEntry(z, name);
    if (!f) return Fail(f.error());
    char buf[64 * 1024];
    size_t total = 0;
    for (;;) {
        zip_int64_t n = zip_fread(f->get(), buf, sizeof buf);
        if (n < 0) {
            return Fail(fmt::format("не удалось прочитать часть {}: {}", name,
                                    ZipReason(zip_error_code_zip(zip_file_get_error(f->get())))));
        }
        if (n == 0) return {};
        total += static_cast<size_t>(n);
        // Counts unpacked bytes, so a small archive that expands enormously is stopped too. The
        // check comes before sink, which therefore never receives the chunk that crosses the cap.
        if (total > cap) {
            return Fail(fmt::format("часть {} слишком велика (больше {} МБ)", name, cap >> 20));
        }
        // A sink that returns false ends the read as a success. If it stopped because of an error,
        // it has to keep that error itself, as ParseZipXml does.
        if (!sink(buf, static_cast<size_t>(n))) return {};
    }
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Shared between XmlStream and the callbacks below. Expat reports a stopped parse as an error, and
// these flags are how Feed tells why it stopped.
struct XmlState {
    const XmlHandler* H;
    XML_Parser Parser;
    int Depth = 0;
    bool TooDeep = false;
    bool Finished = false;  // the handler has all it wants
};

// The parser runs without namespace handling, so names arrive with their prefix: "a:srgbClr"
// becomes "srgbClr". Handlers thus work whatever prefix a document picks.
std::string_view Local(const char* name) {
    std::string_view n(name);
    auto c = n.rfind(':');
    return c == std::string_view::npos ? n : n.substr(c + 1);
}

void OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* st = static_cast<XmlState*>(ud);
    // An element at exactly kMaxXmlDepth still passes; the next level stops the parse before the
    // handler sees it.
    if (++st->Depth > kMaxXmlDepth) {
        st->TooDeep = true;
        XML_StopParser(st->Parser, XML_FALSE);
        return;
    }
    if (st->H->Start) st->H->Start(Local(name), XmlAttrs{atts});
    // Asked after Start, so the handler can decide on the very element it has just been given.
    if (st->H->Done && st->H->Done()) {
        st->Finished = true;
        XML_StopParser(st->Parser, XML_FALSE);
    }
}

void OnEnd(void* ud, const XML_Char* name) {
    auto* st = static_cast<XmlState*>(ud);
    --st->Depth;
    if (st->H->End) st->H->End(Local(name));
}

// The text is not zero-terminated, and expat may deliver one run of text in several calls, so
// handlers have to append and not assign.
void OnText(void* ud, const XML_Char* s, int len) {
    auto* st = static_cast<XmlState*>(ud);
    if (st->H->Text) st->H->Text(std::string_view(s, static_cast<size_t>(len)));
}

// One tokenizer run fed in chunks.
class XmlStream {
  public:
    // The encoding comes from the document (UTF-8 or UTF-16 by its first bytes, or its
    // declaration); the handlers always see UTF-8.
    explicit XmlStream(const XmlHandler& h) : p_(XML_ParserCreate(nullptr)) {
        // Keeps a pointer to h, which must outlive the stream. The parser in turn holds the
        // address of st_, so the object has to stay where it was built.
        st_.H = &h;
        st_.Parser = p_.get();
        XML_SetUserData(p_.get(), &st_);
        XML_SetElementHandler(p_.get(), OnStart, OnEnd);
        XML_SetCharacterDataHandler(p_.get(), OnText);
        // Parameter entities and external subsets are never loaded.
        XML_SetParamEntityParsing(p_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    }
    bool Ok() const { return p_ != nullptr; }
    bool Finished() const { return st_.Finished; }

    Status Feed(const char* data, size_t n, bool final) {
        // A stopped parser can't take more data, so later calls, including the final one, count as
        // success.
        if (st_.Finished) return {};
        if (XML_Parse(p_.get(), data, static_cast<int>(n), final ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // XML_Parse also fails when OnStart stopped it on purpose, so the flags are checked
            // before the input is blamed.
            if (st_.Finished) return {};
            if (st_.TooDeep) return Fail("XML повреждён: слишком глубокая вложенность элементов");
            return Fail(fmt::format("XML повреждён (строка {}, столбец {})",
                                    XML_GetCurrentLineNumber(p_.get()),
                                    XML_GetCurrentColumnNumber(p_.get())));
        }
        return {};
    }

  private:
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> p_;
    XmlState st_;
};

}  // namespace

// The order matters: special files are refused before anything opens them, and the OLE check comes
// before zip_open, which could only say that the file is not an archive.
Result<ZipPtr> OpenZip(const std::string& path) {
    if (fs::IsSpecialFile(path)) {
        return Fail(fmt::format("не удалось открыть документ: {}", fs::kNotAFile));
    }
    if (LooksLikeOle(path)) {
        return Fail(
            "не удалось открыть документ: файл защищён паролем или сохранён в старом формате "
            "Office");
    }
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        return Fail(fmt::format("не удалось открыть документ: {}", ZipReason(err)),
                    err == ZIP_ER_NOENT ? ErrorKind::NotFound : ErrorKind::Other);
    }
    return ZipPtr(z);
}

bool ZipHasEntry(zip_t* z, const std::string& name) {
    return zip_name_locate(z, name.c_str(), 0) >= 0;
}

// Gives nullopt alike for an entry that is absent, unreadable or over the cap; a partly read one
// is discarded.
std::optional<std::string> ReadZipFile(zip_t* z, const std::string& name) {
    std::string out;
    auto st = ReadEntry(z, name, kMaxWholeEntryBytes, [&](const char* p, size_t n) {
        out.append(p, n);
        return true;
    });
    if (!st) return std::nullopt;
    return out;
}

// Raw alternates names and values up to a null name. Prefixes are ignored and the first match
// wins, so "id" finds r:id.
std::optional<std::string_view> XmlAttrs::Get(std::string_view local) const {
    if (!Raw) return std::nullopt;
    for (const char** a = Raw; a[0]; a += 2) {
        if (Local(a[0]) == local) return std::string_view(a[1]);
    }
    return std::nullopt;
}

Status ParseXml(std::string_view bytes, const XmlHandler& h) {
    XmlStream x(h);
    if (!x.Ok()) return Fail("недостаточно памяти для разбора XML");
    // Fed in slices so that sizes beyond int never reach the parser in one call.
    constexpr size_t kSlice = 1 << 20;
    size_t off = 0;
    // Runs at least once, so that empty input still reaches the parser as final and is reported as
    // an error. With 2.5 MiB there are three calls, and only the last, of 0.5 MiB, is marked
    // final.
    do {
        size_t n = std::min(kSlice, bytes.size() - off);
        if (auto st = x.Feed(bytes.data() + off, n, off + n == bytes.size()); !st) return st;
        off += n;
    } while (off < bytes.size() && !x.Finished());
    return {};
}

Status ParseZipXml(zip_t* z, const std::string& name, const XmlHandler& h) {
    XmlStream x(h);
    if (!x.Ok()) return Fail("недостаточно памяти для разбора XML");
    Status parsed;
    auto st = ReadEntry(z, name, kMaxEntryBytes, [&](const char* p, size_t n) {
        // ReadEntry returns success when this callback stops it, so the parse error is kept
        // outside and checked after the read error.
        parsed = x.Feed(p, n, false);
        return parsed.has_value() && !x.Finished();
    });
    if (!st) return st;
    if (!parsed) return Wrapped(name, parsed.error());
    // Chunks are fed without knowing which is the last, so this empty final call is what catches a
    // document that ends too early. After an early finish by the handler it does nothing.
    if (auto fin = x.Feed(nullptr, 0, true); !fin) return Wrapped(name, fin.error());
    return {};
}

}  // namespace orvek::extract
