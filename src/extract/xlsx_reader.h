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
    bool Bold = false;
    bool Italic = false;
};

struct Fill {
    std::string Type;                 // "pattern", "gradient" or ""
    int Pattern = 0;                  // 0 none, 1 solid, 2.. the other patterns
    std::vector<std::string> Colors;  // foreground then background, as RRGGBB or AARRGGBB
};

// One cell format of the workbook (an entry of cellXfs).
struct Style {
    std::optional<Font> CellFont;
    std::optional<std::string> Horizontal;  // the alignment's horizontal name when set
    Fill CellFill;
    std::string NumFmt;  // format code; empty for General
    bool NumFmtCovered = true;
};

struct Cell {
    std::string Text;    // display text
    int StyleIndex = 0;  // index into the cell formats, 0 for the default
    std::string Raw;     // the value as stored (a number's digits, a string's index)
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
