// JSON keys of every record that crosses to the page, written once.
#pragma once

#include <nlohmann/json.hpp>

#include "services/app.h"
#include "shared/oplog/oplog.h"
#include "shared/update/update.h"

namespace orvek {
void to_json(nlohmann::json& j, const UISettings& v);
void to_json(nlohmann::json& j, const RuntimePaths& v);
}  // namespace orvek

namespace orvek::oplog {
void to_json(nlohmann::json& j, const Entry& v);
}  // namespace orvek::oplog

namespace orvek::update {
void to_json(nlohmann::json& j, const UpdateInfo& v);
}  // namespace orvek::update
