#include "pdftools/editor/editor.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/a4norm/a4norm.h"
#include "pdftools/imgpdf/imgpdf.h"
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
    auto png = image::EncodePNG(*page);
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

Status MergePDFWithRasterPages(const stdfs::path& copy, const std::vector<RasterPage>& pages,
                               const stdfs::path& out, const stdfs::path& work) {
    auto count = pdfrender::PageCount(copy.string());
    if (!count) return Fail(count.error());
    const int n = *count;
    auto sizes = pdflib::PageGeometries(copy);
    if (!sizes) return Wrapped("размеры страниц", sizes.error());
    if (static_cast<int>(sizes->size()) != n) {
        return Fail(fmt::format("размеры страниц: ожидалось {}, получено {}", n, sizes->size()));
    }

    auto replaced = Replacements(pages, n);
    if (replaced.empty()) return Fail("нет данных для замены страниц");

    if (auto st = fs::MakeDirs(work); !st) return st;
    if (::chmod(work.c_str(), 0700) != 0) return Fail(Error::FromErrno(work.string(), errno));

    // Each edited page becomes a one-page PDF of its own, so only one decoded picture is held
    // at a time; the other pages are copied from the working copy as they are.
    std::vector<pdflib::PageRef> refs;
    refs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto it = replaced.find(i);
        if (it == replaced.end()) {
            refs.push_back({copy, i + 1});
            continue;
        }
        auto picture = imgpdf::PictureOf(std::move(it->second));
        if (!picture) {
            return Wrapped(fmt::format("страница {}: изображение в PDF", i + 1), picture.error());
        }
        picture->PageWidthPt = a4norm::kA4WidthPt;
        picture->PageHeightPt = a4norm::kA4HeightPt;
        const stdfs::path file = work / fmt::format("edit_raster_{:05d}.pdf", i);
        if (auto st = pdflib::BuildFromPictures({*picture}, file); !st) {
            return Wrapped(fmt::format("страница {}: изображение в PDF", i + 1), st.error());
        }
        refs.push_back({file, 1});
    }
    if (auto st = pdflib::MergePages(refs, out); !st) return Wrapped("merge", st.error());
    return {};
}

}  // namespace orvek::editor
