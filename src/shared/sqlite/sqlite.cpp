/*
 * Wraps SQLite's C calls so that handles are released by destructors and failures come back as
 * Error values. A Database opens the connection and prepares Statements; these keep the raw
 * connection pointer to read error details after a failed step. The usual path is Prepare, Bind,
 * Step until it yields false, reading columns while a row is current.
 */
#include "shared/sqlite/sqlite.h"

namespace orvek::sqlite {

namespace {

// Unique clashes, and a file another connection holds locked past the busy time-out.
ErrorKind KindOf(int ext) {
    if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
        return ErrorKind::Unique;
    }
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
    if ((ext & 0xff) == SQLITE_BUSY || (ext & 0xff) == SQLITE_LOCKED) return ErrorKind::Busy;
    return ErrorKind::Other;
}

// Text and code come from the connection's most recent failure, so this must run before another
// call on the same connection replaces them. Without a connection only the plain result code is
// left to describe.
Error ErrorOf(sqlite3* db, int rc) {
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int ext = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    return Error(std::move(text), KindOf(ext));
}

}  // namespace

Database& Database::operator=(Database&& o) noexcept {
    // Without this check a self-move would close the connection it is meant to keep.
    if (this != &o) {
        Close();
        db_ = o.db_;
        o.db_ = nullptr;
    }
    return *this;
}

Result<Database> Database::Open(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it holds the message, so the
        // error is read first, and it still has to be closed.
        Error e = ErrorOf(db, rc);
        sqlite3_close_v2(db);
        return Fail(std::move(e));
    }
    return Database(db);
}

void Database::Close() {
    // The v2 close tolerates statements that are not finalized yet: the connection lingers until
    // the last of them is gone. Clearing the pointer makes a second Close harmless.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Database::BusyTimeout(int ms) {
    sqlite3_busy_timeout(db_, ms);
}

Error Database::LastError() const {
    return ErrorOf(db_, sqlite3_errcode(db_));
}

Status Database::Exec(std::string_view sql) {
    char* msg = nullptr;
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    std::string s(sql);
    int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        Error e =
            msg != nullptr ? Error(msg, KindOf(sqlite3_extended_errcode(db_))) : ErrorOf(db_, rc);
        // The message belongs to SQLite's allocator and is released only after the Error has been
        // built; freeing null does nothing.
        sqlite3_free(msg);
        return Fail(std::move(e));
    }
    return {};
}

Result<Statement> Database::Prepare(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    // The length is passed along, so sql needs no terminating NUL.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) return Fail(ErrorOf(db_, rc));
    return Statement(st, db_);
}

Statement& Statement::Bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
}

Statement& Statement::Bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's bytes may vanish right
    // after the call.
    sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::BindBlob(int i, std::string_view v) {
    // A null pointer would bind NULL; no bytes are still an (empty) BLOB.
    sqlite3_bind_blob64(st_, i, v.data() != nullptr ? v.data() : "", v.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindNull(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
}

Result<bool> Statement::Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Fail(ErrorOf(db_, rc));
}

Status Statement::Run() {
    for (;;) {
        auto r = Step();
        if (!r) return Fail(r.error());
        if (!*r) return {};
    }
}

std::string Statement::Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    if (p == nullptr) return {};
    // The byte count is asked for after the text, since fetching the text may convert the value
    // and change its length. Using the count also keeps embedded NULs.
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::optional<std::string> Statement::NullableText(int col) const {
    // Tested first because Text gives an empty string for NULL, which would hide the difference.
    if (IsNull(col)) return std::nullopt;
    return Text(col);
}

std::string Statement::Blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
    // SQLite returns null for a zero-length BLOB as well as for NULL, so both become an empty
    // string.
    if (p == nullptr) return {};
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

}  // namespace orvek::sqlite
