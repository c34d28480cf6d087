#include "services/ocr.h"

#include <cstdio>
#include <exception>

#include "bridge/shell.h"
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

std::string PageMessage(const char* format, int done, int total) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, done, total);
    return buf;
}

OCRPageResult PageResult(const ocr::ViewedPage& page, int pages) {
    return {.ImageBase64 = strings::Base64(page.Picture),
            .Width = page.Width,
            .Height = page.Height,
            .Words = page.Words.Words,
            .Text = page.Words.Text,
            .Pages = pages};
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
    return ocr::SourcePageCount(path);
}

Result<ocr::ViewedDocument*> OCR::Viewed(const std::string& path) {
    if (viewed_ && viewed_->Path() == path) return viewed_.get();
    viewed_.reset();
    auto doc = ocr::ViewedDocument::Open(path, kViewDPI);
    if (!doc) return Fail(doc.error());
    viewed_ = std::move(*doc);
    return viewed_.get();
}

Result<OCRPageResult> OCR::OCRDocPage(std::string path, int index, std::string langsIn) {
    if (!ctx_.OCROK()) return Fail(kNoEngine);
    if (strings::Trim(path).empty()) return Fail("файл не выбран");
    const std::string langs = NormalizeLanguages(langsIn);

    // Held through the engine run: the document cannot change under a recognition.
    std::lock_guard lk(mu_);
    auto doc = Viewed(path);
    if (!doc) return Fail(doc.error());
    if (const ocr::ViewedPage* seen = (*doc)->Cached(index, langs)) {
        return PageResult(*seen, (*doc)->Pages());
    }
    auto page = (*doc)->Read(EnginePaths(), index, langs);
    if (!page) return Fail(page.error());
    (void)ctx_.Log({.Module = "ocr",
                    .Operation = "view-page",
                    .Sources = std::vector<std::string>{path},
                    .Status = "ok",
                    .Note = langs});
    return PageResult(*page, (*doc)->Pages());
}

Result<std::string> OCR::OCRDocAllText(std::string path, std::string langsIn) {
    if (!ctx_.OCROK()) return Fail(kNoEngine);
    if (auto count = OCRDocPageCount(path); !count) return Fail(count.error());
    const std::string langs = NormalizeLanguages(langsIn);
    const ocr::Engine engine = JobEngine();

    std::lock_guard lk(mu_);
    auto doc = Viewed(path);
    if (!doc) return Fail(doc.error());
    Progress(0, (*doc)->Pages(), "Распознавание страниц…");
    return (*doc)->AllText(engine, langs, [&](int done, int n) {
        Progress(done, n, PageMessage("Распознавание страницы %d/%d…", done, n));
    });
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
        switch (ocr::KindOf(source)) {
            case ocr::SourceKind::PDF: {
                auto st = ocr::SearchablePDF(
                    engine, source, output, kJobDPI, langs, [this](int d, int t) {
                        Progress(d, t, PageMessage("Обработка страницы %d/%d…", d, t));
                    });
                if (!st) return Fail(st.error());
                break;
            }
            case ocr::SourceKind::Picture: {
                if (auto st = ocr::CheckPicture(source); !st) return Fail(st.error());
                Progress(0, 1, "Распознавание изображения…");
                auto st = ocr::SearchableImage(engine, source, output, langs,
                                               [this](int d, int t) { Progress(d, t, "Готово"); });
                if (!st) return Fail(st.error());
                break;
            }
            case ocr::SourceKind::Scan: {
                auto st = ocr::SearchableScan(engine, source, output, langs, [this](int d, int t) {
                    Progress(d, t, PageMessage("Обработка страницы %d/%d…", d, t));
                });
                if (!st) return Fail(st.error());
                break;
            }
            case ocr::SourceKind::Unsupported:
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
        switch (ocr::KindOf(source)) {
            case ocr::SourceKind::PDF: {
                Progress(0, 0, "Растеризация PDF…");
                auto t = ocr::RecognizePDF(engine, source, langs, kJobDPI, [this](int d, int n) {
                    Progress(d, n, PageMessage("Распознавание страницы %d/%d…", d, n));
                });
                if (!t) return Fail(t.error());
                text = std::move(*t);
                break;
            }
            case ocr::SourceKind::Picture: {
                if (auto st = ocr::CheckPicture(source); !st) return Fail(st.error());
                Progress(0, 1, "Распознавание изображения…");
                auto t = ocr::RecognizeImage(engine, source, langs);
                if (!t) return Fail(t.error());
                text = std::move(*t);
                Progress(1, 1, "Готово");
                break;
            }
            case ocr::SourceKind::Scan: {
                Progress(0, 0, "Подготовка изображения…");
                auto t = ocr::RecognizeScan(engine, source, langs, [this](int d, int n) {
                    Progress(d, n, PageMessage("Распознавание страницы %d/%d…", d, n));
                });
                if (!t) return Fail(t.error());
                text = std::move(*t);
                break;
            }
            case ocr::SourceKind::Unsupported:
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
    viewed_.reset();
}

}  // namespace orvek
