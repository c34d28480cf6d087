// Measurements for bench/tools.sh: runs one PDF tool on its inputs the way the tabs do and
// exits non-zero on failure. Not a test.
//   tools_bench images OUT.pdf IMAGE...      pictures to one PDF
//   tools_bench png DPI IN.pdf OUTDIR         every page as PNG
//   tools_bench encrypt IN.pdf OUT.pdf        AES-256 with a user and an owner password
//   tools_bench scan DPI IN.pdf OUT.pdf       scan look in grey, without grain
//   tools_bench text IN.pdf OUT.txt           the text of every page, saved
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/imgpdf/imgpdf.h"
#include "imaging/scanflatten/scanflatten.h"
#include "operations/pdf.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/pdfsec/pdfsec.h"
#include "shared/heap/heap.h"

using namespace orvek;

namespace {

int Report(const Status& st) {
    if (st) return 0;
    std::fprintf(stderr, "%s\n", st.error().Text().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    heap::KeepLargeBlocks();  // as the program does
    std::string mode = argc > 1 ? argv[1] : "";
    int rc = 2;
    if (mode == "images" && argc >= 4) {
        rc = Report(imgpdf::ImagesToPDF(std::vector<std::string>(argv + 3, argv + argc), argv[2]));
    } else if (mode == "png" && argc == 5) {
        auto r = pdfrender::ExportPagesRange(argv[3], argv[4], "png", std::atoi(argv[2]), 0, 0);
        rc = r ? 0 : Report(std::unexpected(r.error()));
    } else if (mode == "encrypt" && argc == 4) {
        rc = Report(pdfsec::EncryptPDF(argv[2], argv[3], "user", "owner", true, true));
    } else if (mode == "scan" && argc == 5) {
        rc = Report(
            scanflatten::FlattenLikeScan(argv[3], argv[4], std::atoi(argv[2]), 85, true, false));
    } else if (mode == "text" && argc == 4) {
        auto saved = ops::ExportText({.Input = argv[2], .Output = argv[3]}, {});
        rc = saved ? 0 : Report(std::unexpected(saved.error()));
    } else {
        std::fprintf(stderr,
                     "usage: tools_bench images OUT.pdf IMAGE... | png DPI IN.pdf OUTDIR | "
                     "encrypt IN.pdf OUT.pdf | scan DPI IN.pdf OUT.pdf | text IN.pdf OUT.txt\n");
    }
    pdfrender::ClosePool();
    return rc;
}
