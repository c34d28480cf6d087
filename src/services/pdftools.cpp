#include "services/pdftools.h"

#include "services/app.h"
#include "shared/fs/fs.h"

namespace orvek {

PDFTools::PDFTools(App& app) : app_(app) {
    if (auto d = fs::MakeTempDir("pdfcomp_out_")) compressDir_ = *d;
    if (auto d = fs::MakeTempDir("pdforg_work_")) organizerDir_ = *d;
}

PDFTools::~PDFTools() = default;

void PDFTools::Shutdown() {
    if (!compressDir_.empty()) (void)fs::RemoveAll(compressDir_);
    if (!organizerDir_.empty()) (void)fs::RemoveAll(organizerDir_);
    if (!editorA4Copy_.empty()) (void)fs::RemoveAll(editorA4Copy_);
    editorA4Copy_.clear();
    editorSource_.clear();
}

}  // namespace orvek
