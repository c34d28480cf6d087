// Runs each posted function on a thread of its own: idle threads are reused, and a new one
// starts whenever all are busy, so a slow task never holds up another.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvek::tasks {

class Runner {
  public:
    Runner() = default;
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    // Waits for running tasks to end.
    ~Runner();

    void Post(std::function<void()> fn);

    // The process-wide runner for bound calls and background jobs.
    static Runner& Shared();

  private:
    void Worker();

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable allDone_;
    std::deque<std::function<void()>> queue_;
    int idle_ = 0;
    int threads_ = 0;
    bool stopping_ = false;
};

}  // namespace orvek::tasks
