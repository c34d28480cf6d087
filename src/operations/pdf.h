// The PDF tools as operations: each takes a request with its inputs, its output and its
// settings, writes its result whole (beside the output, then renamed) and records itself in
// the operation log of the job. Paths are taken as given, after trimming.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imaging/imgpdf/imgpdf.h"
#include "operations/job.h"
#include "pdflib/pdflib.h"
#include "pdftools/compress/compress.h"
#include "pdftools/organizer/organizer.h"
#include "pdftools/pdfcrop/pdfcrop.h"

namespace orvek::ops {

// The results of the tools below keep the password protection of their source (same
// encryption, permissions and passwords) unless the request has RemoveProtection; a result
// made from a protected source is written in a private temporary folder and checked with the
// password before it is copied over the output.

// A result written and what became of its sources' protection.
struct Saved {
    std::string Output;
    pdflib::Protection Protection = pdflib::Protection::None;
};

// ---- compress ----
struct CompressRequest {
    std::string Input;
    std::string Output;
    compress::Settings Settings;
    int64_t TargetBytes = 0;  // 0: no target size
    bool RemoveProtection = false;
};
struct CompressOutcome : compress::FileOutcome {
    pdflib::Protection Protection = pdflib::Protection::None;
};
// One file's outcome; a failed file still has its output, the source byte for byte, so a batch
// always gives one file per input. Progress: pages of the file.
CompressOutcome Compress(const CompressRequest& request, const Job& job);

// ---- merge and organise ----
struct MergeRequest {
    std::vector<organizer::PageRef> Pages;
    std::string Output;  // ".pdf" added when missing
    bool RemoveProtection = false;
};
// The written path. Protection is kept only when every source has the same password;
// otherwise the result is unprotected and says Mixed.
Result<Saved> Merge(const MergeRequest& request, const Job& job);

// ---- split and extract ----
struct SplitRequest {
    std::string Input;
    std::string Folder;        // made when missing
    std::vector<int> Points;   // cut after these pages (1-based) …
    std::optional<int> Every;  // … or pieces of this many pages (at least 1)
    bool RemoveProtection = false;
};
struct SavedPieces {
    std::vector<std::string> Pieces;  // in page order
    pdflib::Protection Protection = pdflib::Protection::None;
};
Result<SavedPieces> Split(const SplitRequest& request, const Job& job);

struct ExtractRequest {
    std::string Input;
    std::string Output;                  // ".pdf" added when missing
    std::vector<std::string> Selection;  // "3", "5-7": in the order and number given
    std::string Note;                    // what the log says about the selection
    bool RemoveProtection = false;
};
Result<Saved> Extract(const ExtractRequest& request, const Job& job);

// ---- rotate ----
struct RotateRequest {
    std::string Input;
    std::string Output;                  // ".pdf" added when missing
    std::map<int, int> Angles;           // page number (1-based) to clockwise degrees …
    std::optional<int> Angle;            // … or this angle (±90, ±180, ±270) for the selection
    std::vector<std::string> Selection;  // "3", "5-7"; empty: every page
    bool RemoveProtection = false;
};
Result<Saved> Rotate(const RotateRequest& request, const Job& job);

// Writes target with work, giving it the protection of sources (see the top of this file).
Result<pdflib::Protection> WriteProtected(const std::vector<std::string>& sources,
                                          const std::string& target, bool removeProtection,
                                          const std::function<Status(const std::string&)>& work);

// What the log and a result line say of a protection: "" for none.
std::string ProtectionNote(pdflib::Protection p);

// ---- passwords ----
struct ProtectRequest {
    std::string Input;
    std::string Output;  // may be the input: it is replaced only after success
    std::string UserPassword;
    std::string OwnerPassword;
    bool AllowPrint = true;
    bool AllowCopy = true;
};
Result<std::string> Protect(const ProtectRequest& request, const Job& job);

struct UnprotectRequest {
    std::string Input;
    std::string Output;  // may be the input
    std::string Password;
};
Result<std::string> Unprotect(const UnprotectRequest& request, const Job& job);

// ---- crop ----
struct CropPDFRequest {
    std::string Input;
    std::string Output;  // ".pdf" added when missing; may be the input
    int Page = 0;        // 1-based: only this page is written, cropped; 0: every page cropped
    pdfcrop::Rect Rect;  // points on the page as shown
    // What is drawn wholly outside the rectangle leaves the file; otherwise it stays, hidden.
    bool RemoveOutside = false;
};
Result<std::string> CropPDF(const CropPDFRequest& request, const Job& job);

struct CropImageRequest {
    std::string Input;               // PNG or JPEG
    std::string Output;              // the input's extension added when it has another
    int X = 0, Y = 0, W = 0, H = 0;  // pixels of the picture as shown
};
Result<std::string> CropImage(const CropImageRequest& request, const Job& job);

// ---- images and pages ----
struct ImagesToPDFRequest {
    std::vector<std::string> Inputs;
    std::string Output;
    imgpdf::Layout Layout;
};
Result<std::string> ImagesToPDF(const ImagesToPDFRequest& request, const Job& job);

struct PDFToImagesRequest {
    std::string Input;
    std::string Folder;
    std::string Format = "png";  // "png" or "jpg"
    int Dpi = 150;
};
// The pictures written, in page order. Progress: pages.
Result<std::vector<std::string>> PDFToImages(const PDFToImagesRequest& request, const Job& job);

// ---- scan look ----
struct ScanLookRequest {
    std::string Input;
    std::string Output;  // ".pdf" added when missing
    int Dpi = 150;       // 96..300
    int Quality = 80;    // 50..95
    bool Gray = false;
    bool Grain = false;
};
Result<std::string> ScanLook(const ScanLookRequest& request, const Job& job);

// ---- text ----
// The text of a PDF, DOCX or XLSX.
Result<std::string> ExtractText(const std::string& input, const Job& job);

struct TextExportRequest {
    std::string Input;   // PDF, DOCX or XLSX
    std::string Output;  // ".txt" added when missing
};
// The text written to the output as it is read, page by page for a PDF (pages apart by a form
// feed), so memory does not grow with the page count. Progress and stop: pages.
Result<std::string> ExportText(const TextExportRequest& request, const Job& job);

}  // namespace orvek::ops
