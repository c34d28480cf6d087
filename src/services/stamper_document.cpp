// Stamper: the working document, placing pictures on it and saving the result.
#include <fmt/format.h>

#include <system_error>

#include "operations/stamp.h"
#include "services/context.h"
#include "services/dialogs.h"
#include "services/stamper.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "stamps/placement/placement.h"
#include "stamps/scan/scan.h"

namespace orvek {

namespace {

constexpr const char* kNoDocument = "сначала откройте документ";

}  // namespace

// The latest copy that exists wins: the A4 rebuild, then a DOCX's conversion, then the opened file
// itself. A PDF already on A4 has neither copy, so its own path is returned; with nothing loaded
// that path is empty, which callers test for.
std::string Stamper::WorkingDocument::ActivePDF() const {
    if (!NormalizedPDF.empty()) return NormalizedPDF;
    if (DocKind == "docx" && !ConvertedPDF.empty()) return ConvertedPDF;
    return DocPath;
}

// DocPath is not in the list because it is the user's own file. Failed deletions are ignored and
// the paths stay set, so a document has to be out of use before this is called.
void Stamper::WorkingDocument::RemoveTemporaries() const {
    for (const auto* p : {&ConvertedPDF, &NormalizedPDF, &WatermarkedPDF}) {
        if (!p->empty()) (void)fs::RemoveAll(*p);
    }
}

Result<workdoc::DocumentMeta> Stamper::LoadDocument(std::string path) {
    // Built aside and put in place only whole: a failed load leaves the previous document as
    // it was instead of a mixture of the two.
    auto copy = ops::OpenForStamping(path, ctx_.Job());
    if (!copy) return Fail(copy.error());
    // ResultPDF, ResultPages and WatermarkedPDF stay empty here, so a fresh document has nothing
    // to save until ApplyDocument runs again.
    WorkingDocument next{.DocPath = copy->Source,
                         .DocKind = copy->Kind,
                         .ConvertedPDF = copy->ConvertedPDF,
                         .NormalizedPDF = copy->NormalizedPDF,
                         .Meta = copy->Meta};
    WorkingDocument old;
    {
        std::lock_guard lk(docMu_);
        // Counting on from the replaced document makes even a reload of the same path a new
        // generation, which a running ApplyDocument then notices.
        next.Generation = doc_.Generation + 1;
        old = std::exchange(doc_, std::move(next));
    }
    old.RemoveTemporaries();
    return copy->Meta;
}

std::optional<workdoc::DocumentMeta> Stamper::GetDocumentMeta() {
    std::lock_guard lk(docMu_);
    return doc_.Meta;
}

Result<std::string> Stamper::PagePreviewBase64(int index, int quarterTurns) {
    std::string active;
    workdoc::DocumentMeta meta;
    {
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail("документ не открыт");
        active = doc_.ActivePDF();
        meta = *doc_.Meta;
    }
    if (active.empty()) return Fail("нет PDF");
    // For two pages, 0 and 1 pass and become 1 and 2 for PagePNGBase64, which counts from one. The
    // check also has to come before TurnedToPortrait looks the page up.
    if (index < 0 || index >= meta.Pages) return Fail("неверный номер страницы");
    return workdoc::PagePNGBase64(active, index + 1, meta.TurnedToPortrait(index), quarterTurns);
}

std::string Stamper::InstructionText() {
    return "Штампы и подписи на документе\n"
           "1. Откройте документ PDF или DOCX.\n"
           "2. Выберите в библиотеке печати, подписи, другие штампы или QR-коды.\n"
           "3. Перетащите их на страницу; поверните или измените размер, если нужно.\n"
           "4. Нажмите «Применить ко всему документу».\n"
           "5. Сохраните результат как обычный PDF или в режиме «как скан».\n"
           "Поворот: печать и подпись поворачиваются вокруг своего центра, угол сохраняется "
           "в документе так, как он виден на экране.\n"
           "Сохраняется документ с нанесёнными элементами; страницы не формата A4 помещаются "
           "на листы A4 без потери текста, исходный файл не изменяется.";
}

Result<std::string> Stamper::DialogOpenDocument() {
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenStampDocument);
}

Result<std::string> Stamper::DialogOpenImage() {
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenStampImage);
}

// The lock is dropped before the dialog, which waits for the user. DocPath rather than ActivePDF
// is passed, so the suggestion follows the opened file and not a temporary copy.
Result<std::string> Stamper::DialogSavePDF() {
    std::string source;
    {
        std::lock_guard lk(docMu_);
        source = doc_.DocPath;
    }
    return dialogs::Choose(ctx_, dialogs::Purpose::SaveStamped, source);
}

// ---- placing and saving ----------------------------------------------------------------------

placement::Defaults Stamper::PlacementDefaults() {
    return {};
}

// Except for "qr", a section item with this id is tried first whatever the kind says; the kind
// picks a flat table only when there is none. That is how a drawn mark can be placed as a
// "signature".
Result<std::string> Stamper::Picture(std::string_view kind, int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail("база данных не инициализирована");
    if (kind == "qr") return db->QRImage(id);
    auto item = db->SectionItemImage(id);
    if (item) {
        // A mark the program drew goes in as its vector form.
        auto form = db->MarkForm(id);
        if (!form) return Fail(form.error());
        return form->empty() ? std::move(item->Bytes) : std::move(*form);
    }
    // Only a missing row leads on to the flat tables; another library error is reported as it is.
    if (!item.error().Is(ErrorKind::NotFound)) return Fail(item.error());
    if (kind == "stamp") return db->StampImage(id);
    if (kind == "signature") return db->SignatureImage(id);
    if (kind == "otherstamp") return db->OtherStampImage(id);
    return Fail(fmt::format("неизвестный тип {}", kind));
}

// Copies path, page data and generation under one lock so that they belong together, draws with
// the lock free, then locks again to store the result.
Status Stamper::ApplyDocument(placement::ApplyPayload payload) {
    std::string active;
    workdoc::DocumentMeta meta;
    uint64_t generation = 0;
    {
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail(kNoDocument);
        active = doc_.ActivePDF();
        meta = *doc_.Meta;
        generation = doc_.Generation;
    }
    if (active.empty()) return Fail("нет исходного PDF");

    // The result stays in memory until it is saved: written once, where the user says.
    auto lookup = [this](std::string_view kind, int64_t id) { return Picture(kind, id); };
    auto bytes =
        placement::ApplyToMemory(active, meta, payload.Pages, lookup, payload.PageViewRotationDeg);
    if (!bytes) return Fail(bytes.error());
    std::lock_guard lk(docMu_);
    // A document loaded meanwhile has a result of its own to wait for.
    if (doc_.Generation != generation) return Fail("документ сменился, примените изменения снова");
    // Bytes and page sizes change under the same lock, so SaveResult cannot pair one result with
    // another's sizes.
    doc_.ResultPDF = std::move(*bytes);
    doc_.ResultPages = placement::ResultPageSizes(meta, payload.PageViewRotationDeg);
    return {};
}

bool Stamper::HasResult() {
    std::lock_guard lk(docMu_);
    return !doc_.ResultPDF.empty();
}

Result<ops::Saved> Stamper::SaveResult(std::string mode, scan::Options scanOptions,
                                       bool removeProtection) {
    ops::SaveStampedRequest request{
        .Mode = std::move(mode), .Scan = scanOptions, .RemoveProtection = removeProtection};
    {
        // This block has to end before DialogSavePDF, which locks docMu_ again: one thread may not
        // lock a std::mutex twice. The copies also fix what gets written, even if another apply
        // finishes while the dialog is open.
        std::lock_guard lk(docMu_);
        request.Pdf = doc_.ResultPDF;
        request.Pages = doc_.ResultPages;
        request.Source = doc_.DocPath;
    }
    if (request.Pdf.empty()) return Fail("сначала примените изменения к документу");
    // The mode is checked by the saving, after the dialog, as callers know it.
    auto target = DialogSavePDF();
    if (!target) return Fail(target.error());
    if (target->empty()) return ops::Saved{};
    request.Output = *target;
    return ops::SaveStamped(std::move(request), ctx_.Job());
}

}  // namespace orvek
