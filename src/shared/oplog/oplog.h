// The operation log: one SQLite table of what every module did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/error/error.h"
#include "shared/sqlite/sqlite.h"

namespace orvek::oplog {

struct Entry {
    int64_t ID = 0;
    int64_t TS = 0;  // seconds since 1970-01-01 UTC
    std::string Module;
    std::string Operation;
    std::optional<std::vector<std::string>> Sources;  // nullopt: no sources at all
    std::string Output;
    std::string Status;  // "ok" or "error"
    std::string Note;
};

// Limit used when a listing asks for 0 or fewer records.
inline constexpr int kDefaultListLimit = 200;

// What every failure to open the log starts with.
inline constexpr const char* kUnavailable = "Журнал операций недоступен";

class Log {
  public:
    // Opens the database and creates the table if missing. A folder or file that cannot be
    // written gives kUnavailable at once (NoAccess), as does any other failure ("…: cause").
    static Result<Log> Open(const std::string& path);

    // Appends e; its ID is ignored and a TS of 0 means now.
    orvek::Status Append(const Entry& e);
    // Newest first, at most limit records (0 or less: the default limit).
    Result<std::vector<Entry>> List(int64_t limit);
    orvek::Status Clear();

  private:
    explicit Log(sqlite::Database db) : db_(std::move(db)) {}
    sqlite::Database db_;
};

}  // namespace orvek::oplog
