// Stamps as operations: a document opened for stamping (a DOCX converted, pages that are not A4
// portrait put on A4), library pictures placed on its pages and the result saved as a plain or
// a scan-like PDF; and watermarks over a whole document.
#pragma once

#include <string>
#include <vector>

#include "operations/job.h"
#include "operations/pdf.h"
#include "stamps/placement/placement.h"
#include "stamps/scan/scan.h"
#include "stamps/watermark/watermark.h"
#include "stamps/workdoc/workdoc.h"

namespace orvek::ops {

// A document made ready for stamping. Its temporary files are the caller's once it is
// returned; RemoveTemporaries removes them.
struct WorkingCopy {
    std::string Source;         // the user's file, absolute
    std::string Kind;           // "pdf" or "docx"
    std::string ConvertedPDF;   // the DOCX as a PDF
    std::string NormalizedPDF;  // the pages on A4 portrait
    workdoc::DocumentMeta Meta;
    // The PDF the pages are placed on.
    std::string ActivePDF() const;
    void RemoveTemporaries() const;
};
// PDF and DOCX only; a failure leaves no temporary file.
Result<WorkingCopy> OpenForStamping(const std::string& path, const Job& job);

struct SaveStampedRequest {
    std::string Pdf;                       // the stamped document's bytes
    std::vector<workdoc::PageMeta> Pages;  // its page sizes, known from placing
    std::string Output;
    std::string Mode = "normal";  // "normal" or "scan"
    scan::Options Scan;
    std::string Source;  // the user's document, for the log and its protection
    bool RemoveProtection = false;
};
// Writes the result once, where the output says, protected as a PDF source is (see pdf.h).
Result<Saved> SaveStamped(SaveStampedRequest request, const Job& job);

struct StampRequest {
    std::string Input;
    std::string Output;
    placement::ApplyPayload Placements;
    placement::Lookup Pictures;  // the library's pictures by kind and id
    std::string Mode = "normal";
    scan::Options Scan;
    bool RemoveProtection = false;
};
// OpenForStamping, placing and SaveStamped in one go.
Result<Saved> Stamp(const StampRequest& request, const Job& job);

struct WatermarkRequest {
    std::string Input;   // the PDF marked
    std::string Output;  // written beside and renamed into place
    std::string Text;    // a text watermark when not blank …
    std::string Image;   // … else this picture
    watermark::Settings Settings;
    std::string FontDir;
    std::string Source;  // the user's document for the log; Input when empty
    bool RemoveProtection = false;
};
// Protected as the user's document is when that is a PDF (see pdf.h).
Result<Saved> Watermark(const WatermarkRequest& request, const Job& job);

}  // namespace orvek::ops
