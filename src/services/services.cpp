#include "services/services.h"

#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"

namespace orvek {

namespace {

// Every temporary place the program makes in the system temporary folder. A run that was
// killed leaves its places behind; the next start removes those older than a day.
const std::vector<std::string> kTempPrefixes = {
    "pdfcomp_out_", "pdforg_work_", "pdfcomp_merged_", "pdf_split_",   "pdf_split_pts_",
    "pdf_extract_", "pdf_rotate_",  "pdf_protect_",    "pdf_unlock_",  "ocr_view_",
    "ocr_rast_",    "ocr_pdf_",     "pdf_fromimg_",    "pdf2img_",     "pdfcrop_prev_",
    "pdfcrop_one_", "docx_",        "stamper_a4_",     "a4save_in_",   "a4save_out_",
    "stamped_",     "scan_src_",    "orvek_lo_",       "pdf_edit_a4_", "pdf_edit_merge_",
    "cmp_xlsx_",    "mark_form_",   "wm_overlay_",
};

}  // namespace

Services Services::Create(paths::Locations locations, AppConfig config) {
    Services s;
    s.SharedContext = std::make_unique<Context>(std::move(locations));
    Context& ctx = *s.SharedContext;
    s.AppService = std::make_unique<App>(ctx, std::move(config));
    s.PDFToolsService = std::make_unique<PDFTools>(ctx);
    s.StamperService = std::make_unique<Stamper>(ctx);
    s.OCRService = std::make_unique<OCR>(ctx);
    s.CompareService = std::make_unique<Compare>(ctx);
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
    App* a = AppService.get();
    PDFTools* p = PDFToolsService.get();
    Stamper* s = StamperService.get();
    OCR* o = OCRService.get();
    return {.Startup =
                [a](bridge::Shell* shell) {
                    fs::RemoveStaleTemps(fs::TempRoot(), kTempPrefixes, std::chrono::hours(24));
                    a->Startup(shell);
                },
            .Shutdown =
                [a, p, s, o] {
                    p->Shutdown();
                    s->Shutdown();
                    o->CleanupRenders();
                    pdfrender::ClosePool();
                    a->Shutdown();
                },
            .SecondLaunch = [a] { a->SecondLaunch(); }};
}

void Services::Bind(bridge::Registry& reg) {
    using bridge::Bind;
    App* a = AppService.get();
    reg.DeclareObject("App");
    Bind(reg, "App", "LoadUISettings", a, &App::LoadUISettings);
    Bind(reg, "App", "ProvidePassword", a, &App::ProvidePassword);
    Bind(reg, "App", "UnlockPDFs", a, &App::UnlockPDFs);
    Bind(reg, "App", "SaveUISettings", a, &App::SaveUISettings);
    Bind(reg, "App", "LoadCompressKeepText", a, &App::LoadCompressKeepText);
    Bind(reg, "App", "SaveCompressKeepText", a, &App::SaveCompressKeepText);
    Bind(reg, "App", "TesseractExe", a, &App::TesseractExe);
    Bind(reg, "App", "TessdataDir", a, &App::TessdataDir);
    Bind(reg, "App", "OCROK", a, &App::OCROK);
    Bind(reg, "App", "GetRuntimePaths", a, &App::GetRuntimePaths);
    Bind(reg, "App", "OpenInExplorer", a, &App::OpenInExplorer);
    Bind(reg, "App", "AppVersion", a, &App::AppVersion);
    Bind(reg, "App", "CheckUpdate", a, &App::CheckUpdate);
    Bind(reg, "App", "LogOperation", a, &App::LogOperation);
    Bind(reg, "App", "ListOperations", a, &App::ListOperations);
    Bind(reg, "App", "ClearOperations", a, &App::ClearOperations);

    reg.DeclareObject("PDFTools");
    PDFTools* p = PDFToolsService.get();
    Bind(reg, "PDFTools", "StartCompression", p, &PDFTools::StartCompression);
    Bind(reg, "PDFTools", "StartCompressionWith", p, &PDFTools::StartCompressionWith);
    Bind(reg, "PDFTools", "StatPaths", p, &PDFTools::StatPaths);
    Bind(reg, "PDFTools", "CopyCompressedTo", p, &PDFTools::CopyCompressedTo);
    Bind(reg, "PDFTools", "WriteZipArchive", p, &PDFTools::WriteZipArchive);
    Bind(reg, "PDFTools", "DialogOpenPDFs", p, &PDFTools::DialogOpenPDFs);
    Bind(reg, "PDFTools", "DialogPickFolder", p, &PDFTools::DialogPickFolder);
    Bind(reg, "PDFTools", "DialogSaveZip", p, &PDFTools::DialogSaveZip);
    Bind(reg, "PDFTools", "CopyFileTo", p, &PDFTools::CopyFileTo);
    Bind(reg, "PDFTools", "CopyDirFilesTo", p, &PDFTools::CopyDirFilesTo);
    Bind(reg, "PDFTools", "DialogOpenPDFEditor", p, &PDFTools::DialogOpenPDFEditor);
    Bind(reg, "PDFTools", "DialogSaveAs", p, &PDFTools::DialogSaveAs);
    Bind(reg, "PDFTools", "DialogSavePdfDownloads", p, &PDFTools::DialogSavePdfDownloads);
    Bind(reg, "PDFTools", "DialogPickSaveFolder", p, &PDFTools::DialogPickSaveFolder);
    Bind(reg, "PDFTools", "LoadPagesForOrganizer", p, &PDFTools::LoadPagesForOrganizer);
    Bind(reg, "PDFTools", "ResetOrganizerColorCounter", p, &PDFTools::ResetOrganizerColorCounter);
    Bind(reg, "PDFTools", "ExportMergedPDF", p, &PDFTools::ExportMergedPDF);
    Bind(reg, "PDFTools", "ExportMergedPDFToTemp", p, &PDFTools::ExportMergedPDFToTemp);
    Bind(reg, "PDFTools", "DialogOpenPDFsOrganizer", p, &PDFTools::DialogOpenPDFsOrganizer);
    Bind(reg, "PDFTools", "DialogSavePDF", p, &PDFTools::DialogSavePDF);
    Bind(reg, "PDFTools", "SplitPDF", p, &PDFTools::SplitPDF);
    Bind(reg, "PDFTools", "SplitAtPoints", p, &PDFTools::SplitAtPoints);
    Bind(reg, "PDFTools", "SplitAtPointsInto", p, &PDFTools::SplitAtPointsInto);
    Bind(reg, "PDFTools", "ExtractSelectedInto", p, &PDFTools::ExtractSelectedInto);
    Bind(reg, "PDFTools", "RotatePDF", p, &PDFTools::RotatePDF);
    Bind(reg, "PDFTools", "RotatePerPage", p, &PDFTools::RotatePerPage);
    Bind(reg, "PDFTools", "RotatePerPageInto", p, &PDFTools::RotatePerPageInto);
    Bind(reg, "PDFTools", "LoadPageThumbnails", p, &PDFTools::LoadPageThumbnails);
    Bind(reg, "PDFTools", "EncryptPdfTo", p, &PDFTools::EncryptPdfTo);
    Bind(reg, "PDFTools", "DecryptPdfTo", p, &PDFTools::DecryptPdfTo);
    Bind(reg, "PDFTools", "PdfIsEncrypted", p, &PDFTools::PdfIsEncrypted);
    Bind(reg, "PDFTools", "DialogOpenProtectPdf", p, &PDFTools::DialogOpenProtectPdf);
    Bind(reg, "PDFTools", "ExtractText", p, &PDFTools::ExtractText);
    Bind(reg, "PDFTools", "SaveText", p, &PDFTools::SaveText);
    Bind(reg, "PDFTools", "DialogOpenTextSource", p, &PDFTools::DialogOpenTextSource);
    Bind(reg, "PDFTools", "ImagesToPDF", p, &PDFTools::ImagesToPDF);
    Bind(reg, "PDFTools", "PDFToImages", p, &PDFTools::PDFToImages);
    Bind(reg, "PDFTools", "ImageForCrop", p, &PDFTools::ImageForCrop);
    Bind(reg, "PDFTools", "PageImageForCrop", p, &PDFTools::PageImageForCrop);
    Bind(reg, "PDFTools", "CropImageTo", p, &PDFTools::CropImageTo);
    Bind(reg, "PDFTools", "CropPDFTo", p, &PDFTools::CropPDFTo);
    Bind(reg, "PDFTools", "DialogOpenImages", p, &PDFTools::DialogOpenImages);
    Bind(reg, "PDFTools", "DialogOpenCropSource", p, &PDFTools::DialogOpenCropSource);
    Bind(reg, "PDFTools", "ScanFlattenPDF", p, &PDFTools::ScanFlattenPDF);
    Bind(reg, "PDFTools", "EditorPageCount", p, &PDFTools::EditorPageCount);
    Bind(reg, "PDFTools", "EditorRenderPage", p, &PDFTools::EditorRenderPage);
    Bind(reg, "PDFTools", "EditorSavePDF", p, &PDFTools::EditorSavePDF);
    Bind(reg, "PDFTools", "Shutdown", p, &PDFTools::Shutdown);

    reg.DeclareObject("Stamper");
    Stamper* s = StamperService.get();
    Bind(reg, "Stamper", "DatabaseOK", s, &Stamper::DatabaseOK);
    Bind(reg, "Stamper", "ListSections", s, &Stamper::ListSections);
    Bind(reg, "Stamper", "CreateSection", s, &Stamper::CreateSection);
    Bind(reg, "Stamper", "RenameSection", s, &Stamper::RenameSection);
    Bind(reg, "Stamper", "DeleteSection", s, &Stamper::DeleteSection);
    Bind(reg, "Stamper", "ListSectionItems", s, &Stamper::ListSectionItems);
    Bind(reg, "Stamper", "AddSectionItem", s, &Stamper::AddSectionItem);
    Bind(reg, "Stamper", "DeleteSectionItem", s, &Stamper::DeleteSectionItem);
    Bind(reg, "Stamper", "SectionItemImageBase64", s, &Stamper::SectionItemImageBase64);
    Bind(reg, "Stamper", "ListStamps", s, &Stamper::ListStamps);
    Bind(reg, "Stamper", "ListSignatures", s, &Stamper::ListSignatures);
    Bind(reg, "Stamper", "ListOtherStamps", s, &Stamper::ListOtherStamps);
    Bind(reg, "Stamper", "AddStamp", s, &Stamper::AddStamp);
    Bind(reg, "Stamper", "AddSignature", s, &Stamper::AddSignature);
    Bind(reg, "Stamper", "AddOtherStamp", s, &Stamper::AddOtherStamp);
    Bind(reg, "Stamper", "DeleteStamp", s, &Stamper::DeleteStamp);
    Bind(reg, "Stamper", "DeleteSignature", s, &Stamper::DeleteSignature);
    Bind(reg, "Stamper", "DeleteOtherStamp", s, &Stamper::DeleteOtherStamp);
    Bind(reg, "Stamper", "StampImageBase64", s, &Stamper::StampImageBase64);
    Bind(reg, "Stamper", "SignatureImageBase64", s, &Stamper::SignatureImageBase64);
    Bind(reg, "Stamper", "OtherStampImageBase64", s, &Stamper::OtherStampImageBase64);
    Bind(reg, "Stamper", "ListQRCodes", s, &Stamper::ListQRCodes);
    Bind(reg, "Stamper", "QRCodeImageBase64", s, &Stamper::QRCodeImageBase64);
    Bind(reg, "Stamper", "DeleteQRCode", s, &Stamper::DeleteQRCode);
    Bind(reg, "Stamper", "CreateQR", s, &Stamper::CreateQR);
    Bind(reg, "Stamper", "CreateQRStamp", s, &Stamper::CreateQRStamp);
    Bind(reg, "Stamper", "ExportQRPng", s, &Stamper::ExportQRPng);
    Bind(reg, "Stamper", "MarkTemplates", s, &Stamper::MarkTemplates);
    Bind(reg, "Stamper", "CreateMark", s, &Stamper::CreateMark);
    Bind(reg, "Stamper", "LoadDocument", s, &Stamper::LoadDocument);
    Bind(reg, "Stamper", "GetDocumentMeta", s, &Stamper::GetDocumentMeta);
    Bind(reg, "Stamper", "PagePreviewBase64", s, &Stamper::PagePreviewBase64);
    Bind(reg, "Stamper", "InstructionText", s, &Stamper::InstructionText);
    Bind(reg, "Stamper", "DialogOpenDocument", s, &Stamper::DialogOpenDocument);
    Bind(reg, "Stamper", "DialogOpenImage", s, &Stamper::DialogOpenImage);
    Bind(reg, "Stamper", "DialogSavePDF", s, &Stamper::DialogSavePDF);
    Bind(reg, "Stamper", "PlacementDefaults", s, &Stamper::PlacementDefaults);
    Bind(reg, "Stamper", "ApplyDocument", s, &Stamper::ApplyDocument);
    Bind(reg, "Stamper", "HasResult", s, &Stamper::HasResult);
    Bind(reg, "Stamper", "SaveResult", s, &Stamper::SaveResult);
    Bind(reg, "Stamper", "PreviewTextWatermark", s, &Stamper::PreviewTextWatermark);
    Bind(reg, "Stamper", "PreviewImageWatermark", s, &Stamper::PreviewImageWatermark);
    Bind(reg, "Stamper", "WatermarkPreviewPageBase64", s, &Stamper::WatermarkPreviewPageBase64);
    Bind(reg, "Stamper", "SaveWatermarked", s, &Stamper::SaveWatermarked);
    Bind(reg, "Stamper", "AddTextWatermark", s, &Stamper::AddTextWatermark);
    Bind(reg, "Stamper", "AddImageWatermark", s, &Stamper::AddImageWatermark);
    Bind(reg, "Stamper", "Shutdown", s, &Stamper::Shutdown);

    reg.DeclareObject("OCR");
    OCR* o = OCRService.get();
    Bind(reg, "OCR", "OCROK", o, &OCR::OCROK);
    Bind(reg, "OCR", "OCRDocPageCount", o, &OCR::OCRDocPageCount);
    Bind(reg, "OCR", "OCRDocPage", o, &OCR::OCRDocPage);
    Bind(reg, "OCR", "OCRDocAllText", o, &OCR::OCRDocAllText);
    Bind(reg, "OCR", "StartSearchablePDF", o, &OCR::StartSearchablePDF);
    Bind(reg, "OCR", "StartRecognizeText", o, &OCR::StartRecognizeText);
    Bind(reg, "OCR", "CancelOCR", o, &OCR::CancelOCR);
    Bind(reg, "OCR", "DialogOpenOCRSource", o, &OCR::DialogOpenOCRSource);
    Bind(reg, "OCR", "DialogSaveSearchablePDFDownloads", o, &OCR::DialogSaveSearchablePDFDownloads);
    Bind(reg, "OCR", "SaveText", o, &OCR::SaveText);
    Bind(reg, "OCR", "CleanupRenders", o, &OCR::CleanupRenders);

    reg.DeclareObject("Compare");
    Compare* c = CompareService.get();
    Bind(reg, "Compare", "CompareDocuments", c, &Compare::CompareDocuments);
    Bind(reg, "Compare", "CompareDocumentsWith", c, &Compare::CompareDocumentsWith);
    Bind(reg, "Compare", "CompareExcel", c, &Compare::CompareExcel);
    Bind(reg, "Compare", "DialogOpenCompareDoc", c, &Compare::DialogOpenCompareDoc);
    Bind(reg, "Compare", "SaveText", c, &Compare::SaveText);
    Bind(reg, "Compare", "ExportExcelComparison", c, &Compare::ExportExcelComparison);
    Bind(reg, "Compare", "ExportComparisonDOCX", c, &Compare::ExportComparisonDOCX);
}

}  // namespace orvek
