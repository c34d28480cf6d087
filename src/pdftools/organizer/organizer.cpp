/*
 * Draws page thumbnails, picks group colours and merges chosen pages into one PDF. Both thumbnail
 * functions go through RenderThumb for the pixels and ThumbFromRender for the data URL, so a page
 * looks the same either way. FileThumbs splits these two steps between a renderer thread and the
 * calling thread, joined by a short queue. Merging hands the page list to pdflib and turns its
 * failure into a message naming the page at fault. Clearing old part folders is a separate call
 * that merging does not make.
 */
#include "pdftools/organizer/organizer.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::organizer {

namespace {

// The length is repeated as 17 in GroupColor; change both together.
constexpr const char* kPalette[17] = {"#2563eb", "#16a34a", "#dc2626", "#ca8a04", "#9333ea",
                                      "#0891b2", "#ea580c", "#db2777", "#65a30d", "#7c3aed",
                                      "#0d9488", "#e11d48", "#d97706", "#4f46e5", "#059669",
                                      "#c026d3", "#ea580c"};

constexpr int kThumbDpi = 72;
constexpr int kThumbWidth = 200;
constexpr int kThumbQuality = 78;

// A page drawn for its thumbnail: the size of its 72-DPI picture, or straight at the
// thumbnail's width when wider, rather than drawn larger and shrunk.
Result<image::Image> RenderThumb(pdfrender::Doc& doc, int index) {
    auto size = doc.PageSizePt(index);
    if (!size) return Fail(size.error());
    // As the engine sizes the picture for a resolution.
    int w = std::max(1, static_cast<int>(std::ceil(size->Width * kThumbDpi / 72.0)));
    // At 72 DPI one point is one pixel, with fractions rounded up and at least 1 pixel kept.
    int h = std::max(1, static_cast<int>(std::ceil(size->Height * kThumbDpi / 72.0)));
    // A page too large for its 72-DPI picture fails as that picture would.
    if (static_cast<double>(w) * h * 4 > static_cast<double>(pdfrender::kMaxRasterBytes)) {
        return doc.RenderPage(index, kThumbDpi);
    }
    if (w > kThumbWidth) {
        // The height must be worked out before w is overwritten. A 601 x 301 page gives 301 * 200
        // / 601 = 100, rounded down; a 1000 x 3 page would give 0 and is held at 1. The product is
        // taken in 64 bits so a very tall page cannot overflow it.
        h = std::max(1, static_cast<int>(static_cast<int64_t>(h) * kThumbWidth / w));
        w = kThumbWidth;
    }
    image::Image img;
    if (auto st = doc.RenderPageAt(index, w, h, img); !st) return Fail(st.error());
    return img;
}

// The steps of a thumbnail after rendering (RenderThumb draws it at its final size).
Result<std::string> ThumbFromRender(const image::Image& img) {
    // JPEG stores no alpha, so transparent areas have to be given a colour before encoding.
    auto jpeg = image::EncodeJPEG(pdfrender::FlattenImageOnWhite(img), kThumbQuality);
    if (!jpeg) return Fail(jpeg.error());
    return "data:image/jpeg;base64," + strings::Base64(*jpeg);
}

}  // namespace

std::string GroupColor(int group) {
    int i = group % 17;
    // The remainder takes the sign of the group in C++, so -1 gives -1 and is moved to 16, inside
    // the palette.
    if (i < 0) i += 17;
    return kPalette[i];
}

// Opens the document for this one page; FileThumbs spares that cost for a whole file. Errors come
// back without the page number that FileThumbs adds.
Result<std::string> ThumbDataURL(std::string_view pdfPath, int pageIndex) {
    auto doc = pdfrender::Open(pdfPath);
    if (!doc) return Fail(doc.error());
    auto page = RenderThumb(*doc, pageIndex);
    if (!page) return Fail(page.error());
    return ThumbFromRender(*page);
}

std::expected<std::vector<std::string>, ThumbFailure> FileThumbs(std::string_view pdfPath) {
    auto doc = pdfrender::Open(pdfPath);
    if (!doc) return std::unexpected(ThumbFailure{0, doc.error()});
    const int count = doc->PageCount();

    // Renders run ahead on their own thread, at most a few pages, while this one scales and
    // encodes; the engine and the encoder then work at the same time.
    constexpr size_t kAhead = 3;
    // Guards ready and stop. The document needs no lock: once the thread has started, only the
    // renderer uses it until the join.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Result<image::Image>> ready;
    bool stop = false;
    std::thread renderer([&] {
        for (int i = 0; i < count; ++i) {
            // Drawn without the lock, so the other thread can take pictures meanwhile. A finished
            // picture may thus wait here beside the three already queued.
            auto img = RenderThumb(*doc, i);
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return stop || ready.size() < kAhead; });
            if (stop) return;
            bool failed = !img;
            ready.push_back(std::move(img));
            cv.notify_all();
            // The failed page is queued before leaving, so the consumer finds the error in its
            // turn and stops there instead of waiting for pages that will not come.
            if (failed) return;
        }
    });

    std::vector<std::string> thumbs;
    thumbs.reserve(static_cast<size_t>(count));
    std::optional<ThumbFailure> failure;
    for (int i = 0; i < count && !failure; ++i) {
        Result<image::Image> img;
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return !ready.empty(); });
            // The queue is first in, first out with one entry per page, so the front belongs to
            // page i.
            img = std::move(ready.front());
            ready.pop_front();
            cv.notify_all();
        }
        // Encoding runs outside the lock; a render error passes through and is reported like an
        // encoding error.
        auto thumb =
            img ? ThumbFromRender(*img) : Result<std::string>(std::unexpected(img.error()));
        if (!thumb) {
            failure = ThumbFailure{i + 1, Error::Wrap(fmt::format("стр.{}", i + 1), thumb.error())};
        } else {
            thumbs.push_back(std::move(*thumb));
        }
    }
    {
        std::lock_guard lock(mu);
        // After an encoding failure the renderer may be asleep on a full queue. Without this
        // wake-up the join below would never return.
        stop = true;
        cv.notify_all();
    }
    // The thread refers to locals of this function, so it must end before any return.
    renderer.join();
    if (failure) return std::unexpected(std::move(*failure));
    return thumbs;
}

Status MergeToFile(const std::vector<PageRef>& refs, const stdfs::path& out,
                   const stdfs::path& workDir) {
    if (refs.empty()) return Fail("не выбрано ни одной страницы");
    if (auto st = fs::MakeDirs(workDir); !st) return Fail(st.error());
    std::vector<pdflib::PageRef> pages;
    pages.reserve(refs.size());
    // Page indexes are 0-based here and 1-based in pdflib.
    for (const auto& r : refs) pages.push_back({r.PDFPath, r.PageIndex + 1});
    // One past the last index stands for no particular page. If the merge fails and this is still
    // unchanged, the error is reported as a failure of the whole merge.
    std::size_t failed = refs.size();
    auto st = pdflib::MergePages(pages, out, &failed);
    if (st) return {};
    if (failed < refs.size()) {
        // The library names the source itself; the outer text already does.
        const Error& e = st.error().Inner() ? *st.error().Inner() : st.error();
        return Wrapped(fmt::format("не удалось взять страницу {} из {}", refs[failed].PageIndex + 1,
                                   refs[failed].PDFPath),
                       e);
    }
    return Wrapped("не удалось собрать страницы в один PDF", st.error());
}

void RemoveWorkDirParts(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return;
    // Collected first and deleted afterwards, so the folder does not change while it is being
    // listed.
    std::vector<stdfs::path> doomed;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.size() > 4 && name.starts_with("part_") && it->is_directory(ec)) {
            doomed.push_back(it->path());
        }
    }
    // Results are ignored on purpose: a folder that cannot be removed does not keep the others
    // from being tried.
    for (const auto& d : doomed) (void)fs::RemoveAll(d);
}

}  // namespace orvek::organizer
