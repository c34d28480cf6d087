/*
 * Carries out the document operations asked for through request structs: each function checks its
 * request and hands the real work to a tool library, then reports the outcome through the Job and
 * the returned value. Merge, Extract, Rotate and Compress pass their work as a callback to
 * WriteProtected, which picks the path to write to and deals with the encryption of the sources;
 * Split repeats that sequence for its several pieces. Protect and Unprotect share ProtectInto,
 * where changing the encryption is the work itself. Successes are recorded in the job here, except
 * for Compress, which only returns its outcome. No state is kept between calls.
 */
#include "operations/pdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <set>

#include "imaging/imgpdf/imgpdf.h"
#include "imaging/scanflatten/scanflatten.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/imgcrop/imgcrop.h"
#include "pdftools/pdfsec/pdfsec.h"
#include "pdftools/rotate/rotate.h"
#include "pdftools/split/split.h"
#include "pdftools/textexport/textexport.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ops {

namespace {

namespace stdfs = std::filesystem;

// The module name given to each log entry made below.
constexpr const char* kModule = "pdftools";
constexpr const char* kNoFile = "файл не выбран";
constexpr const char* kNoPath = "путь не задан";
constexpr const char* kNoFolder = "папка не выбрана";

// A one-file operation's paths: the input trimmed, the output with its ending.
struct Paths {
    std::string Input;
    std::string Output;
};

// The paths of a request, or the error for the one left blank or the stop asked for; ending
// ("" for none) is added to an output without it.
Result<Paths> Begin(const std::string& input, const std::string& output, std::string_view ending,
                    const Job& job) {
    // Only the input is trimmed for use. The output keeps its outer spaces, since the blank test
    // below works on a trimmed copy.
    Paths p{strings::Trim(input), output};
    if (p.Input.empty()) return Fail(kNoFile);
    if (strings::Trim(p.Output).empty()) return Fail(kNoPath);
    if (!ending.empty()) p.Output = strings::WithEnding(std::move(p.Output), ending);
    // The stop is looked at last, so a request with a blank path reports that path even when a
    // stop has been asked for.
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    return p;
}

// A log note and what became of the protection, either of them possibly empty.
std::string WithProtection(std::string note, pdflib::Protection p) {
    // With the note "90°" and Kept this gives "90°; Защита сохранена"; with None the note comes
    // back unchanged, without a separator.
    const std::string said = ProtectionNote(p);
    if (said.empty()) return note;
    return note.empty() ? said : note + "; " + said;
}

// Whether any of sources is encrypted; one that cannot be read counts as not, and its
// error comes from the work itself.
bool AnyProtected(const std::vector<std::string>& sources) {
    return std::ranges::any_of(sources, [](const std::string& s) {
        auto encrypted = pdflib::IsEncrypted(s);
        // Two questions in one: whether the check succeeded at all, and only then what it
        // answered.
        return encrypted && *encrypted;
    });
}

std::vector<stdfs::path> PathsOf(const std::vector<std::string>& sources) {
    return {sources.begin(), sources.end()};
}

// Records a one-file operation as done or failed and hands its status on.
Status Logged(const Job& job, const char* operation, const std::string& input,
              const std::string& output, Status st, std::string note = {}) {
    // The entry is built from st before st is returned, so a caller can record and test the result
    // in a single expression.
    job.Record(Entry(kModule, operation, {input}, output, st, std::move(note)));
    return st;
}

}  // namespace

// None gives an empty string, which WithProtection relies on to leave the protection out of the
// log note.
std::string ProtectionNote(pdflib::Protection p) {
    switch (p) {
        case pdflib::Protection::Kept:
            return "Защита сохранена";
        case pdflib::Protection::Removed:
            return "Защита снята";
        case pdflib::Protection::Mixed:
            return "Защита не сохранена: у файлов разные пароли";
        case pdflib::Protection::None:
            break;
    }
    return {};
}

// The callback must write its result to the path it receives, which is not always target. With no
// encrypted source it writes straight to target, so what a failure leaves there is up to the
// callback. Otherwise target is touched only after both the work and the protecting step have
// succeeded.
Result<pdflib::Protection> WriteProtected(const std::vector<std::string>& sources,
                                          const std::string& target, bool removeProtection,
                                          const std::function<Status(const std::string&)>& work) {
    if (!AnyProtected(sources)) {
        if (auto st = work(target); !st) return Fail(st.error());
        return pdflib::Protection::None;
    }
    // A private folder: the unprotected intermediate is as secret as the source.
    auto dir = fs::MakeTempDir("pdf_keep_");
    if (!dir) return Fail(dir.error());
    // The folder goes away on every return below, including the failed ones, so whatever is to
    // survive has to be copied out before returning.
    fs::RemovedOnExit guard(*dir);
    const auto tmp = *dir / "result.pdf";
    if (auto st = work(tmp.string()); !st) return Fail(st.error());
    // The finished file is protected in place, before the copy, so target receives it in its final
    // form. The sources are passed along because their protection is what may be carried over.
    auto kept = pdflib::KeepProtection(PathsOf(sources), tmp, removeProtection);
    if (!kept) return Fail(kept.error());
    if (auto st = fs::CopyFile(tmp, target); !st) return Fail(st.error());
    return *kept;
}

// ---- compress ----------------------------------------------------------------------------

CompressOutcome Compress(const CompressRequest& request, const Job& job) {
    // Failures travel inside the outcome instead of a Result, because a failed compression can
    // still have an output file and sizes to report.
    CompressOutcome outcome;
    auto progress = [&](int page, int total) { job.Report(page, total); };
    auto run = [&](const std::string& out) -> Status {
        // Binding to the base part lets the compressor's result be assigned without overwriting
        // what CompressOutcome adds to it.
        compress::FileOutcome& done = outcome;
        try {
            // A TargetBytes of zero or less means no size goal, and the settings alone decide. If
            // either call throws, the assignment does not happen and the handlers below set just
            // Failure.
            done = request.TargetBytes > 0
                       ? compress::CompressToSize(request.Input, out, request.Settings,
                                                  request.TargetBytes, progress)
                       : compress::CompressFile(request.Input, out, request.Settings, progress);
        } catch (const std::bad_alloc&) {
            // One file too big for memory fails alone; a batch and the program go on.
            done.Failure = Error("недостаточно памяти для этого файла");
        } catch (const std::exception& e) {
            done.Failure = Error(e.what());
        }
        // The stored failure is also returned as a status, so that WriteProtected stops before
        // protecting or copying an unfinished file.
        if (done.Failure) return Fail(*done.Failure);
        return {};
    };
    // A stop asked for beforehand skips the work, and the Cancelled failure also skips the
    // fallback copy further down.
    if (job.Stopped()) {
        outcome.Failure = Cancelled();
    } else if (auto kept =
                   WriteProtected({request.Input}, request.Output, request.RemoveProtection, run);
               kept) {
        outcome.Protection = *kept;
        // The size is read from the finished file, as the protecting step may have changed it
        // since the compressor ran. The error_code form does not throw; if the size can't be read,
        // FinalSize stays as it was.
        std::error_code ec;
        auto size = stdfs::file_size(request.Output, ec);
        if (!ec) outcome.FinalSize = static_cast<int64_t>(size);
    } else if (!outcome.Failure) {
        // Reached when the compressor itself was content but a step of WriteProtected failed, such
        // as making the folder, protecting or copying. An earlier failure from the compressor is
        // kept as the more precise one.
        outcome.Failure = kept.error();
    }
    // Failure stays set even when the copy succeeds, so callers must look at it, not at the
    // presence of an output file, to tell a compressed result from a plain copy.
    if (outcome.Failure && !outcome.Failure->Is(ErrorKind::Cancelled)) {
        // A failed file still gives one result: the source, byte for byte (CopyFile refuses
        // pipes and devices, whose reading may never end).
        if (fs::CopyFile(request.Input, request.Output)) {
            std::error_code ec;
            auto size = stdfs::file_size(request.Output, ec);
            outcome.FinalSize = ec ? outcome.SourceSize : static_cast<int64_t>(size);
        } else {
            outcome.FinalSize = outcome.SourceSize;
        }
    }
    return outcome;
}

// ---- merge -------------------------------------------------------------------------------

Result<Saved> Merge(const MergeRequest& request, const Job& job) {
    if (strings::Trim(request.Output).empty()) return Fail(kNoPath);
    const std::string out = strings::WithEnding(request.Output, ".pdf");
    // All pages are checked before any folder or file is made. The message counts from one: a
    // blank path at k = 0 is reported as page 1.
    for (size_t k = 0; k < request.Pages.size(); ++k) {
        if (strings::Trim(request.Pages[k].PDFPath).empty()) {
            return Fail(fmt::format("страница {}: не указан путь к исходному PDF", k + 1));
        }
    }
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    auto work = fs::MakeTempDir("pdforg_batch_");
    if (!work) return Wrapped("временная папка", work.error());
    // This folder is the merger's scratch space, separate from the one WriteProtected makes for
    // encrypted sources. It has to outlive the callback below, which uses it.
    fs::RemovedOnExit removeWork(*work);
    std::vector<std::string> sources;
    std::set<std::string> seen;
    // Lists each source once, in order of first use: pages from a, b, a give the sources a, b.
    // Paths are compared as plain text. The merge itself still gets the full page list, repeats
    // included.
    for (const auto& r : request.Pages) {
        if (seen.insert(r.PDFPath).second) sources.push_back(r.PDFPath);
    }
    auto kept = WriteProtected(sources, out, request.RemoveProtection, [&](const std::string& o) {
        return organizer::MergeToFile(request.Pages, o, *work);
    });
    if (!kept) return Fail(kept.error());
    job.Record(Entry(kModule, "merge", sources, out, {}, WithProtection({}, *kept)));
    return Saved{out, *kept};
}

// ---- split and extract -------------------------------------------------------------------

Result<SavedPieces> Split(const SplitRequest& request, const Job& job) {
    const std::string input = strings::Trim(request.Input);
    if (input.empty()) return Fail(kNoFile);
    if (strings::Trim(request.Folder).empty()) return Fail(kNoFolder);
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    if (auto st = fs::MakeDirs(request.Folder); !st) return Fail(st.error());
    // Every, when set, wins over Points. Both branches below use this, differing only in the
    // folder they pass.
    auto splitInto = [&](const std::string& folder) {
        return request.Every ? split::SplitEveryN(input, folder, *request.Every)
                             : split::SplitAtPoints(input, folder, request.Points);
    };
    SavedPieces saved;
    if (!AnyProtected({input})) {
        auto written = splitInto(request.Folder);
        if (!written) return Fail(written.error());
        saved.Pieces = std::move(*written);
    } else {
        // The pieces are made in a private folder, protected there and then copied out.
        auto dir = fs::MakeTempDir("pdf_keep_");
        if (!dir) return Fail(dir.error());
        fs::RemovedOnExit guard(*dir);
        auto written = splitInto(dir->string());
        if (!written) return Fail(written.error());
        for (const auto& piece : *written) {
            // Protection is applied before the copy, so a piece arrives in the chosen folder
            // already in its final form. All pieces share one source and one flag, and the value
            // from the last piece is the one reported.
            auto kept = pdflib::KeepProtection({input}, piece, request.RemoveProtection);
            if (!kept) return Fail(kept.error());
            saved.Protection = *kept;
            // Only the file name is taken from the temporary path, and the returned list names the
            // copies in the chosen folder, since the originals vanish with the guard.
            const auto target = stdfs::path(request.Folder) / stdfs::path(piece).filename();
            if (auto st = fs::CopyFile(piece, target); !st) return Fail(st.error());
            saved.Pieces.push_back(target.string());
        }
    }
    const std::string note =
        request.Every ? fmt::format("по {} стр.", *request.Every) : "по разрезам";
    job.Record(Entry(kModule, "split", {input}, request.Folder, {},
                     WithProtection(note, saved.Protection)));
    return saved;
}

Result<Saved> Extract(const ExtractRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".pdf", job);
    if (!paths) return Fail(paths.error());
    // These names refer into paths, so paths must stay alive while the callback below uses them.
    const auto& [input, output] = *paths;
    if (request.Selection.empty()) return Fail("укажите страницы для извлечения");
    auto kept = WriteProtected(
        {input}, output, request.RemoveProtection,
        [&](const std::string& o) { return split::ExtractPages(input, o, request.Selection); });
    if (!kept) return Fail(kept.error());
    // Logged under the same operation name as Split; the note from the request is what sets the
    // two apart.
    job.Record(Entry(kModule, "split", {input}, output, {}, WithProtection(request.Note, *kept)));
    return Saved{output, *kept};
}

// ---- rotate ------------------------------------------------------------------------------

Result<Saved> Rotate(const RotateRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".pdf", job);
    if (!paths) return Fail(paths.error());
    const auto& [input, output] = *paths;
    auto kept =
        WriteProtected({input}, output, request.RemoveProtection, [&](const std::string& o) {
            // With Angle set, one angle is applied to Selection. Without it, Angles is used and
            // Selection plays no part.
            return request.Angle ? rotate::RotateFile(input, o, *request.Angle, request.Selection)
                                 : rotate::RotatePerPage(input, o, request.Angles);
        });
    if (!kept) return Fail(kept.error());
    // An angle of 90 is noted as "90°". Per-page turning adds no note of its own, leaving at most
    // the words about protection.
    job.Record(Entry(
        kModule, "rotate", {input}, output, {},
        WithProtection(request.Angle ? fmt::format("{}°", *request.Angle) : std::string(), *kept)));
    return Saved{output, *kept};
}

// ---- passwords ---------------------------------------------------------------------------

namespace {

// The work into a temporary file, then the copy over the output: a failure leaves the output
// (possibly the input itself) as it was.
Result<std::string> ProtectInto(const Job& job, const char* operation, const std::string& input,
                                const std::string& target, const char* tempPrefix,
                                const std::function<Status(const std::string&)>& work) {
    // A private folder of its own: the library's half-written file beside the result is as
    // secret as the result.
    auto dir = fs::MakeTempDir(tempPrefix);
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    const auto tmp = *dir / "result.pdf";
    // A failure of the work is recorded before it is returned, and target has not been touched at
    // this point.
    if (auto st = work(tmp.string()); !st)
        return Fail(Logged(job, operation, input, target, st).error());
    if (auto st = fs::CopyFile(tmp, target); !st) return Fail(st.error());
    job.Record(Entry(kModule, operation, {input}, target, {}));
    return target;
}

}  // namespace

// Protect and Unprotect stay away from WriteProtected on purpose of function: that path carries
// the source's protection over to the result, while here the protection is exactly what changes.
Result<std::string> Protect(const ProtectRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".pdf", job);
    if (!paths) return Fail(paths.error());
    const auto& [input, output] = *paths;
    // One password is enough, and the other may be blank. The test only looks for blankness; the
    // passwords are passed on exactly as typed, outer spaces included.
    if (strings::IsBlank(request.UserPassword) && strings::IsBlank(request.OwnerPassword)) {
        return Fail("укажите пароль");
    }
    return ProtectInto(job, "encrypt", input, output, "pdf_protect_", [&](const std::string& out) {
        return pdfsec::EncryptPDF(input, out, request.UserPassword, request.OwnerPassword,
                                  request.AllowPrint, request.AllowCopy);
    });
}

Result<std::string> Unprotect(const UnprotectRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".pdf", job);
    if (!paths) return Fail(paths.error());
    const auto& [input, output] = *paths;
    if (strings::IsBlank(request.Password)) return Fail("укажите пароль");
    return ProtectInto(job, "decrypt", input, output, "pdf_unlock_", [&](const std::string& out) {
        return pdfsec::DecryptPDF(input, out, request.Password);
    });
}

// ---- crop --------------------------------------------------------------------------------

Result<std::string> CropPDF(const CropPDFRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".pdf", job);
    if (!paths) return Fail(paths.error());
    const auto& [input, output] = *paths;
    // Both write beside the output and rename, so the output may be the input itself.
    auto st = request.Page > 0
                  ? pdfcrop::CropSinglePage(input, output, request.Page, request.Rect,
                                            request.RemoveOutside)
                  : pdfcrop::CropPDF(input, output, {}, request.Rect, request.RemoveOutside);
    const char* note = request.RemoveOutside ? "содержимое за рамкой удалено" : "";
    // Logged records success and failure alike, and hands back the status tested here.
    if (!Logged(job, "crop-pdf", input, output, st, note)) return Fail(st.error());
    return output;
}

Result<std::string> CropImage(const CropImageRequest& request, const Job& job) {
    // No ending is passed because the right one depends on the input's kind, which is worked out
    // below.
    auto paths = Begin(request.Input, request.Output, "", job);
    if (!paths) return Fail(paths.error());
    const std::string& input = paths->Input;
    const std::string ext = strings::Lower(fs::ExtOf(input));
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") {
        return Fail("неподдерживаемый формат изображения");
    }
    // The picture keeps its own kind whatever the chosen name ends with.
    const std::string output =
        strings::Lower(fs::ExtOf(paths->Output)) == ext ? paths->Output : paths->Output + ext;
    auto st = imgcrop::CropImage(input, output, request.X, request.Y, request.W, request.H);
    if (!Logged(job, "crop-image", input, output, st)) return Fail(st.error());
    return output;
}

// ---- images and pages --------------------------------------------------------------------

Result<std::string> ImagesToPDF(const ImagesToPDFRequest& request, const Job& job) {
    if (request.Inputs.empty()) return Fail("не выбраны изображения");
    if (strings::Trim(request.Output).empty()) return Fail(kNoPath);
    std::vector<std::string> inputs;
    // Paths are trimmed but keep their order and repeats, and this cleaned list is also what the
    // log shows.
    for (const auto& p : request.Inputs) inputs.push_back(strings::Trim(p));
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    if (auto st = imgpdf::ImagesToPDF(inputs, request.Output, request.Layout); !st) {
        return Fail(st.error());
    }
    job.Record(Entry(kModule, "img2pdf", inputs, request.Output, {}));
    return request.Output;
}

Result<std::vector<std::string>> PDFToImages(const PDFToImagesRequest& request, const Job& job) {
    const std::string input = strings::Trim(request.Input);
    if (input.empty()) return Fail(kNoFile);
    if (strings::Trim(request.Folder).empty()) return Fail(kNoFolder);
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    auto files =
        pdfrender::ExportPagesRange(input, request.Folder, request.Format, request.Dpi, 0, 0);
    if (!files) return Fail(files.error());
    // The log names the folder as the output and the image format as the note; the separate file
    // names go only to the caller.
    job.Record(Entry(kModule, "pdf2img", {input}, request.Folder, {}, request.Format));
    return files;
}

// ---- scan look ---------------------------------------------------------------------------

Result<std::string> ScanLook(const ScanLookRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".pdf", job);
    if (!paths) return Fail(paths.error());
    const auto& [input, output] = *paths;
    // The result is built beside the output and renamed, so a failure leaves nothing there.
    if (auto st = scanflatten::FlattenLikeScan(input, output, request.Dpi, request.Quality,
                                               request.Gray, request.Grain);
        !st) {
        return Fail(st.error());
    }
    // Only success is recorded here; a failure is just returned.
    job.Record(Entry(kModule, "scan", {input}, output, {}));
    return output;
}

// ---- text --------------------------------------------------------------------------------

Result<std::string> ExtractText(const std::string& input, const Job& job) {
    const std::string path = strings::Trim(input);
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    auto text = textexport::ExtractText(path);
    if (!text) return Fail(text.error());
    // The text goes back to the caller and no file is written, so the output in the log entry is
    // empty.
    job.Record(Entry(kModule, "extract-text", {path}, {}, {}));
    return text;
}

// A PDF is written page by page, which keeps one page's text in memory at a time and allows
// progress and a stop between pages. Other inputs are read whole and written in one go.
Result<std::string> ExportText(const TextExportRequest& request, const Job& job) {
    auto paths = Begin(request.Input, request.Output, ".txt", job);
    if (!paths) return Fail(paths.error());
    const auto& [input, output] = *paths;
    Status written;
    if (strings::Lower(fs::ExtOf(input)) == ".pdf") {
        // The document is opened before the output is begun, so one that can't be opened leaves
        // the output alone.
        auto doc = pdfrender::Open(input);
        if (!doc) return Fail(doc.error());
        const int pages = doc->PageCount();
        written = fs::WriteFileAtomicBy(output, [&](int fd) -> Status {
            for (int i = 0; i < pages; ++i) {
                // Returning an error status from the callback, for a stop or a bad page, ends the
                // writing, and that status ends up in written.
                if (auto st = job.CheckStop(); !st) return st;
                auto text = doc->PageText(i);
                if (!text) return Wrapped(fmt::format("страница {}", i + 1), text.error());
                // The form feed goes before each page but the first, so it separates pages without
                // trailing the last: three pages get two of them.
                if (i > 0) *text = "\f" + *text;
                if (auto st = fs::WriteAll(fd, *text, output); !st) return st;
                // The index i starts at zero while progress counts finished pages: after i = 0 of
                // 3 this reports 1 of 3.
                job.Report(i + 1, pages);
            }
            return {};
        });
        // The callback returns its errors instead of leaving ExportText, so this line is reached
        // after a failed write too. It must come after the writing, which still reads from doc.
        doc->Close();
    } else {
        auto text = textexport::ExtractText(input);
        if (!text) return Fail(text.error());
        written = fs::WriteFileAtomic(output, *text, 0644);
    }
    // Both branches meet here, so a failed or stopped write is recorded as well as a finished one.
    if (!Logged(job, "extract-text", input, output, written)) return Fail(written.error());
    return output;
}

}  // namespace orvek::ops
