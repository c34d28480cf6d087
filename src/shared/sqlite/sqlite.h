// A thin RAII layer over SQLite: one connection, prepared statements, errors as Error.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error.h"

namespace orvek::sqlite {

class Statement;

// One connection in serialized mode, so that every task may share it.
class Database {
  public:
    Database() = default;
    Database(Database&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { Close(); }

    static Result<Database> Open(const std::string& path);

    Status Exec(std::string_view sql);
    Result<Statement> Prepare(std::string_view sql);
    void BusyTimeout(int ms);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }
    int64_t LastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
    // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    int64_t Changes() const { return sqlite3_changes64(db_); }

    // The connection's current error as an Error (UNIQUE clashes get ErrorKind::Unique).
    Error LastError() const;

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Statement&& o) noexcept : st_(o.st_), db_(o.db_) { o.st_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement() { sqlite3_finalize(st_); }

    // Parameters are numbered from 1.
    Statement& Bind(int i, int64_t v);
    Statement& Bind(int i, std::string_view v);
    // Bytes stored as a BLOB, not as text.
    Statement& BindBlob(int i, std::string_view v);
    Statement& BindNull(int i);

    // Advances: true with a row, false when done, or the error.
    Result<bool> Step();
    // Runs to completion (for statements without rows).
    Status Run();
    // Makes the statement ready to run again; bindings stay until bound anew.
    void Reset() { sqlite3_reset(st_); }

    int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }
    std::string Text(int col) const;
    std::optional<std::string> NullableText(int col) const;
    std::string Blob(int col) const;
    bool IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

  private:
    friend class Database;
    Statement(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
    sqlite3_stmt* st_;
    sqlite3* db_;
};

}  // namespace orvek::sqlite
