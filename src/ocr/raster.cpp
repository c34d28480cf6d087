// PDF pages as pictures for the engine: grey pages rendered one at a time as they are taken
// up, or every page exported at once.
#include <algorithm>
#include <cmath>
#include <thread>

#include "ocr/internal.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

// One page (1-based) as a grey PNG in dir: the engine reads grey, and a grey picture with
// light compression costs a fraction of a colour one to write. The page's rows are made grey
// as they come, so no colour picture of the page is held. Transparent parts count as white
// paper.
Result<std::string> RenderGreyPage(RenderSlot& slot, int page, int dpi, const stdfs::path& dir) {
    auto size = slot.Doc.PageSizePt(page - 1);
    if (!size) return Fail(size.error());
    const int w = std::max(1, static_cast<int>(std::ceil(size->Width * dpi / 72.0 - 1e-6)));
    const int h = std::max(1, static_cast<int>(std::ceil(size->Height * dpi / 72.0 - 1e-6)));
    image::GrayImage& grey = slot.Grey;
    grey.Width = w;
    grey.Height = h;
    grey.Pix.resize(static_cast<size_t>(w) * h);
    auto st = slot.Doc.RenderPageRowsAt(page - 1, w, h, [&](const pdfrender::Rows& band) {
        const uint8_t* p = band.Pix;
        uint8_t* v = grey.Pix.data() + static_cast<size_t>(band.Top) * w;
        for (size_t n = static_cast<size_t>(band.Count) * w; n > 0; --n, p += 4) {
            const unsigned lum = (p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8;
            *v++ = static_cast<uint8_t>((lum * p[3] + 255u * (255u - p[3])) / 255u);
        }
        return Status{};
    });
    if (!st) return Fail(st.error());
    auto png = image::EncodePNG(grey, 1, dpi);
    if (!png) return Fail(png.error());
    const stdfs::path file = dir / (PageName("page-", page) + ".png");
    if (auto st = fs::WriteFileAtomic(file, *png, 0644); !st) return Fail(st.error());
    return file.string();
}

}  // namespace

Result<int> PDFPages::Open() {
    auto doc = pdfrender::Open(pdf_);
    if (!doc) return Fail(doc.error());
    const int count = doc->PageCount();
    if (count <= 0) return Fail("не удалось отрисовать страницы");
    idle_.push_back(std::make_unique<RenderSlot>(RenderSlot{std::move(*doc), {}}));
    return count;
}

Result<std::string> PDFPages::Render(int index) {
    std::unique_ptr<RenderSlot> slot;
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            slot = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!slot) {
        auto opened = pdfrender::Open(pdf_);
        if (!opened) return Fail(opened.error());
        slot = std::make_unique<RenderSlot>(RenderSlot{std::move(*opened), {}});
    }
    auto file = RenderGreyPage(*slot, index + 1, dpi_, dir_);
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(slot));
    return file;
}

Result<Raster> Rasterize(std::string_view pdf, int dpi, std::string_view format) {
    std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    if (dpi <= 0) dpi = 300;
    auto dir = fs::MakeTempDir("ocr_rast_");
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    // Consecutive page ranges render side by side, each in its own engine instance.
    int parts = std::min(static_cast<int>(std::thread::hardware_concurrency()), kMaxParallelRuns);
    int count = 0;
    if (parts > 1) {
        auto n = pdfrender::PageCount(path);
        if (!n) return Fail(n.error());
        count = *n;
        parts = std::min(parts, count);
    }
    auto render = [&](int first, int last) {
        return pdfrender::ExportPagesRange(path, dir->string(), format, dpi, first, last);
    };
    std::vector<std::string> images;
    if (parts <= 1) {
        auto files = render(0, 0);
        if (!files) return Fail(files.error());
        images = std::move(*files);
    } else {
        std::vector<Result<std::vector<std::string>>> done(static_cast<size_t>(parts));
        auto share = [&](int k) {
            const int first = k * count / parts + 1, last = (k + 1) * count / parts;
            done[static_cast<size_t>(k)] = render(first, last);
        };
        {
            std::vector<std::jthread> others;
            for (int k = 1; k < parts; ++k) others.emplace_back(share, k);
            share(0);
        }
        for (auto& d : done) {
            if (!d) return Fail(d.error());
            images.insert(images.end(), d->begin(), d->end());
        }
    }
    std::sort(images.begin(), images.end());
    guard.Keep();  // the caller removes it
    return Raster{*dir, std::move(images)};
}

}  // namespace orvek::ocr
