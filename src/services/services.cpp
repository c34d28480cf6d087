/*
 * Builds the services over one shared context and gives a shell the callbacks that start and stop
 * them. The context is made first because the services are constructed with a reference to it.
 * Startup and Shutdown run the same callbacks that Lifecycle hands out, so either route keeps one
 * order.
 */
#include "services/services.h"

#include "pdfrender/pdfrender.h"
#include "services/contract.gen.h"
#include "shared/fs/fs.h"

namespace orvek {

namespace {

// Every temporary place the program makes in the system temporary folder. A run that was
// killed leaves its places behind; the next start removes those older than a day.
const std::vector<std::string> kTempPrefixes = {
    "pdfcomp_out_",    "pdforg_work_", "pdforg_batch_", "pdfcomp_merged_", "pdf_split_",
    "pdf_split_pts_",  "pdf_extract_", "pdf_rotate_",   "pdf_protect_",    "pdf_unlock_",
    "ocr_view_",       "ocr_rast_",    "ocr_pdf_",      "pdf_fromimg_",    "pdf2img_",
    "pdfcrop_prev_",   "pdfcrop_one_", "docx_",         "stamper_a4_",     "a4save_in_",
    "a4save_out_",     "stamped_",     "scan_src_",     "orvek_lo_",       "pdf_edit_a4_",
    "pdf_edit_merge_", "cmp_xlsx_",    "mark_form_",    "wm_overlay_",     "pdf_keep_",
};

}  // namespace

Services Services::Create(paths::Locations locations, AppConfig config) {
    Services s;
    s.SharedContext = std::make_unique<Context>(std::move(locations));
    // The context is on the heap, so this reference stays good when the record is moved to the
    // caller.
    Context& ctx = *s.SharedContext;
    s.AppService = std::make_unique<App>(ctx, std::move(config));
    s.PDFToolsService = std::make_unique<PDFTools>(ctx);
    s.StamperService = std::make_unique<Stamper>(ctx);
    s.OCRService = std::make_unique<OCR>(ctx);
    s.CompareService = std::make_unique<Compare>(ctx);
    // Stamper tries to open its library while being constructed, so the path and any error are
    // known only now, after App exists.
    s.AppService->SetStampLibrary(s.StamperService->DBPath(), s.StamperService->DBError());
    return s;
}

void Services::Startup(bridge::Shell* shell) {
    Lifecycle().Startup(shell);
}

void Services::Shutdown() {
    Lifecycle().Shutdown();
}

// The objects themselves are captured, not this record, which may be moved.
bridge::Lifecycle Services::Lifecycle() {
    // These pointers own nothing: the callbacks must not run once the services are destroyed.
    App* a = AppService.get();
    PDFTools* p = PDFToolsService.get();
    Stamper* s = StamperService.get();
    OCR* o = OCRService.get();
    return {.Startup =
                [a](bridge::Shell* shell) {
                    fs::RemoveOwnLeftovers(kTempPrefixes);
                    a->Startup(shell);
                },
            .Shutdown =
                [a, p, s, o] {
                    // The rendering pool closes after the services have stopped, and App goes last
                    // because the operation log ends with it.
                    p->Shutdown();
                    s->Shutdown();
                    o->CleanupRenders();
                    pdfrender::ClosePool();
                    a->Shutdown();
                },
            .SecondLaunch = [a] { a->SecondLaunch(); }};
}

void Services::Bind(bridge::Registry& reg) {
    contract::Bind(reg, AppService.get(), PDFToolsService.get(), StamperService.get(),
                   OCRService.get(), CompareService.get());
}

}  // namespace orvek
