// Our XLSX workbook reader: sheet names in workbook order, cell display texts at their sheet
// positions, and cell style records.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extract/internal.h"

namespace orvek::extract::xlsx {

struct Font {
    bool bold = false;
    bool italic = false;
};

struct Fill {
    std::string type;                 // "pattern", "gradient" or ""
    int pattern = 0;                  // 0 none, 1 solid, 2.. the other patterns
    std::vector<std::string> colors;  // foreground then background, as RRGGBB or AARRGGBB
};

// One cell format of the workbook (an entry of cellXfs).
struct Style {
    std::optional<Font> font;
    std::optional<std::string> horizontal;  // the alignment's horizontal name when set
    Fill fill;
    std::string numFmt;  // format code; empty for General
    bool numFmtCovered = true;
};

struct Cell {
    std::string text;  // display text
    int style = 0;     // index into the cell formats, 0 for the default
    std::string raw;   // the value as stored (a number's digits, a string's index)
};

using Row = std::vector<Cell>;

// Most cell slots (filled or padding) one sheet may expand to; beyond it the sheet is an error
// rather than a memory exhaustion.
inline constexpr size_t kMaxCellSlots = 4'000'000;

class Workbook {
  public:
    static Result<Workbook> Open(const std::string& path);

    const std::vector<std::string>& SheetNames() const { return names_; }
    bool Date1904() const { return date1904_; }

    // All rows of the named sheet from row 1, each from column A; empty rows in between are
    // empty lists. Rows past maxRows and cells past maxCols are not kept.
    Result<std::vector<Row>> Rows(const std::string& sheet,
                                  size_t maxRows = std::numeric_limits<size_t>::max(),
                                  size_t maxCols = std::numeric_limits<size_t>::max(),
                                  size_t maxSlots = kMaxCellSlots) const;

    // The style record of a cell format index.
    Result<Style> StyleOf(int id) const;

  private:
    std::string DisplayText(const std::string& raw, const std::string& type, int style) const;

    ZipPtr zip_;
    std::vector<std::string> names_;
    std::map<std::string, std::string> sheetParts_;  // name -> archive entry
    std::vector<std::string> shared_;
    std::vector<Style> styles_;
    bool date1904_ = false;
};

}  // namespace orvek::extract::xlsx
