#include "bridge/records.h"

namespace orvek {

void to_json(nlohmann::json& j, const UISettings& v) { j = {{"theme", v.Theme}}; }

void to_json(nlohmann::json& j, const RuntimePaths& v) {
    j = {{"exeDir", v.ExeDir}, {"dataDir", v.DataDir}, {"dbPath", v.DBPath}, {"dbError", v.DBError}};
}

}  // namespace orvek

namespace orvek::oplog {

void to_json(nlohmann::json& j, const Entry& v) {
    j = {{"id", v.ID},
         {"ts", v.TS},
         {"module", v.Module},
         {"operation", v.Operation},
         {"sources", v.Sources ? nlohmann::json(*v.Sources) : nlohmann::json(nullptr)},
         {"output", v.Output},
         {"status", v.Status},
         {"note", v.Note}};
}

}  // namespace orvek::oplog

namespace orvek::update {

void to_json(nlohmann::json& j, const UpdateInfo& v) {
    j = {{"newer", v.Newer},
         {"latest_version", v.LatestVersion},
         {"changelog", v.Changelog},
         {"download_url", v.DownloadURL}};
}

}  // namespace orvek::update
