#include "services/ocr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "bridge/shell.h"
#include "image/image.h"
#include "pdfrender/pdfrender.h"
#include "services/context.h"
#include "services/contract.gen.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/tasks/tasks.h"
#include "shared/userdirs/userdirs.h"

namespace orvek {

namespace {

constexpr const char* kNoEngine = "Tesseract недоступен: модуль OCR не распакован";
constexpr int kViewDPI = 200;
constexpr int kJobDPI = 300;

// Image: PNG or JPEG, given to the engine as it is. Scan: TIFF (one page or many) or BMP,
// turned into PNG pages first.
enum class Kind { PDF, Image, Scan, Unsupported };

// From the text after the last "." that follows the last "/" or "\\".
Kind KindOf(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return Kind::Unsupported;
    std::string ext = strings::Lower(name.substr(dot));
    if (ext == ".pdf") return Kind::PDF;
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return Kind::Image;
    if (ext == ".tif" || ext == ".tiff" || ext == ".bmp") return Kind::Scan;
    return Kind::Unsupported;
}

// Runs a job with any exception turned into its error, so the completion event always goes out.
template <typename Job>
Result<std::string> Guarded(Job& job) {
    try {
        return job();
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("внутренняя ошибка");
    }
}

// A recognised page in the cache: the same page read in another language is another entry.
std::string PageKey(const std::string& path, int index, const std::string& langs) {
    return path + "|" + std::to_string(index) + "|" + langs;
}

std::string PageMessage(const char* format, int done, int total) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, done, total);
    return buf;
}

// The engine takes a file it cannot read as a picture for a list of picture paths, and would
// wait on a pipe: only a readable PNG or JPEG reaches it.
Status CheckImage(const std::string& path) {
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    if (!image::DecodeSize(*bytes)) {
        return Fail("не удалось прочитать изображение: файл повреждён или это не PNG и не JPEG");
    }
    return {};
}

// Counted by the PDF engine in its own process, under its memory cap: a file added here has
// not been looked at yet, and a hostile one must not grow this process.
Result<int> PDFPageCount(const std::string& path) {
    auto n = pdfrender::PageCount(path);
    if (!n) return Wrapped("не удалось прочитать PDF", n.error());
    return *n;
}

}  // namespace

OCR::OCR(Context& ctx) : ctx_(ctx) {}

std::string OCR::NormalizeLanguages(std::string_view langs) {
    std::string l = strings::Lower(strings::Trim(langs));
    if (l == "eng" || l == "rus" || l == "eng+rus" || l == "rus+eng") return l;
    return "rus+eng";
}

ocr::Engine OCR::EnginePaths() {
    auto p = ctx_.GetOCRPaths();
    return {p.Exe, p.Tessdata, {}};
}

std::stop_token OCR::NewJob() {
    std::lock_guard lk(stopMu_);
    stop_ = std::stop_source();
    return stop_.get_token();
}

ocr::Engine OCR::JobEngine(std::stop_token stop) {
    ocr::Engine engine = EnginePaths();
    engine.Stop = stop.stop_possible() ? std::move(stop) : NewJob();
    return engine;
}

void OCR::CancelOCR() {
    std::lock_guard lk(stopMu_);
    stop_.request_stop();
}

bool OCR::OCROK() {
    return ctx_.OCROK();
}

Result<int> OCR::OCRDocPageCount(std::string path) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    switch (KindOf(path)) {
        case Kind::Image:
            return 1;
        case Kind::PDF:
            return PDFPageCount(path);
        case Kind::Scan:
            return ocr::ScanPageCount(path);
        case Kind::Unsupported:
            break;
    }
    return Fail("формат не поддерживается");
}

void OCR::DropRender() {
    if (render_ && !render_->TmpDir.empty()) (void)fs::RemoveAll(render_->TmpDir);
    render_.reset();
    pageCache_.clear();
}

Result<OCR::DocRender*> OCR::EnsureRendered(const std::string& path) {
    if (render_ && render_->Path == path) return &*render_;
    DropRender();
    const std::string file = strings::Trim(path);
    DocRender doc;
    doc.Path = path;
    switch (KindOf(file)) {
        case Kind::PDF: {
            auto count = PDFPageCount(file);
            if (!count) return Fail(count.error());
            auto dir = fs::MakeTempDir("ocr_view_");
            if (!dir) return Fail(dir.error());
            auto files = pdfrender::ExportPagesRange(file, dir->string(), "png", kViewDPI, 0, 0);
            if (!files) {
                (void)fs::RemoveAll(*dir);
                return Fail(files.error());
            }
            std::sort(files->begin(), files->end());
            doc.TmpDir = *dir;
            doc.Images = std::move(*files);
            doc.Pages = *count;
            if (doc.Pages == 0 || doc.Pages != static_cast<int>(doc.Images.size())) {
                doc.Pages = static_cast<int>(doc.Images.size());
            }
            break;
        }
        case Kind::Image:
            if (auto st = CheckImage(file); !st) return Fail(st.error());
            doc.Images = {file};
            doc.Pages = 1;
            break;
        case Kind::Scan: {
            // PNG pages: the page shows them, and every page is its own picture for the engine.
            auto raster = ocr::RasterizeScan(file, "ocr_view_");
            if (!raster) return Fail(raster.error());
            doc.TmpDir = raster->Dir;
            doc.Images = std::move(raster->Images);
            doc.Pages = static_cast<int>(doc.Images.size());
            break;
        }
        case Kind::Unsupported:
            return Fail("формат не поддерживается");
    }
    render_ = std::move(doc);
    return &*render_;
}

Result<OCRPageResult> OCR::OCRDocPage(std::string path, int index, std::string langsIn) {
    if (!ctx_.OCROK()) return Fail(kNoEngine);
    if (strings::Trim(path).empty()) return Fail("файл не выбран");
    const std::string langs = NormalizeLanguages(langsIn);
    const std::string key = PageKey(path, index, langs);

    // Held through the engine run: the document cannot change under a recognition.
    std::lock_guard lk(mu_);
    if (auto hit = pageCache_.find(key); hit != pageCache_.end()) return hit->second;
    auto doc = EnsureRendered(path);
    if (!doc) return Fail(doc.error());
    if (index < 0 || index >= static_cast<int>((*doc)->Images.size())) {
        return Fail("страница вне диапазона: " + std::to_string(static_cast<int64_t>(index) + 1));
    }
    const std::string& picture = (*doc)->Images[static_cast<size_t>(index)];
    auto words = ocr::RecognizeImageTSV(EnginePaths(), picture, langs);
    if (!words) return Fail(words.error());
    auto bytes = fs::ReadFile(picture);
    if (!bytes) return Fail(bytes.error());

    OCRPageResult r;
    if (auto size = image::DecodeSize(*bytes)) {
        r.Width = size->Width;
        r.Height = size->Height;
    }
    r.ImageBase64 = strings::Base64(*bytes);
    r.Words = std::move(words->Words);
    r.Text = std::move(words->Text);
    r.Pages = (*doc)->Pages;
    pageCache_[key] = r;
    (void)ctx_.Log({.Module = "ocr",
                    .Operation = "view-page",
                    .Sources = std::vector<std::string>{path},
                    .Status = "ok",
                    .Note = langs});
    return r;
}

Result<std::string> OCR::OCRDocAllText(std::string path, std::string langsIn) {
    if (!ctx_.OCROK()) return Fail(kNoEngine);
    auto count = OCRDocPageCount(path);
    if (!count) return Fail(count.error());
    const std::string langs = NormalizeLanguages(langsIn);
    const ocr::Engine engine = JobEngine();

    std::lock_guard lk(mu_);
    auto doc = EnsureRendered(path);
    if (!doc) return Fail(doc.error());
    const int total = std::min(*count, static_cast<int>((*doc)->Images.size()));
    auto key = [&](int i) { return PageKey(path, i, langs); };
    std::vector<std::string> texts(static_cast<size_t>(total));
    Progress(0, total, "Распознавание страниц…");
    auto st = ocr::ForEachPage(
        total, 0, engine.Stop,
        [&](int i) -> Status {
            // Pages seen already are not read again.
            if (auto hit = pageCache_.find(key(i)); hit != pageCache_.end()) {
                texts[static_cast<size_t>(i)] = hit->second.Text;
                return {};
            }
            auto words =
                ocr::RecognizeImageTSV(engine, (*doc)->Images[static_cast<size_t>(i)], langs);
            if (!words) return Fail(words.error());
            texts[static_cast<size_t>(i)] = std::move(words->Text);
            return {};
        },
        [&](int done, int n) {
            Progress(done, n, PageMessage("Распознавание страницы %d/%d…", done, n));
        });
    if (!st) return Fail(st.error());
    std::string text;
    for (int i = 0; i < total; ++i) {
        if (i > 0) text += "\n\n";
        text += texts[static_cast<size_t>(i)];
    }
    return text;
}

void OCR::Progress(int page, int total, const std::string& message) {
    contract::EmitOcrProgress(ctx_, {.Percent = total > 0 ? page * 100 / total : 0,
                                     .Page = page,
                                     .Total = total,
                                     .Message = message});
}

void OCR::StartSearchablePDF(std::string source, std::string output, std::string langs) {
    langs = NormalizeLanguages(langs);
    tasks::Runner::Shared().Post(
        [this, source = std::move(source), output = std::move(output), langs = std::move(langs),
         stop = NewJob()] { RunSearchablePDF(source, output, langs, stop); });
}

void OCR::RunSearchablePDF(const std::string& sourceIn, const std::string& outputIn,
                           const std::string& langsIn, std::stop_token stop) {
    const ocr::Engine engine = JobEngine(std::move(stop));
    auto job = [&]() -> Result<std::string> {
        const std::string langs = NormalizeLanguages(langsIn);
        if (!ctx_.OCROK()) return Fail(kNoEngine);
        const std::string source = strings::Trim(sourceIn), output = strings::Trim(outputIn);
        if (source.empty()) return Fail("файл не выбран");
        if (output.empty()) return Fail("путь не задан");
        Progress(0, 0, "Подготовка…");
        switch (KindOf(source)) {
            case Kind::PDF: {
                auto st = ocr::SearchablePDF(
                    engine, source, output, kJobDPI, langs, [this](int d, int t) {
                        Progress(d, t, PageMessage("Обработка страницы %d/%d…", d, t));
                    });
                if (!st) return Fail(st.error());
                break;
            }
            case Kind::Image: {
                if (auto st = CheckImage(source); !st) return Fail(st.error());
                Progress(0, 1, "Распознавание изображения…");
                auto st = ocr::SearchableImage(engine, source, output, langs,
                                               [this](int d, int t) { Progress(d, t, "Готово"); });
                if (!st) return Fail(st.error());
                break;
            }
            case Kind::Scan: {
                auto st = ocr::SearchableScan(engine, source, output, langs, [this](int d, int t) {
                    Progress(d, t, PageMessage("Обработка страницы %d/%d…", d, t));
                });
                if (!st) return Fail(st.error());
                break;
            }
            case Kind::Unsupported:
                return Fail("формат не поддерживается");
        }
        std::string written = ocr::WithPDFExtension(output);
        (void)ctx_.Log({.Module = "ocr",
                        .Operation = "searchable-pdf",
                        .Sources = std::vector<std::string>{source},
                        .Output = written,
                        .Status = "ok",
                        .Note = langs});
        return written;
    };
    Result<std::string> r = Guarded(job);
    if (r) {
        contract::EmitOcrSearchableDone(ctx_, {.Output = *r});
    } else {
        contract::EmitOcrSearchableDone(ctx_,
                                        {.ErrorText = r.error().Text(),
                                         .FailureKind = std::string(KindName(r.error().Kind())),
                                         .Cancelled = r.error().Is(ErrorKind::Cancelled)});
    }
}

void OCR::StartRecognizeText(std::string source, std::string langs) {
    langs = NormalizeLanguages(langs);
    tasks::Runner::Shared().Post([this, source = std::move(source), langs = std::move(langs),
                                  stop = NewJob()] { RunRecognizeText(source, langs, stop); });
}

void OCR::RunRecognizeText(const std::string& sourceIn, const std::string& langsIn,
                           std::stop_token stop) {
    const ocr::Engine engine = JobEngine(std::move(stop));
    auto job = [&]() -> Result<std::string> {
        const std::string langs = NormalizeLanguages(langsIn);
        if (!ctx_.OCROK()) return Fail(kNoEngine);
        const std::string source = strings::Trim(sourceIn);
        if (source.empty()) return Fail("файл не выбран");
        std::string text;
        switch (KindOf(source)) {
            case Kind::PDF: {
                Progress(0, 0, "Растеризация PDF…");
                auto t = ocr::RecognizePDF(engine, source, langs, kJobDPI, [this](int d, int n) {
                    Progress(d, n, PageMessage("Распознавание страницы %d/%d…", d, n));
                });
                if (!t) return Fail(t.error());
                text = std::move(*t);
                break;
            }
            case Kind::Image: {
                if (auto st = CheckImage(source); !st) return Fail(st.error());
                Progress(0, 1, "Распознавание изображения…");
                auto t = ocr::RecognizeImage(engine, source, langs);
                if (!t) return Fail(t.error());
                text = std::move(*t);
                Progress(1, 1, "Готово");
                break;
            }
            case Kind::Scan: {
                Progress(0, 0, "Подготовка изображения…");
                auto t = ocr::RecognizeScan(engine, source, langs, [this](int d, int n) {
                    Progress(d, n, PageMessage("Распознавание страницы %d/%d…", d, n));
                });
                if (!t) return Fail(t.error());
                text = std::move(*t);
                break;
            }
            case Kind::Unsupported:
                return Fail("формат не поддерживается");
        }
        (void)ctx_.Log({.Module = "ocr",
                        .Operation = "recognize",
                        .Sources = std::vector<std::string>{source},
                        .Status = "ok",
                        .Note = langs});
        return text;
    };
    Result<std::string> r = Guarded(job);
    if (r) {
        contract::EmitOcrDone(ctx_, {.Text = *r});
    } else {
        contract::EmitOcrDone(ctx_, {.ErrorText = r.error().Text(),
                                     .FailureKind = std::string(KindName(r.error().Kind())),
                                     .Cancelled = r.error().Is(ErrorKind::Cancelled)});
    }
}

Result<std::string> OCR::DialogOpenOCRSource() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile(
        {.Title = "Выберите скан (PDF или изображение)",
         .Filters = {{"Сканы", "*.pdf;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp"}}});
}

Result<std::string> OCR::DialogSaveSearchablePDFDownloads() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->SaveFile({.Title = "Сохранить PDF с текстовым слоем",
                               .DefaultDir = userdirs::DownloadsDir(),
                               .DefaultName = "searchable.pdf",
                               .Filters = {{"PDF", "*.pdf"}},
                               .CanCreateDirs = true});
}

Result<std::string> OCR::SaveText(std::string text) {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    auto chosen = (*shell)->SaveFile({.Title = "Сохранить текст",
                                      .DefaultDir = userdirs::DownloadsDir(),
                                      .DefaultName = "text.txt",
                                      .Filters = {{"Текст", "*.txt"}},
                                      .CanCreateDirs = true});
    if (!chosen) return Fail(chosen.error());
    if (chosen->empty()) return std::string();
    std::string path = *chosen;
    path = strings::WithEnding(std::move(path), ".txt");
    if (auto st = fs::WriteFileAtomic(path, text, 0644); !st) return Fail(st.error());
    (void)ctx_.Log({.Module = "ocr", .Operation = "save-text", .Output = path, .Status = "ok"});
    return path;
}

void OCR::CleanupRenders() {
    std::lock_guard lk(mu_);
    DropRender();
}

}  // namespace orvek
