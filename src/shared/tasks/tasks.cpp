#include "shared/tasks/tasks.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace orvek::tasks {

Runner::~Runner() {
    std::unique_lock lk(mu_);
    stopping_ = true;
    cv_.notify_all();
    allDone_.wait(lk, [this] { return threads_ == 0; });
}

Runner& Runner::Shared() {
    // Never destroyed: tasks may still run while the process exits.
    static Runner* r = new Runner();
    return *r;
}

void Runner::Post(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    // Idle workers that were woken but have not run yet still count as idle, so compare
    // with the whole queue rather than with one task.
    if (static_cast<size_t>(idle_) >= queue_.size()) {
        cv_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { Worker(); }).detach();
}

void Runner::Worker() {
    std::unique_lock lk(mu_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            // Idle threads linger a little so bursts of calls do not start a thread each.
            bool got = cv_.wait_for(lk, std::chrono::seconds(30),
                                    [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!got || queue_.empty()) break;
        }
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lk.unlock();
        // Each task reports its own failures; this only keeps a missed one from ending the
        // whole program.
        try {
            fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "background task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "background task failed\n");
        }
        lk.lock();
    }
    --threads_;
    if (threads_ == 0) allDone_.notify_all();
}

}  // namespace orvek::tasks
