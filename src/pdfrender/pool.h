// Engine processes and their pool; internal to the rendering service and its tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "pdfrender/engine/protocol.h"
#include "pdfrender/pdfrender.h"
#include "shared/error/error.h"

namespace orvek::pdfrender::detail {

class Pool;

// One engine process: a child running orvek-pdfium connected by a socket pair.
class Process {
  public:
    static Result<std::unique_ptr<Process>> Start(const std::filesystem::path& exe);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Broken() const { return broken_; }
    // False once the process has ended (it is then reaped).
    bool Alive();

    // Waits for the ready answer the engine sends once the library is loaded.
    Status AwaitReady(std::chrono::milliseconds limit);

    // Sends one request and returns the answer's payload. An engine failure answer becomes
    // an error with the engine's text; a crash, a hang past the limit or a malformed answer
    // ends the process and becomes an error that says so.
    // passFd, when not -1, goes with the request to the engine (a copy of the descriptor).
    Result<std::string> Call(proto::Op op, std::string_view payload,
                             std::chrono::milliseconds limit, int passFd = -1);
    // Call in two steps, so that the engine may work on a request while this process handles
    // the previous answer; answers come in the order of the requests.
    Status Send(proto::Op op, std::string_view payload, std::chrono::milliseconds limit,
                int passFd = -1);
    Result<std::string> Receive(std::chrono::milliseconds limit);

    // The shared raster the engine renders into (kSharedRasterSize bytes), or null.
    const uint8_t* SharedRaster() const { return shared_; }
    // The shared raster with its first bytes mapped in, in one call rather than a fault for
    // every 4 KiB the copy first reads.
    const uint8_t* SharedRasterReady(size_t bytes);

  private:
    Process(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    Result<proto::Header> ReadAnswer(std::string& payload,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::chrono::milliseconds limit);
    Error Died(std::chrono::steady_clock::time_point deadline);
    void Kill();

    pid_t pid_ = -1;
    int fd_ = -1;
    const uint8_t* shared_ = nullptr;
    size_t sharedReady_ = 0;
    bool ready_ = false;
    bool broken_ = false;
    bool reaped_ = false;
};

// An open document's hold on one process of the pool; returns its place on destruction.
class Session {
  public:
    Session(Pool* pool, std::unique_ptr<Process> proc) : pool_(pool), proc_(std::move(proc)) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Calls are serialised; the engine serves one request at a time.
    Result<std::string> Call(proto::Op op, std::string_view payload, int passFd = -1);
    // Renders a page at dpi, or when width > 0 drawn to fill exactly width x height pixels,
    // band by band: use gets each band where it arrived (shared memory or the socket), valid
    // only during the call; an error from use ends the page.
    Status RenderRows(int index, int dpi, int width, int height, const RowsFn& use);
    // The same gathered into out, whose buffer is reused when large enough.
    Status Render(int index, int dpi, int width, int height, image::Image& out);
    pid_t Pid() const { return proc_ ? proc_->Pid() : -1; }

  private:
    std::mutex mu_;
    Pool* pool_;
    std::unique_ptr<Process> proc_;
};

// The process-wide pool, created on first use; the creation's outcome is kept for good.
Result<Pool*> GetPool();

// Takes a place in the pool, waiting for a free one.
Result<std::unique_ptr<Session>> Acquire(Pool* pool);

void ClosePoolIfCreated();

// Test settings: the engine executable (before first use) and the time limits.
void SetEngineExe(const std::filesystem::path& exe);
void SetLimits(std::chrono::milliseconds wait, std::chrono::milliseconds request);
// Off: engines started from now on send rasters through the socket, as for rasters larger
// than the shared one.
void SetSharedRaster(bool on);

// Test access to the engine process of an open document.
int EnginePid(const Doc& doc);

}  // namespace orvek::pdfrender::detail
