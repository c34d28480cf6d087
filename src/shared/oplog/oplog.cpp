/*
 * Keeps the operation log in one SQLite table. Log::Open checks that the place can be written,
 * opens the database and creates the table, and hands out a Log only once that has worked, so
 * Append, List and Clear start from an existing table. The list of sources travels through one
 * text column as JSON: EncodeSources writes it and DecodeSources reads it back.
 */
#include "shared/oplog/oplog.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "shared/jsontext/jsontext.h"

namespace orvek::oplog {

namespace {

// AUTOINCREMENT keeps SQLite from giving out an id again after its row is deleted, so ids go on
// rising after Clear.
constexpr const char* kCreate = R"sql(CREATE TABLE IF NOT EXISTS operations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts INTEGER NOT NULL,
    module TEXT,
    operation TEXT,
    sources_json TEXT,
    output_path TEXT,
    status TEXT,
    note TEXT
))sql";

std::string EncodeSources(const std::optional<std::vector<std::string>>& sources) {
    if (!sources) return "null";
    // Paths that are not valid UTF-8 must still be recorded rather than fail the insert.
    return nlohmann::json(*sources).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Stored null, unreadable text and JSON of another shape, such as [1], come back as nullopt, so
// one damaged value does not fail the whole listing; [] stays an empty list.
std::optional<std::vector<std::string>> DecodeSources(const std::string& text) {
    try {
        auto parsed = jsontext::Parse(text);
        if (!parsed) return std::nullopt;
        const auto& j = *parsed;
        if (j.is_null()) return std::nullopt;
        return j.get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Result<Log> Log::Open(const std::string& path) {
    // A log that could not be written would lose every entry without a word.
    const std::filesystem::path file(path);
    // A bare name such as oplog.db has no parent path, and access on an empty path would fail.
    const auto dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The file may be absent, but the folder must be writable in either case, since SQLite puts
    // its journal beside the database.
    if (::access(dir.c_str(), W_OK) != 0 ||
        (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)) {
        return Fail(
            Error(std::string(kUnavailable) + ": папка или файл журнала недоступны для записи",
                  ErrorKind::NoAccess));
    }
    auto db = sqlite::Database::Open(path);
    if (!db) return Wrapped(kUnavailable, db.error());
    if (auto st = db->Exec(kCreate); !st) {
        db->Close();
        return Wrapped(kUnavailable, st.error());
    }
    return Log(std::move(*db));
}

orvek::Status Log::Append(const Entry& e) {
    auto st = db_.Prepare(
        "INSERT INTO operations (ts, module, operation, sources_json, output_path, status, note) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!st) return Fail(st.error());
    int64_t ts = e.TS != 0 ? e.TS : static_cast<int64_t>(std::time(nullptr));
    st->Bind(1, ts)
        .Bind(2, e.Module)
        .Bind(3, e.Operation)
        .Bind(4, EncodeSources(e.Sources))
        .Bind(5, e.Output)
        .Bind(6, e.Status)
        .Bind(7, e.Note);
    return st->Run();
}

Result<std::vector<Entry>> Log::List(int64_t limit) {
    // SQLite reads a negative LIMIT as no limit and 0 as no rows, so both are replaced before
    // binding.
    if (limit <= 0) limit = kDefaultListLimit;
    auto st = db_.Prepare(
        "SELECT id, ts, module, operation, sources_json, output_path, status, note "
        "FROM operations ORDER BY id DESC LIMIT ?");
    if (!st) return Fail(st.error());
    st->Bind(1, limit);
    std::vector<Entry> out;
    for (;;) {
        auto row = st->Step();
        if (!row) return Fail(row.error());
        if (!*row) break;
        Entry e;
        e.ID = st->Int(0);
        e.TS = st->Int(1);
        e.Module = st->Text(2);
        e.Operation = st->Text(3);
        e.Sources = DecodeSources(st->Text(4));
        e.Output = st->Text(5);
        e.Status = st->Text(6);
        e.Note = st->Text(7);
        out.push_back(std::move(e));
    }
    return out;
}

orvek::Status Log::Clear() {
    return db_.Exec("DELETE FROM operations");
}

}  // namespace orvek::oplog
