// What every operation is given besides its request: where to report progress, when to stop
// and where to record itself. The window, the serve shell and the command line each fill it
// their own way; the operation does not know which one runs it.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "shared/error/error.h"
#include "shared/oplog/oplog.h"

namespace orvek::ops {

// Steps done of a total (0 when not known yet) and a few words for the user.
struct Progress {
    int Done = 0;
    int Total = 0;
    std::string Message;
    int Percent() const { return Total > 0 ? Done * 100 / Total : 0; }
};

struct Job {
    std::function<void(const Progress&)> OnProgress;  // may be empty
    std::stop_token Stop;                             // no stop source: never stopped
    std::shared_ptr<oplog::Log> Log;                  // null: nothing recorded

    void Report(int done, int total, std::string message = {}) const;
    bool Stopped() const { return Stop.stop_requested(); }
    // The cancelled error once a stop was asked, else success: checked between steps.
    Status CheckStop() const;
    // Records an entry in the operation log; a log that cannot be written does not fail the
    // work it describes.
    void Record(const oplog::Entry& entry) const;
};

// The error every operation returns when it was stopped.
Error Cancelled();

// An entry for one source and one output, "ok" or "error" with the error's text.
oplog::Entry Entry(std::string module, std::string operation, std::vector<std::string> sources,
                   std::string output, const Status& outcome, std::string note = {});

}  // namespace orvek::ops
