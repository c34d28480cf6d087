// Measurements for bench/compress.sh: compresses one file as the compression tab does and
// prints "seconds source-bytes result-bytes" and "peak-kib SELF ENGINE" (this process's peak
// memory and its largest engine's), or the render resolution of a document's first page at a
// level. "--keep-text" first compresses only the pictures. Not a test.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "pdfrender/pdfrender.h"
#include "pdftools/compress/compress.h"
#include "shared/heap/heap.h"

using namespace orvek;

int main(int argc, char** argv) {
    heap::KeepLargeBlocks();  // as the program does
    if (argc == 4 && std::string(argv[1]) == "dpi") {
        auto doc = pdfrender::Open(argv[3]);
        if (!doc) return 1;
        auto size = doc->PageSizePt(0);
        if (!size) return 1;
        auto lv = compress::LevelFor(compress::NormalizeLevel(argv[2]), false);
        std::printf("%d\n", compress::DpiFor(size->Width, size->Height, lv.LongestSide));
        return 0;
    }
    bool keepText = argc > 1 && std::string(argv[1]) == "--keep-text";
    if (keepText) {
        --argc;
        ++argv;
    }
    if (argc != 4) {
        std::fprintf(
            stderr,
            "usage: compress_bench [--keep-text] LEVEL IN.pdf OUT.pdf | compress_bench dpi LEVEL "
            "IN.pdf\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    auto r = compress::CompressFile(
        argv[2], argv[3], {.Level = compress::NormalizeLevel(argv[1]), .KeepText = keepText});
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.Failure) {
        std::fprintf(stderr, "%s: %s\n", argv[2], r.Failure->Text().c_str());
        return 1;
    }
    std::printf("%.3f %lld %lld\n", secs, static_cast<long long>(r.SourceSize),
                static_cast<long long>(r.FinalSize));
    // The engines are reaped on closing the pool; only then do their figures count.
    pdfrender::ClosePool();
    rusage self{}, engines{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &engines);
    std::printf("peak-kib %ld %ld\n", self.ru_maxrss, engines.ru_maxrss);
    return 0;
}
