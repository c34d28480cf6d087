// Every file dialog of the window by its purpose: titles, filters, suggested names and start
// folders kept in one place, shown through the shell. A cancelled dialog answers "".
#pragma once

#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek {

class Context;

namespace dialogs {

enum class Purpose {
    // PDF tools
    OpenPDFs,          // several PDFs
    OpenPDF,           // one PDF
    PickFolder,        // a folder for compressed files
    PickSaveFolder,    // a folder to save into, from Downloads
    SaveZip,           // suggested name or "compressed_pdfs.zip"
    SavePDF,           // suggested name or "merged.pdf", no start folder
    SavePDFDownloads,  // suggested name or "document.pdf", from Downloads
    SaveAs,            // suggested name, the pattern given
    SaveImage,         // a cropped picture: suggested name, the pattern given, from Downloads
    OpenTextSource,    // PDF, DOCX or XLSX
    OpenImages,
    OpenCropSource,
    // recognition
    OpenScan,
    SaveSearchablePDF,
    // comparison
    OpenCompareDoc,
    SaveComparisonChanges,
    SaveComparisonTable,
    SaveComparisonWorkbook,
    // stamps
    OpenStampDocument,
    OpenStampImage,
    SaveStamped,
    SaveQR,
    // text, each module's own suggestion
    SaveTextPDFTools,
    SaveTextOCR,
    SaveTextCompare,
};

// One path, "" when cancelled. name and pattern fill the suggested name and the filter of
// the purposes that take them; SaveStamped takes the stamped document's path as name.
Result<std::string> Choose(const Context& ctx, Purpose purpose, const std::string& name = {},
                           const std::string& pattern = {});
// Several files (OpenPDFs, OpenImages).
Result<std::vector<std::string>> ChooseMany(const Context& ctx, Purpose purpose);

// Asks where with the purpose's save dialog and writes bytes there whole, the filter's
// extension added when missing; the path, "" when cancelled. Records module/operation.
Result<std::string> SaveBytes(const Context& ctx, Purpose purpose, std::string_view bytes,
                              const std::string& module, const std::string& operation);

}  // namespace dialogs
}  // namespace orvek
