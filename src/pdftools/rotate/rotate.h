// Turning pages of a PDF into a new file: some or all pages by one angle, or each page by its
// own angle. Angles are whole degrees, clockwise for positive values.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::rotate {

namespace stdfs = std::filesystem;

// Turns the selected pages (all for an empty selection) by angle, one of ±90, ±180, ±270;
// any other angle is refused with "недопустимый угол: %d".
Status RotateFile(const stdfs::path& source, const stdfs::path& out, int angle,
                  const std::vector<std::string>& selection);

// Turns each page by its angle; any angle whose remainder modulo 360 is 0, 90, 180 or 270 is
// taken ("недопустимый угол для стр.%d: %d" otherwise), pages at 0 stay as they are. With
// nothing to turn, out is a byte copy of source.
Status RotatePerPage(const stdfs::path& source, const stdfs::path& out,
                     const std::map<int, int>& angles);

// Reads '{"1": 90, " 3 ": -90}': keys are page numbers with optional sign and surrounding
// white space, values whole degrees; null is an empty map. Errors: "неверный формат углов: %w",
// "неверный номер страницы %q: %w".
Result<std::map<int, int>> ParseAngles(std::string_view json);

}  // namespace orvek::rotate
