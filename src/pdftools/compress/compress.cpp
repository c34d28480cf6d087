/*
 * Shrinks one PDF, either by turning its pages into JPEG pictures or by recompressing only the
 * pictures it holds. A level name and its modifiers become a pixel limit and a JPEG quality, and
 * the limit sets the resolution in both modes. CompressFile builds the result in a working file
 * beside the target and moves it there when it saves enough, otherwise it copies the source.
 * CompressToSize repeats that from the source with stronger settings until the result fits, an
 * attempt fails or no stronger setting is left.
 */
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

// The order of the tests matters: text holding both words gives "recommended".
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
        // The product is cut to whole pixels: 1920 becomes 1536 and 1600 becomes 1280.
        lv.LongestSide = static_cast<int>(lv.LongestSide * 0.8);
        lv.Quality -= 15;
    }
    return lv;
}

int DpiFor(double widthPt, double heightPt, int longestSide) {
    // Sides under one point, zero included, count as one, which keeps the division below from
    // dividing by zero.
    double m = std::max(std::max(widthPt, 1.0), std::max(heightPt, 1.0));
    double dpi = std::clamp(longestSide * 72.0 / m, 72.0, 240.0);
    return static_cast<int>(std::round(dpi));
}

// A4 of 595.276 x 841.89 points with a limit of 1600 gets 137 dpi and a raster of 1133 x 1602.
// That is over the limit, so the height becomes 1600 and the width 1133 * 1600 / 1602, cut to
// 1131.
PixelSize PictureSize(double widthPt, double heightPt, int longestSide) {
    const int dpi = DpiFor(widthPt, heightPt, longestSide);
    // As the engine sizes a raster for a resolution.
    int w = static_cast<int>(std::ceil(widthPt * dpi / 72.0));
    int h = static_cast<int>(std::ceil(heightPt * dpi / 72.0));
    w = std::max(w, 1);
    h = std::max(h, 1);
    // The limit can still be exceeded here, because the dpi may be rounded up or held at 72 for a
    // huge page.
    if (std::max(w, h) <= longestSide) return {w, h};
    // imageutil::ResizeLongestSide's arithmetic.
    if (w < h)
        return {std::max(static_cast<int>(static_cast<int64_t>(w) * longestSide / h), 1),
                longestSide};
    // Square pages take this branch too. The 64-bit product avoids int overflow, and the floor of
    // 1 keeps a very thin page from losing a side.
    return {longestSide, std::max(static_cast<int>(static_cast<int64_t>(h) * longestSide / w), 1)};
}

namespace {

Status RasterPages(const stdfs::path& src, const stdfs::path& dst, Level lv,
                   const PageProgress& progress) {
    auto doc = pdfrender::Open(src.string());
    if (!doc) return Wrapped("не удалось открыть PDF", doc.error());
    const int count = doc->PageCount();
    if (count <= 0) return Fail("в документе нет страниц");

    // Each page is drawn at its picture's size, so nothing is resampled, and encoded band by
    // band while the engine draws the next band: no page picture is held, only the JPEG
    // bytes of all pages until assembly.
    std::vector<pdflib::JpegPage> pages;
    pages.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string which = std::to_string(i + 1);
        auto size = doc->PageSizePt(i);
        if (!size) return Wrapped("страница " + which, size.error());
        PixelSize px = PictureSize(size->Width, size->Height, lv.LongestSide);
        auto enc = image::RowEncoder::JPEG(px.Width, px.Height, lv.Quality);
        if (!enc) return Wrapped("jpeg страница " + which, enc.error());
        auto drawn = doc->RenderPageRowsAt(
            i, px.Width, px.Height,
            [&](const pdfrender::Rows& band) { return (*enc)->Add(band.Pix, band.Count); });
        if (!drawn) return Wrapped("растер страницы " + which, drawn.error());
        // The encoder is finished only after the drawing succeeded, so a partly drawn page never
        // reaches the list.
        auto jpeg = (*enc)->Finish();
        if (!jpeg) return Wrapped("jpeg страница " + which, jpeg.error());
        // The page keeps its size in points: the picture fills it, whatever its pixels.
        pages.push_back({std::move(*jpeg), px.Width, px.Height, false, size->Width, size->Height});
        if (progress) progress(i + 1, count);
    }
    // Assembly needs only the collected JPEG bytes and page sizes, so the source is closed first.
    doc->Close();
    return pdflib::BuildFromJpegs(pages, dst);
}

// Removes a file when it goes out of scope.
struct Cleanup {
    // Removal uses the error_code overload, so a file that was never made or was already renamed
    // away is no error and the destructor does not throw on it.
    stdfs::path P;
    ~Cleanup() {
        std::error_code ec;
        stdfs::remove(P, ec);
    }
};

// Writes the smaller form of src to work: a rendering of its pages, optimised, or its own
// document with smaller pictures.
Status Shrink(const stdfs::path& src, const stdfs::path& work, const Settings& settings,
              const PageProgress& progress) {
    // LevelOf rather than LevelFor, so that QualityDrop takes effect in both modes.
    Level lv = LevelOf(settings);
    if (settings.KeepText) {
        pdflib::ImageShrink opts;
        opts.PageDpi = [lv](double w, double h) { return DpiFor(w, h, lv.LongestSide); };
        opts.Quality = lv.Quality;
        opts.Progress = progress;
        if (auto st = pdflib::ShrinkImages(src, work, opts); !st) {
            return Wrapped("не удалось сжать изображения", st.error());
        }
        return {};
    }
    stdfs::path raster = work.string() + ".raster.pdf";
    // Declared before the raster is written, so a half-written one is removed as well when
    // rendering fails.
    Cleanup cleanup{raster};
    if (auto st = RasterPages(src, raster, lv, progress); !st)
        return Wrapped("не удалось перевести страницы в изображения", st.error());
    // The pages are the source's page for page: its bookmarks go with them.
    if (auto st = pdflib::Optimize(raster, work, src); !st) {
        // A failed optimisation is not fatal: the raster itself becomes the result. Only when that
        // copy fails too is an error returned, carrying both texts.
        if (auto copied = fs::CopyFile(raster, work); !copied) {
            return Fail(Error::Wrap("не удалось оптимизировать PDF",
                                    Error(st.error().Text() + " (копия тоже не удалась: " +
                                          copied.error().Text() + ")")));
        }
    }
    return {};
}

}  // namespace

Status RasterCompressPDF(const stdfs::path& src, const stdfs::path& dst, std::string_view level,
                         bool extreme, const PageProgress& progress) {
    // The level must be an exact name here, and dst gets the raster as assembled, with no
    // optimising and no comparison with the source size.
    return RasterPages(src, dst, LevelFor(level, extreme), progress);
}

Level LevelOf(const Settings& s) {
    Level lv = LevelFor(s.Level, s.Extreme);
    // The floor matters for large drops: extreme maximum has quality 40, so a drop of 35 would
    // give 5 and yields 10.
    lv.Quality = std::max(10, lv.Quality - s.QualityDrop);
    return lv;
}

std::string SettingsText(const Settings& s) {
    std::string name = s.Level == "maximum"       ? "«Максимальный»"
                       : s.Level == "recommended" ? "«Рекомендованный»"
                                                  : "«Сбалансированный»";
    if (s.Extreme) name += " + экстремальный";
    if (s.QualityDrop > 0) name += ", качество " + std::to_string(LevelOf(s).Quality);
    return name;
}

FileOutcome CompressFile(const stdfs::path& src, const stdfs::path& out, const Settings& settings,
                         const PageProgress& progress) {
    FileOutcome r;
    auto srcSize = SizeOf(src);
    if (!srcSize) {
        r.Failure = srcSize.error();
        return r;
    }
    r.SourceSize = *srcSize;
    // The result is made beside out and moved over it only when it is whole.
    stdfs::path work = out.string() + ".work.pdf";
    // Covers each return below; after a successful rename the working file is gone and there is
    // nothing to remove.
    Cleanup cleanup{work};
    if (auto st = Shrink(src, work, settings, progress); !st) {
        r.Failure = st.error();
        return r;
    }
    auto workSize = SizeOf(work);
    if (!workSize) {
        r.Failure = workSize.error();
        return r;
    }
    // For a source of 1,000,000 bytes, a result of 960,000 is dropped in favour of the source,
    // while one of 940,000 is kept.
    if (static_cast<double>(*workSize) >= 0.95 * static_cast<double>(*srcSize)) {
        // Not worth it: the result is the source, byte for byte.
        if (auto st = fs::CopyFile(src, out); !st) {
            r.Failure = st.error();
            return r;
        }
        r.Unchanged = true;
        auto copied = SizeOf(out);
        // The copy has already succeeded, so a failed size query falls back to the source size
        // instead of failing the file.
        r.FinalSize = copied ? *copied : *srcSize;
        return r;
    }
    std::error_code ec;
    // Both names share a directory, so this replaces an existing out in one step without copying
    // data.
    stdfs::rename(work, out, ec);
    if (ec) {
        r.Failure = Error::FromStd("rename " + out.string(), ec);
        return r;
    }
    r.FinalSize = *workSize;
    return r;
}

FileOutcome OptimizeFile(const stdfs::path& src, const stdfs::path& out, std::string_view level,
                         bool extreme) {
    // KeepText and QualityDrop keep their defaults, which selects the picture mode at the level's
    // own quality.
    return CompressFile(src, out, {.Level = std::string(level), .Extreme = extreme});
}

namespace {

// The next stronger settings, or nothing after the last.
std::optional<Settings> Stronger(Settings s) {
    if (s.Level == "recommended") {
        s.Level = "balanced";
    } else if (s.Level == "balanced") {
        s.Level = "maximum";
    } else if (!s.Extreme) {
        // Reached with "maximum" or with a name LevelFor does not know; setting the level gives
        // both the same next step.
        s.Level = "maximum";
        s.Extreme = true;
    } else if (LevelOf(s).Quality > 15) {
        s.QualityDrop += 10;
        // The cap makes the last step land on 15 exactly: extreme maximum goes 40, 30, 20, then 15
        // with a drop of 25, not 30.
        s.QualityDrop = std::min(s.QualityDrop, LevelFor(s.Level, s.Extreme).Quality - 15);
    } else {
        return std::nullopt;
    }
    return s;
}

}  // namespace

// Each attempt starts again from src and replaces out, so losses do not add up. Plain
// "recommended" without a drop takes at most seven attempts: three levels, the extreme one, then
// qualities 30, 20 and 15.
FileOutcome CompressToSize(const stdfs::path& src, const stdfs::path& out, Settings settings,
                           int64_t maxBytes, const PageProgress& progress) {
    for (;;) {
        FileOutcome r = CompressFile(src, out, settings, progress);
        // Set before the failure check, so a failed attempt also reports the settings it used.
        r.Reached = settings;
        r.Fits = !r.Failure && r.FinalSize <= maxBytes;
        if (r.Failure || r.Fits) return r;
        auto next = Stronger(settings);
        if (!next) return r;
        settings = *next;
    }
}

}  // namespace orvek::compress
