/*
 * Draws PDF pages as PNG data URLs for a drawing surface and writes the edited document by one of
 * two routes. Edited pictures are decoded from Base64, turned into one-page PDFs in a work folder
 * by up to four threads, and merged with the untouched pages. Marks are instead translated into
 * PDF drawing operators, with masks where an eraser passed, and handed on as overlays. Pictures
 * and overlays both take their scale from RenderDpi, so a mark lands where it was drawn only if it
 * carries the resolution its picture was asked at. Both routes write the output in their last
 * call, once every page is prepared.
 */
#include "pdftools/editor/editor.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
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
    // Written as a negated comparison because every comparison with NaN is false, so NaN takes
    // this branch too and never reaches the cast.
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

// A bad entry is skipped before the assignment, so it does not displace an earlier good one for
// the same page. The map also puts the pages in ascending order, which the merge relies on when it
// reports the first failure.
std::map<int, std::string> Replacements(const std::vector<RasterPage>& pages, int pageCount) {
    std::map<int, std::string> out;
    for (const auto& p : pages) {
        if (p.PageIndex < 0 || p.PageIndex >= pageCount) continue;
        std::string text = strings::Trim(p.PNGBase64);
        if (text.starts_with("data:")) {
            // Without a comma the text stays whole, and the colon in "data:" then makes the Base64
            // decoding refuse it.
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
    // Widened before adding 1, so that the largest int does not overflow. Index 1 is reported as
    // page 2.
    const std::string where = fmt::format("страница {}: изображение в PDF", int64_t{index} + 1);
    auto picture = imgpdf::PictureOf(std::move(bytes));
    if (!picture) return Wrapped(where, picture.error());
    picture->PageWidthPt = a4norm::kA4WidthPt;
    picture->PageHeightPt = a4norm::kA4HeightPt;
    // The index in the name keeps the threads from writing to the same file: index 1 gives
    // edit_raster_00001.pdf.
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
    // Checked before work is made, so a call with nothing usable leaves no folder behind.
    if (replaced.empty()) return Fail("нет данных для замены страниц");

    if (auto st = fs::MakeDirs(work); !st) return st;
    // Set explicitly, because chmod is not subject to the umask and also corrects the mode of a
    // folder that was already there.
    if (::chmod(work.c_str(), 0700) != 0) return Fail(Error::FromErrno(work.string(), errno));

    // Each edited page becomes a one-page PDF of its own, a few at once on their own threads
    // (decoding and compressing a picture is the slow part), so that only that many decoded
    // pictures are held at a time. The other pages are copied from the working copy as they are.
    std::vector<std::pair<int, std::string>> jobs(std::make_move_iterator(replaced.begin()),
                                                  std::make_move_iterator(replaced.end()));
    // One slot per job, sized beforehand, so that the threads write to separate elements without a
    // lock and the vector never moves. The empty failure is a placeholder that the job's result
    // overwrites.
    std::vector<Result<stdfs::path>> made(jobs.size(), Fail(""));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // The atomic increment gives each index to one thread only. A thread stops when the index
        // it draws is past the last job.
        for (size_t j = next++; j < jobs.size(); j = next++) {
            made[j] = PicturePage(jobs[j].first, std::move(jobs[j].second), work);
        }
    };
    {
        // hardware_concurrency may return 0, which the lower bound raises to 1. The upper bound is
        // at least 1 because jobs is not empty here, as clamp requires. With 8 cores, 5 jobs get 4
        // threads and 2 jobs get 2.
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1,
                                                  std::min<size_t>(jobs.size(), 4));
        // The jthreads join when this block ends, so every slot of made is filled before the code
        // below reads it.
        std::vector<std::jthread> pool;
        // Counts from 1 because the calling thread is itself one of the workers.
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }

    std::vector<pdflib::PageRef> refs;
    refs.reserve(static_cast<size_t>(n));
    // Page references are 1-based while i and the job indices are 0-based. Every page starts as
    // the copy's own, and the edited ones are overwritten below.
    for (int i = 0; i < n; ++i) refs.push_back({copy, i + 1});
    // In page order, so that the first failing page is the one named.
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (!made[j]) return Fail(made[j].error());
        refs[static_cast<size_t>(jobs[j].first)] = {*made[j], 1};
    }
    // The only write to out, reached when every picture has become a page, so an earlier failure
    // leaves out untouched.
    if (auto st = pdflib::MergePages(refs, out); !st)
        return Wrapped("не удалось собрать страницы в один PDF", st.error());
    return {};
}

namespace {

constexpr double kLimit = 1e6;  // pixels: far beyond any page, still exact in a content stream

std::string Num(double v) {
    std::string s = fmt::format("{:.2f}", v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// "#rrggbb" as "r g b", or nothing.
std::optional<std::string> Rgb(std::string_view hex) {
    // The exact length keeps the three pairs read below within the text. "#dc1e1e" gives 220/255
    // and twice 30/255, so "0.86 0.12 0.12".
    if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < 7; i += 2) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        // from_chars stops quietly at the first character that is no hex digit, so "1g" would pass
        // as 1 without the check on end.
        if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        if (!out.empty()) out += ' ';
        out += Num(v / 255.0);
    }
    return out;
}

bool Usable(double v) {
    return std::isfinite(v) && std::abs(v) <= kLimit;
}

// A full ellipse as four Bézier curves, closed.
std::string EllipsePath(double cx, double cy, double rx, double ry) {
    // 4/3 * (sqrt(2) - 1), the control point distance, in radii, with which a cubic curve follows
    // a quarter circle closely.
    constexpr double k = 0.5522847498;
    return fmt::format(
        "{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c h",
        Num(cx + rx), Num(cy), Num(cx + rx), Num(cy + k * ry), Num(cx + k * rx), Num(cy + ry),
        Num(cx), Num(cy + ry), Num(cx - k * rx), Num(cy + ry), Num(cx - rx), Num(cy + k * ry),
        Num(cx - rx), Num(cy), Num(cx - rx), Num(cy - k * ry), Num(cx - k * rx), Num(cy - ry),
        Num(cx), Num(cy - ry), Num(cx + k * rx), Num(cy - ry), Num(cx + rx), Num(cy - k * ry),
        Num(cx + rx), Num(cy));
}

// A stroke's points with repeats dropped: the drawing surface draws nothing for a line of no
// length, while a PDF reader draws a dot.
std::vector<std::pair<double, double>> Distinct(const std::vector<double>& points) {
    std::vector<std::pair<double, double>> out;
    // Steps by pairs, so an odd last coordinate is ignored. Writing i + 1 < size rather than i <
    // size - 1 keeps an empty list from wrapping round. Only neighbouring repeats go: A, A, B, A
    // becomes A, B, A.
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        std::pair<double, double> p{points[i], points[i + 1]};
        if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
}

// Needs at least one point, since pts[0] is read unchecked; both callers test the count first.
std::string Polyline(const std::vector<std::pair<double, double>>& pts) {
    std::string s = fmt::format("{} {} m", Num(pts[0].first), Num(pts[0].second));
    for (size_t i = 1; i < pts.size(); ++i) {
        s += fmt::format(" {} {} l", Num(pts[i].first), Num(pts[i].second));
    }
    return s + " S\n";
}

// The eraser as the surface draws it: a dot where it starts, then its line; in black, for a
// mask.
std::string EraserPath(const Ink& ink) {
    // No points give an empty string, which OverlayOf takes as nothing erased. A single point
    // gives the dot alone, as wide as the stroke: width 40 makes a radius of 20.
    auto pts = Distinct(ink.Points);
    if (pts.empty()) return {};
    double r = ink.Width / 2;
    std::string s = fmt::format("{} w ", Num(ink.Width)) +
                    EllipsePath(pts[0].first, pts[0].second, r, r) + " f\n";
    if (pts.size() > 1) s += Polyline(pts);
    return s;
}

}  // namespace

Result<pdflib::Overlay> OverlayOf(const DrawnPage& page, double widthPt, double heightPt) {
    const std::string where = fmt::format("страница {}", int64_t{page.PageIndex} + 1);
    // Pixels per point. The overlay is measured in picture pixels, so the marks' coordinates go
    // into the content unconverted: 595 x 842 points at 132 dpi make about 1090.83 x 1543.67.
    const double scale = RenderDpi(page.Resolution) / 72.0;
    pdflib::Overlay o{.Width = widthPt * scale, .Height = heightPt * scale};
    auto bad = [&] { return Fail(where + ": недопустимые размеры рисунка"); };
    if (!(o.Width > 0 && o.Height > 0)) return bad();
    auto color = [&](const std::string& c) -> Result<std::string> {
        auto rgb = Rgb(c);
        if (!rgb) return Fail(fmt::format("{}: недопустимый цвет «{}»", where, c.substr(0, 16)));
        return *rgb;
    };
    // All strokes are checked before any is drawn, even those that will draw nothing. The negated
    // comparison refuses a NaN width as well.
    for (const auto& ink : page.Strokes) {
        if (!(ink.Width > 0 && ink.Width <= 1000)) return bad();
        for (double v : ink.Points) {
            if (!Usable(v)) return bad();
        }
    }

    // Each run of pencil strokes is masked by the eraser strokes that come after it.
    std::string content = "1 J 1 j\n";
    size_t i = 0;
    const auto& strokes = page.Strokes;
    // For pencil A, eraser E1, pencil B, eraser E2, the run A is masked by E1 and E2 but B by E2
    // alone, so what is drawn over an erased place later stays visible.
    while (i < strokes.size()) {
        if (strokes[i].Erase) {
            ++i;
            continue;
        }
        std::string run;
        for (; i < strokes.size() && !strokes[i].Erase; ++i) {
            auto pts = Distinct(strokes[i].Points);
            // Skipped before its colour is looked at, so a one-point stroke with a bad colour is
            // no error.
            if (pts.size() < 2) continue;
            auto rgb = color(strokes[i].Color);
            if (!rgb) return Fail(rgb.error());
            run += fmt::format("{} RG {} w ", *rgb, Num(strokes[i].Width)) + Polyline(pts);
        }
        std::string erased;
        // i now stands just after the run, so only later erasers are gathered; the pencil strokes
        // among them belong to later runs.
        for (size_t j = i; j < strokes.size(); ++j) {
            if (strokes[j].Erase) erased += EraserPath(strokes[j]);
        }
        if (run.empty()) continue;
        if (erased.empty()) {
            content += run;
        } else {
            // The mask is named by its position in o.Masks, so the name must be formed before the
            // push below. q and Q confine the mask to this run.
            content += fmt::format("q /Mask{} gs\n{}Q\n", o.Masks.size(), run);
            // White over the whole page keeps the run, and the black eraser paths take it away.
            // Caps and joins are set again because the line that starts content is not part of
            // this string.
            o.Masks.push_back(fmt::format("1 g 0 0 {} {} re f\n0 g 0 G 1 J 1 j\n{}", Num(o.Width),
                                          Num(o.Height), erased));
        }
    }

    // Back to plain caps and mitred joins, so that rectangles get sharp corners instead of the
    // pencil's round ones.
    content += "0 J 0 j\n";
    for (const auto& s : page.Shapes) {
        for (double v : {s.X1, s.Y1, s.X2, s.Y2}) {
            if (!Usable(v)) return bad();
        }
        if (!(s.LineWidth >= 0 && s.LineWidth <= 1000)) return bad();
        // The corners may come in any order: X1 = 300 and X2 = 100 give x = 100 and w = 200.
        double x = std::min(s.X1, s.X2), y = std::min(s.Y1, s.Y2);
        double w = std::abs(s.X2 - s.X1), h = std::abs(s.Y2 - s.Y1);
        // Too thin or too low: the surface skips them too.
        if (w < 0.5 || h < 0.5) continue;
        auto rgb = color(s.Color);
        if (!rgb) return Fail(rgb.error());
        std::string path;
        if (s.Kind == "ellipse") {
            // A radius is never below 0.8, so a thin ellipse stays visible: a width of 1 is drawn
            // with radius 0.8 about the same centre.
            path = EllipsePath(x + w / 2, y + h / 2, std::max(w / 2, 0.8), std::max(h / 2, 0.8));
        } else if (s.Kind == "rect") {
            path = fmt::format("{} {} {} {} re", Num(x), Num(y), Num(w), Num(h));
        } else {
            return Fail(fmt::format("{}: неизвестная фигура «{}»", where, s.Kind.substr(0, 16)));
        }
        // One colour serves both outline and filling; B fills and strokes the path, S only strokes
        // it.
        content += fmt::format("{0} RG {0} rg {1} w {2} {3}\n", *rgb, Num(s.LineWidth), path,
                               s.Fill ? "B" : "S");
    }
    o.Content = std::move(content);
    return o;
}

Status SaveDrawnPages(const stdfs::path& copy, const std::vector<DrawnPage>& pages,
                      const stdfs::path& out) {
    auto sizes = pdflib::PageGeometries(copy);
    if (!sizes) return Wrapped("размеры страниц", sizes.error());
    const auto n = static_cast<int64_t>(sizes->size());
    // Keyed by 1-based page number, unlike PageIndex.
    std::map<int, pdflib::Overlay> overlays;
    for (const auto& page : pages) {
        // One page outside the document fails the whole save, where Replacements would only leave
        // the entry out.
        if (page.PageIndex < 0 || page.PageIndex >= n) {
            return Fail(
                fmt::format("нет страницы {} (всего страниц: {})", int64_t{page.PageIndex} + 1, n));
        }
        const auto& g = (*sizes)[static_cast<size_t>(page.PageIndex)];
        auto o = OverlayOf(page, g.Width, g.Height);
        if (!o) return Fail(o.error());
        // A later entry for a page wins, as with pictures.
        overlays[page.PageIndex + 1] = std::move(*o);
    }
    // Only an empty pages list gets here with no overlays: an entry without marks still adds one.
    if (overlays.empty()) return Fail("нет данных для сохранения");
    return pdflib::OverlayPages(copy, overlays, out);
}

}  // namespace orvek::editor
