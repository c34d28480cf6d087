// Child processes: run and capture both output streams, or start and forget.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek::process {

struct Options {
    // Variables to set (or replace) on top of this process's environment.
    std::map<std::string, std::string> Env;
    std::filesystem::path WorkDir;
    // Bytes written to the child's standard input, which is then closed.
    std::string StdinData;
    // Zero means no limit. A child past its limit is killed and the run fails.
    std::chrono::milliseconds Timeout{0};
    // A stop request kills the child (and its children) and the run fails as cancelled.
    std::stop_token Stop;
};

struct Output {
    int ExitCode = -1;  // exit status, or 128 + signal number when killed by a signal
    std::string Out;
    std::string Err;
};

// Runs argv[0] (looked up in PATH when it has no slash) and waits for it. Fails when the
// program cannot be started, runs past the time limit or is stopped (ErrorKind::Cancelled,
// "отменено"); a non-zero exit is not a failure here, the caller reads ExitCode.
Result<Output> Run(const std::vector<std::string>& argv, const Options& opts = {});

// Starts argv[0] detached with its output discarded; nobody waits for it.
Status Spawn(const std::vector<std::string>& argv);

}  // namespace orvek::process
