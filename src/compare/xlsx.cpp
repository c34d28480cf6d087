/*
 * Compares two workbooks cell by cell, matching sheets by name and cells by position. DiffXlsx
 * orders the sheet names and hands both grids to CompareSheet, which has CompareCell classify each
 * position and count it in the sheet's totals; these are then summed for the workbook. Nothing is
 * aligned, so an inserted row makes the rows below it compare against their shifted neighbours.
 */
#include <map>
#include <set>

#include "compare/compare.h"

namespace orvek::compare {

namespace {

using Grid = std::vector<std::vector<extract::XlsxCellData>>;

XCell Styled(const extract::XlsxCellData& from, std::string value, std::string old,
             std::string type) {
    return XCell{std::move(value), std::move(old), std::move(type), from.Bold,
                 from.Italic,      from.Align,     from.Fill};
}

// A null pointer means the position lies outside that side's grid, and it is treated like a cell
// with an empty value. Only values are compared: a cell whose style alone differs is "equal" and
// shows the right side's style.
XCell CompareCell(const extract::XlsxCellData* l, const extract::XlsxCellData* r, XSheet& sheet) {
    static const extract::XlsxCellData kNone;
    const auto& left = l ? *l : kNone;
    const auto& right = r ? *r : kNone;
    const std::string& a = left.Value;
    const std::string& b = right.Value;
    if (a.empty() && b.empty()) return XCell{.Type = "empty"};
    if (a.empty()) {
        ++sheet.Added;
        return Styled(right, b, "", "add");
    }
    if (b.empty()) {
        ++sheet.Removed;
        return Styled(left, a, "", "del");
    }
    if (a == b) return Styled(right, b, "", "equal");
    ++sheet.Changed;
    return Styled(right, b, a, "change");
}

// A null grid stands for a sheet missing on that side, so each filled cell of the other becomes
// "add" or "del".
XSheet CompareSheet(const std::string& name, const Grid* left, const Grid* right) {
    static const Grid kNoRows;
    const Grid& L = left ? *left : kNoRows;
    const Grid& R = right ? *right : kNoRows;
    XSheet sheet;
    sheet.Name = name;
    size_t rows = std::max(L.size(), R.size());
    sheet.Rows.reserve(rows);
    for (size_t j = 0; j < rows; ++j) {
        const auto* lrow = j < L.size() ? &L[j] : nullptr;
        const auto* rrow = j < R.size() ? &R[j] : nullptr;
        // Rows may differ in length, so the width is taken anew for each one; Cols keeps the
        // widest.
        size_t cols = std::max(lrow ? lrow->size() : 0, rrow ? rrow->size() : 0);
        sheet.Cols = std::max(sheet.Cols, static_cast<int>(cols));
        std::vector<XCell> out;
        out.reserve(cols);
        for (size_t k = 0; k < cols; ++k) {
            const auto* lc = lrow && k < lrow->size() ? &(*lrow)[k] : nullptr;
            const auto* rc = rrow && k < rrow->size() ? &(*rrow)[k] : nullptr;
            out.push_back(CompareCell(lc, rc, sheet));
        }
        sheet.Rows.push_back(std::move(out));
    }
    return sheet;
}

}  // namespace

XlsxDiff DiffXlsx(const std::vector<extract::XlsxSheetData>& left,
                  const std::vector<extract::XlsxSheetData>& right) {
    // By name; a name that occurs twice keeps its first sheet.
    std::map<std::string, const Grid*> byNameL, byNameR;
    // The maps point into the arguments instead of copying the grids, and emplace leaves an
    // existing entry alone.
    for (const auto& s : left) byNameL.emplace(s.Name, &s.Rows);
    for (const auto& s : right) byNameR.emplace(s.Name, &s.Rows);

    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const auto& s : left) {
        // Left sheets come first in their own order, then those found only on the right.
        if (seen.insert(s.Name).second) order.push_back(s.Name);
    }
    for (const auto& s : right) {
        if (seen.insert(s.Name).second) order.push_back(s.Name);
    }

    XlsxDiff out;
    for (const auto& name : order) {
        auto l = byNameL.find(name);
        auto r = byNameR.find(name);
        XSheet sheet = CompareSheet(name, l == byNameL.end() ? nullptr : l->second,
                                    r == byNameR.end() ? nullptr : r->second);
        out.Totals.Added += sheet.Added;
        out.Totals.Removed += sheet.Removed;
        out.Totals.Changed += sheet.Changed;
        out.Sheets.push_back(std::move(sheet));
    }
    return out;
}

}  // namespace orvek::compare
