/*
 * Runs the GoogleTest suite, or the hook in a re-run child; ignoring SIGPIPE turns broken-pipe
 * writes into EPIPE errors.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "support/testutil.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (const char* hook = std::getenv("ORVEK_TEST_HOOK"); hook != nullptr && orvek_test_hook) {
        return orvek_test_hook(hook);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
