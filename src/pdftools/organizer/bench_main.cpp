// Runs one organiser operation for bench/organize.sh, which times it against peer tools.
//   organize_bench merge OUT IN:N...   the N pages of each IN, in order, through the organiser
//   organize_bench split IN DIR N      pieces of N pages
//   organize_bench thumbs IN           a thumbnail of every page
// Each prints "peak-kib SELF ENGINE": this process's peak and its largest engine's.
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdfrender/pdfrender.h"
#include "pdftools/organizer/organizer.h"
#include "pdftools/split/split.h"

using namespace orvek;

namespace {

int Done(int status) {
    rusage self{}, engines{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &engines);
    if (status == 0) std::printf("peak-kib %ld %ld\n", self.ru_maxrss, engines.ru_maxrss);
    return status;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() >= 3 && args[0] == "merge") {
        std::vector<organizer::PageRef> refs;
        // The page script knows the pages of its cards; so does the caller here.
        for (size_t i = 2; i < args.size(); ++i) {
            auto colon = args[i].rfind(':');
            if (colon == std::string::npos) return 2;
            int n = std::stoi(args[i].substr(colon + 1));
            std::string path = args[i].substr(0, colon);
            for (int p = 0; p < n; ++p) refs.push_back({path, p, 0, ""});
        }
        auto work = std::filesystem::path(args[1]).parent_path() / "bench_work";
        auto st = organizer::MergeToFile(refs, args[1], work);
        organizer::RemoveWorkDirParts(work);
        if (!st) {
            std::fprintf(stderr, "%s\n", st.error().what());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "split") {
        auto st = split::SplitEveryN(args[1], args[2], std::stoi(args[3]));
        if (!st) {
            std::fprintf(stderr, "%s\n", st.error().what());
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "thumbs") {
        auto thumbs = organizer::FileThumbs(args[1]);
        pdfrender::ClosePool();
        if (!thumbs) {
            std::fprintf(stderr, "%s\n", thumbs.error().Cause.what());
            return 1;
        }
        size_t bytes = 0;
        for (const auto& t : *thumbs) bytes += t.size();
        std::fprintf(stderr, "%zu thumbnails, %zu bytes of data URLs\n", thumbs->size(), bytes);
        return 0;
    }
    std::fprintf(stderr, "usage: organize_bench merge OUT IN:N... | split IN DIR N | thumbs IN\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return Done(Run(std::vector<std::string>(argv + 1, argv + argc)));
}
