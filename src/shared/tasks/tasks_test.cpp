/*
 * Checks that exceptions stay inside the task that threw them: two pass through the runner's
 * std::exception handler, the int through its catch-all, and a fourth task must still deliver its
 * value.
 */
#include "shared/tasks/tasks.h"

#include <gtest/gtest.h>

#include <future>
#include <new>
#include <stdexcept>

namespace orvek::tasks {
namespace {

TEST(Tasks, AThrowingTaskEndsAloneAndTheRunnerGoesOn) {
    Runner r;
    std::promise<int> done;
    r.Post([] { throw std::bad_alloc(); });
    r.Post([] { throw 42; });
    r.Post([] { throw std::runtime_error("broken file"); });
    r.Post([&] { done.set_value(7); });
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 7);
}

}  // namespace
}  // namespace orvek::tasks
