// Whole documents to text: every page read side by side, pages joined by a blank line.
#include "ocr/internal.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

// The pages' texts in order, a blank line between them, read side by side; picture(i) gives
// page i's picture in dir, which is removed however recognition ends.
Result<std::string> RecognizePages(const Engine& engine, int total,
                                   const std::function<Result<std::string>(int)>& picture,
                                   const stdfs::path& dir, std::string_view langsIn, int dpi,
                                   const Progress& progress) {
    fs::RemovedOnExit guard(dir);
    const std::string langs = EngineLanguages(langsIn);
    return JoinedPageTexts(
        total, engine.Stop,
        [&](int i) -> Result<std::string> {
            auto image = picture(i);
            if (!image) return Fail(image.error());
            const stdfs::path base = dir / PageName("text-", i + 1);
            auto run = RecognizePage(engine, *image, base, langs, dpi, {.Text = true});
            if (!run) return Fail(run.error());
            return fs::ReadFile(WithExt(base, ".txt"));
        },
        progress);
}

}  // namespace

Result<std::string> RecognizePDF(const Engine& engine, std::string_view pdf, std::string_view langs,
                                 int dpi, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    if (dpi <= 0) dpi = 300;
    const std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    auto dir = fs::MakeTempDir("ocr_rast_");
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    PDFPages pages(path, *dir, dpi);
    auto count = pages.Open();
    if (!count) return Fail(count.error());
    guard.Keep();  // RecognizePages removes it
    return RecognizePages(
        engine, *count, [&](int i) { return pages.Render(i); }, *dir, langs, dpi, progress);
}

Result<std::string> RecognizeScan(const Engine& engine, std::string_view path,
                                  std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    auto raster = RasterizeScan(path);
    if (!raster) return Fail(raster.error());
    const int total = static_cast<int>(raster->Images.size());
    // The PNG pages carry their own resolution.
    return RecognizePages(
        engine, total,
        [&](int i) -> Result<std::string> { return raster->Images[static_cast<size_t>(i)]; },
        raster->Dir, langs, 0, progress);
}

}  // namespace orvek::ocr
