// A workbook comparison as an XLSX file: a summary of every change, then each compared sheet
// with its changed cells filled and the old values in comments.
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "compare/compare.h"
#include "shared/fs/fs.h"
#include "shared/utf8/utf8.h"

namespace orvek::compare {

namespace {

// XlsxReport also reserves this name, so that a compared sheet called the same gets a suffix.
constexpr const char* kSummary = "Сводка";
constexpr size_t kMaxSheetName = 31;  // UTF-16 units, as Excel counts them
// The same hues as the screen's tints, in the light shades office suites use for them.
constexpr lxw_color_t kAddFill = 0xC6EFCE;
constexpr lxw_color_t kDelFill = 0xFFC7CE;
constexpr lxw_color_t kChangeFill = 0xFFEB9C;

// Code points above U+FFFF take a surrogate pair in UTF-16.
size_t Utf16Units(char32_t c) {
    return c > 0xFFFF ? 2 : 1;
}

// Sheet names compare without regard to case in Excel; ASCII and Cyrillic letters are folded.
std::u32string FoldCase(std::u32string s) {
    // А to Я lie 0x20 below their small letters, Ѐ to Џ 0x50 below: Ё is 0x401 and ё is 0x451. The
    // result serves only to compare names and is not written out.
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z')
            c += 0x20;
        else if (c >= 0x410 && c <= 0x42F)
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40F)
            c += 0x50;
    }
    return s;
}

// Stops before a character that does not fit whole: with 30 of 31 units used, one that needs two
// is left out.
std::u32string Cut(std::u32string s, size_t units) {
    size_t used = 0, n = 0;
    while (n < s.size() && used + Utf16Units(s[n]) <= units) used += Utf16Units(s[n++]);
    s.resize(n);
    return s;
}

// Letters of a column from 0: A … Z, AA, AB, …
std::string ColumnLetters(int col) {
    std::string s;
    // There is no zero digit, hence the - 1 in each step. For column 26, c is 27: 26 % 26 gives
    // 'A', then c becomes 1 and gives another 'A', so the result is "AA".
    for (int c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// Takes indexes from 0 and gives the usual form: row 0, column 27 is "AB1".
std::string CellRef(int row, int col) {
    return ColumnLetters(col) + std::to_string(row + 1);
}

// A value that reads back exactly as written is stored as a number, so that sums work on it.
std::optional<double> PlainNumber(const std::string& s) {
    if (s.empty() || s.size() > 24) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be the number, so "12 kg" stays text.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Keeps codes and fixed decimals as text: "007" would come back as "7" and "1.50" as "1.5".
    if (fmt::format("{}", v) != s) return std::nullopt;
    return v;
}

std::optional<lxw_color_t> ParseFill(const std::string& fill) {
    // Accepts only "#" and six hex digits, so "#FFEB9C" gives 0xFFEB9C. Anything else means no
    // fill.
    if (fill.size() != 7 || fill[0] != '#') return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(fill.data() + 1, fill.data() + 7, v, 16);
    if (ec != std::errc() || end != fill.data() + 7) return std::nullopt;
    return v;
}

// No value means the cell is not a change; WriteSheet relies on this to choose what goes into the
// summary.
std::optional<lxw_color_t> TypeFill(const std::string& type) {
    if (type == "add") return kAddFill;
    if (type == "del") return kDelFill;
    if (type == "change") return kChangeFill;
    return std::nullopt;
}

std::string TypeWord(const std::string& type) {
    if (type == "add") return "добавлено";
    if (type == "del") return "удалено";
    return "изменено";
}

Error WriteError(lxw_error e) {
    return Error(fmt::format("не удалось записать отчёт XLSX ({})", lxw_strerror(e)));
}

// The workbook being written; closed (and so written out) at the latest when it goes.
class Book {
  public:
    explicit Book(const std::string& path) : wb_(workbook_new(path.c_str())) {}
    // A copy would close the same workbook a second time.
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;
    // Covers the early returns in XlsxReport. The result is lost here, so the successful path
    // calls Close itself.
    ~Book() {
        if (wb_) workbook_close(wb_);
    }

    bool Valid() const { return wb_ != nullptr; }
    lxw_workbook* Get() { return wb_; }

    lxw_error Close() {
        lxw_error e = workbook_close(wb_);
        // Cleared whatever the result, so that the destructor does not close the workbook again.
        // Get and Format must not be used after this.
        wb_ = nullptr;
        return e;
    }

    // One format per distinct look; the workbook owns them.
    struct Look {
        bool Bold = false;
        bool Italic = false;
        bool Strike = false;
        std::string Align;
        std::optional<lxw_color_t> Fill;
        bool Header = false;
        // Any new member that affects Format has to be listed here, or two different looks would
        // share one format.
        auto Key() const { return std::tie(Bold, Italic, Strike, Align, Fill, Header); }
        bool operator<(const Look& o) const { return Key() < o.Key(); }
    };

    // Looks the format up first, so thousands of cells with the same look add a single format to
    // the workbook. The pointer is good only until the workbook is closed.
    lxw_format* Format(const Look& look) {
        if (auto it = formats_.find(look); it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(wb_);
        if (look.Bold) format_set_bold(f);
        if (look.Italic) format_set_italic(f);
        if (look.Strike) format_set_font_strikeout(f);
        if (look.Align == "left") format_set_align(f, LXW_ALIGN_LEFT);
        if (look.Align == "center") format_set_align(f, LXW_ALIGN_CENTER);
        if (look.Align == "right") format_set_align(f, LXW_ALIGN_RIGHT);
        if (look.Fill) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, *look.Fill);
        }
        if (look.Header) format_set_bottom(f, LXW_BORDER_THIN);
        formats_.emplace(look, f);
        return f;
    }

  private:
    lxw_workbook* wb_;
    std::map<Look, lxw_format*> formats_;
};

// Keeps the first error of a run of writes.
struct Writes {
    lxw_error First = LXW_NO_ERROR;
    // Later writes still run after a failure; the caller looks at First once, at the end.
    void operator+=(lxw_error e) {
        if (First == LXW_NO_ERROR) First = e;
    }
};

// Column widths in characters, from the longest text of each column.
class Widths {
  public:
    void See(int col, const std::string& text) {
        if (col >= static_cast<int>(w_.size())) w_.resize(col + 1, 0);
        // Counts code points and not bytes, since Cyrillic text would otherwise come out twice as
        // wide.
        w_[col] = std::max(w_[col], utf8::Decode(text).size());
    }
    void Apply(lxw_worksheet* ws, double least = 8, double most = 50) const {
        for (size_t c = 0; c < w_.size(); ++c) {
            // Two characters of padding, then the limits: a longest text of 3 gives 5 and is
            // raised to 8, one of 60 gives 62 and is cut to 50.
            double width = std::clamp(static_cast<double>(w_[c]) + 2, least, most);
            worksheet_set_column(ws, c, c, width, nullptr);
        }
    }

  private:
    std::vector<size_t> w_;
};

lxw_error WriteValue(lxw_worksheet* ws, int row, int col, const std::string& value,
                     lxw_format* format) {
    // A blank with a format keeps its fill and alignment; libxlsxwriter ignores a blank without
    // one.
    if (value.empty()) return worksheet_write_blank(ws, row, col, format);
    if (auto n = PlainNumber(value)) return worksheet_write_number(ws, row, col, *n, format);
    return worksheet_write_string(ws, row, col, value.c_str(), format);
}

// A sheet name in a reference stands in single quotes with inner ones doubled: A'B becomes 'A''B'.
std::string Quoted(const std::string& sheet) {
    std::string q = "'";
    for (char c : sheet) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

struct Change {
    std::string Sheet;  // the report's name of the sheet
    int Row = 0;
    int Col = 0;
    // Points into the XlsxDiff being reported, which must outlive the list of changes.
    const XCell* Cell = nullptr;
};

// Puts each cell at its compared position and appends the changed ones to the list, row by row,
// for WriteSummary to use afterwards. The name is the one the report gives the sheet, as links
// need it.
lxw_error WriteSheet(Book& book, lxw_worksheet* ws, const XSheet& sheet, const std::string& name,
                     std::vector<Change>& changes) {
    Writes w;
    Widths widths;
    char author[] = "Orvek Toolkit";
    for (size_t r = 0; r < sheet.Rows.size(); ++r) {
        const auto& row = sheet.Rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            const XCell& cell = row[c];
            if (cell.Type == "empty") continue;
            // The tint of a change replaces the cell's own fill; an equal cell keeps its own.
            auto fill = TypeFill(cell.Type);
            Book::Look look{.Bold = cell.Bold,
                            .Italic = cell.Italic,
                            .Strike = cell.Type == "del",
                            .Align = cell.Align,
                            .Fill = fill ? fill : ParseFill(cell.Fill)};
            w += WriteValue(ws, r, c, cell.Value, book.Format(look));
            widths.See(c, cell.Value);
            if (cell.Type == "change") {
                // The cell itself shows the new value, so the old one is kept in the comment.
                std::string note = "Было: " + cell.Old;
                lxw_comment_options o{};
                o.author = author;
                w += worksheet_write_comment_opt(ws, r, c, note.c_str(), &o);
            }
            if (fill) changes.push_back({name, static_cast<int>(r), static_cast<int>(c), &cell});
        }
    }
    widths.Apply(ws);
    return w.First;
}

// Writes the title, the totals and then a table with one row per change. It needs the complete
// list, so it runs after all the sheets are written.
lxw_error WriteSummary(Book& book, lxw_worksheet* ws, const XlsxDiff& diff,
                       const std::string& nameA, const std::string& nameB,
                       const std::vector<Change>& changes) {
    Writes w;
    Widths widths;
    lxw_format* bold = book.Format({.Bold = true});
    lxw_format* header = book.Format({.Bold = true, .Header = true});
    const Stats& t = diff.Totals;
    const std::pair<std::string, std::string> head[] = {
        {"Книга A (старая)", nameA},
        {"Книга B (новая)", nameB},
        {"Добавлено", std::to_string(t.Added)},
        {"Удалено", std::to_string(t.Removed)},
        {"Изменено", std::to_string(t.Changed)},
        {"Всего изменений", std::to_string(t.Added + t.Removed + t.Changed)},
    };
    w += worksheet_write_string(ws, 0, 0, "Сравнение книг", book.Format({.Bold = true}));
    int row = 1;
    for (const auto& [label, value] : head) {
        w += worksheet_write_string(ws, row, 0, label.c_str(), bold);
        w += WriteValue(ws, row, 1, value, book.Format({.Align = "left"}));
        ++row;
    }

    ++row;
    // The title is in row 0 and the six head lines in rows 1 to 6; row 7 stays blank, so the table
    // header lands in row 8. It is kept because row moves on with the changes, while the freeze
    // and the filter need the header.
    const int top = row;
    const char* columns[] = {"Лист", "Ячейка", "Было", "Стало", "Тип"};
    for (int c = 0; c < 5; ++c) {
        w += worksheet_write_string(ws, row, c, columns[c], header);
        widths.See(c, columns[c]);
    }
    if (changes.empty()) {
        w += worksheet_write_string(ws, row + 1, 0, "Различий нет", nullptr);
    }
    int links = 0;
    for (const auto& ch : changes) {
        ++row;
        const XCell& cell = *ch.Cell;
        std::string ref = CellRef(ch.Row, ch.Col);
        // An added cell has no old value and a deleted one no new value; XCell holds a deleted
        // cell's text in Value, not in Old.
        std::string before = cell.Type == "change" ? cell.Old
                             : cell.Type == "del"  ? cell.Value
                                                   : "";
        std::string after = cell.Type == "del" ? "" : cell.Value;
        w += worksheet_write_string(ws, row, 0, ch.Sheet.c_str(), nullptr);
        // A worksheet can hold only so many links; changes past the limit get the cell reference
        // as plain text.
        if (links++ < LXW_MAX_NUMBER_URLS) {
            std::string url = "internal:" + Quoted(ch.Sheet) + "!" + ref;
            w += worksheet_write_url_opt(ws, row, 1, url.c_str(), nullptr, ref.c_str(), nullptr);
        } else {
            w += worksheet_write_string(ws, row, 1, ref.c_str(), nullptr);
        }
        w += WriteValue(ws, row, 2, before, nullptr);
        w += WriteValue(ws, row, 3, after, nullptr);
        w += worksheet_write_string(ws, row, 4, TypeWord(cell.Type).c_str(),
                                    book.Format({.Fill = TypeFill(cell.Type)}));
        widths.See(0, ch.Sheet);
        widths.See(2, before);
        widths.See(3, after);
    }
    // The labels above the table are not measured when written, so one of them is counted here to
    // keep the first column wide enough without changes too.
    widths.See(0, "Книга B (новая)");
    widths.Apply(ws);
    worksheet_freeze_panes(ws, top + 1, 0);
    // By now row is the last change, so the filter covers the header and all changes. Without
    // changes there is no range to filter.
    if (!changes.empty()) w += worksheet_autofilter(ws, top, 0, row, 4);
    return w.First;
}

}  // namespace

// The result has one name per input name in the same order, each different from the others and
// from the reserved ones without regard to case.
std::vector<std::string> ExcelSheetNames(const std::vector<std::string>& names,
                                         const std::vector<std::string>& reserved) {
    std::set<std::u32string> taken;
    for (const auto& r : reserved) taken.insert(FoldCase(utf8::Decode(r)));
    std::vector<std::string> out;
    out.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::u32string s = utf8::Decode(utf8::Trim(names[i]));
        for (auto& c : s) {
            if (std::u32string_view(U"[]:*?/\\").find(c) != std::u32string_view::npos) c = '_';
        }
        // Cut before the quotes are stripped, as cutting can bring a quote to the end, where Excel
        // does not allow one.
        s = Cut(std::move(s), kMaxSheetName);
        while (!s.empty() && s.front() == '\'') s.erase(s.begin());
        while (!s.empty() && s.back() == '\'') s.pop_back();
        // Names that are blank after the clean-up get their position, counted from 1.
        if (utf8::IsBlank(utf8::Encode(s))) s = utf8::Decode(fmt::format("Лист {}", i + 1));
        std::u32string name = s;
        for (int n = 2; taken.count(FoldCase(name)); ++n) {
            std::u32string tail = utf8::Decode(fmt::format(" ({})", n));
            // Always cuts the base name s and not the last attempt, so suffixes do not pile up. A
            // base of 31 units keeps 27 and gets " (2)", which makes 31 again.
            name = Cut(s, kMaxSheetName - tail.size()) + tail;
        }
        taken.insert(FoldCase(name));
        out.push_back(utf8::Encode(name));
    }
    return out;
}

Result<std::string> XlsxReport(const XlsxDiff& diff, const std::string& nameA,
                               const std::string& nameB) {
    auto tmp = fs::MakeTempFile("cmp_xlsx_", ".xlsx");
    if (!tmp) return Fail(tmp.error());
    // Declared before the book, so on an early return the workbook is closed first and the file
    // removed after it.
    fs::RemovedOnExit cleanup(*tmp);

    std::vector<std::string> sheetNames;
    for (const auto& s : diff.Sheets) sheetNames.push_back(s.Name);
    sheetNames = ExcelSheetNames(sheetNames, {kSummary});

    {
        Book book(tmp->string());
        if (!book.Valid()) return Fail("не удалось создать отчёт XLSX");
        // Added first to be the first tab, though it is filled last, once the sheets have gathered
        // the changes.
        lxw_worksheet* summary = workbook_add_worksheet(book.Get(), kSummary);
        std::vector<Change> changes;
        for (size_t i = 0; i < diff.Sheets.size(); ++i) {
            lxw_worksheet* ws = workbook_add_worksheet(book.Get(), sheetNames[i].c_str());
            if (!summary || !ws) return Fail("не удалось создать лист отчёта XLSX");
            if (auto e = WriteSheet(book, ws, diff.Sheets[i], sheetNames[i], changes)) {
                return Fail(WriteError(e));
            }
        }
        // The check in the loop does not run for a comparison without sheets, so the summary is
        // checked again before use.
        if (!summary) return Fail("не удалось создать лист отчёта XLSX");
        if (auto e = WriteSummary(book, summary, diff, nameA, nameB, changes)) {
            return Fail(WriteError(e));
        }
        // Closing is what writes the file, so errors of the disk show up here. It also has to
        // happen before the file is read back below.
        if (auto e = book.Close()) return Fail(WriteError(e));
    }
    return fs::ReadFile(*tmp);
}

}  // namespace orvek::compare
