// Scan-look flattening: every page becomes one JPEG picture on an A4 portrait sheet, in grey
// or colour, optionally with a light grain, so that nothing on it can be selected or edited
// separately any more.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "image/image.h"
#include "shared/error/error.h"

namespace orvek::scanflatten {

// The sheet every page lands on, in points.
inline constexpr double kSheetWidthPt = 595;
inline constexpr double kSheetHeightPt = 842;

// Grain spread s: each value moves by a whole number drawn uniformly from -s..+s.
inline constexpr int kGrayGrain = 6;
inline constexpr int kColorGrain = 4;

// Rendered pages are first shrunk to at most this many pixels on their longer side.
inline constexpr int kMaxRenderSide = 4200;

// The one random source of a document.
using Random = std::mt19937_64;

// The sheet resolution: 96..300.
int ClampDpi(int dpi);
// The JPEG quality: 50..95.
int ClampQuality(int quality);

// Pixels of the A4 sheet at dpi (already limited): 595 and 842 points scaled, rounded half
// away from zero.
image::Size SheetSize(int dpi);

// The resolution that renders a page of w x h points at the size it gets on the sheet:
// min(595 / w, 842 / h) * dpi, limited to 72..300, rounded half away from zero.
int RenderDpi(double widthPt, double heightPt, int dpi);

// Grey = (299 R + 587 G + 114 B) / 1000, alpha dropped.
image::GrayImage ToGray(const image::Image& img);

// Moves every value (rows from the top, left to right; in colour R, G, B in turn, alpha
// untouched) by a uniform draw from -s..+s, clamped to 0..255.
void AddGrain(image::GrayImage& img, int spread, Random& random);
void AddGrain(image::Image& img, int spread, Random& random);

// Writes a PDF of src's pages as scan-look pictures to out (which appears whole or not at
// all). dpi and quality are limited first. Without a seed the grain is seeded from the clock.
// Errors: "open pdf: …", "в документе нет страниц", "страница N: …", and the writer's.
Status FlattenLikeScan(std::string_view src, std::string_view out, int dpi, int quality, bool gray,
                       bool grain, std::optional<uint64_t> seed = std::nullopt);

}  // namespace orvek::scanflatten
