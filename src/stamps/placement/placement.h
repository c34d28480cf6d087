// Burning library pictures into the working document where the screen showed them: same
// centre, angle and size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "shared/error/error.h"
#include "stamps/workdoc/workdoc.h"

namespace orvek::placement {

namespace stdfs = std::filesystem;

struct PlacedItem {
    std::string Kind;  // "stamp", "signature", "otherstamp" or "qr"
    int64_t ID = 0;
    double XUi = 0;         // centre, points from the left edge of the page as shown
    double YUi = 0;         // centre, points from its bottom edge, upwards
    double RotationUi = 0;  // degrees, clockwise as seen on screen
    int PreviewW = 0;       // box on screen in page-frame pixels (96 per inch); 0 for seals
    int PreviewH = 0;
};

struct PagePlacements {
    int PageIndex = 0;              // from 0
    std::vector<PlacedItem> Items;  // in the order they were placed
};

struct ApplyPayload {
    std::vector<PagePlacements> Pages;
    std::vector<int> PageViewRotationDeg;  // clockwise turn of each page's view; missing is 0
};

// Reads the payload; JSON errors come back as the parser gives them, and a box size that is
// not a whole number fails.
Result<ApplyPayload> ParsePayload(std::string_view json);

// Sizes the screen and the stamping share, kept here alone and sent to the screen
// (PlacementDefaults): what is shown on the page frame is what lands on the page.
// The largest numbers taken from the page: a position this far from the page is off any page
// a PDF can have (14,400 points a side), a turn beyond this is no turn the page makes, and a
// box larger than this is no box it shows.
inline constexpr double kMaxCoordinate = 2 * 14400;
inline constexpr double kMaxTurnDegrees = 36000;
inline constexpr int kMaxPreviewPx = 20000;

inline constexpr double kMmPerInch = 25.4;
inline constexpr double kPointsPerInch = 72;
// The page frame is a page picture at this resolution; boxes on it are in its pixels.
inline constexpr int kFrameDpi = workdoc::kPreviewDpi;
inline constexpr double kFramePxPerMm = kFrameDpi / kMmPerInch;
// A seal measures 38 mm on its longest side.
inline constexpr double kSealMm = 38;
inline constexpr double kSealPt = kSealMm / kMmPerInch * kPointsPerInch;
// A box of any other kind starts 30 mm high and three times as wide; its height when the
// screen gives none.
inline constexpr int kDefaultBoxPx = static_cast<int>(30 * kFramePxPerMm + 0.5);
inline constexpr int kDefaultBoxWidthPx = 3 * kDefaultBoxPx;

// The page frame and the starting sizes of marks on it, in frame pixels.
struct Defaults {
    int FrameDpi = kFrameDpi;
    double PointsPerInch = kPointsPerInch;
    // An A4 page at the frame's resolution.
    int FrameWidthPx = static_cast<int>(210 * kFramePxPerMm + 0.5);
    int FrameHeightPx = static_cast<int>(297 * kFramePxPerMm + 0.5);
    double SealMm = kSealMm;
    double SealBoxPx = kSealMm * kFramePxPerMm;  // not rounded
    int BoxWidthPx = kDefaultBoxWidthPx;
    int BoxHeightPx = kDefaultBoxPx;
};

// The screen's clockwise angle as the PDF's counter-clockwise one, in (-180, 180].
double MarkAngle(double rotationUi);

// Points per picture pixel for a picture of that size as shown (or per point of a PDF form
// w by h points). Errors: "неизвестный вид отметки «…»".
Result<double> MarkScale(const PlacedItem& item, image::Size picture);
Result<double> MarkScale(const PlacedItem& item, double w, double h);

// The clockwise turn (a multiple of 90, 1-based page) each page needs so that the file shows
// it as the screen did: the view's rotation plus the quarter turn of a preview turned
// portrait, on top of the page's own rotation unless ownIncluded says it is in the view's
// already. current holds each page's rotation in the file now; pages that need none are left
// out.
std::map<int, int> ViewTurns(const workdoc::DocumentMeta& meta, const std::vector<int>& viewDeg,
                             const std::vector<int>& current,
                             const std::vector<bool>& ownIncluded = {});

// Gives the file bytes of a library picture, or of a one-page PDF drawn to be placed as
// vectors.
using Lookup = std::function<Result<std::string>(std::string_view kind, int64_t id)>;

// Writes source, described by meta, to target with its pages turned as the view shows them
// and every placed picture drawn over its page: other marks in placement order, then seals
// over them. Placements of pages outside the document are skipped; a page listed twice keeps
// its last list. Errors: "на страницах нет размещённых отметок", "неизвестный вид отметки «…»",
// "отметка K на странице N: положение (угол, размер) вне допустимых пределов" for numbers past
// the limits above, the lookup's, the decoder's, the PDF library's. Time grows with the number
// of marks, not its square.
Status ApplyToPDF(const stdfs::path& source, const stdfs::path& target,
                  const workdoc::DocumentMeta& meta, const std::vector<PagePlacements>& pages,
                  const Lookup& lookup, const std::vector<int>& viewDeg);
// The same, giving the stamped copy's bytes instead of writing them anywhere.
Result<std::string> ApplyToMemory(const stdfs::path& source, const workdoc::DocumentMeta& meta,
                                  const std::vector<PagePlacements>& pages, const Lookup& lookup,
                                  const std::vector<int>& viewDeg);

// Each page's size as shown in what ApplyToPDF makes of a document described by meta: its
// shown size, turned as the view says. Known without reading the copy back.
std::vector<workdoc::PageMeta> ResultPageSizes(const workdoc::DocumentMeta& meta,
                                               const std::vector<int>& viewDeg);

}  // namespace orvek::placement
