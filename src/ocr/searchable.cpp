// Searchable PDFs: the recognised text laid invisibly over a PDF's own pages, or the engine's
// PDFs of pictures merged into one document.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "imaging/imgpdf/imgpdf.h"
#include "ocr/internal.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

// One path a line: tesseract takes such a text file as a single input and reads the pictures in
// that order.
Status WriteImageList(const stdfs::path& list, const std::vector<std::string>& images) {
    std::string body;
    for (const auto& img : images) body += img + "\n";
    return fs::WriteFileAtomic(list, body, 0644);
}

// base carries no extension, because tesseract adds .pdf itself; callers look for the result at
// WithExt(base, ".pdf"). With dpi at 0 or below the option is left out and the engine goes by the
// resolution stated in the picture.
std::vector<std::string> PDFArgs(std::string input, const stdfs::path& base,
                                 const std::string& langs, int dpi) {
    std::vector<std::string> args = {std::move(input), base.string(), "-l", langs};
    if (dpi > 0) {
        args.push_back("--dpi");
        args.push_back(std::to_string(dpi));
    }
    args.push_back("pdf");
    return args;
}

// out's folder, made when missing.
Status MakeParent(const std::string& out) {
    // A bare file name has an empty parent path and needs no folder.
    if (auto parent = stdfs::path(out).parent_path(); !parent.empty()) return fs::MakeDirs(parent);
    return {};
}

// The text layer over a PDF's pages; overlayFailed tells the caller that recognition went
// well and only laying the layers over the pages did not.
Status LayerPages(const Engine& engine, const std::string& pdf, std::string_view outPath, int dpi,
                  std::string_view langsIn, const Progress& progress, int parallel,
                  bool& overlayFailed) {
    // Stays false through rendering and recognition, so a failure there is not taken for a failure
    // to lay the layers.
    overlayFailed = false;
    if (strings::Trim(outPath).empty()) return Fail("путь не задан");
    if (dpi <= 0) dpi = 300;
    const std::string out = WithPDFExtension(outPath);
    const std::string langs = EngineLanguages(langsIn);
    auto tmp = fs::MakeTempDir("ocr_pdf_");
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit guard(*tmp);
    // Declared after the guard, so the open documents are let go before the folder is removed.
    // Open comes first: it gives the page count and leaves its document idle for a Render call to
    // pick up.
    PDFPages pictures(pdf, *tmp, dpi);
    auto count = pictures.Open();
    if (!count) return Fail(count.error());
    const int total = *count;
    std::vector<PageRun> runs(static_cast<size_t>(total));
    // The underscore keeps these results apart from the rendered pictures, which PDFPages names
    // with "page-" in the same folder.
    auto base = [&](int i) { return *tmp / PageName("page_", i); };
    auto st = ForEachPage(
        total, parallel, engine.Stop,
        [&](int i) -> Status {
            auto image = pictures.Render(i);
            if (!image) return Fail(image.error());
            auto run = RecognizePage(engine, *image, base(i), langs, dpi, {.TextLayerPDF = true});
            (void)::unlink(image->c_str());
            if (!run) return Fail(run.error());
            // Pages finish in any order, but each writes only its own element of a vector sized
            // beforehand, so no lock is needed.
            runs[static_cast<size_t>(i)] = *run;
            return {};
        },
        progress);
    if (!st) return st;

    // Set before the first step that can fail after recognition, and left set on success too, so a
    // caller must look at the returned status first and at this flag only on failure.
    overlayFailed = true;
    auto pages = pdflib::PageGeometries(pdf);
    if (!pages) return Fail(pages.error());
    // The loop below indexes the geometries by the page numbers the renderer counted, so both
    // counts have to agree.
    if (static_cast<int>(pages->size()) != total) return Fail("число страниц изменилось");
    // Both maps are keyed by page number from 1, while runs and pages are indexed from 0. A page
    // without words gets no mark, but its turn is still recorded.
    std::map<int, int> turns;
    std::map<int, std::vector<pdflib::Mark>> marks;
    for (int i = 0; i < total; ++i) {
        const PageRun& run = runs[static_cast<size_t>(i)];
        if (run.Turn != 0) turns[i + 1] = run.Turn;
        if (!run.Words) continue;
        auto layer = std::make_shared<const stdfs::path>(WithExt(base(i), ".pdf"));
        auto form = pdflib::PageGeometries(*layer);
        if (!form || form->empty() || form->front().Width <= 0) {
            return Fail("страница " + std::to_string(i + 1) +
                        ": не удалось прочитать текстовый слой");
        }
        // The layer was read from the page as shown, turned upright: it covers that page.
        const pdflib::PageGeometry& g = (*pages)[static_cast<size_t>(i)];
        // A quarter turn makes the page's height the width shown. The scale makes up for rounding
        // to whole pixels: a page 595.28 pt wide at 300 dpi is rendered 2481 pixels wide, which is
        // 595.44 pt, so a layer of that width is scaled by about 0.9997.
        const double shownWidth = run.Turn % 180 == 0 ? g.Width : g.Height;
        marks[i + 1].push_back(
            pdflib::Mark{.Form = layer, .Scale = shownWidth / form->front().Width});
    }
    // Stamped in the temporary folder and moved last, so a failure up to that point leaves out
    // untouched.
    const stdfs::path layered = *tmp / "layered.pdf";
    if (auto stamped = pdflib::StampPages(pdf, turns, marks, layered); !stamped) {
        return Fail(stamped.error());
    }
    if (auto made = MakeParent(out); !made) return made;
    return fs::MoveFile(layered, out);
}

}  // namespace

// Has no fallback: when the layers can't be laid over the pages, the error goes to the caller and
// overlayFailed is dropped. SearchablePDF is the variant that then goes on to build the document
// from page pictures.
Status AddTextLayer(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                    std::string_view langs, const Progress& progress, int parallel) {
    if (auto st = ValidateEngine(engine); !st) return st;
    const std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    bool overlayFailed = false;
    return LayerPages(engine, path, out, dpi, langs, progress, parallel, overlayFailed);
}

// Tries LayerPages first, which keeps the PDF's own pages. Only when recognition succeeded but the
// overlay failed are the pages exported as pictures and recognised again by BuildSearchablePDF.
Status SearchablePDF(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                     std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    const std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    // LayerPages has the same default, but Rasterize and BuildSearchablePDF below need the settled
    // value too, so that the pictures are exported and read at one resolution.
    if (dpi <= 0) dpi = 300;
    bool overlayFailed = false;
    auto layered = LayerPages(engine, path, out, dpi, langs, progress, 0, overlayFailed);
    // A failure in rendering or recognition, or a stop, ends here; going on to the pictures would
    // only repeat the long part of the work.
    if (layered || !overlayFailed) return layered;
    // The page pictures become the pages of the result. As JPEG the engine embeds them as
    // they are instead of recompressing every pixel of a lossless picture.
    auto raster = Rasterize(path, dpi, "jpeg");
    if (!raster) return Fail(raster.error());
    // On success Rasterize leaves its folder to the caller, and the pictures must outlast the
    // build below.
    fs::RemovedOnExit guard(raster->Dir);
    return BuildSearchablePDF(engine, raster->Images, out, langs, progress, dpi);
}

// The picture is wrapped in a one-page PDF and sent through LayerPages, so the result keeps that
// page and gains only a text layer, and a picture lying on its side can be turned like any PDF
// page.
Status SearchableImage(const Engine& engine, std::string_view imageIn, std::string_view out,
                       std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    const std::string path = strings::Trim(imageIn);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    int dpi = image::StatedDPI(*bytes);
    // Screens state 72 or 96, phones 72; below 50 or above 1200 it is not a real resolution.
    if (dpi < 50 || dpi > 1200) dpi = 300;
    auto picture = imgpdf::PictureOf(std::move(*bytes));
    if (!picture) return Wrapped("не удалось прочитать изображение", picture.error());
    // Exif orientations 5 to 8 include a quarter turn, so the stored height is the width shown.
    const bool across = picture->Orientation >= 5 && picture->Orientation <= 8;
    const int shownW = across ? picture->Height : picture->Width;
    const int shownH = across ? picture->Width : picture->Height;
    // Sized so that rendering at the same dpi gives the pixel count back: a picture stored 4000 by
    // 3000 with orientation 6 is shown 3000 by 4000, at 300 dpi makes a page of 720 by 960 pt, and
    // is rendered 3000 by 4000 again.
    picture->PageWidthPt = shownW * 72.0 / dpi;
    picture->PageHeightPt = shownH * 72.0 / dpi;
    auto tmp = fs::MakeTempDir("ocr_pdf_");
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit guard(*tmp);
    const stdfs::path page = *tmp / "picture.pdf";
    if (auto st = pdflib::BuildFromPictures({std::move(*picture)}, page); !st) return st;
    bool overlayFailed = false;
    return LayerPages(engine, page.string(), out, dpi, langs, progress, 1, overlayFailed);
}

// Each page goes through RecognizePage on its own, so a page lying on its side can come out
// turned, and the one-page PDFs are then merged in order. The page pictures, the engine's results
// and the merged file share the raster's folder, which the guard removes on every way out.
Status SearchableScan(const Engine& engine, std::string_view path, std::string_view out,
                      std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    auto raster = RasterizeScan(path);
    if (!raster) return Fail(raster.error());
    fs::RemovedOnExit guard(raster->Dir);
    const std::string langList = EngineLanguages(langs);
    const int total = static_cast<int>(raster->Images.size());
    std::vector<stdfs::path> pages(static_cast<size_t>(total));
    // No resolution passed: each page's PNG carries its own, so mixed pages keep their size.
    auto st = ForEachPage(
        total, 0, engine.Stop,
        [&](int i) -> Status {
            const stdfs::path base = raster->Dir / PageName("page_", i);
            auto run = RecognizePage(engine, raster->Images[static_cast<size_t>(i)], base, langList,
                                     0, {.PicturePDF = true});
            if (!run) return Fail(run.error());
            // The name holds for a turned page too, since RecognizePage moves the better reading's
            // files over those at base.
            pages[static_cast<size_t>(i)] = WithExt(base, ".pdf");
            return {};
        },
        progress);
    if (!st) return st;
    const std::string target = WithPDFExtension(out);
    if (auto made = MakeParent(target); !made) return made;
    if (pages.size() == 1) return fs::MoveFile(pages.front(), target);
    const stdfs::path merged = raster->Dir / "merged.pdf";
    if (auto m = pdflib::MergeFiles(pages, merged); !m) {
        return Wrapped("объединение страниц", m.error());
    }
    return fs::MoveFile(merged, target);
}

Status SearchablePDFFromImages(const Engine& engine, const std::vector<std::string>& images,
                               std::string_view out, std::string_view langs) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (images.empty()) return Fail("не выбраны изображения");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    // A null progress is allowed: it is tested before each call.
    return BuildSearchablePDF(engine, images, out, langs, nullptr);
}

std::string WithPDFExtension(std::string_view out) {
    return strings::WithEnding(strings::Trim(out), ".pdf");
}

// Works in two stages: shares of the images run side by side, and if any share or their merge
// fails, everything is read again one page at a time, which can name the failing page. It calls
// the engine directly instead of RecognizePage, so pages are not checked for lying on their side.
Status BuildSearchablePDF(const Engine& engine, const std::vector<std::string>& images,
                          std::string_view outPath, std::string_view langsIn,
                          const Progress& progress, int dpi, int parallel) {
    if (images.empty()) return Fail("нет изображений для распознавания");
    const std::string out = WithPDFExtension(outPath);
    const std::string langs = EngineLanguages(langsIn);
    if (auto made = MakeParent(out); !made) return made;
    auto tmp = fs::MakeTempDir("ocr_pdf_");
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit guard(*tmp);
    const int total = static_cast<int>(images.size());

    // All pages at once: one engine process per share of consecutive pages, the shares side
    // by side on the cores (each engine is single-threaded), each writing one multi-page PDF.
    int runs = parallel > 0 ? parallel : static_cast<int>(std::thread::hardware_concurrency());
    // images is not empty here, and having no more runs than images gives each share at least one.
    runs = std::clamp(runs, 1, std::min(total, kMaxParallelRuns));
    std::vector<stdfs::path> shares(static_cast<size_t>(runs));
    // char and not bool: vector<bool> packs its elements into shared bytes, so threads setting
    // neighbouring flags would race.
    std::vector<char> ok(static_cast<size_t>(runs), 0);
    auto runShare = [&](int k) {
        // Each share ends where the next begins, so no image is lost or doubled: 10 images in 4
        // runs split as 0-2, 2-5, 5-7 and 7-10, the end not included.
        const size_t from = static_cast<size_t>(k) * images.size() / static_cast<size_t>(runs);
        const size_t to = static_cast<size_t>(k + 1) * images.size() / static_cast<size_t>(runs);
        const std::string suffix = runs == 1 ? "" : "-" + std::to_string(k + 1);
        const stdfs::path list = *tmp / ("images" + suffix + ".txt");
        // A share that fails just leaves its flag at 0, which sends the whole job to the page by
        // page stage.
        if (!WriteImageList(list, {images.begin() + static_cast<std::ptrdiff_t>(from),
                                   images.begin() + static_cast<std::ptrdiff_t>(to)})) {
            return;
        }
        const stdfs::path base = *tmp / ("combined" + suffix);
        auto run = RunEngine(engine, PDFArgs(list.string(), base, langs, dpi));
        const stdfs::path result = WithExt(base, ".pdf");
        if (run && NonEmptyFile(result)) {
            shares[static_cast<size_t>(k)] = result;
            ok[static_cast<size_t>(k)] = 1;
        }
    };
    {
        // The threads are joined at the end of this block, before shares and ok are read.
        std::vector<std::jthread> others;
        for (int k = 1; k < runs; ++k) others.emplace_back(runShare, k);
        runShare(0);
    }
    // Has to come before the flags are looked at: a stopped share also leaves its flag at 0 and
    // would otherwise start the page by page stage.
    if (engine.Stop.stop_requested()) return Fail(Cancelled());
    if (std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) {
        if (shares.size() == 1) {
            // The shares report nothing while they run, so progress jumps to the total once.
            if (progress) progress(total, total);
            return fs::MoveFile(shares.front(), out);
        }
        const stdfs::path merged = *tmp / "merged.pdf";
        // A failed merge is not returned as an error but falls through to the stage below.
        if (pdflib::MergeFiles(shares, merged)) {
            if (progress) progress(total, total);
            return fs::MoveFile(merged, out);
        }
    }

    // One run per page; why the single run failed is not reported.
    std::vector<stdfs::path> pages;
    for (int i = 0; i < total; ++i) {
        const stdfs::path base = *tmp / PageName("page_", i);
        auto run = RunEngine(engine, PDFArgs(images[static_cast<size_t>(i)], base, langs, dpi));
        // A stop goes back as it is, without a page number, so it isn't presented as a fault of
        // that page.
        if (!run && run.error().Is(ErrorKind::Cancelled)) return Fail(run.error());
        if (!run) return Fail(PageError(i + 1, run.error()));
        const stdfs::path result = WithExt(base, ".pdf");
        if (!NonEmptyFile(result)) {
            return Fail("страница " + std::to_string(i + 1) + ": tesseract не создал PDF");
        }
        pages.push_back(result);
        if (progress) progress(i + 1, total);
    }
    if (pages.size() == 1) return fs::MoveFile(pages.front(), out);
    const stdfs::path merged = *tmp / "merged.pdf";
    if (auto st = pdflib::MergeFiles(pages, merged); !st) {
        return Wrapped("объединение страниц", st.error());
    }
    return fs::MoveFile(merged, out);
}

}  // namespace orvek::ocr
