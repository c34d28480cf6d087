/*
 * Runs recognition as a job, choosing the engine routine by the kind of the input file. Both
 * operations go the same way: trim and check the paths, look for a stop, hand the job's stop token
 * to a copy of the engine, run, then record. Only a success is recorded, and page progress goes
 * back through the job.
 */
#include "operations/ocr.h"

#include <fmt/format.h>

#include "shared/strings/strings.h"

namespace orvek::ops {

namespace {

// Used for PDF input only; pictures and scans are passed on without a resolution.
constexpr int kJobDPI = 300;

// The engine is a copy, so the request stays unchanged. A job that cannot be stopped leaves the
// engine's own token in place.
ocr::Engine Stoppable(ocr::Engine engine, const Job& job) {
    if (job.Stop.stop_possible()) engine.Stop = job.Stop;
    return engine;
}

// Reports each page with its message.
ocr::Progress Pages(const Job& job, std::string_view verb) {
    // The callback holds job by reference and verb as a view, so both must outlive it. Here it is
    // used within the call that made it, with literals as verbs.
    return [&job, verb](int done, int total) {
        job.Report(done, total, fmt::format("{} страницы {}/{}…", verb, done, total));
    };
}

}  // namespace

std::string OCRLanguages(std::string_view langs) {
    std::string l = strings::Lower(strings::Trim(langs));
    // The order of the two languages is kept: " ENG+RUS " gives "eng+rus", not the default.
    if (l == "eng" || l == "rus" || l == "eng+rus" || l == "rus+eng") return l;
    return "rus+eng";
}

Result<std::string> SearchablePDF(const SearchablePDFRequest& request, const Job& job) {
    const std::string input = strings::Trim(request.Input), output = strings::Trim(request.Output);
    if (input.empty()) return Fail("файл не выбран");
    if (output.empty()) return Fail("путь не задан");
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    const ocr::Engine engine = Stoppable(request.Engine, job);
    const std::string& langs = request.Languages;
    job.Report(0, 0, "Подготовка…");
    Status st;
    switch (ocr::KindOf(input)) {
        case ocr::SourceKind::PDF:
            st = ocr::SearchablePDF(engine, input, output, kJobDPI, langs, Pages(job, "Обработка"));
            break;
        case ocr::SourceKind::Picture:
            // The break leaves the failure in st for the common check after the switch.
            if (st = ocr::CheckPicture(input); !st) break;
            job.Report(0, 1, "Распознавание изображения…");
            st = ocr::SearchableImage(engine, input, output, langs,
                                      [&job](int d, int t) { job.Report(d, t, "Готово"); });
            break;
        case ocr::SourceKind::Scan:
            st = ocr::SearchableScan(engine, input, output, langs, Pages(job, "Обработка"));
            break;
        case ocr::SourceKind::Unsupported:
            return Fail("формат не поддерживается");
    }
    if (!st) return Fail(st.error());
    // The log and the caller get the name with its extension, not the output as typed.
    std::string written = ocr::WithPDFExtension(output);
    job.Record(Entry("ocr", "searchable-pdf", {input}, written, {}, langs));
    return written;
}

Result<std::string> RecognizeText(const RecognizeRequest& request, const Job& job) {
    const std::string input = strings::Trim(request.Input);
    if (input.empty()) return Fail("файл не выбран");
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    const ocr::Engine engine = Stoppable(request.Engine, job);
    const std::string& langs = request.Languages;
    Result<std::string> text;
    switch (ocr::KindOf(input)) {
        case ocr::SourceKind::PDF:
            job.Report(0, 0, "Растеризация PDF…");
            text = ocr::RecognizePDF(engine, input, langs, kJobDPI, Pages(job, "Распознавание"));
            break;
        case ocr::SourceKind::Picture:
            if (auto st = ocr::CheckPicture(input); !st) return Fail(st.error());
            job.Report(0, 1, "Распознавание изображения…");
            text = ocr::RecognizeImage(engine, input, langs);
            // A single picture has no page callback, so its one step is closed here, and only on
            // success.
            if (text) job.Report(1, 1, "Готово");
            break;
        case ocr::SourceKind::Scan:
            job.Report(0, 0, "Подготовка изображения…");
            text = ocr::RecognizeScan(engine, input, langs, Pages(job, "Распознавание"));
            break;
        case ocr::SourceKind::Unsupported:
            return Fail("формат не поддерживается");
    }
    if (!text) return Fail(text.error());
    job.Record(Entry("ocr", "recognize", {input}, {}, {}, langs));
    return text;
}

}  // namespace orvek::ops
