#include "services/stamper.h"

#include "services/context.h"

namespace orvek {

Stamper::Stamper(Context& ctx) : ctx_(ctx) {
    auto path = ctx_.Locations().StampsDB();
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

void Stamper::Shutdown() {
    db_.Close();
}

}  // namespace orvek
