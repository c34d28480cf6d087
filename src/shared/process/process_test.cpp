/*
 * Runs real shell commands to check capture, time-outs, cancelling and start failures; the upper
 * time bounds show that a kill ended the run, since the commands themselves would sleep for 30
 * seconds.
 */
#include "shared/process/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvek::process {
namespace {

TEST(Process, CapturesBothStreamsExitCodeAndEnvironment) {
    Options o;
    o.Env["ORVEK_X"] = "значение";
    o.StdinData = std::string(200000, 'a');  // more than a pipe holds
    // The child counts its input on stdout, writes the variable to stderr and exits with 3, so one
    // run covers input, both outputs, environment and exit code.
    auto r = process::Run({"sh", "-c", "wc -c; echo \"$ORVEK_X\" >&2; exit 3"}, o);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->ExitCode, 3);
    EXPECT_EQ(r->Out, "200000\n");
    EXPECT_EQ(r->Err, "значение\n");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Each stream gets more than a pipe holds by default on Linux (65536 bytes), so reading one to
    // its end before the other would leave the child stuck.
    auto r = process::Run({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Out.size(), 300000u);
    EXPECT_EQ(r->Err.size(), 300000u);
}

TEST(Process, TimeOutKillsTheChildAndItsChildren) {
    Options o;
    o.Timeout = std::chrono::milliseconds(300);
    auto start = std::chrono::steady_clock::now();
    // The shell stays on the second sleep, so without the kill Run would wait about 30 seconds.
    auto r = process::Run({"sh", "-c", "sleep 30 & sleep 30"}, o);
    EXPECT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Process, StopRequestKillsTheChildAndItsChildrenAndIsCancelled) {
    using namespace std::chrono_literals;
    std::stop_source stop;
    Options o;
    o.Stop = stop.get_token();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    // The grandchild holds the pipes open: only killing the group ends the run.
    auto r = process::Run({"sh", "-c", "sleep 30 & sleep 30"}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Kind(), ErrorKind::Cancelled);
    EXPECT_EQ(r.error().Text(), "отменено");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // Already stopped: nothing is started.
    auto again = process::Run({"sh", "-c", "touch /nonexistent-dir/x"}, o);
    // o still holds the used token, so Run refuses at its check of the stop request, before making
    // pipes.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Kind(), ErrorKind::Cancelled);
}

TEST(Process, MissingProgramIsAnError) {
    auto r = process::Run({"/nonexistent/program"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find("/nonexistent/program"), std::string::npos);
}

}  // namespace
}  // namespace orvek::process
