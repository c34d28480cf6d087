// Measurements for bench/render.sh: a whole process rendering one document to PPM files as
// the peer tools do, the same with a warm engine inside one process, pages per second through
// the rendering service, the cost of an open, two documents at once, resampling, and peak
// memory; "measure" runs any command and reports its wall and CPU time. Not a test.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/image.h"
#include "pdfrender/pdfrender.h"
#include "pdfrender/pool.h"
#include "shared/heap/heap.h"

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

double CpuSeconds(int who) {
    rusage ru{};
    getrusage(who, &ru);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// User and system time of a live process, from /proc (0 when unreadable).
double ProcessCpuSeconds(int pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command name, which ends at the last ')': state is field 3, utime 14.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return 0;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2) {
        return 0;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Writes RGBA rows as binary PPM, drawn onto white as the peer tools' output is.
class PpmWriter {
  public:
    explicit PpmWriter(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        // Large writes, as the peers make them, rather than one system call a row.
        if (f_ != nullptr) std::setvbuf(f_, nullptr, _IOFBF, size_t(1) << 20);
    }
    ~PpmWriter() {
        if (f_ != nullptr) std::fclose(f_);
    }
    PpmWriter(const PpmWriter&) = delete;
    PpmWriter& operator=(const PpmWriter&) = delete;

    bool Rows(const pdfrender::Rows& band) {
        if (f_ == nullptr) return false;
        if (band.Top == 0) std::fprintf(f_, "P6\n%d %d\n255\n", band.Width, band.Height);
        row_.resize(static_cast<size_t>(band.Width) * 3);
        for (int y = 0; y < band.Count; ++y) {
            const uint8_t* px = band.Pix + static_cast<size_t>(y) * band.Width * 4;
            uint8_t opaque = 255;
            for (int x = 0; x < band.Width; ++x) opaque &= px[size_t(x) * 4 + 3];
            uint8_t* out = row_.data();
            if (opaque == 255) {
                // The common row: the colour bytes as they are, as a peer writes its own
                // buffer. Four bytes a pixel, each store overlapping the next pixel's place.
                for (int x = 0; x + 1 < band.Width; ++x, px += 4, out += 3) std::memcpy(out, px, 4);
                std::memcpy(out, px, 3);
            } else {
                for (int x = 0; x < band.Width; ++x, px += 4, out += 3) {
                    for (int c = 0; c < 3; ++c) out[c] = image::OnWhite(px[c], px[3]);
                }
            }
            if (std::fwrite(row_.data(), 1, row_.size(), f_) != row_.size()) return false;
        }
        return true;
    }

    bool Close() {
        if (f_ == nullptr) return false;
        bool ok = std::fclose(f_) == 0;
        f_ = nullptr;
        return ok;
    }

  private:
    FILE* f_;
    std::vector<uint8_t> row_;
};

// Renders every page of path at dpi, written band by band into prefix-N.ppm (N from 1), or
// as whole pictures when prefix is empty;
// returns the page count or -1. The engine's CPU time is added to *engineCpu when given.
int RenderPages(const char* path, int dpi, const std::string& prefix = {},
                double* engineCpu = nullptr) {
    auto doc = pdfrender::Open(path);
    if (!doc) {
        std::fprintf(stderr, "%s: %s\n", path, doc.error().Text().c_str());
        return -1;
    }
    for (int i = 0; i < doc->PageCount(); ++i) {
        if (prefix.empty()) {
            // The picture as the program takes it for the screen.
            auto img = doc->RenderPage(i, dpi);
            if (!img) {
                std::fprintf(stderr, "%s page %d: %s\n", path, i + 1, img.error().Text().c_str());
                return -1;
            }
            continue;
        }
        // Rows are written as the engine draws them, as a peer writes its own buffer.
        PpmWriter ppm(prefix + "-" + std::to_string(i + 1) + ".ppm");
        auto s = doc->RenderPageRows(i, dpi, [&](const pdfrender::Rows& band) -> Status {
            if (!ppm.Rows(band)) return Fail("write failed");
            return {};
        });
        if (!s || !ppm.Close()) {
            std::fprintf(stderr, "%s page %d: %s\n", path, i + 1,
                         s ? "write failed" : s.error().Text().c_str());
            return -1;
        }
    }
    if (engineCpu != nullptr) *engineCpu += ProcessCpuSeconds(pdfrender::detail::EnginePid(*doc));
    return doc->PageCount();
}

// Resident memory of pid and all its descendants, in KiB, from /proc (shared pages count in
// every process that maps them).
long TreeKiB(pid_t root) {
    static const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    long sum = 0;
    std::vector<long> todo{root};
    while (!todo.empty()) {
        long pid = todo.back();
        todo.pop_back();
        std::string base = "/proc/" + std::to_string(pid);
        if (FILE* f = std::fopen((base + "/statm").c_str(), "r")) {
            long size = 0, resident = 0;
            if (std::fscanf(f, "%ld %ld", &size, &resident) == 2) sum += resident * pageKiB;
            std::fclose(f);
        }
        DIR* tasks = opendir((base + "/task").c_str());
        if (tasks == nullptr) continue;
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] == '.') continue;
            if (FILE* f = std::fopen((base + "/task/" + t->d_name + "/children").c_str(), "r")) {
                long child = 0;
                while (std::fscanf(f, "%ld", &child) == 1) todo.push_back(child);
                std::fclose(f);
            }
        }
        closedir(tasks);
    }
    return sum;
}

struct Run {
    double Wall = 0;
    int Status = 128;
    long TreePeakKiB = 0;  // the largest sum over the process tree seen, every 5 ms
};

// Runs a command to its end: wall seconds, its exit status (128 when killed) and, when asked,
// the peak of its process tree's memory as sampled.
Run RunCommand(char** argv, bool sampleTree = false) {
    Run r;
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int st = 0;
    for (;;) {
        pid_t w = sampleTree ? waitpid(pid, &st, WNOHANG) : waitpid(pid, &st, 0);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (sampleTree) {
            r.TreePeakKiB = std::max(r.TreePeakKiB, TreeKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    r.Wall = Since(t0);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: pdfrender_bench ppm DPI FILE PREFIX  (PREFIX-N.ppm; prints peak KiB of\n"
        "                                             this process and its engines)\n"
        "       pdfrender_bench warm RUNS DPI DIR FILE...  (prints: file pages wall cpu,\n"
        "                                             medians, warm engine, PPMs in DIR)\n"
        "       pdfrender_bench render DPI FILE...   (prints: file pages seconds)\n"
        "       pdfrender_bench parallel DPI FILE_A FILE_B\n"
        "       pdfrender_bench open N FILE\n"
        "       pdfrender_bench resize [FILE]\n"
        "       pdfrender_bench exec CMD ARGS...       (wall seconds, peak KiB, status)\n"
        "       pdfrender_bench measure CMD ARGS...    (wall s, CPU s, peak KiB, status)\n"
        "       pdfrender_bench measure-tree CMD ARGS...  (the same, memory summed over the\n"
        "                                             process tree, sampled every 5 ms)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string mode = argv[1];
    if (mode == "ppm" && argc == 5) {
        // A whole run as a user's one command would be: the program's heap settings, the
        // pool started by the first open, the pages written as files.
        heap::KeepLargeBlocks();
        int pages = RenderPages(argv[3], std::atoi(argv[2]), argv[4], nullptr);
        pdfrender::ClosePool();
        if (pages < 0) return 1;
        std::printf("peak-kib %ld %ld\n", PeakKiB(RUSAGE_SELF), PeakKiB(RUSAGE_CHILDREN));
        return 0;
    }
    if (mode == "warm" && argc >= 6) {
        heap::KeepLargeBlocks();
        int runs = std::max(1, std::atoi(argv[2])), dpi = std::atoi(argv[3]);
        std::string dir = argv[4];
        (void)pdfrender::PageCount(argv[5]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int n = argc - 5;
        std::vector<std::vector<double>> wall(static_cast<size_t>(n)), cpu(static_cast<size_t>(n));
        std::vector<int> pages(static_cast<size_t>(n), 0);
        // Rounds over all documents, so that a change of load touches every row alike.
        for (int r = 0; r < runs; ++r) {
            for (int i = 0; i < n; ++i) {
                const char* f = argv[5 + i];
                std::string prefix = dir + "/w" + std::to_string(i);
                double engine = 0, cpu0 = CpuSeconds(RUSAGE_SELF);
                auto t0 = Clock::now();
                pages[size_t(i)] = RenderPages(f, dpi, prefix, &engine);
                wall[size_t(i)].push_back(Since(t0));
                cpu[size_t(i)].push_back(CpuSeconds(RUSAGE_SELF) - cpu0 + engine);
                for (int p = 1; p <= std::max(pages[size_t(i)], 0); ++p) {
                    std::remove((prefix + "-" + std::to_string(p) + ".ppm").c_str());
                }
                // The replacement idle engine gets the moment it has in a real session.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        for (int i = 0; i < n; ++i) {
            std::printf("%s %d %.4f %.4f\n", argv[5 + i], pages[size_t(i)], Median(wall[size_t(i)]),
                        Median(cpu[size_t(i)]));
        }
        pdfrender::ClosePool();
        return 0;
    }
    if (mode == "render" && argc >= 4) {
        int dpi = std::atoi(argv[2]);
        // Start the pool first so that its one-off creation is not charged to a document, and
        // give the replacement idle instance the moment it has in a real session to load.
        (void)pdfrender::PageCount(argv[3]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 3; i < argc; ++i) {
            auto t0 = Clock::now();
            int pages = RenderPages(argv[i], dpi);
            std::printf("%s %d %.4f\n", argv[i], pages, Since(t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::printf("peak-kib main %ld engine %ld\n", PeakKiB(RUSAGE_SELF),
                    PeakKiB(RUSAGE_CHILDREN));
    } else if (mode == "parallel" && argc == 5) {
        int dpi = std::atoi(argv[2]);
        (void)pdfrender::PageCount(argv[3]);
        auto t0 = Clock::now();
        int a = RenderPages(argv[3], dpi), b = RenderPages(argv[4], dpi);
        double seq = Since(t0);
        t0 = Clock::now();
        int pa = 0, pb = 0;
        std::thread ta([&] { pa = RenderPages(argv[3], dpi); });
        std::thread tb([&] { pb = RenderPages(argv[4], dpi); });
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
    } else if (mode == "measure" && argc >= 3) {
        Run r = RunCommand(argv + 2);
        // The children's figures cover the whole tree of processes that were waited for.
        std::printf("%.4f %.4f %ld %d\n", r.Wall, CpuSeconds(RUSAGE_CHILDREN),
                    PeakKiB(RUSAGE_CHILDREN), r.Status);
    } else if (mode == "measure-tree" && argc >= 3) {
        Run r = RunCommand(argv + 2, true);
        // Memory: the sampled peak of the tree's sum, or the largest process's peak when a
        // short peak fell between samples.
        std::printf("%.4f %.4f %ld %d\n", r.Wall, CpuSeconds(RUSAGE_CHILDREN),
                    std::max(r.TreePeakKiB, PeakKiB(RUSAGE_CHILDREN)), r.Status);
    } else if (mode == "exec" && argc >= 3) {
        Run r = RunCommand(argv + 2);
        std::printf("%.4f %ld %d\n", r.Wall, PeakKiB(RUSAGE_CHILDREN), r.Status);
    } else {
        return Usage();
    }
    pdfrender::ClosePool();
    return 0;
}
