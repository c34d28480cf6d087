// Pages run side by side on the cores, in order, the first failing page failing the whole.
#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>

#include "ocr/internal.h"

namespace orvek::ocr {

// Workers, the calling thread among them, take page numbers from one counter, so pages start in
// order but may finish in any. work runs outside the lock and must bear parallel calls; progress
// runs under it, so its calls never overlap and done rises by one each time.
Status ForEachPage(int count, int parallel, const std::stop_token& stop,
                   const std::function<Status(int)>& work, const Progress& progress) {
    if (count <= 0) return {};
    int workers = parallel > 0 ? parallel : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, which becomes one worker; 3 pages on 8 cores get at most
    // 3.
    workers = std::clamp(workers, 1, std::min(count, kMaxParallelRuns));
    std::mutex mu;
    int next = 0, done = 0, failedPage = INT_MAX;
    Error failure;
    auto loop = [&] {
        for (;;) {
            int page = 0;
            {
                std::lock_guard lock(mu);
                if (failedPage != INT_MAX || next >= count || stop.stop_requested()) return;
                page = next++;
            }
            Status st = work(page);
            std::lock_guard lock(mu);
            if (!st) {
                // Pages already running finish after a failure, so a lower one may still fail: if
                // page 4 fails and then page 2, page 2 is reported.
                if (page < failedPage) {
                    failedPage = page;
                    failure = st.error();
                }
                continue;
            }
            ++done;
            if (progress) progress(done, count);
        }
    };
    {
        // Leaving this block joins the threads, so the results below are read without the lock.
        std::vector<std::jthread> others;
        for (int k = 1; k < workers; ++k) others.emplace_back(loop);
        loop();
    }
    if (stop.stop_requested()) return Fail(Cancelled());
    if (failedPage != INT_MAX) {
        if (failure.Is(ErrorKind::Cancelled)) return Fail(failure);
        return Fail(PageError(failedPage + 1, failure));
    }
    return {};
}

Result<std::string> JoinedPageTexts(int total, const std::stop_token& stop,
                                    const std::function<Result<std::string>(int)>& textOf,
                                    const Progress& progress) {
    // Each page writes only its own slot, so no lock is needed and the join keeps page order.
    std::vector<std::string> texts(static_cast<size_t>(std::max(total, 0)));
    auto st = ForEachPage(
        total, 0, stop,
        [&](int i) -> Status {
            auto text = textOf(i);
            if (!text) return Fail(text.error());
            texts[static_cast<size_t>(i)] = std::move(*text);
            return {};
        },
        progress);
    if (!st) return Fail(st.error());
    std::string text;
    for (int i = 0; i < total; ++i) {
        if (i > 0) text += "\n\n";
        text += texts[static_cast<size_t>(i)];
    }
    return text;
}

}  // namespace orvek::ocr
