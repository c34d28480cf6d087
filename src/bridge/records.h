// JSON keys of every record that crosses to the page, written once.
#pragma once

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "services/app.h"
#include "services/pdftools.h"
#include "services/compare.h"
#include "services/ocr.h"
#include "shared/oplog/oplog.h"
#include "shared/update/update.h"

namespace orvek {
void to_json(nlohmann::json& j, const UISettings& v);
void to_json(nlohmann::json& j, const RuntimePaths& v);
void to_json(nlohmann::json& j, const CompressResult& v);
void to_json(nlohmann::json& j, const PageThumb& v);
}  // namespace orvek

// ---- PDF tools: page organiser ----
namespace orvek::organizer {
void to_json(nlohmann::json& j, const PageCard& v);
void from_json(const nlohmann::json& j, PageRef& v);
}  // namespace orvek::organizer

namespace orvek::oplog {
void to_json(nlohmann::json& j, const Entry& v);
}  // namespace orvek::oplog

namespace orvek::update {
void to_json(nlohmann::json& j, const UpdateInfo& v);
}  // namespace orvek::update

// ---- Compare ----
namespace orvek::compare {
void to_json(nlohmann::json& j, const Seg& v);
void to_json(nlohmann::json& j, const FmtRun& v);
void to_json(nlohmann::json& j, const Row& v);
void to_json(nlohmann::json& j, const Stats& v);
void to_json(nlohmann::json& j, const XCell& v);
void to_json(nlohmann::json& j, const XSheet& v);
}  // namespace orvek::compare

namespace orvek {
void to_json(nlohmann::json& j, const CompareResult& v);
void to_json(nlohmann::json& j, const XlsxCompareResult& v);
}  // namespace orvek

// ---- OCR ----
namespace orvek::ocr {
void to_json(nlohmann::json& j, const Word& v);
}  // namespace orvek::ocr

namespace orvek {
void to_json(nlohmann::json& j, const OCRPageResult& v);
}  // namespace orvek
