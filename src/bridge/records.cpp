/*
 * Builds the JSON objects that the page receives from the program's records, and reads PageRef
 * back from JSON. Each overload stands in the namespace of its record, because nlohmann finds it
 * by argument-dependent lookup; moved elsewhere, it would no longer be found. A record held inside
 * another is converted through its own overload. The keys are the contract with the page, so
 * renaming a member leaves the page unaffected while renaming a key does not.
 */
#include "bridge/records.h"

namespace orvek {

// Both pairs of braces matter: a list of two-element lists that start with a text becomes an
// object, {"theme": ...}, while a single pair would make the array ["theme", ...].
void to_json(nlohmann::json& j, const UISettings& v) { j = {{"theme", v.Theme}}; }

// Texts are stored as they are, valid UTF-8 or not. nlohmann checks the encoding only when
// dumping, which is where the bridge's Dump replaces bad bytes.
void to_json(nlohmann::json& j, const RuntimePaths& v) {
    j = {{"exeDir", v.ExeDir}, {"dataDir", v.DataDir}, {"dbPath", v.DBPath}, {"dbError", v.DBError}};
}

void to_json(nlohmann::json& j, const CompressResult& v) {
    j = {{"input", v.Input}, {"output", v.Output}, {"origKb", v.OrigKB}, {"finalKb", v.FinalKB}};
    // The key appears only when there is a text, unlike "dbError" above, which is sent even when
    // empty.
    if (!v.Error.empty()) j["error"] = v.Error;
}

void to_json(nlohmann::json& j, const PageThumb& v) {
    j = {{"pageIndex", v.PageIndex}, {"thumb", v.Thumb}};
}

}  // namespace orvek

namespace orvek::organizer {

void to_json(nlohmann::json& j, const PageCard& v) {
    j = {{"pdfPath", v.PDFPath},
         {"pageIndex", v.PageIndex},
         {"groupId", v.GroupID},
         {"color", v.Color},
         {"thumb", v.Thumb}};
}

// Only "pageIndex" is required; the other keys fall back to an empty text or 0 when missing. A key
// that is present with the wrong type, null included, still throws.
void from_json(const nlohmann::json& j, PageRef& v) {
    v.PDFPath = j.value("pdfPath", std::string());
    // at() throws a json exception when the key is missing; the registry's FromJson catches it and
    // rejects the argument.
    j.at("pageIndex").get_to(v.PageIndex);
    v.GroupID = j.value("groupId", 0);
    v.Color = j.value("color", std::string());
}

}  // namespace orvek::organizer

namespace orvek::oplog {

// Without sources the key is still sent, as null. Both arms of the conditional are spelled as json
// to give it one type.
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

// These keys use underscores, unlike the camel case of the other records, and the page receives
// them exactly as spelled here.
void to_json(nlohmann::json& j, const UpdateInfo& v) {
    j = {{"newer", v.Newer},
         {"latest_version", v.LatestVersion},
         {"changelog", v.Changelog},
         {"download_url", v.DownloadURL}};
}

}  // namespace orvek::update

// ---- Compare ----
namespace orvek::compare {

namespace {
// Keeps "absent" apart from "empty": nullopt becomes null, while a present but empty list becomes
// [].
template <typename T>
nlohmann::json OrNull(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
}  // namespace

void to_json(nlohmann::json& j, const Seg& v) {
    j = {{"text", v.Text}, {"op", v.Op}};
}

void to_json(nlohmann::json& j, const FmtRun& v) {
    j = {{"text", v.Text}, {"bold", v.Bold}, {"italic", v.Italic}, {"underline", v.Underline}};
}

// Every key is written for every row, so the page need not test for missing ones; the segments,
// runs and cells are null when absent.
void to_json(nlohmann::json& j, const Row& v) {
    j = {{"leftText", v.LeftText},
         {"rightText", v.RightText},
         {"leftType", v.LeftType},
         {"rightType", v.RightType},
         {"leftSegs", OrNull(v.LeftSegs)},
         {"rightSegs", OrNull(v.RightSegs)},
         {"segs", OrNull(v.Segs)},
         {"srcA", v.SrcA},
         {"srcB", v.SrcB},
         {"leftAlign", v.LeftAlign},
         {"leftBold", v.LeftBold},
         {"leftRuns", OrNull(v.LeftRuns)},
         {"rightAlign", v.RightAlign},
         {"rightBold", v.RightBold},
         {"rightRuns", OrNull(v.RightRuns)},
         {"leftHeading", v.LeftHeading},
         {"rightHeading", v.RightHeading},
         {"leftNum", v.LeftNum},
         {"rightNum", v.RightNum},
         {"leftNumLevel", v.LeftNumLevel},
         {"rightNumLevel", v.RightNumLevel},
         {"leftCells", OrNull(v.LeftCells)},
         {"rightCells", OrNull(v.RightCells)},
         {"pageBreak", v.PageBreak}};
}

void to_json(nlohmann::json& j, const Stats& v) {
    j = {{"added", v.Added}, {"removed", v.Removed}, {"changed", v.Changed}};
}

void to_json(nlohmann::json& j, const XCell& v) {
    j = {{"value", v.Value},   {"old", v.Old},     {"type", v.Type}, {"bold", v.Bold},
         {"italic", v.Italic}, {"align", v.Align}, {"fill", v.Fill}};
}

void to_json(nlohmann::json& j, const XSheet& v) {
    j = {{"name", v.Name},   {"cols", v.Cols},       {"rows", v.Rows},
         {"added", v.Added}, {"removed", v.Removed}, {"changed", v.Changed}};
}

}  // namespace orvek::compare

namespace orvek {

void to_json(nlohmann::json& j, const CompareResult& v) {
    j = {{"nameA", v.NameA}, {"nameB", v.NameB}, {"rows", v.Rows}, {"stats", v.Stats}};
}

// Carries "sheets" where CompareResult carries "rows"; the names and stats use the same keys in
// both.
void to_json(nlohmann::json& j, const XlsxCompareResult& v) {
    j = {{"nameA", v.NameA}, {"nameB", v.NameB}, {"sheets", v.Sheets}, {"stats", v.Stats}};
}

}  // namespace orvek

// ---- OCR ----
namespace orvek::ocr {

void to_json(nlohmann::json& j, const Word& v) {
    j = {{"x", v.X}, {"y", v.Y}, {"w", v.W}, {"h", v.H}, {"text", v.Text}, {"conf", v.Conf}};
}

}  // namespace orvek::ocr

namespace orvek {

void to_json(nlohmann::json& j, const OCRPageResult& v) {
    j = {{"imageBase64", v.ImageBase64},
         {"width", v.Width},
         {"height", v.Height},
         {"words", v.Words},
         {"text", v.Text},
         {"pages", v.Pages}};
}

}  // namespace orvek
