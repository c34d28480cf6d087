/*
 * Serves recognition in two ways. The view methods work on one open document, kept in viewed_ and
 * guarded by mu_, and return their result to the caller. The background jobs are posted to the
 * shared runner, report through progress events and turn their result or failure into a completion
 * event. Cancellation has its own mutex and stop source: a job takes its token from NewJob, and
 * CancelOCR signals the source held at that moment. Language settings are normalized before use,
 * which also makes them dependable cache keys.
 */
#include "services/ocr.h"

#include <cstdio>
#include <exception>

#include "bridge/shell.h"
#include "operations/ocr.h"
#include "services/context.h"
#include "services/contract.gen.h"
#include "services/dialogs.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/tasks/tasks.h"
#include "shared/userdirs/userdirs.h"

namespace orvek {

namespace {

constexpr const char* kNoEngine = "Tesseract недоступен: модуль OCR не распакован";
constexpr int kViewDPI = 200;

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

// The format must take two ints, done and total. Text beyond the buffer is cut by snprintf, not
// written past its end.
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
    return ops::OCRLanguages(langs);
}

std::function<void(const ops::Progress&)> OCR::Reporter() {
    return [this](const ops::Progress& p) { Progress(p.Done, p.Total, p.Message); };
}

ocr::Engine OCR::EnginePaths() {
    auto p = ctx_.GetOCRPaths();
    // JobEngine sets the stop token afterwards. OCRDocPage uses this engine as it is, so CancelOCR
    // does not reach the reading of a single page.
    return {p.Exe, p.Tessdata, {}};
}

std::stop_token OCR::NewJob() {
    std::lock_guard lk(stopMu_);
    // A stop request cannot be withdrawn, so reusing the old source after a cancel would start the
    // next job already stopped.
    stop_ = std::stop_source();
    return stop_.get_token();
}

ocr::Engine OCR::JobEngine(std::stop_token stop) {
    ocr::Engine engine = EnginePaths();
    // A default token cannot be stopped, which is how a direct Run call gets a new job's token. A
    // token whose stop was already requested still counts as possible, so a job cancelled before
    // its task began stays cancelled.
    engine.Stop = stop.stop_possible() ? std::move(stop) : NewJob();
    return engine;
}

void OCR::CancelOCR() {
    // Must not wait for mu_: OCRDocAllText holds that one through the whole reading, and the stop
    // would arrive after the end.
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
    // Dropped before the new document opens, so a failed open leaves no document on screen. The
    // returned pointer belongs to viewed_ and is good while mu_ is held.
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
    // The key is the page and the normalized setting, so "deu" finds a page read as "rus+eng". A
    // cached page returns without an engine run or a log record.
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
    // Rejects a bad source before NewJob replaces the current stop source and before waiting for
    // the document.
    if (auto count = OCRDocPageCount(path); !count) return Fail(count.error());
    const std::string langs = NormalizeLanguages(langsIn);
    // Made before the lock, so CancelOCR also reaches a reading that is still waiting for mu_.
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
    // Integer division rounds down: pages 1, 2 and 3 of 3 give 33, 66 and 100. An unknown total of
    // 0 gives 0 instead of a division by zero.
    contract::EmitOcrProgress(ctx_, {.Percent = total > 0 ? page * 100 / total : 0,
                                     .Page = page,
                                     .Total = total,
                                     .Message = message});
}

void OCR::StartSearchablePDF(std::string source, std::string output, std::string langs) {
    langs = NormalizeLanguages(langs);
    // The task owns its strings and token, since this call returns before it runs. It holds a
    // plain this, so the service must outlive the task.
    tasks::Runner::Shared().Post(
        [this, source = std::move(source), output = std::move(output), langs = std::move(langs),
         stop = NewJob()] { RunSearchablePDF(source, output, langs, stop); });
}

void OCR::RunSearchablePDF(const std::string& sourceIn, const std::string& outputIn,
                           const std::string& langsIn, std::stop_token stop) {
    const ocr::Engine engine = JobEngine(std::move(stop));
    auto job = [&]() -> Result<std::string> {
        // Checked inside the job, so a missing engine is reported by the completion event like
        // other failures.
        if (!ctx_.OCROK()) return Fail(kNoEngine);
        return ops::SearchablePDF({.Input = sourceIn,
                                   .Output = outputIn,
                                   .Languages = NormalizeLanguages(langsIn),
                                   .Engine = engine},
                                  ctx_.Job(Reporter(), engine.Stop));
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
        if (!ctx_.OCROK()) return Fail(kNoEngine);
        return ops::RecognizeText(
            {.Input = sourceIn, .Languages = NormalizeLanguages(langsIn), .Engine = engine},
            ctx_.Job(Reporter(), engine.Stop));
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
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenScan);
}

Result<std::string> OCR::DialogSaveSearchablePDFDownloads() {
    return dialogs::Choose(ctx_, dialogs::Purpose::SaveSearchablePDF);
}

Result<std::string> OCR::SaveText(std::string text) {
    return dialogs::SaveBytes(ctx_, dialogs::Purpose::SaveTextOCR, text, "ocr", "save-text");
}

void OCR::CleanupRenders() {
    // Waits for a page or full-text reading in progress, which uses the document under the same
    // lock.
    std::lock_guard lk(mu_);
    viewed_.reset();
}

}  // namespace orvek
