// orvek-pdfium: one PDFium instance for one document. Reads requests from standard input
// and writes answers to standard output (see protocol.h); ends when its input closes.
// Diagnostics of the library go nowhere: both standard streams point at /dev/null once the
// protocol descriptors are taken.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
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
    std::string Bytes;  // PDFium reads from this buffer for the document's whole life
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
    explicit TextPage(FPDF_PAGE page) : tp_(FPDFText_LoadPage(page)) {}
    ~TextPage() {
        if (tp_ != nullptr) FPDFText_ClosePage(tp_);
    }
    TextPage(const TextPage&) = delete;
    TextPage& operator=(const TextPage&) = delete;
    FPDF_TEXTPAGE Get() const { return tp_; }

  private:
    FPDF_TEXTPAGE tp_;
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

void DoLoad(std::string&& bytes, const std::string& password = {}) {
    if (g_doc.Doc != nullptr) return Fail(FPDF_ERR_UNKNOWN, "документ уже загружен");
    g_doc.Bytes = std::move(bytes);
    g_doc.Doc = FPDF_LoadMemDocument64(g_doc.Bytes.data(), g_doc.Bytes.size(),
                                       password.empty() ? nullptr : password.c_str());
    if (g_doc.Doc == nullptr) return FailLast("");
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

void DoRender(int index, int dpi) {
    if (dpi <= 0) dpi = 150;
    FS_SIZEF size{};
    if (!PageSize(index, &size)) return FailLast("размеры страницы");
    double fw = std::ceil(static_cast<double>(size.width) * dpi / 72.0);
    double fh = std::ceil(static_cast<double>(size.height) * dpi / 72.0);
    if (!(fw >= 1 && fh >= 1)) return Fail(FPDF_ERR_PAGE, "пустой размер страницы");
    // A raster above 1 GiB (an A0 page at 300 dpi is half of that) is refused: it would
    // cost the program several times its size on the way.
    if (fw * fh * 4 > static_cast<double>(proto::kMaxRasterBytes)) {
        return Fail(FPDF_ERR_UNKNOWN, "растр слишком велик: " + std::to_string(int64_t(fw)) + "×" +
                                          std::to_string(int64_t(fh)));
    }
    int w = static_cast<int>(fw), h = static_cast<int>(fh);
    FPDF_PAGE page = LoadPage(index);
    if (page == nullptr) return FailLast("страница не загружается");

    const size_t bytes = static_cast<size_t>(w) * h * 4;
    const bool shared = g_shared != nullptr && bytes <= proto::kSharedRasterSize;
    std::string buf = NewAnswer();
    proto::Writer head;
    head.Put<int32_t>(w);
    head.Put<int32_t>(h);
    head.Put<uint32_t>(shared ? 1 : 0);
    head.Put<uint32_t>(0);  // keeps the pixels that follow 16-byte aligned
    buf += head.Bytes();
    size_t off = buf.size();
    uint8_t* dst = g_shared;
    if (!shared) {
        buf.resize(off + bytes);
        dst = reinterpret_cast<uint8_t*>(buf.data() + off);
    }
    {
        Bitmap bmp(w, h, dst, w * 4);
        if (bmp.Get() == nullptr) return Fail(FPDF_ERR_UNKNOWN, "не удалось создать растр");
        bool transparent = FPDFPage_HasTransparency(page) != 0;
        FPDFBitmap_FillRect(bmp.Get(), 0, 0, w, h, transparent ? 0x00000000 : 0xFFFFFFFF);
        // BGRA with reversed byte order gives R, G, B, A in memory.
        const int flags = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;
        FPDF_RenderPageBitmap(bmp.Get(), page, 0, 0, w, h, 0, flags);
        if (g_doc.Form != nullptr) {
            FPDF_FFLDraw(g_doc.Form, bmp.Get(), page, 0, 0, w, h, 0, flags);
        }
    }
    Answer(proto::Status::Ok, buf);
}

std::string Utf16Range(const std::vector<unsigned short>& b, int count) {
    // count includes the terminating zero the library writes.
    size_t n = count > 0 ? static_cast<size_t>(count - 1) : 0;
    if (n > b.size()) n = b.size();
    return orvek::pdfrender::Utf16ToUtf8(b.data(), n);
}

void DoTextBlocks(int index) {
    FPDF_PAGE page = LoadPage(index);
    if (page == nullptr) return FailLast("");
    TextPage tp(page);
    if (tp.Get() == nullptr) return FailLast("");
    int nchars = FPDFText_CountChars(tp.Get());
    int nrects = nchars > 0 ? FPDFText_CountRects(tp.Get(), 0, -1) : 0;
    proto::Writer w;
    w.Put<uint32_t>(static_cast<uint32_t>(std::max(nrects, 0)));
    int cursor = 0;
    std::vector<unsigned short> tb;
    for (int i = 0; i < nrects; ++i) {
        double l = 0, t = 0, r = 0, b = 0;
        FPDFText_GetRect(tp.Get(), i, &l, &t, &r, &b);
        int len = FPDFText_GetBoundedText(tp.Get(), l, t, r, b, nullptr, 0);
        std::string text;
        if (len > 0) {
            tb.assign(static_cast<size_t>(len) + 1, 0);
            int got = FPDFText_GetBoundedText(tp.Get(), l, t, r, b, tb.data(), len + 1);
            size_t n = static_cast<size_t>(std::clamp(got, 0, len));
            while (n > 0 && tb[n - 1] == 0) --n;  // the count may include a terminating zero
            text = orvek::pdfrender::Utf16ToUtf8(tb.data(), n);
        }
        // The rectangles come in character order: the first real character from the cursor
        // whose box lies inside this rectangle carries the rectangle's font.
        int found = -1;
        const double eps = 0.5;
        for (int j = cursor; j < nchars && j < cursor + 4096; ++j) {
            if (FPDFText_IsGenerated(tp.Get(), j) == 1) continue;
            double cl = 0, cr = 0, cb = 0, ct = 0;
            if (!FPDFText_GetCharBox(tp.Get(), j, &cl, &cr, &cb, &ct)) continue;
            if (cl >= l - eps && cr <= r + eps && cb >= b - eps && ct <= t + eps) {
                found = j;
                break;
            }
        }
        std::string name;
        int flags = 0, weight = -1;
        bool hasFont = false;
        if (found >= 0) {
            cursor = found + 1;
            unsigned long need = FPDFText_GetFontInfo(tp.Get(), found, nullptr, 0, &flags);
            if (need > 0) {
                std::string nb(need, '\0');
                FPDFText_GetFontInfo(tp.Get(), found, nb.data(), need, &flags);
                name.assign(nb.c_str());
                weight = FPDFText_GetFontWeight(tp.Get(), found);
                hasFont = true;
            }
        }
        w.Put<double>(l);
        w.Put<double>(t);
        w.Put<double>(r);
        w.Put<double>(b);
        w.Put<uint8_t>(hasFont ? 1 : 0);
        w.Put<int32_t>(weight);
        w.Put<int32_t>(flags);
        w.PutStr(name);
        w.PutStr(text);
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
        text = Utf16Range(b, got);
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
        if (!ReadFull(g_in, hb, sizeof hb)) break;
        proto::Header h = proto::DecodeHeader(hb);
        if (h.Magic != proto::kRequestMagic || h.Length > (uint64_t(1) << 40)) break;
        payload.assign(static_cast<size_t>(h.Length), '\0');
        if (!ReadFull(g_in, payload.data(), payload.size())) break;
        auto op = static_cast<proto::Op>(h.Code);
        if (op == proto::Op::Load) {
            DoLoad(std::move(payload));
            payload.clear();
            continue;
        }
        if (op == proto::Op::LoadProtected) {
            proto::Reader pr(payload);
            auto password = pr.GetStr();
            if (!password) break;
            std::string bytes(pr.Rest());
            payload.clear();
            DoLoad(std::move(bytes), *password);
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
            case proto::Op::Render:
                DoRender(*index, rd.Get<int32_t>().value_or(150));
                break;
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
