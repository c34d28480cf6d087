// Watermarks: a translucent text or picture over every page. Text stays text: it is set in an
// embedded, subset TrueType font with a Unicode map, so it can be selected, searched and
// extracted, Cyrillic included.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::watermark {

namespace stdfs = std::filesystem;

enum class Position { Center, TopLeft, TopRight, BottomLeft, BottomRight };

// The settings text shared with the page: "key:value" pairs separated by commas, in any order,
// white space around keys and values ignored; keys in any case. Every key is optional.
//   opacity:0.3        0.1..0.6 (clamped); 0.3 when missing
//   diagonal:true      laid along the page's diagonal, lower left to upper right; then angle
//                      and position play no part
//   angle:45           degrees counter-clockwise (45 rises to the right); 0 when missing
//   position:c         c, tl, tr, bl or br: centre or against that corner of the page
//   scale:0.5          above 0: a mark wider than tall gets scale × page width as its width,
//                      a taller one scale × page height as its height; 0.5 when missing
//   font:DejaVu Sans   a font family (text marks); added by the backend when missing
// Example: "opacity:0.3, angle:45, position:c". The page builds it in one place too
// (frontend/src/api/stamper.ts, watermarkSettings).
struct Settings {
    double Opacity = 0.3;
    bool Diagonal = false;
    double Angle = 0;
    Position Pos = Position::Center;
    double Scale = 0.5;
    std::string Font;
};

// The largest angle either way and the largest scale taken.
inline constexpr double kMaxAngle = 360;
inline constexpr double kMaxScale = 10;

// Errors: "неверные настройки водяного знака: …".
Result<Settings> ParseSettings(std::string_view text);

// Settings given as a record, held to the same rules as the text: numbers finite, opacity
// clamped, angle within ±kMaxAngle, scale above 0 and at most kMaxScale.
Result<Settings> Checked(Settings s);

// The settings with ", font:NAME" added, unless name is empty or they name a font already.
std::string WithFontName(std::string_view settings, std::string_view name);

// Text marks are set at 24 points in mid-grey.
inline constexpr double kTextSize = 24;
inline constexpr double kTextGrey = 0.5;

// Where a mark of natural size w x h goes on a page shown w x h: centre offset from the page
// centre (x right, y up), angle counter-clockwise and scale.
struct Layout {
    double X = 0, Y = 0, Angle = 0, Scale = 1;
};
Layout Place(const Settings& s, double markW, double markH, double pageW, double pageH);

// ---- fonts ----

// A TrueType font with Cyrillic letters: its family name and file.
struct Font {
    std::string Name;
    stdfs::path File;
};

// Whether the font file has the letter U+0410 (А).
bool HasCyrillic(const stdfs::path& file);

// Where to look: the fonts fontconfig knows, then these files in order.
struct FontSearch {
    bool Fontconfig = true;
    std::vector<stdfs::path> KnownFiles = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    };
};

// Finds a Cyrillic TrueType font ("Arial"/"ArialMT" first, then DejaVu Sans, Liberation Sans,
// then any other) and copies its file into fontDir, where the fonts of earlier runs are found
// first. A folder that cannot be written is passed over: the font is used where it is.
// Errors: "не найден шрифт с кириллицей: …".
Result<Font> FindUnicodeFont(const stdfs::path& fontDir, const FontSearch& search = {});

// The same, searched once per process: later calls give the first outcome, unless the font
// file found has disappeared since.
Result<Font> EnsureUnicodeFont(const stdfs::path& fontDir);

// The font of a family (case ignored) in fontDir or known to fontconfig. Errors:
// "шрифт «NAME» не найден", "в шрифте «NAME» нет кириллицы".
Result<Font> FontByName(std::string_view name, const stdfs::path& fontDir);

// ---- marks ----

// Writes source to target with text over every page, in the settings' font.
Status AddText(const stdfs::path& source, const stdfs::path& target, const std::string& text,
               const Settings& settings, const Font& font);

// The same in the font the settings name, or the Cyrillic font found once per process
// (fontDir is where it is kept).
Status AddTextUnicode(const stdfs::path& source, const stdfs::path& target, const std::string& text,
                      const Settings& settings, const stdfs::path& fontDir);
// The same with settings text.
Status AddTextUnicode(const stdfs::path& source, const stdfs::path& target, const std::string& text,
                      std::string_view settings, const stdfs::path& fontDir);

// Writes source to target with a PNG or JPEG picture over every page, its transparency kept,
// one pixel a point before scaling.
Status AddImage(const stdfs::path& source, const stdfs::path& target, const stdfs::path& image,
                const Settings& settings);
Status AddImage(const stdfs::path& source, const stdfs::path& target, const stdfs::path& image,
                std::string_view settings);

}  // namespace orvek::watermark
