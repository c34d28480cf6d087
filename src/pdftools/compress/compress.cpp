#include "pdftools/compress/compress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::compress {

namespace {

Result<int64_t> SizeOf(const stdfs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return Fail(Error::FromErrno("stat " + p.string(), errno));
    return static_cast<int64_t>(st.st_size);
}

}  // namespace

std::string NormalizeLevel(std::string_view level) {
    std::string l = strings::Lower(level);
    if (l.find("recommended") != std::string::npos) return "recommended";
    if (l.find("maximum") != std::string::npos) return "maximum";
    return "balanced";
}

Level LevelFor(std::string_view level, bool extreme) {
    Level lv = level == "maximum"       ? Level{1400, 55}
               : level == "recommended" ? Level{1920, 75}
                                        : Level{1600, 65};
    if (extreme) {
        lv.LongestSide = static_cast<int>(lv.LongestSide * 0.8);
        lv.Quality -= 15;
    }
    return lv;
}

int DpiFor(double widthPt, double heightPt, int longestSide) {
    double m = std::max(std::max(widthPt, 1.0), std::max(heightPt, 1.0));
    double dpi = std::clamp(longestSide * 72.0 / m, 72.0, 240.0);
    return static_cast<int>(std::round(dpi));
}

image::Image ResizeLongestSide(image::Image img, int L) {
    int w = img.Width, h = img.Height;
    if (w <= 0 || h <= 0 || std::max(w, h) <= L) return img;
    int nw, nh;
    if (w < h) {
        nh = L;
        nw = static_cast<int>(static_cast<int64_t>(w) * L / h);
    } else {
        nw = L;
        nh = static_cast<int>(static_cast<int64_t>(h) * L / w);
    }
    return image::Resize(img, std::max(nw, 1), std::max(nh, 1), image::Filter::Lanczos3);
}

Status RasterCompressPDF(const stdfs::path& src, const stdfs::path& dst, std::string_view level,
                         bool extreme) {
    auto doc = pdfrender::Open(src.string());
    if (!doc) return Wrapped("open pdf", doc.error());
    if (doc->PageCount() <= 0) return Fail("в документе нет страниц");
    Level lv = LevelFor(level, extreme);

    // One page bitmap at a time; only the JPEG bytes of all pages stay until assembly.
    std::vector<pdflib::JpegPage> pages;
    pages.reserve(static_cast<size_t>(doc->PageCount()));
    for (int i = 0; i < doc->PageCount(); ++i) {
        auto size = doc->PageSizePt(i);
        if (!size) return Wrapped("страница " + std::to_string(i + 1), size.error());
        int dpi = DpiFor(size->Width, size->Height, lv.LongestSide);
        auto bitmap = doc->RenderPage(i, dpi);
        if (!bitmap) return Wrapped("растер страницы " + std::to_string(i + 1), bitmap.error());
        image::Image flat =
            pdfrender::FlattenImageOnWhite(ResizeLongestSide(std::move(*bitmap), lv.LongestSide));
        auto jpeg = image::EncodeJPEG(flat, lv.Quality);
        if (!jpeg) return Wrapped("jpeg страница " + std::to_string(i + 1), jpeg.error());
        pages.push_back({std::move(*jpeg), flat.Width, flat.Height, false});
    }
    doc->Close();
    return pdflib::BuildFromJpegs(pages, dst);
}

FileOutcome OptimizeFile(const stdfs::path& src, const stdfs::path& out, std::string_view level,
                         bool extreme) {
    FileOutcome r;
    auto srcSize = SizeOf(src);
    if (!srcSize) {
        r.Failure = srcSize.error();
        return r;
    }
    r.SourceSize = *srcSize;
    stdfs::path raster = out.string() + ".raster.pdf";
    struct Cleanup {
        stdfs::path P;
        ~Cleanup() {
            std::error_code ec;
            stdfs::remove(P, ec);
        }
    } cleanup{raster};

    if (auto st = RasterCompressPDF(src, raster, level, extreme); !st) {
        r.Failure = Error::Wrap("raster", st.error());
        return r;
    }
    if (auto st = pdflib::Optimize(raster, out); !st) {
        if (auto copied = fs::CopyFile(raster, out); !copied) {
            r.Failure = Error::Wrap(
                "optimize",
                Error(st.error().Text() + " (fallback: " + copied.error().Text() + ")"));
            return r;
        }
    }
    auto outSize = SizeOf(out);
    if (!outSize) {
        r.Failure = outSize.error();
        return r;
    }
    r.FinalSize = *outSize;
    if (static_cast<double>(*outSize) >= 0.95 * static_cast<double>(*srcSize)) {
        // Not worth it: the result is the source, byte for byte.
        if (auto st = fs::CopyFile(src, out); !st) {
            r.Failure = st.error();
            return r;
        }
        auto copied = SizeOf(out);
        r.FinalSize = copied ? *copied : *srcSize;
    }
    return r;
}

}  // namespace orvek::compress
