/*
 * Turns a PDF or DOCX into a stamped PDF, or a PDF into a watermarked one. Stamp runs the whole
 * chain: OpenForStamping yields a WorkingCopy, pictures are placed on its active PDF in memory,
 * and SaveStamped writes the resulting bytes. Watermark needs no working copy and marks its input
 * directly. Both savers give WriteProtected a callback that fills whatever path it receives, and
 * record the job only after that succeeds. Temporary files pass to the caller with the working
 * copy, so RemoveTemporaries must come after the last use of ActivePDF.
 */
#include "operations/stamp.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"

namespace orvek::ops {

std::string WorkingCopy::ActivePDF() const {
    // The latest stage wins: a DOCX with pages off A4 has both temporary files, and the normalized
    // one was made from the converted one.
    if (!NormalizedPDF.empty()) return NormalizedPDF;
    if (Kind == "docx" && !ConvertedPDF.empty()) return ConvertedPDF;
    return Source;
}

void WorkingCopy::RemoveTemporaries() const {
    // Source is left out, so the user's file is not deleted. The paths stay set, so ActivePDF may
    // name a removed file afterwards.
    for (const auto* p : {&ConvertedPDF, &NormalizedPDF}) {
        if (!p->empty()) (void)fs::RemoveAll(*p);
    }
}

Result<WorkingCopy> OpenForStamping(const std::string& path, const Job& job) {
    std::string given = strings::Trim(path);
    std::error_code ec;
    std::string abs = given.empty() ? given : fs::stdfs::absolute(given, ec).string();
    if (ec) abs = given;
    std::string kind = strings::Lower(fs::ExtOf(abs));
    if (kind != ".pdf" && kind != ".docx") return Fail("поддерживаются только PDF и DOCX");
    if (auto st = job.CheckStop(); !st) return Fail(st.error());

    // Dropping the dot turns ".docx" into "docx", the form ActivePDF compares with.
    WorkingCopy copy{.Source = abs, .Kind = kind.substr(1)};
    // These guards delete the temporary files on each early return below, until Keep releases
    // them.
    std::optional<fs::RemovedOnExit> converted, normalized;
    if (copy.Kind == "docx") {
        auto pdf = fs::MakeTempFile("docx_", ".pdf");
        if (!pdf) return Fail(pdf.error());
        converted.emplace(*pdf);
        if (auto st = workdoc::DocxToPDF(abs, *pdf); !st) return Fail(st.error());
        copy.ConvertedPDF = pdf->string();
    }
    auto meta = workdoc::ReadPDFMeta(copy.ActivePDF());
    if (!meta) return Fail(meta.error());
    if (workdoc::NeedsNormalize(&*meta)) {
        auto a4 = fs::MakeTempFile("stamper_a4_", ".pdf");
        if (!a4) return Fail(a4.error());
        normalized.emplace(*a4);
        // NormalizedPDF is set only after this call; set earlier, ActivePDF would name the output
        // as its own input.
        if (auto st = workdoc::NormalizeFile(copy.ActivePDF(), *a4); !st) return Fail(st.error());
        copy.NormalizedPDF = a4->string();
        // Normalizing changes the pages, so the sizes read before it no longer describe the active
        // PDF.
        meta = workdoc::ReadPDFMeta(*a4);
        if (!meta) return Fail(meta.error());
        workdoc::ForceA4PortraitMeta(*meta);
    }
    copy.Meta = std::move(*meta);
    // Released only here, past the last step that can fail.
    if (converted) converted->Keep();
    if (normalized) normalized->Keep();
    return copy;
}

namespace {

// The user's document when its protection can go on to a result: a PDF.
std::vector<std::string> ProtectionSource(const std::string& document) {
    // A DOCX has no PDF protection to carry over, so its list is empty.
    if (strings::Lower(fs::ExtOf(document)) != ".pdf") return {};
    return {document};
}

}  // namespace

Result<Saved> SaveStamped(SaveStampedRequest request, const Job& job) {
    if (request.Pdf.empty()) return Fail("сначала примените изменения к документу");
    if (strings::IsBlank(request.Output)) return Fail("путь не задан");
    const std::string m = strings::Lower(strings::Trim(request.Mode));
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    // An empty mode is saved as "normal"; " Scan " has already become "scan".
    if (!m.empty() && m != "normal" && m != "scan") {
        return Fail(fmt::format("неизвестный режим сохранения: {}", request.Mode),
                    ErrorKind::BadArgument);
    }
    auto write = [&](const std::string& out) -> Status {
        // Writes to out, which can differ from the requested output when the source is protected.
        // A scan returns before the A4 check.
        if (m == "scan") return scan::FromResultBytes(request.Pdf, out, request.Scan);
        // The page sizes are known from placing: an all-A4 result is written as it is,
        // without reading it back first.
        workdoc::DocumentMeta meta;
        meta.PageSizes = request.Pages;
        meta.Pages = static_cast<int>(request.Pages.size());
        if (workdoc::NeedsNormalize(&meta)) {
            auto bytes = workdoc::EnsurePDFA4Bytes(std::move(request.Pdf));
            if (!bytes) return Fail(bytes.error());
            request.Pdf = std::move(*bytes);
        }
        return fs::WriteFileAtomic(out, request.Pdf, 0644);
    };
    auto kept = WriteProtected(ProtectionSource(request.Source), request.Output,
                               request.RemoveProtection, write);
    if (!kept) return Fail(kept.error());
    job.Record(Entry("stamps", "stamp", {request.Source}, request.Output, {},
                     m + (ProtectionNote(*kept).empty() ? "" : "; " + ProtectionNote(*kept))));
    return Saved{request.Output, *kept};
}

Result<Saved> Stamp(const StampRequest& request, const Job& job) {
    // SaveStamped checks this too, but here it fails before a costly conversion.
    if (strings::IsBlank(request.Output)) return Fail("путь не задан");
    auto copy = OpenForStamping(request.Input, job);
    if (!copy) return Fail(copy.error());
    // Declared after copy, so it is destroyed first and its reference stays valid on every return
    // below.
    struct Cleanup {
        const WorkingCopy& Copy;
        ~Cleanup() { Copy.RemoveTemporaries(); }
    } cleanup{*copy};
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    auto bytes = placement::ApplyToMemory(copy->ActivePDF(), copy->Meta, request.Placements.Pages,
                                          request.Pictures, request.Placements.PageViewRotationDeg);
    if (!bytes) return Fail(bytes.error());
    // The page sizes come from the same rotations as the placing, so the A4 check matches the
    // bytes. Source is the user's file, not the active PDF, since protection is taken from it.
    return SaveStamped(
        {.Pdf = std::move(*bytes),
         .Pages = placement::ResultPageSizes(copy->Meta, request.Placements.PageViewRotationDeg),
         .Output = request.Output,
         .Mode = request.Mode,
         .Scan = request.Scan,
         .Source = copy->Source,
         .RemoveProtection = request.RemoveProtection},
        job);
}

Result<Saved> Watermark(const WatermarkRequest& request, const Job& job) {
    const std::string input = strings::Trim(request.Input);
    if (input.empty()) return Fail("сначала откройте документ");
    if (strings::IsBlank(request.Output)) return Fail("путь не задан");
    // Text wins when both text and a picture are given.
    const bool text = !utf8::IsBlank(request.Text);
    const std::string image = strings::Trim(request.Image);
    if (!text && image.empty()) return Fail("укажите текст водяного знака");
    if (auto st = job.CheckStop(); !st) return Fail(st.error());
    // The input may be a derived file, so protection and the log follow the user's document
    // instead.
    const std::string source = request.Source.empty() ? input : request.Source;
    auto kept = WriteProtected(
        ProtectionSource(source), request.Output, request.RemoveProtection,
        [&](const std::string& out) {
            return text ? watermark::AddTextUnicode(input, out, request.Text, request.Settings,
                                                    request.FontDir)
                        : watermark::AddImage(input, out, image, request.Settings);
        });
    if (!kept) return Fail(kept.error());
    const std::string note = text ? request.Text : fs::BaseName(image);
    job.Record(Entry("stamps", "watermark", {source}, request.Output, {},
                     ProtectionNote(*kept).empty() ? note : note + "; " + ProtectionNote(*kept)));
    return Saved{request.Output, *kept};
}

}  // namespace orvek::ops
