// orvek-pdfium: one PDFium instance for one document. Reads requests from standard input
// and writes answers to standard output (see protocol.h); ends when its input closes.
// Diagnostics of the library go nowhere: both standard streams point at /dev/null once the
// protocol descriptors are taken.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdfrender/engine/fpdf.h"
#include "pdfrender/engine/protocol.h"
#include "pdfrender/engine/utf.h"
#include "shared/heap/heap.h"

namespace proto = orvek::pdfrender::proto;

namespace {

int g_in = -1;
int g_out = -1;
uint8_t* g_shared = nullptr;  // the shared raster, kSharedRasterSize bytes, or null
size_t g_sharedReady = 0;     // how much of it is mapped in already

// Maps in the first bytes of the shared raster in one call rather than a fault for every
// 4 KiB the drawing first touches (the larger part of a small page's cost).
void PrepareShared(size_t bytes) {
    if (bytes > g_sharedReady &&
        orvek::heap::MapIn(g_shared + g_sharedReady, bytes - g_sharedReady, true)) {
        g_sharedReady = bytes;
    }
}

bool ReadFull(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads a request's header, and the descriptor that may come with it (-1 when none).
bool ReadHeader(int fd, char* p, size_t n, int& passed) {
    passed = -1;
    while (n > 0) {
        iovec iov{p, n};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t r = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            int got = -1;
            std::memcpy(&got, CMSG_DATA(c), sizeof got);
            if (passed >= 0) ::close(passed);
            passed = got;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteFull(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Sends an answer whose payload sits in buf after kHeaderSize reserved bytes.
void Answer(proto::Status st, std::string& buf) {
    proto::Header h{proto::kAnswerMagic, static_cast<uint32_t>(st),
                    buf.size() - proto::kHeaderSize};
    proto::EncodeHeader(h, buf.data());
    if (!WriteFull(g_out, buf.data(), buf.size())) std::_Exit(0);
}

std::string NewAnswer() {
    return std::string(proto::kHeaderSize, '\0');
}

void Fail(unsigned long code, const std::string& text) {
    std::string buf = NewAnswer();
    proto::Writer w;
    w.Put<uint32_t>(static_cast<uint32_t>(code));
    w.PutStr(text);
    buf += w.Bytes();
    Answer(proto::Status::Failed, buf);
}

std::string ErrorText(unsigned long code) {
    switch (code) {
        case FPDF_ERR_SUCCESS:
            return "ошибка без кода";
        case FPDF_ERR_FILE:
            return "файл не найден или не открывается";
        case FPDF_ERR_FORMAT:
            return "файл не в формате PDF или повреждён";
        case FPDF_ERR_PASSWORD:
            return "нужен пароль или пароль неверен";
        case FPDF_ERR_SECURITY:
            return "неподдерживаемая схема защиты";
        case FPDF_ERR_PAGE:
            return "страница не найдена или её содержимое повреждено";
        default:
            return "неизвестная ошибка";
    }
}

void FailLast(const std::string& what) {
    unsigned long code = FPDF_GetLastError();
    Fail(code, what.empty() ? ErrorText(code) : what + ": " + ErrorText(code));
}

// The loaded document and everything that lives as long as it.
struct Document {
    int Fd = -1;  // the library reads the file through this for the document's whole life
    FPDF_FILEACCESS Access{};
    FPDF_DOCUMENT Doc = nullptr;
    FPDF_FORMFILLINFO FormInfo{};
    FPDF_FORMHANDLE Form = nullptr;
};

Document g_doc;

// A loaded page, closed (with the form's notice) on scope exit.
class Page {
  public:
    explicit Page(int index) : page_(FPDF_LoadPage(g_doc.Doc, index)) {
        if (page_ != nullptr && g_doc.Form != nullptr) FORM_OnAfterLoadPage(page_, g_doc.Form);
    }
    ~Page() {
        if (page_ == nullptr) return;
        if (g_doc.Form != nullptr) FORM_OnBeforeClosePage(page_, g_doc.Form);
        FPDF_ClosePage(page_);
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    FPDF_PAGE Get() const { return page_; }

  private:
    FPDF_PAGE page_;
};

// The last page used stays loaded: callers often render a page and then read its text.
std::unique_ptr<Page> g_page;
int g_pageIndex = -1;

FPDF_PAGE LoadPage(int index) {
    if (g_page != nullptr && g_pageIndex == index) return g_page->Get();
    g_page.reset();
    g_pageIndex = -1;
    auto page = std::make_unique<Page>(index);
    if (page->Get() == nullptr) return nullptr;
    g_page = std::move(page);
    g_pageIndex = index;
    return g_page->Get();
}

class TextPage {
  public:
    explicit TextPage(FPDF_PAGE page) : tp_(FPDFText_LoadPage(page)) {
        if (tp_ == nullptr) return;
        // Characters without a Unicode value carry their code; those that read as UTF-8
        // letters are given back as the letters.
        for (int i = 0, n = FPDFText_CountChars(tp_); i < n; ++i) {
            if (FPDFText_HasUnicodeMapError(tp_, i) != 1) continue;
            char32_t code = FPDFText_GetUnicode(tp_, i);
            if (char32_t c = orvek::pdfrender::LetterOfUtf8Code(code)) raw_.emplace(code, c);
        }
    }
    ~TextPage() {
        if (tp_ != nullptr) FPDFText_ClosePage(tp_);
    }
    TextPage(const TextPage&) = delete;
    TextPage& operator=(const TextPage&) = delete;
    FPDF_TEXTPAGE Get() const { return tp_; }

    std::string ToUtf8(const unsigned short* s, size_t n) const {
        return orvek::pdfrender::Utf16ToUtf8(s, n, raw_);
    }
    char32_t Letter(int index) const {
        char32_t c = FPDFText_GetUnicode(tp_, index);
        auto it = raw_.find(c);
        return it == raw_.end() ? c : it->second;
    }

  private:
    FPDF_TEXTPAGE tp_;
    orvek::pdfrender::CodeLetters raw_;
};

class Bitmap {
  public:
    Bitmap(int w, int h, void* buf, int stride)
        : bmp_(FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, buf, stride)) {}
    ~Bitmap() {
        if (bmp_ != nullptr) FPDFBitmap_Destroy(bmp_);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    FPDF_BITMAP Get() const { return bmp_; }

  private:
    FPDF_BITMAP bmp_;
};

int ReadBlock(void* param, unsigned long position, unsigned char* buf, unsigned long size) {
    const int fd = *static_cast<const int*>(param);
    while (size > 0) {
        ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        buf += n;
        position += static_cast<unsigned long>(n);
        size -= static_cast<unsigned long>(n);
    }
    return 1;
}

// Takes fd (which it closes unless the document keeps it).
void DoLoadFile(int fd, const std::string& password) {
    if (fd < 0) return Fail(FPDF_ERR_FILE, "файл не передан");
    struct stat st {};
    if (g_doc.Doc != nullptr) {
        ::close(fd);
        return Fail(FPDF_ERR_UNKNOWN, "документ уже загружен");
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(FPDF_ERR_FILE, "не обычный файл");
    }
    g_doc.Fd = fd;
    g_doc.Access.m_FileLen = static_cast<unsigned long>(st.st_size);
    g_doc.Access.m_GetBlock = ReadBlock;
    g_doc.Access.m_Param = &g_doc.Fd;
    g_doc.Doc =
        FPDF_LoadCustomDocument(&g_doc.Access, password.empty() ? nullptr : password.c_str());
    if (g_doc.Doc == nullptr) {
        FailLast("");
        ::close(fd);
        g_doc.Fd = -1;
        return;
    }
    g_doc.FormInfo.version = 1;
    g_doc.Form = FPDFDOC_InitFormFillEnvironment(g_doc.Doc, &g_doc.FormInfo);
    std::string buf = NewAnswer();
    Answer(proto::Status::Ok, buf);
}

void DoPageCount() {
    int n = FPDF_GetPageCount(g_doc.Doc);
    if (n < 0) return FailLast("");
    std::string buf = NewAnswer();
    proto::Writer w;
    w.Put<int32_t>(n);
    buf += w.Bytes();
    Answer(proto::Status::Ok, buf);
}

bool PageSize(int index, FS_SIZEF* size) {
    return FPDF_GetPageSizeByIndexF(g_doc.Doc, index, size) != 0;
}

void DoPageSize(int index) {
    FS_SIZEF size{};
    if (!PageSize(index, &size)) return FailLast("");
    std::string buf = NewAnswer();
    proto::Writer w;
    w.Put<double>(size.width);
    w.Put<double>(size.height);
    buf += w.Bytes();
    Answer(proto::Status::Ok, buf);
}

// Draws rows top.. of page index at fw x fh pixels, as many as fit in maxBytes. A page is
// drawn band by band, so neither process needs a page-sized buffer in between and the pixels
// shared with the program stay few; the library's page stays loaded from band to band.
void RenderRows(int index, double fw, double fh, int top, uint32_t maxBytes, uint32_t offset) {
    if (!(fw >= 1 && fh >= 1)) return Fail(FPDF_ERR_PAGE, "пустой размер страницы");
    // A raster above 1 GiB (an A0 page at 300 dpi is half of that) is refused: it would
    // cost the program several times its size on the way.
    if (fw * fh * 4 > static_cast<double>(proto::kMaxRasterBytes)) {
        return Fail(FPDF_ERR_UNKNOWN, "растр слишком велик: " + std::to_string(int64_t(fw)) + "×" +
                                          std::to_string(int64_t(fh)));
    }
    int w = static_cast<int>(fw), h = static_cast<int>(fh);
    if (top < 0 || top >= h) return Fail(FPDF_ERR_UNKNOWN, "строки вне страницы");
    FPDF_PAGE page = LoadPage(index);
    if (page == nullptr) return FailLast("страница не загружается");

    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // The shared raster from offset when a row fits there, else the socket.
    const bool shared = g_shared != nullptr && offset % 64 == 0 &&
                        offset < proto::kSharedRasterSize &&
                        rowBytes <= proto::kSharedRasterSize - offset;
    size_t fit = std::max<size_t>(1, maxBytes / rowBytes);
    if (shared) fit = std::min(fit, (proto::kSharedRasterSize - offset) / rowBytes);
    const int rows = static_cast<int>(std::min<size_t>(fit, static_cast<size_t>(h - top)));
    const size_t bytes = rowBytes * static_cast<size_t>(rows);

    std::string buf = NewAnswer();
    proto::Writer head;
    head.Put<int32_t>(w);
    head.Put<int32_t>(h);
    head.Put<int32_t>(top);
    head.Put<int32_t>(rows);
    head.Put<uint32_t>(shared ? 1 : 0);
    head.Put<uint32_t>(0);  // keeps the pixels that follow 16-byte aligned
    buf += head.Bytes();
    size_t off = buf.size();
    uint8_t* dst = shared ? g_shared + offset : nullptr;
    if (shared) PrepareShared(offset + bytes);
    if (!shared) {
        buf.resize(off + bytes);
        dst = reinterpret_cast<uint8_t*>(buf.data() + off);
    }
    {
        Bitmap bmp(w, rows, dst, static_cast<int>(rowBytes));
        if (bmp.Get() == nullptr) return Fail(FPDF_ERR_UNKNOWN, "не удалось создать растр");
        // White, or clear where the page has transparency: the buffer is one block without
        // padding, and a plain fill is many times faster than the library's per-pixel one.
        bool transparent = FPDFPage_HasTransparency(page) != 0;
        std::memset(dst, transparent ? 0x00 : 0xFF, bytes);
        // BGRA with reversed byte order gives R, G, B, A in memory; the page is placed so
        // that the band's first row is row top.
        const int flags = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;
        FPDF_RenderPageBitmap(bmp.Get(), page, 0, -top, w, h, 0, flags);
        if (g_doc.Form != nullptr)
            FPDF_FFLDraw(g_doc.Form, bmp.Get(), page, 0, -top, w, h, 0, flags);
    }
    Answer(proto::Status::Ok, buf);
}

void DoRenderRows(int index, int dpi, int width, int height, int top, uint32_t maxBytes,
                  uint32_t offset) {
    // The page must exist for its size to be asked for, as with a resolution.
    FS_SIZEF size{};
    if (!PageSize(index, &size)) return FailLast("размеры страницы");
    if (width > 0) return RenderRows(index, width, height, top, maxBytes, offset);
    if (dpi <= 0) dpi = 150;
    RenderRows(index, std::ceil(static_cast<double>(size.width) * dpi / 72.0),
               std::ceil(static_cast<double>(size.height) * dpi / 72.0), top, maxBytes, offset);
}

std::string Utf16Range(const TextPage& tp, const std::vector<unsigned short>& b, int count) {
    // count includes the terminating zero the library writes.
    size_t n = count > 0 ? static_cast<size_t>(count - 1) : 0;
    if (n > b.size()) n = b.size();
    return tp.ToUtf8(b.data(), n);
}

struct Block {
    double L = 0, T = 0, R = 0, B = 0;
    int FontChar = -1;  // the character whose font the block takes, -1 for none
    std::string Text;
};

// Characters turned by about a quarter turn either way, as in the margins of drawings.
bool IsVertical(float angle) {
    return angle >= 0 && std::abs(std::sin(angle)) > 0.7;
}

// Vertical lines of text, character by character. The library's rectangles follow its text
// objects, and the bounded text of the upright rectangle around one turned character takes in
// its neighbours too; a line is rather the run of turned characters one after another along
// their direction. A gap up to about two letter heights (one between words) keeps the line.
std::vector<Block> VerticalLines(const TextPage& tp, int nchars) {
    std::vector<Block> out;
    std::u32string text;
    double lastX = 0, lastY = 0, ux = 0, uy = 0, height = 0;
    float lastAngle = 0;
    bool open = false, gap = false;
    auto close = [&] {
        if (open) out.back().Text = orvek::utf8::Trim(orvek::utf8::Encode(text));
        open = false;
    };
    for (int i = 0; i < nchars; ++i) {
        if (FPDFText_IsGenerated(tp.Get(), i) == 1) {
            gap = open;
            continue;
        }
        float angle = FPDFText_GetCharAngle(tp.Get(), i);
        double x = 0, y = 0, l = 0, r = 0, b = 0, t = 0;
        if (!IsVertical(angle) || !FPDFText_GetCharOrigin(tp.Get(), i, &x, &y) ||
            !FPDFText_GetCharBox(tp.Get(), i, &l, &r, &b, &t)) {
            close();
            continue;
        }
        bool joins = false;
        if (open && std::abs(angle - lastAngle) < 0.05) {
            double dx = x - lastX, dy = y - lastY;
            double along = dx * ux + dy * uy, off = std::abs(dx * uy - dy * ux);
            joins = along > 0 && off < 0.5 * height && along <= 2 * height;
        }
        if (!joins) {
            close();
            out.push_back(Block{l, t, r, b, i, {}});
            text.clear();
            // The angle turns clockwise from the x axis; page y grows upwards.
            ux = std::cos(angle);
            uy = -std::sin(angle);
            height = 0;
            open = true;
        } else {
            Block& blk = out.back();
            blk.L = std::min(blk.L, l);
            blk.R = std::max(blk.R, r);
            blk.B = std::min(blk.B, b);
            blk.T = std::max(blk.T, t);
            if (gap && !text.empty() && text.back() != U' ') text += U' ';
        }
        text += tp.Letter(i);
        height = std::max(height, std::abs(r - l) * std::abs(uy) + std::abs(t - b) * std::abs(ux));
        lastX = x;
        lastY = y;
        lastAngle = angle;
        gap = false;
    }
    close();
    return out;
}

void DoTextBlocks(int index) {
    FPDF_PAGE page = LoadPage(index);
    if (page == nullptr) return FailLast("");
    TextPage tp(page);
    if (tp.Get() == nullptr) return FailLast("");
    int nchars = FPDFText_CountChars(tp.Get());
    int nrects = nchars > 0 ? FPDFText_CountRects(tp.Get(), 0, -1) : 0;
    std::vector<Block> blocks;
    int cursor = 0;
    std::vector<unsigned short> tb;
    for (int i = 0; i < nrects; ++i) {
        Block blk;
        FPDFText_GetRect(tp.Get(), i, &blk.L, &blk.T, &blk.R, &blk.B);
        // The rectangles come in character order: the first real character from the cursor
        // whose box lies inside this rectangle carries the rectangle's font.
        const double eps = 0.5;
        for (int j = cursor; j < nchars && j < cursor + 4096; ++j) {
            if (FPDFText_IsGenerated(tp.Get(), j) == 1) continue;
            double cl = 0, cr = 0, cb = 0, ct = 0;
            if (!FPDFText_GetCharBox(tp.Get(), j, &cl, &cr, &cb, &ct)) continue;
            if (cl >= blk.L - eps && cr <= blk.R + eps && cb >= blk.B - eps && ct <= blk.T + eps) {
                blk.FontChar = j;
                cursor = j + 1;
                break;
            }
        }
        // Vertical text comes whole from its own lines below.
        if (blk.FontChar >= 0 && IsVertical(FPDFText_GetCharAngle(tp.Get(), blk.FontChar))) {
            continue;
        }
        int len = FPDFText_GetBoundedText(tp.Get(), blk.L, blk.T, blk.R, blk.B, nullptr, 0);
        if (len > 0) {
            tb.assign(static_cast<size_t>(len) + 1, 0);
            int got =
                FPDFText_GetBoundedText(tp.Get(), blk.L, blk.T, blk.R, blk.B, tb.data(), len + 1);
            size_t n = static_cast<size_t>(std::clamp(got, 0, len));
            while (n > 0 && tb[n - 1] == 0) --n;  // the count may include a terminating zero
            blk.Text = tp.ToUtf8(tb.data(), n);
        }
        blocks.push_back(std::move(blk));
    }
    for (auto& blk : VerticalLines(tp, nchars)) blocks.push_back(std::move(blk));

    proto::Writer w;
    w.Put<uint32_t>(static_cast<uint32_t>(blocks.size()));
    for (const Block& blk : blocks) {
        std::string name;
        int flags = 0, weight = -1;
        bool hasFont = false;
        if (blk.FontChar >= 0) {
            unsigned long need = FPDFText_GetFontInfo(tp.Get(), blk.FontChar, nullptr, 0, &flags);
            if (need > 0) {
                std::string nb(need, '\0');
                FPDFText_GetFontInfo(tp.Get(), blk.FontChar, nb.data(), need, &flags);
                name.assign(nb.c_str());
                weight = FPDFText_GetFontWeight(tp.Get(), blk.FontChar);
                hasFont = true;
            }
        }
        w.Put<double>(blk.L);
        w.Put<double>(blk.T);
        w.Put<double>(blk.R);
        w.Put<double>(blk.B);
        w.Put<uint8_t>(hasFont ? 1 : 0);
        w.Put<int32_t>(weight);
        w.Put<int32_t>(flags);
        w.PutStr(name);
        w.PutStr(blk.Text);
    }
    std::string buf = NewAnswer();
    buf += w.Bytes();
    Answer(proto::Status::Ok, buf);
}

void DoPageText(int index) {
    FPDF_PAGE page = LoadPage(index);
    if (page == nullptr) return FailLast("");
    TextPage tp(page);
    if (tp.Get() == nullptr) return FailLast("");
    int n = FPDFText_CountChars(tp.Get());
    std::string text;
    if (n > 0) {
        std::vector<unsigned short> b(static_cast<size_t>(n) + 1, 0);
        int got = FPDFText_GetText(tp.Get(), 0, n, b.data());
        text = Utf16Range(tp, b, got);
    } else if (n < 0) {
        return FailLast("");
    }
    std::string buf = NewAnswer();
    buf += text;
    Answer(proto::Status::Ok, buf);
}

}  // namespace

int main() {
    orvek::heap::KeepLargeBlocks();
    // Descriptor 3, when given, is the shared raster (checked before any dup can take 3).
    struct stat st {};
    if (::fstat(proto::kSharedRasterFd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<size_t>(st.st_size) >= proto::kSharedRasterSize) {
        void* m = ::mmap(nullptr, proto::kSharedRasterSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                         proto::kSharedRasterFd, 0);
        if (m != MAP_FAILED) g_shared = static_cast<uint8_t*>(m);
    }
    g_in = ::dup(0);
    g_out = ::dup(1);
    if (g_in < 0 || g_out < 0) return 2;
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
    }
    // A hostile file (a decompression bomb, say) may ask for any amount of memory: cap the
    // address space so that such a file ends this process instead of starving the machine.
    constexpr rlim_t kMaxAddressSpace = rlim_t(6) << 30;
    rlimit lim{};
    if (::getrlimit(RLIMIT_AS, &lim) == 0 &&
        (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > kMaxAddressSpace)) {
        lim.rlim_cur = kMaxAddressSpace;
        ::setrlimit(RLIMIT_AS, &lim);
    }
    FPDF_InitLibrary();
    {
        std::string ready = NewAnswer();
        Answer(proto::Status::Ok, ready);
    }

    char hb[proto::kHeaderSize];
    std::string payload;
    for (;;) {
        int passed = -1;
        if (!ReadHeader(g_in, hb, sizeof hb, passed)) break;
        proto::Header h = proto::DecodeHeader(hb);
        auto op = static_cast<proto::Op>(h.Code);
        // A descriptor belongs to a load only.
        if (passed >= 0 && op != proto::Op::LoadFile) {
            ::close(passed);
            passed = -1;
        }
        if (h.Magic != proto::kRequestMagic || h.Length > (uint64_t(1) << 40)) break;
        payload.assign(static_cast<size_t>(h.Length), '\0');
        if (!ReadFull(g_in, payload.data(), payload.size())) break;
        if (op == proto::Op::LoadFile) {
            proto::Reader pr(payload);
            auto password = pr.GetStr();
            if (!password) break;
            DoLoadFile(passed, *password);
            continue;
        }
        proto::Reader rd(payload);
        auto index = rd.Get<int32_t>();
        if (!index) break;
        if (g_doc.Doc == nullptr) {
            Fail(FPDF_ERR_UNKNOWN, "документ не загружен");
            continue;
        }
        switch (op) {
            case proto::Op::PageCount:
                DoPageCount();
                break;
            case proto::Op::PageSize:
                DoPageSize(*index);
                break;
            case proto::Op::RenderRows: {
                auto dpi = rd.Get<int32_t>(), w = rd.Get<int32_t>(), h = rd.Get<int32_t>();
                auto top = rd.Get<int32_t>();
                auto most = rd.Get<uint32_t>(), offset = rd.Get<uint32_t>();
                DoRenderRows(*index, dpi.value_or(150), w.value_or(0), h.value_or(0),
                             top.value_or(0), most.value_or(0), offset.value_or(0));
                break;
            }
            case proto::Op::TextBlocks:
                DoTextBlocks(*index);
                break;
            case proto::Op::PageText:
                DoPageText(*index);
                break;
            default:
                Fail(FPDF_ERR_UNKNOWN, "неизвестный запрос");
        }
    }
    // The process is discarded with its document; the kernel frees everything at once.
    std::_Exit(0);
}
