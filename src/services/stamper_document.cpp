// Stamper: the working document, placing pictures on it and saving the result.
#include <fmt/format.h>

#include <system_error>

#include "bridge/shell.h"
#include "services/context.h"
#include "services/stamper.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "stamps/placement/placement.h"
#include "stamps/scan/scan.h"

namespace orvek {

namespace {

constexpr const char* kNoDocument = "сначала откройте документ";

// Temporary files of one load, deleted unless the load succeeds.
struct LoadTemporaries {
    std::vector<std::string> Paths;
    bool Kept = false;
    ~LoadTemporaries() {
        if (Kept) return;
        for (const auto& p : Paths) (void)fs::RemoveAll(p);
    }
};

}  // namespace

std::string Stamper::WorkingDocument::ActivePDF() const {
    if (!NormalizedPDF.empty()) return NormalizedPDF;
    if (DocKind == "docx" && !ConvertedPDF.empty()) return ConvertedPDF;
    return DocPath;
}

void Stamper::WorkingDocument::RemoveTemporaries() const {
    for (const auto* p : {&ConvertedPDF, &NormalizedPDF, &WatermarkedPDF}) {
        if (!p->empty()) (void)fs::RemoveAll(*p);
    }
}

Result<workdoc::DocumentMeta> Stamper::LoadDocument(std::string path) {
    std::string given = strings::Trim(path);
    std::error_code ec;
    std::string abs = given.empty() ? given : fs::stdfs::absolute(given, ec).string();
    if (ec) abs = given;
    std::string kind = strings::Lower(fs::ExtOf(abs));
    if (kind != ".pdf" && kind != ".docx") return Fail("поддерживаются только PDF и DOCX");

    // Built aside and put in place only whole: a failed load leaves the previous document as
    // it was instead of a mixture of the two.
    WorkingDocument next{.DocPath = abs, .DocKind = kind.substr(1)};
    LoadTemporaries made;
    if (next.DocKind == "docx") {
        auto pdf = fs::MakeTempFile("docx_", ".pdf");
        if (!pdf) return Fail(pdf.error());
        made.Paths.push_back(pdf->string());
        if (auto st = workdoc::DocxToPDF(abs, *pdf); !st) return Fail(st.error());
        next.ConvertedPDF = pdf->string();
    }
    auto meta = workdoc::ReadPDFMeta(next.ActivePDF());
    if (!meta) return Fail(meta.error());
    if (workdoc::NeedsNormalize(&*meta)) {
        auto a4 = fs::MakeTempFile("stamper_a4_", ".pdf");
        if (!a4) return Fail(a4.error());
        made.Paths.push_back(a4->string());
        if (auto st = workdoc::NormalizeFile(next.ActivePDF(), *a4); !st) return Fail(st.error());
        next.NormalizedPDF = a4->string();
        meta = workdoc::ReadPDFMeta(*a4);
        if (!meta) return Fail(meta.error());
        workdoc::ForceA4PortraitMeta(*meta);
    }
    next.Meta = *meta;
    made.Kept = true;

    WorkingDocument old;
    {
        std::lock_guard lk(docMu_);
        next.Generation = doc_.Generation + 1;
        old = std::exchange(doc_, std::move(next));
    }
    old.RemoveTemporaries();
    return *meta;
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
           "Сохраняется документ с нанесёнными элементами; страницы не формата A4 сохраняются "
           "как изображения на листах A4, исходный файл не изменяется.";
}

Result<std::string> Stamper::DialogOpenDocument() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile(
        {.Title = "Открыть документ",
         .Filters = {{"Документы", "*.pdf;*.docx"}, {"PDF", "*.pdf"}, {"Word", "*.docx"}}});
}

Result<std::string> Stamper::DialogOpenImage() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile(
        {.Title = "Выберите изображение", .Filters = {{"Изображения", "*.png;*.jpg;*.jpeg"}}});
}

Result<std::string> Stamper::DialogSavePDF() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->SaveFile({.Title = "Сохранить PDF",
                               .DefaultName = "document_stamped.pdf",
                               .Filters = {{"PDF", "*.pdf"}},
                               .CanCreateDirs = true});
}

// ---- placing and saving ----------------------------------------------------------------------

placement::Defaults Stamper::PlacementDefaults() {
    return {};
}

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
    if (!item.error().Is(ErrorKind::NotFound)) return Fail(item.error());
    if (kind == "stamp") return db->StampImage(id);
    if (kind == "signature") return db->SignatureImage(id);
    if (kind == "otherstamp") return db->OtherStampImage(id);
    return Fail(fmt::format("неизвестный тип {}", kind));
}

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
    doc_.ResultPDF = std::move(*bytes);
    doc_.ResultPages = placement::ResultPageSizes(meta, payload.PageViewRotationDeg);
    return {};
}

bool Stamper::HasResult() {
    std::lock_guard lk(docMu_);
    return !doc_.ResultPDF.empty();
}

Status Stamper::SaveResult(std::string mode, scan::Options scanOptions) {
    std::string result, docPath;
    workdoc::DocumentMeta resultMeta;
    bool hasMeta = false;
    {
        std::lock_guard lk(docMu_);
        result = doc_.ResultPDF;
        docPath = doc_.DocPath;
        hasMeta = doc_.Meta.has_value();
        resultMeta.PageSizes = doc_.ResultPages;
        resultMeta.Pages = static_cast<int>(doc_.ResultPages.size());
    }
    if (result.empty()) return Fail("сначала примените изменения к документу");
    auto target = DialogSavePDF();
    if (!target) return Fail(target.error());
    if (target->empty()) return {};

    std::string m = strings::Lower(strings::Trim(mode));
    if (m.empty() || m == "normal") {
        // The page sizes are known from applying: an all-A4 result is written as it is,
        // without reading it back first.
        if (workdoc::NeedsNormalize(&resultMeta)) {
            auto bytes = workdoc::EnsurePDFA4Bytes(std::move(result));
            if (!bytes) return Fail(bytes.error());
            result = std::move(*bytes);
        }
        if (auto st = fs::WriteFileAtomic(*target, result, 0644); !st) return st;
    } else if (m == "scan") {
        if (!hasMeta) return Fail("нет метаданных документа");
        if (auto st = scan::FromResultBytes(result, *target, scanOptions); !st) return st;
    } else {
        return Fail(fmt::format("неизвестный режим сохранения: {}", mode));
    }
    (void)ctx_.Log({.Module = "stamps",
                    .Operation = "stamp",
                    .Sources = std::vector<std::string>{docPath},
                    .Output = *target,
                    .Status = "ok",
                    .Note = m});
    return {};
}

}  // namespace orvek
