/*
 * Opens PDFs in engine processes and turns their answers into pages, sizes and text. Open takes a
 * session from the pool, has the engine load the file through a descriptor, reads the page count
 * and moves the session into a Doc. Each page method then checks the index against that count,
 * sends a request over the session and decodes or passes on the answer. Sizes and text go through
 * Doc::Call, while renders use the session's own render calls. Once the session is gone, a valid
 * index gives a "document closed" error, and the one-shot functions at the end open a fresh Doc on
 * each call.
 */
#include "pdfrender/pdfrender.h"

#include <fmt/format.h>

#include "pdfrender/pool.h"
#include "pdfrender/text.h"
#include "shared/fs/fs.h"
#include "shared/passwords/passwords.h"
#include "shared/strings/strings.h"

namespace orvek::pdfrender {

namespace {

Error BadAnswer() {
    return Error("процесс PDFium прислал неверный ответ");
}

std::string IndexPayload(int index, std::optional<int> extra = std::nullopt) {
    proto::Writer w;
    w.Put<int32_t>(index);
    if (extra) w.Put<int32_t>(*extra);
    return std::move(w.Bytes());
}

}  // namespace

Doc::Doc(std::unique_ptr<detail::Session> s, int n) : Pages(n), session_(std::move(s)) {}
// The moved-from Doc keeps its page count but has no session, so valid indexes still pass the
// range check there and then fail as closed.
Doc::Doc(Doc&& o) noexcept : Pages(o.Pages), session_(std::move(o.session_)) {}
Doc& Doc::operator=(Doc&& o) noexcept {
    // Without this test, assigning a Doc to itself would close its session before moving it.
    if (this != &o) {
        Close();
        Pages = o.Pages;
        session_ = std::move(o.session_);
    }
    return *this;
}
Doc::~Doc() {
    Close();
}

// Resetting an empty pointer does nothing, so repeated calls are harmless. Pages is left alone, so
// PageCount still answers after closing.
void Doc::Close() {
    session_.reset();
}

namespace {

// Valid indexes run from 0 to pages - 1, while the message counts from 1: index 3 of a three-page
// file is reported as page 4 of 3.
Status CheckIndex(int index, int pages) {
    if (index < 0 || index >= pages) {
        // Counted in 64 bits: the last int's page number is past the last int.
        return Fail(
            fmt::format("страница вне диапазона: {} (всего {})", int64_t{index} + 1, pages));
    }
    return {};
}

}  // namespace

// The operation is passed as an int so that the public header need not know the protocol's enum.
Result<std::string> Doc::Call(int op, std::string_view payload) {
    if (session_ == nullptr) return Fail("документ закрыт");
    return session_->Call(static_cast<proto::Op>(op), payload);
}

Result<PageSize> Doc::PageSizePt(int index) {
    if (auto s = CheckIndex(index, Pages); !s) return std::unexpected(s.error());
    auto a = Call(int(proto::Op::PageSize), IndexPayload(index));
    if (!a) return Wrapped("размеры страницы", a.error());
    proto::Reader rd(*a);
    auto w = rd.Get<double>();
    auto h = rd.Get<double>();
    // An answer too short for two doubles leaves one of them unset, so both are checked before
    // they are read.
    if (!w || !h) return Wrapped("размеры страницы", BadAnswer());
    return PageSize{*w, *h};
}

namespace {

// What every render checks first: the page exists, a size asked for is one, the document is
// open.
Status CanRender(int index, int pages, const detail::Session* session, bool sized, int width,
                 int height) {
    // The order decides which message wins: a bad index on a closed document is reported as out of
    // range. Callers dereference the session only after this function has succeeded.
    if (auto s = CheckIndex(index, pages); !s) return s;
    if (sized && (width <= 0 || height <= 0)) {
        return Fail(fmt::format("неверный размер растра: {}×{}", width, height));
    }
    if (session == nullptr) return Wrapped("рендер страницы", Error("документ закрыт"));
    return {};
}

// Errors of the engine are told as a render's; those of the receiver as they are.
Status RowsOf(detail::Session& session, int index, int dpi, int width, int height,
              const RowsFn& use) {
    bool theirs = false;
    auto s = session.RenderRows(index, dpi, width, height, [&](const Rows& band) {
        auto st = use(band);
        // Records whether the receiver refused the band. Its error then passes through RowsOf
        // unchanged, so a full disk is not reported as a render failure.
        theirs = !st;
        return st;
    });
    if (!s && !theirs) return Wrapped("рендер страницы", s.error());
    return s;
}

}  // namespace

Result<image::Image> Doc::RenderPage(int index, int dpi) {
    if (auto s = CanRender(index, Pages, session_.get(), false, 0, 0); !s) {
        return std::unexpected(s.error());
    }
    image::Image img;
    // Zero width and height leave the size to the dpi; the sized variants do the reverse and send
    // dpi 0.
    if (auto s = session_->Render(index, dpi <= 0 ? 150 : dpi, 0, 0, img); !s) {
        return Wrapped("рендер страницы", s.error());
    }
    return img;
}

Status Doc::RenderPageAt(int index, int width, int height, image::Image& into) {
    if (auto s = CanRender(index, Pages, session_.get(), true, width, height); !s) return s;
    if (auto s = session_->Render(index, 0, width, height, into); !s) {
        return Wrapped("рендер страницы", s.error());
    }
    return {};
}

Status Doc::RenderPageRows(int index, int dpi, const RowsFn& use) {
    if (auto s = CanRender(index, Pages, session_.get(), false, 0, 0); !s) return s;
    return RowsOf(*session_, index, dpi <= 0 ? 150 : dpi, 0, 0, use);
}

Status Doc::RenderPageRowsAt(int index, int width, int height, const RowsFn& use) {
    if (auto s = CanRender(index, Pages, session_.get(), true, width, height); !s) return s;
    return RowsOf(*session_, index, 0, width, height, use);
}

Result<std::vector<TextBlock>> Doc::TextBlocks(int index) {
    if (auto s = CheckIndex(index, Pages); !s) return std::unexpected(s.error());
    auto a = Call(int(proto::Op::TextBlocks), IndexPayload(index));
    const char* outer = "не удалось прочитать текст страницы";
    if (!a) return Wrapped(outer, a.error());
    proto::Reader rd(*a);
    auto n = rd.Get<uint32_t>();
    if (!n) return Wrapped(outer, BadAnswer());
    std::vector<TextBlock> out;
    for (uint32_t i = 0; i < *n; ++i) {
        detail::RawBlock rb;
        // Declarators are evaluated left to right, so the fields are taken in the order they stand
        // in the answer. Reordering these reads would shift every value after them.
        auto l = rd.Get<double>(), t = rd.Get<double>(), r = rd.Get<double>(), b = rd.Get<double>();
        auto font = rd.Get<uint8_t>();
        auto weight = rd.Get<int32_t>(), flags = rd.Get<int32_t>();
        auto name = rd.GetStr(), text = rd.GetStr();
        // Checked before anything is dereferenced. A count larger than the data ends here at the
        // first missing field, and no memory is reserved from the count beforehand.
        if (!l || !t || !r || !b || !font || !weight || !flags || !name || !text) {
            return Wrapped(outer, BadAnswer());
        }
        rb = {std::move(*text), *l, *t, *r, *b, *font != 0, *weight, *flags, std::move(*name)};
        // MakeBlock may give nothing for a block, so the list can be shorter than the count.
        if (auto tb = detail::MakeBlock(rb)) out.push_back(std::move(*tb));
    }
    return out;
}

// The answer's bytes are the text itself, so there is nothing to decode. Errors get no prefix
// here; PlainText adds the page number.
Result<std::string> Doc::PageText(int index) {
    if (auto s = CheckIndex(index, Pages); !s) return std::unexpected(s.error());
    auto a = Call(int(proto::Op::PageText), IndexPayload(index));
    if (!a) return std::unexpected(a.error());
    return std::move(*a);
}

Result<Doc> Open(std::string_view rawPath) {
    std::string path = strings::Trim(rawPath);
    if (path.empty()) return Fail("файл не выбран");
    auto pool = detail::GetPool();
    if (!pool) return Wrapped("PDFium недоступен", pool.error());
    // The session is held by a local from here on, so an early return below gives it up, and only
    // success moves it into the Doc.
    auto session = detail::Acquire(*pool);
    if (!session) return Wrapped("PDFium", session.error());
    // The engine reads the file itself through the descriptor, as it needs.
    auto file = fs::OpenFile(path);
    if (!file) return std::unexpected(file.error());
    auto load = [&](const std::string& password) {
        proto::Writer w;
        w.PutStr(password);
        return (*session)->Call(proto::Op::LoadFile, w.Bytes(), file->Get());
    };
    auto loaded = load({});
    // A protected file: the passwords the user gave in this run, its own first.
    if (!loaded && loaded.error().Is(ErrorKind::WrongPassword)) {
        for (const auto& password : passwords::Candidates(path)) {
            auto again = load(password);
            // Stops at the first password that works or at a different kind of error, which then
            // replaces the first one. If every candidate is wrong, the original wrong-password
            // error stays.
            if (again || !again.error().Is(ErrorKind::WrongPassword)) {
                loaded = std::move(again);
                break;
            }
        }
    }
    // The failures name their file apart from the text, so the page can say which one.
    if (!loaded) {
        return std::unexpected(Error::Wrap("не удалось открыть PDF", loaded.error()).About(path));
    }
    auto a = (*session)->Call(proto::Op::PageCount, IndexPayload(0));
    if (!a) return std::unexpected(Error::Wrap("не удалось прочитать PDF", a.error()).About(path));
    proto::Reader rd(*a);
    auto n = rd.Get<int32_t>();
    // A negative count is refused because Pages is the upper bound of every later index check.
    if (!n || *n < 0) {
        return std::unexpected(Error::Wrap("не удалось прочитать PDF", BadAnswer()).About(path));
    }
    return Doc(std::move(*session), *n);
}

Result<int> PageCount(std::string_view path) {
    auto doc = Open(path);
    if (!doc) return std::unexpected(doc.error());
    return doc->PageCount();
}

// The file is opened and loaded anew on each call, so a caller that needs several pages should
// keep one Doc.
Result<image::Image> RenderPageImage(std::string_view path, int index, int dpi) {
    auto doc = Open(path);
    if (!doc) return std::unexpected(doc.error());
    return doc->RenderPage(index, dpi);
}

Result<std::string> PlainText(std::string_view path) {
    auto doc = Open(path);
    if (!doc) return std::unexpected(doc.error());
    std::string out;
    for (int i = 0; i < doc->PageCount(); ++i) {
        auto t = doc->PageText(i);
        // One unreadable page fails the whole text, and what was gathered so far is dropped.
        if (!t) return Wrapped(fmt::format("страница {}", i + 1), t.error());
        // The separator goes before every page but the first, even when a page has no text: three
        // pages with text only on the first end in two form feeds.
        if (i > 0) out.push_back('\f');
        out += *t;
    }
    return out;
}

void ClosePool() {
    detail::ClosePoolIfCreated();
}

namespace detail {
// Gives -1 for a closed or moved-from document.
int EnginePid(const Doc& doc) {
    return doc.session_ ? doc.session_->Pid() : -1;
}
}  // namespace detail

}  // namespace orvek::pdfrender
