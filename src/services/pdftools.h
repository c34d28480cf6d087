// PDFTools: the bound object of the PDF tools module.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "imaging/imgpdf/imgpdf.h"
#include "operations/pdf.h"
#include "pdftools/editor/editor.h"
#include "pdftools/organizer/organizer.h"

#include "shared/error/error.h"

namespace orvek {

class Context;

// The outcome of compressing one file.
struct CompressResult {
    std::string Input;
    std::string Output;
    double OrigKB = 0;
    double FinalKB = 0;
    std::string ErrorText;    // empty: no error
    std::string FailureKind;  // the error's kind name, "" for the program's own words
    // What the row says besides the size: the file could not be made smaller, and why a
    // failed file failed, in a few words.
    bool Unchanged = false;
    std::string Reason;
    // With a target size: the settings reached, and whether the file fits.
    std::string Reached;
    bool Fits = true;
    pdflib::Protection Protection = pdflib::Protection::None;
};

// Choices of a compression run beyond the level and the extreme mode.
struct CompressOptions {
    std::string Level;
    bool Extreme = false;
    bool KeepText = false;          // only pictures are made smaller
    double TargetMB = 0;            // 0: no target size
    bool RemoveProtection = false;  // results of protected files written without protection
};

// The thumbnail of one page for the screens that let the user pick pages.
struct PageThumb {
    int PageIndex = 0;  // 0-based
    std::string Thumb;  // data URL
};

// The preview a crop is drawn on: a PDF page at 140 dpi, or the image itself.
struct CropPreview {
    std::string ImageBase64;  // the picture's file bytes, no "data:" prefix
    int ImgW = 0;             // preview pixels (as shown, for a photo with EXIF orientation)
    int ImgH = 0;
    double PageWPt = 0;  // PDF: the page as shown in points; image: its pixels
    double PageHPt = 0;
    int Pages = 0;
};

class PDFTools {
  public:
    // Makes the compression folder; a folder that cannot be made leaves its field empty.
    explicit PDFTools(Context& ctx);
    ~PDFTools();
    PDFTools(const PDFTools&) = delete;
    PDFTools& operator=(const PDFTools&) = delete;

    const std::filesystem::path& CompressDir() const { return compressDir_; }

    // ---- bound methods: compression ----
    // Starts the background run and returns at once; it reports by "compress-progress" and
    // ends with one "compress-done".
    void StartCompression(std::vector<std::string> paths, std::string level, bool extreme);
    // The same with the picture-only mode and a target size.
    void StartCompressionWith(std::vector<std::string> paths, CompressOptions options);
    std::vector<double> StatPaths(std::vector<std::string> paths);
    Result<int64_t> CopyCompressedTo(std::vector<std::string> paths, std::string folder);
    Status WriteZipArchive(std::vector<std::string> files, std::vector<std::string> names,
                           std::string archive);
    Result<std::vector<std::string>> DialogOpenPDFs();
    Result<std::string> DialogPickFolder();
    Result<std::string> DialogSaveZip(std::string name);

    // ---- bound methods: result files and shared dialogs ----
    Result<std::string> CopyFileTo(std::string source, std::string target);
    Result<int64_t> CopyDirFilesTo(std::string source, std::string target);
    Result<std::string> DialogOpenPDFEditor();
    Result<std::string> DialogSaveAs(std::string name, std::string pattern);
    Result<std::string> DialogSavePdfDownloads(std::string name);
    Result<std::string> DialogPickSaveFolder();

    // ---- bound methods: page organiser and merge ----
    Result<std::vector<organizer::PageCard>> LoadPagesForOrganizer(std::vector<std::string> paths);
    void ResetOrganizerColorCounter();
    // The methods that write where the user chose keep the protection of protected sources
    // unless removeProtection, and say what became of it.
    Result<ops::Saved> ExportMergedPDF(std::vector<organizer::PageRef> refs, std::string out,
                                       bool removeProtection);
    Result<std::string> ExportMergedPDFToTemp(std::vector<organizer::PageRef> refs);
    Result<std::vector<std::string>> DialogOpenPDFsOrganizer();
    Result<std::string> DialogSavePDF(std::string name);

    // ---- bound methods: split, extract and rotate (page numbers 1-based) ----
    Result<std::string> SplitPDF(std::string path, std::string mode, int perPiece,
                                 std::string pages);
    Result<std::string> SplitAtPoints(std::string path, std::vector<int> points);
    // Output: the folder.
    Result<ops::Saved> SplitAtPointsInto(std::string path, std::vector<int> points,
                                         std::string folder, bool removeProtection);
    Result<ops::Saved> ExtractSelectedInto(std::string path, std::vector<int> pages,
                                           std::string out, bool removeProtection);
    Result<std::string> RotatePDF(std::string path, int angle, std::string pages);
    // angles: page number (1-based) to clockwise degrees.
    Result<std::string> RotatePerPage(std::string path, std::map<int, int> angles);
    Result<ops::Saved> RotatePerPageInto(std::string path, std::map<int, int> angles,
                                         std::string out, bool removeProtection);
    Result<std::vector<PageThumb>> LoadPageThumbnails(std::string path);

    // ---- bound methods: password protection ----
    // Both ask for the output, write the result to a temporary file and copy it there only
    // after success, so the chosen path may be the source. Passwords are never logged.
    Result<std::string> EncryptPdfTo(std::string path, std::string userPassword,
                                     std::string ownerPassword, bool allowPrint, bool allowCopy);
    Result<std::string> DecryptPdfTo(std::string path, std::string password);
    Result<bool> PdfIsEncrypted(std::string path);
    Result<std::string> DialogOpenProtectPdf();

    // ---- bound methods: text export ----
    Result<std::string> ExtractText(std::string path);
    // Writes text, byte for byte, to a ".txt" file the user chooses.
    Result<std::string> SaveText(std::string text);
    Result<std::string> DialogOpenTextSource();

    // ---- bound methods: images, PDF pages as images, cropping ----
    // Results land in new temporary folders ("pdf_fromimg_", "pdf2img_") that the page
    // copies from; the crops ask for their output with a save dialog.
    Result<std::string> ImagesToPDF(std::vector<std::string> paths, imgpdf::Layout layout = {});
    Result<std::string> PDFToImages(std::string path, std::string format, int dpi);
    Result<CropPreview> ImageForCrop(std::string path);
    Result<CropPreview> PageImageForCrop(std::string path, int index);
    Result<std::string> CropImageTo(std::string path, int x, int y, int w, int h);
    Result<std::string> CropPDFTo(std::string path, int index, int x, int y, int w, int h,
                                  int previewW, int previewH, bool allPages,
                                  bool removeOutside = false);
    Result<std::vector<std::string>> DialogOpenImages();
    Result<std::string> DialogOpenCropSource();

    // ---- bound methods: scan look ----
    // Writes every page of source as one picture on an A4 sheet to output (".pdf" added when
    // missing); dpi 96..300, quality 50..95.
    Status ScanFlattenPDF(std::string source, std::string output, int dpi, int quality, bool gray,
                          bool grain);

    // ---- bound methods: page editor (page indexes 0-based) ----
    // Each works on the working copy of source: every page one picture on an A4 page, made
    // once and kept until another source is named, the source file changes or shut-down.
    Result<int> EditorPageCount(std::string source);
    // The copy's page as a PNG data URL at 48..240 dpi (below 48: 96).
    Result<std::string> EditorRenderPage(std::string source, int page, double resolution);
    // Writes the copy to output (".pdf" added when missing) with the pages sent replaced.
    Result<ops::Saved> EditorSavePDF(std::string source, std::vector<editor::RasterPage> pages,
                                     std::string output, bool removeProtection);
    // The same with the marks of each page drawn over it as paths: the pages stay as they were.
    Result<ops::Saved> EditorSaveEdits(std::string source, std::vector<editor::DrawnPage> pages,
                                       std::string output, bool removeProtection);

    // Removes the working folders, the page editor's copy and every temporary result handed to
    // the page.
    void Shutdown();

    // A temporary file or folder handed to the page, removed at Shutdown.
    void HandOut(const std::filesystem::path& path);

    // The compression run itself, on the caller's thread (the bound method runs it on a task).
    void RunCompression(const std::vector<std::string>& paths, const CompressOptions& options);

  private:
    Context& ctx_;
    std::filesystem::path compressDir_;      // "pdfcomp_out_"
    std::atomic<int> organizerColorSeq_{0};  // group id of the next file loaded
    std::mutex handedOutMu_;
    std::vector<std::filesystem::path> handedOut_;
    // The editor's working copy, made for editorSource_ while it was editorStamp_. Bound calls
    // run on tasks of their own: editorMu_ is held for each editor call as a whole, so the copy
    // is never replaced or removed while another call reads it.
    Result<std::filesystem::path> EnsureEditorA4(const std::string& source);
    // Writes output from the editor's copy of source with write, keeping the source's
    // protection unless asked not to, and logs it.
    Result<ops::Saved> SaveEditorCopy(const std::string& source, std::string output,
                                      bool removeProtection,
                                      const std::function<Status(const std::filesystem::path& copy,
                                                                 const std::string& out)>& write);
    std::mutex editorMu_;
    std::string editorSource_;
    std::string editorStamp_;
    std::filesystem::path editorA4Copy_;
};

}  // namespace orvek
