#include "services/ocr.h"

#include "services/app.h"
#include "shared/fs/fs.h"

namespace orvek {

OCR::OCR(App& app) : app_(app) {}

void OCR::CleanupRenders() {
    std::lock_guard lk(mu_);
    if (!renderDir_.empty()) (void)fs::RemoveAll(renderDir_);
    renderDir_.clear();
}

}  // namespace orvek
