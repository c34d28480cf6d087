// Stamper: the bound object of the stamps module.
#pragma once

#include <mutex>
#include <string>

#include "shared/error/error.h"
#include "shared/sqlite/sqlite.h"

namespace orvek {

class Context;

class Stamper {
  public:
    // Opens the stamp library beside the executable; on failure keeps the error text and
    // works without a database.
    explicit Stamper(Context& ctx);
    ~Stamper();
    Stamper(const Stamper&) = delete;
    Stamper& operator=(const Stamper&) = delete;

    const std::string& DBPath() const { return dbPath_; }
    const std::string& DBError() const { return dbError_; }

    // ---- bound methods ----
    // Closes the library and deletes the working document's temporary copies.
    void Shutdown();

  private:
    Context& ctx_;
    std::string dbPath_;
    std::string dbError_;
    sqlite::Database db_;
};

}  // namespace orvek
