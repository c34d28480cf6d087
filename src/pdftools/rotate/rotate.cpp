/*
 * Turns pages of a PDF, either a selection by one angle or each page by its own, and reads the
 * per-page angles from JSON. ParseAngles checks only that pages and angles are whole numbers that
 * fit an int; RotatePerPage, which takes the same kind of map, decides which angles are allowed.
 * The turning itself is one call into the PDF library.
 */
#include "pdftools/rotate/rotate.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/jsontext/jsontext.h"
#include "shared/utf8/utf8.h"

namespace orvek::rotate {

namespace {

std::string_view TrimView(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

Result<int> ParsePageNumber(std::string_view key) {
    std::string_view t = TrimView(key);
    // from_chars takes a minus but neither a plus nor leading blanks, so both are removed first.
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return Fail("пустое число");
    int v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (ec == std::errc::result_out_of_range) return Fail("число слишком велико");
    // The end check refuses trailing characters: "12a" parses as 12 but stops before the a.
    if (ec != std::errc() || end != t.data() + t.size()) return Fail("не целое число");
    return v;
}

}  // namespace

Status RotateFile(const stdfs::path& source, const stdfs::path& out, int angle,
                  const std::vector<std::string>& selection) {
    switch (angle) {
        case 90:
        case 180:
        case 270:
        case -90:
        case -180:
        case -270:
            break;
        default:
            return Fail(fmt::format("недопустимый угол: {}", angle));
    }
    return pdflib::RotatePages(source, angle, selection, out);
}

Status RotatePerPage(const stdfs::path& source, const stdfs::path& out,
                     const std::map<int, int>& angles) {
    std::map<int, int> turns;
    for (const auto& [page, angle] : angles) {
        int normalised = angle % 360;
        // The remainder keeps the sign of the angle, so -90 becomes 270, while 450 is already 90.
        if (normalised < 0) normalised += 360;
        if (normalised % 90 != 0) {
            return Fail(fmt::format("недопустимый угол для стр.{}: {}", page, angle));
        }
        if (normalised != 0) turns[page] = normalised;
    }
    // Nothing to turn, as for an empty map or angles like 0 and 360: out is still written, as a
    // plain copy.
    if (turns.empty()) return fs::CopyFile(source, out);
    // All angles in one pass: turns of different pages do not interact.
    return pdflib::RotatePages(source, turns, out);
}

Result<std::map<int, int>> ParseAngles(std::string_view text) {
    auto parsed = jsontext::Parse(text);
    if (!parsed) return Wrapped("неверный формат углов", parsed.error());
    const nlohmann::json& j = *parsed;
    std::map<int, int> angles;
    if (j.is_null()) return angles;
    if (!j.is_object()) return Wrapped("неверный формат углов", Error("ожидается объект JSON"));
    // Values first, as a whole-object decode would, then the keys.
    std::vector<std::pair<std::string, int>> entries;
    for (const auto& [key, value] : j.items()) {
        // 90.0 counts as whole and 90.5 does not.
        bool whole =
            value.is_number_integer() ||
            (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
        double d = whole ? value.get<double>() : 0;
        // The range is tested on the double, because casting one that does not fit an int is
        // undefined.
        if (!whole || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) {
            return Wrapped("неверный формат углов",
                           Error(fmt::format("значение {} для {} не целое число градусов",
                                             jsontext::Brief(value), utf8::Quote(key))));
        }
        entries.emplace_back(key, static_cast<int>(d));
    }
    for (const auto& [key, angle] : entries) {
        auto page = ParsePageNumber(key);
        if (!page)
            return Wrapped(fmt::format("неверный номер страницы {}", utf8::Quote(key)),
                           page.error());
        // Different keys can name one page. Keys come in sorted order and the last wins: {"+1":
        // 90, "1": 180} gives 180 for page 1.
        angles[*page] = angle;
    }
    return angles;
}

}  // namespace orvek::rotate
