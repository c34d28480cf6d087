/*
 * Picks the extractor by the path's extension, after trimming the path and lowering the
 * extension's case, and returns that extractor's text or error as it is.
 */
#include "pdftools/textexport/textexport.h"

#include "extract/extract.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::textexport {

Result<std::string> ExtractText(const std::string& path) {
    const std::string p = strings::Trim(path);
    if (p.empty()) return Fail("файл не выбран");
    const std::string ext = strings::Lower(fs::ExtOf(p));
    if (ext == ".pdf") return extract::PDFText(p);
    if (ext == ".docx") return extract::DocxText(p);
    if (ext == ".xlsx") return extract::XlsxText(p);
    return Fail("формат не поддерживается");
}

}  // namespace orvek::textexport
