// Internals of the extraction module shared by its sources and its tests. Not for other
// modules: they include extract.h only.
#pragma once

#include <zip.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/extract.h"
#include "shared/utf8/utf8.h"

namespace orvek::extract {

// ---- text helpers (white space: utf8::Trim, utf8::IsBlank) -----------------------------

// Case mapping for ASCII, Latin-1 and Cyrillic letters; other characters are kept.
std::string ToLowerUtf8(std::string_view s);
std::string ToUpperUtf8(std::string_view s);
// Whitespace-trimmed decimal with an optional sign; def on any parse failure.
int AtoiDefault(std::string_view s, int def);

// ---- ZIP container ----------------------------------------------------------------------

// Largest number of bytes read out of one archive entry. A hostile archive may declare or
// inflate to any size; past this the entry counts as unreadable.
inline constexpr size_t kMaxEntryBytes = size_t{256} << 20;
// Entries read whole into memory (numbering, styles) are small in real documents.
inline constexpr size_t kMaxWholeEntryBytes = size_t{64} << 20;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Opens a file as a ZIP archive read-only; a Russian error when it is none.
Result<ZipPtr> OpenZip(const std::string& path);
// The whole entry, or nothing when it is missing, unreadable or larger than
// kMaxWholeEntryBytes.
std::optional<std::string> ReadZipFile(zip_t* z, const std::string& name);
bool ZipHasEntry(zip_t* z, const std::string& name);

// ---- XML tokens -------------------------------------------------------------------------

// Elements and attributes are passed by local name: namespace prefixes are dropped.
struct XmlAttrs {
    const char** Raw = nullptr;  // expat's name/value pairs
    // The value of the attribute with this local name, or nothing.
    std::optional<std::string_view> Get(std::string_view local) const;
};

struct XmlHandler {
    std::function<void(std::string_view name, const XmlAttrs& attrs)> Start;
    std::function<void(std::string_view name)> End;
    std::function<void(std::string_view text)> Text;
    // Asked after each start tag; true ends the reading early, and successfully.
    std::function<bool()> Done;
};

// Elements nested deeper than this make the document malformed.
inline constexpr int kMaxXmlDepth = 4096;

// Streams bytes through the tokenizer. On malformed XML the handlers have seen every token
// up to the error, and the error is returned.
Status ParseXml(std::string_view bytes, const XmlHandler& h);
// Streams an archive entry through the tokenizer without holding it whole. A missing
// entry is an error of kind NotFound.
Status ParseZipXml(zip_t* z, const std::string& name, const XmlHandler& h);

// ---- DOCX internals -------------------------------------------------------------------

struct NumberingLevel {
    std::string Format;
    std::string LvlText;
    int Start = 1;
};
using LevelMap = std::map<int, NumberingLevel>;
// Numbering ids sharing one abstract definition share one level map.
using NumberingDefs = std::map<int, std::shared_ptr<const LevelMap>>;

struct StyleInfo {
    int Outline = -1;
    int NumID = -1;
    int Ilvl = 0;
};
using StyleMap = std::map<std::string, StyleInfo>;

struct NumRef {
    int NumID = -1;
    int Ilvl = 0;
};

struct NumCounters {
    std::map<int, std::array<int, 9>> Counters;
    std::string MarkerFor(int numID, int level, const NumberingDefs& defs);
};

std::optional<NumberingDefs> ParseNumbering(std::string_view bytes);
std::optional<StyleMap> ParseStyles(std::string_view bytes);
int HeadingLevelFor(const std::string& styleID, const StyleMap* styles);
bool BoolToggle(std::optional<std::string_view> value);
std::string FormatCounter(int n, std::string_view format);
std::string LetterMarker(int n, const std::vector<std::string>& alphabet);
std::string RomanMarker(int n);
void CollapseEmptyPages(std::vector<Para>& paras);

// The records of a document part (numbering and styles may be absent) with their list
// markers; collapsing empty pages is left to the caller.
Result<std::vector<Para>> ParseDocumentXml(std::string_view document, const NumberingDefs* defs,
                                           const StyleMap* styles);

// ---- PDF line grouping ------------------------------------------------------------------

struct PDFTextBlock {
    double Top = 0;
    double Left = 0;
    double Width = 0;
    std::vector<Run> Runs;
};

std::vector<Para> GroupBlocksIntoLines(const std::vector<PDFTextBlock>& blocks, double pageWidth);
// Plain text split into one record per line, form feeds kept inside the texts.
std::vector<Para> SplitTextParas(std::string_view text);

// ---- XLSX ---------------------------------------------------------------------------------

std::string NormalizeFill(std::string_view colour);
std::string MapAlign(std::string_view name);

}  // namespace orvek::extract
