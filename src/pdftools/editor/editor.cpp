#include "pdftools/editor/editor.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <thread>

#include "image/image.h"
#include "imaging/imgpdf/imgpdf.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/a4norm/a4norm.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::editor {

int RenderDpi(double resolution) {
    if (!(resolution >= 48)) return 96;
    if (resolution > 240) return 240;
    return static_cast<int>(resolution);
}

Result<std::string> RenderPagePNGDataURL(const stdfs::path& pdf, int index, double resolution) {
    auto page = pdfrender::RenderPageImage(pdf.string(), index, RenderDpi(resolution));
    if (!page) return Fail(page.error());
    // The fastest compression: the picture only crosses to the page, and is drawn at once.
    auto png = image::EncodePNG(*page, 1);
    if (!png) return Fail(png.error());
    return "data:image/png;base64," + strings::Base64(*png);
}

std::map<int, std::string> Replacements(const std::vector<RasterPage>& pages, int pageCount) {
    std::map<int, std::string> out;
    for (const auto& p : pages) {
        if (p.PageIndex < 0 || p.PageIndex >= pageCount) continue;
        std::string text = strings::Trim(p.PNGBase64);
        if (text.starts_with("data:")) {
            if (auto comma = text.find(','); comma != std::string::npos) text.erase(0, comma + 1);
        }
        auto bytes = strings::FromBase64(text);
        if (!bytes || bytes->empty()) continue;
        out[p.PageIndex] = std::move(*bytes);
    }
    return out;
}

namespace {

// Page index's picture fitted centred on an A4 page of a one-page PDF in work.
Result<stdfs::path> PicturePage(int index, std::string bytes, const stdfs::path& work) {
    const std::string where = fmt::format("страница {}: изображение в PDF", int64_t{index} + 1);
    auto picture = imgpdf::PictureOf(std::move(bytes));
    if (!picture) return Wrapped(where, picture.error());
    picture->PageWidthPt = a4norm::kA4WidthPt;
    picture->PageHeightPt = a4norm::kA4HeightPt;
    stdfs::path file = work / fmt::format("edit_raster_{:05d}.pdf", index);
    if (auto st = pdflib::BuildFromPictures({*picture}, file); !st)
        return Wrapped(where, st.error());
    return file;
}

}  // namespace

Status MergePDFWithRasterPages(const stdfs::path& copy, const std::vector<RasterPage>& pages,
                               const stdfs::path& out, const stdfs::path& work) {
    auto sizes = pdflib::PageGeometries(copy);
    if (!sizes) return Wrapped("размеры страниц", sizes.error());
    const int n = static_cast<int>(sizes->size());

    auto replaced = Replacements(pages, n);
    if (replaced.empty()) return Fail("нет данных для замены страниц");

    if (auto st = fs::MakeDirs(work); !st) return st;
    if (::chmod(work.c_str(), 0700) != 0) return Fail(Error::FromErrno(work.string(), errno));

    // Each edited page becomes a one-page PDF of its own, a few at once on their own threads
    // (decoding and compressing a picture is the slow part), so that only that many decoded
    // pictures are held at a time. The other pages are copied from the working copy as they are.
    std::vector<std::pair<int, std::string>> jobs(std::make_move_iterator(replaced.begin()),
                                                  std::make_move_iterator(replaced.end()));
    std::vector<Result<stdfs::path>> made(jobs.size(), Fail(""));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t j = next++; j < jobs.size(); j = next++) {
            made[j] = PicturePage(jobs[j].first, std::move(jobs[j].second), work);
        }
    };
    {
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1,
                                                  std::min<size_t>(jobs.size(), 4));
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }

    std::vector<pdflib::PageRef> refs;
    refs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) refs.push_back({copy, i + 1});
    // In page order, so that the first failing page is the one named.
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (!made[j]) return Fail(made[j].error());
        refs[static_cast<size_t>(jobs[j].first)] = {*made[j], 1};
    }
    if (auto st = pdflib::MergePages(refs, out); !st)
        return Wrapped("не удалось собрать страницы в один PDF", st.error());
    return {};
}

}  // namespace orvek::editor
