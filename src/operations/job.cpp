/*
 * Links a running operation to its caller through progress, stopping and the log. Each link is
 * optional: a default Job reports nothing, records nothing and never stops.
 */
#include "operations/job.h"

namespace orvek::ops {

void Job::Report(int done, int total, std::string message) const {
    if (OnProgress) OnProgress({.Done = done, .Total = total, .Message = std::move(message)});
}

Status Job::CheckStop() const {
    if (Stopped()) return Fail(Cancelled());
    return {};
}

void Job::Record(const oplog::Entry& entry) const {
    if (Log) (void)Log->Append(entry);
}

Error Cancelled() {
    return Error("отменено", ErrorKind::Cancelled);
}

// For a failed outcome the error's text takes the place of note, which is then dropped.
oplog::Entry Entry(std::string module, std::string operation, std::vector<std::string> sources,
                   std::string output, const Status& outcome, std::string note) {
    return {.Module = std::move(module),
            .Operation = std::move(operation),
            .Sources = std::move(sources),
            .Output = std::move(output),
            .Status = outcome ? "ok" : "error",
            .Note = outcome ? std::move(note) : outcome.error().Text()};
}

}  // namespace orvek::ops
