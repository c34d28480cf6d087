// Searchable PDF of one document, for bench/ocr.sh.
// Usage: ocr_bench ENGINE_EXE TESSDATA IN.pdf OUT.pdf [DPI [LANGS]]
#include <cstdio>
#include <cstdlib>

#include "ocr/ocr.h"
#include "pdfrender/pdfrender.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ENGINE_EXE TESSDATA IN.pdf OUT.pdf [DPI [LANGS]]\n",
                     argv[0]);
        return 2;
    }
    int dpi = argc > 5 ? std::atoi(argv[5]) : 300;
    const char* langs = argc > 6 ? argv[6] : "rus+eng";
    auto st = orvek::ocr::SearchablePDF({argv[1], argv[2]}, argv[3], argv[4], dpi, langs, nullptr);
    orvek::pdfrender::ClosePool();
    if (!st) {
        std::fprintf(stderr, "%s\n", st.error().what());
        return 1;
    }
    return 0;
}
