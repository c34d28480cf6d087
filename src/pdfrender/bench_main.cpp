// Measurements for bench/render.sh: pages per second through the rendering service, the
// cost of an open, two documents at once, resampling, and peak memory. Not a test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "pdfrender/pdfrender.h"

using namespace orvek;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

long PeakKiB(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_maxrss;
}

// Renders every page; returns the page count or -1.
int RenderAll(const char* path, int dpi) {
    auto doc = pdfrender::Open(path);
    if (!doc) {
        std::fprintf(stderr, "%s: %s\n", path, doc.error().Text().c_str());
        return -1;
    }
    for (int i = 0; i < doc->PageCount(); ++i) {
        auto img = doc->RenderPage(i, dpi);
        if (!img) {
            std::fprintf(stderr, "%s page %d: %s\n", path, i + 1, img.error().Text().c_str());
            return -1;
        }
    }
    return doc->PageCount();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: pdfrender_bench render DPI FILE...   (prints: file pages seconds)\n"
                 "       pdfrender_bench parallel DPI FILE_A FILE_B\n"
                 "       pdfrender_bench open N FILE\n"
                 "       pdfrender_bench resize [FILE]\n"
                 "       pdfrender_bench exec CMD ARGS...       (wall seconds, peak KiB)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string mode = argv[1];
    if (mode == "render" && argc >= 4) {
        int dpi = std::atoi(argv[2]);
        // Start the pool first so that its one-off creation is not charged to a document, and
        // give the replacement idle instance the moment it has in a real session to load.
        (void)pdfrender::PageCount(argv[3]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 3; i < argc; ++i) {
            auto t0 = Clock::now();
            int pages = RenderAll(argv[i], dpi);
            std::printf("%s %d %.4f\n", argv[i], pages, Since(t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::printf("peak-kib main %ld engine %ld\n", PeakKiB(RUSAGE_SELF),
                    PeakKiB(RUSAGE_CHILDREN));
    } else if (mode == "parallel" && argc == 5) {
        int dpi = std::atoi(argv[2]);
        (void)pdfrender::PageCount(argv[3]);
        auto t0 = Clock::now();
        int a = RenderAll(argv[3], dpi), b = RenderAll(argv[4], dpi);
        double seq = Since(t0);
        t0 = Clock::now();
        int pa = 0, pb = 0;
        std::thread ta([&] { pa = RenderAll(argv[3], dpi); });
        std::thread tb([&] { pb = RenderAll(argv[4], dpi); });
        ta.join();
        tb.join();
        double par = Since(t0);
        std::printf("sequential %d pages %.4f s, together %d pages %.4f s\n", a + b, seq, pa + pb,
                    par);
    } else if (mode == "open" && argc == 4) {
        int n = std::atoi(argv[2]);
        (void)pdfrender::PageCount(argv[3]);
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto doc = pdfrender::Open(argv[3]);
            if (!doc) return 1;
        }
        std::printf("open+close %.2f ms\n", Since(t0) * 1000 / n);
    } else if (mode == "resize") {
        image::Image page = image::Image::Filled(1241, 1754, 200, 100, 50, 255);
        if (argc >= 3) {
            // The render the resampling follows, for comparison: page 1 at 150 dpi.
            auto doc = pdfrender::Open(argv[2]);
            if (!doc) return 1;
            (void)doc->RenderPage(0, 150);
            auto t0 = Clock::now();
            const int reps = 5;
            for (int i = 0; i < reps; ++i) {
                auto img = doc->RenderPage(0, 150);
                if (!img) return 1;
                page = std::move(*img);
            }
            std::printf("render page 1 at 150 dpi (%dx%d): %.1f ms\n", page.Width, page.Height,
                        Since(t0) * 1000 / reps);
        }
        for (image::Filter f : {image::Filter::Lanczos3, image::Filter::CatmullRom}) {
            auto t0 = Clock::now();
            const int reps = 5;
            for (int i = 0; i < reps; ++i) (void)image::Resize(page, 1131, 1600, f);
            std::printf("%s %dx%d -> 1131x1600: %.1f ms\n",
                        f == image::Filter::Lanczos3 ? "lanczos3" : "catmull-rom", page.Width,
                        page.Height, Since(t0) * 1000 / reps);
        }
    } else if (mode == "exec" && argc >= 3) {
        auto t0 = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        std::printf("%.4f %ld %d\n", Since(t0), PeakKiB(RUSAGE_CHILDREN),
                    WIFEXITED(st) ? WEXITSTATUS(st) : 128);
    } else {
        return Usage();
    }
    pdfrender::ClosePool();
    return 0;
}
