// Display text of a numeric cell value under a spreadsheet number format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvek::extract {

// Format code of a built-in number format id, or nothing for ids we do not cover.
std::optional<std::string> BuiltinNumFmt(int id);

// The value as the format shows it; nothing when the format is one we do not cover, in which
// case callers show the value as stored.
std::optional<std::string> FormatNumber(double value, std::string_view code, bool date1904);

// A text value under a format: its text section (the fourth, a last one holding @, or a lone
// section of literal text) with the text put in place of @; the text unchanged when the
// format has no such section.
std::string FormatText(std::string_view text, std::string_view code);

// The "General" format: integers as they are, other values to about 11 characters, very
// large or small ones in scientific notation.
std::string FormatGeneral(double value);

}  // namespace orvek::extract
