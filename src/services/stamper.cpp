#include "services/stamper.h"

#include "services/app.h"

namespace orvek {

Stamper::Stamper(App& app) : app_(app) {
    auto path = app_.Locations().StampsDB();
    if (!path) {
        dbError_ = path.error().Text();
        return;
    }
    dbPath_ = path->string();
    auto db = sqlite::Database::Open(dbPath_);
    if (!db) {
        dbError_ = db.error().Text();
        return;
    }
    db_ = std::move(*db);
    db_.BusyTimeout(5000);
}

Stamper::~Stamper() = default;

void Stamper::Shutdown() { db_.Close(); }

}  // namespace orvek
