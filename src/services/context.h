// What every bound object gets from the program around it: the shell (events and dialogs),
// the operation log, the data locations and the OCR engine found at start-up. Services talk
// to this, never to each other.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/shell.h"
#include "operations/job.h"
#include "shared/error/error.h"
#include "shared/oplog/oplog.h"
#include "shared/paths/paths.h"

namespace orvek {

// The OCR engine as unpacked at start-up; empty paths before that or when unpacking failed.
struct OCRPaths {
    std::string Exe;
    std::string Tessdata;
};

class Context {
  public:
    explicit Context(paths::Locations locations) : locations_(std::move(locations)) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const paths::Locations& Locations() const { return locations_; }

    // The shell showing the page, from start-up on.
    void AttachShell(bridge::Shell* shell) { shell_.store(shell); }
    bridge::Shell* Shell() const { return shell_.load(); }
    // Sends an event to the page; dropped before start-up.
    void Emit(std::string_view name, const nlohmann::json& arg) const;
    // The shell for dialogs, or an error before the window exists.
    Result<bridge::Shell*> Dialogs() const;

    // The operation log, open between start-up and shut-down.
    void SetOplog(std::shared_ptr<oplog::Log> log);
    std::shared_ptr<oplog::Log> Oplog() const;
    // Appends one record (its ID and TS are filled in); nothing happens without a log.
    Status Log(const oplog::Entry& entry) const;

    // A job for an operation run from the window: recorded in the operation log.
    ops::Job Job(std::function<void(const ops::Progress&)> onProgress = {},
                 std::stop_token stop = {}) const;

    void SetOCRPaths(OCRPaths paths);
    OCRPaths GetOCRPaths() const;
    // The engine executable exists.
    bool OCROK() const;

  private:
    paths::Locations locations_;
    std::atomic<bridge::Shell*> shell_{nullptr};
    mutable std::mutex mu_;  // over the two fields below, set at start-up and shut-down
    std::shared_ptr<oplog::Log> oplog_;
    OCRPaths ocrPaths_;
};

}  // namespace orvek
