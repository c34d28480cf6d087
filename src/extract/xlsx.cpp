// Spreadsheet grids and text on top of the workbook reader.
#include <map>

#include "extract/internal.h"
#include "extract/xlsx_reader.h"

namespace orvek::extract {

namespace {
// Each grid is cut to this many rows and columns. The limits go to the reader, which drops cells
// beyond them, and also bound the copy loops below.
constexpr size_t kGridRows = 1000;
constexpr size_t kGridCols = 100;
}  // namespace

// The comparison ignores case, so "centerContinuous" counts as center. Other alignments, such as
// "justify", give an empty string.
std::string MapAlign(std::string_view name) {
    std::string n = ToLowerUtf8(utf8::Trim(name));
    if (n == "left") return "left";
    if (n == "right") return "right";
    if (n == "center" || n == "centercontinuous") return "center";
    return "";
}

// Takes RRGGBB or AARRGGBB, with or without '#', and drops the alpha pair: "FF4472c4" becomes
// "#4472C4". White and other lengths give an empty string, meaning no fill.
std::string NormalizeFill(std::string_view colour) {
    std::string_view c = utf8::Trim(colour);
    if (c.empty()) return "";
    if (c.front() == '#') c.remove_prefix(1);
    if (c.size() == 8) c.remove_prefix(2);
    if (c.size() != 6) return "";
    std::string up = ToUpperUtf8(c);
    if (up == "FFFFFF") return "";
    return "#" + up;
}

Result<std::vector<XlsxSheetData>> XlsxGrid(const std::string& path) {
    auto wb = xlsx::Workbook::Open(path);
    if (!wb) return Fail(wb.error());
    std::vector<XlsxSheetData> out;
    for (const auto& name : wb->SheetNames()) {
        XlsxSheetData sheet;
        sheet.Name = name;
        auto rows = wb->Rows(name, kGridRows, kGridCols);
        // A sheet that cannot be read still goes out with its name and no rows, so the others
        // survive; XlsxText fails as a whole instead.
        if (rows) {
            // Style records are looked up once per id and sheet; a failed one means no style.
            std::map<int, std::optional<xlsx::Style>> cache;
            size_t nrows = std::min(rows->size(), kGridRows);
            sheet.Rows.resize(nrows);
            for (size_t r = 0; r < nrows; ++r) {
                const auto& src = (*rows)[r];
                size_t ncols = std::min(src.size(), kGridCols);
                auto& dst = sheet.Rows[r];
                dst.resize(ncols);
                for (size_t c = 0; c < ncols; ++c) {
                    XlsxCellData& cell = dst[c];
                    cell.Value = src[c].Text;
                    // Cells with blank text and cells with style 0 keep the default formatting, so
                    // no lookup is made for them.
                    if (utf8::IsBlank(cell.Value) || src[c].StyleIndex == 0) continue;
                    // A new entry starts as an empty optional and stays so when the lookup fails,
                    // which keeps a bad id from being looked up again.
                    auto [it, fresh] = cache.try_emplace(src[c].StyleIndex);
                    if (fresh) {
                        auto st = wb->StyleOf(src[c].StyleIndex);
                        if (st) it->second = std::move(*st);
                    }
                    if (!it->second) continue;
                    const xlsx::Style& st = *it->second;
                    if (st.CellFont) {
                        cell.Bold = st.CellFont->Bold;
                        cell.Italic = st.CellFont->Italic;
                    }
                    if (st.Horizontal) cell.Align = MapAlign(*st.Horizontal);
                    // Pattern 1 is "solid" in the reader's pattern table. Hatched and gradient
                    // fills have no single colour to show and leave Fill unset.
                    if (st.CellFill.Type == "pattern" && st.CellFill.Pattern == 1 &&
                        !st.CellFill.Colors.empty()) {
                        cell.Fill = NormalizeFill(st.CellFill.Colors.front());
                    }
                }
            }
        }
        out.push_back(std::move(sheet));
    }
    return out;
}

Result<std::string> XlsxText(const std::string& path) {
    auto wb = xlsx::Workbook::Open(path);
    if (!wb) return Fail(wb.error());
    std::string out;
    for (const auto& name : wb->SheetNames()) {
        auto rows = wb->Rows(name);
        if (!rows) return Fail(rows.error());
        // Cells are separated by tabs, each row ends in a newline and each sheet in one more, so a
        // sheet with the single row a, b gives "a\tb\n\n". Empty rows between filled ones remain
        // as blank lines.
        for (const auto& row : *rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                if (c) out += '\t';
                out += row[c].Text;
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

}  // namespace orvek::extract
