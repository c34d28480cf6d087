/*
 * Stamps a text or picture mark on the pages of a PDF, sized and placed from a settings string
 * such as "opacity:0.3, position:tl". Text goes through font selection, then is drawn with cairo
 * into a one-page PDF whose size is measured from the font; a picture supplies its own pixel size.
 * Both routes meet in MarkEveryPage, which rechecks the settings, asks Place for a layout per page
 * and hands the marks to pdflib. FreeType work shares one library handle and one mutex, and the
 * automatically chosen font is remembered for the process.
 */
#include "stamps/watermark/watermark.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>

#include "imaging/imgpdf/imgpdf.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"

namespace orvek::watermark {

namespace {

Error BadSettings(std::string_view what) {
    return Error(fmt::format("неверные настройки водяного знака: {}", what));
}

// The whole trimmed value must be a number: strtod has to stop exactly at the end, so "0.5x" is
// refused. An empty value needs its own test because strtod would then stop at the end too. Text
// such as "nan", or "1e999" which overflows to infinity, fails the isfinite test.
Result<double> Number(std::string_view key, std::string_view value) {
    std::string v = strings::Trim(value);
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(d)) {
        return Fail(BadSettings(fmt::format("{}: ожидается число, а не {}", key, utf8::Quote(v))));
    }
    return d;
}

// FreeType is not thread-safe per library; text marks are made one at a time.
std::mutex& FreeTypeLock() {
    // Not recursive: a function that takes this lock, such as Inspect or HasCyrillic, must not be
    // called by code already holding it.
    static std::mutex mu;
    return mu;
}

FT_Library FreeType() {
    // Kept for the whole run: cairo may hold faces made from it until exit.
    static FT_Library lib = [] {
        // A failed start is remembered as null, and OpenFace then returns null for every file.
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return lib;
}

// Closing a face is a FreeType call as well, so a FacePtr has to be declared after the lock guard:
// locals die in reverse order, and the face is closed while the lock is still held.
struct FaceCloser {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// Opens a font file; callers hold FreeTypeLock.
FacePtr OpenFace(const stdfs::path& file) {
    FT_Library lib = FreeType();
    FT_Face face = nullptr;
    if (lib == nullptr || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return nullptr;
    return FacePtr(face);
}

// Looks at the file name only, never the content; Inspect opens the file to learn whether it is
// usable.
bool IsTrueType(const stdfs::path& file) {
    return strings::EndsWithNoCase(file.string(), ".ttf");
}

// Lower is better: Arial first, then the two families every Linux desktop has, then the rest;
// a regular style before bold or italic.
int Rank(std::string_view family, std::string_view postscript, std::string_view style) {
    std::string f = strings::Lower(family);
    // A style penalty of 10 outweighs every family difference: "DejaVu Sans" Bold gets 2 + 10 = 12
    // and loses to the regular style of an unlisted family at 4.
    int rank = postscript == "ArialMT"  ? 0
               : f == "arial"           ? 1
               : f == "dejavu sans"     ? 2
               : f == "liberation sans" ? 3
                                        : 4;
    // An empty style counts as regular, and so does "book", the name DejaVu gives its regular
    // style.
    std::string st = strings::Lower(style);
    if (st != "regular" && st != "book" && !st.empty()) rank += 10;
    return rank;
}

struct Candidate {
    // Worse than anything Rank returns, whose highest value is 4 + 10 = 14.
    int RankValue = 100;
    Font Choice;
};

// The font in file if it is a Cyrillic TrueType font; its rank among the others.
std::optional<Candidate> Inspect(const stdfs::path& file) {
    if (!IsTrueType(file)) return std::nullopt;
    std::lock_guard lk(FreeTypeLock());
    FacePtr face = OpenFace(file);
    // U+0410 is the Cyrillic capital A, and glyph index 0 means the font has no glyph for it. That
    // one letter stands for the whole alphabet. A font without a family name is refused because
    // the name becomes Choice.Name, which FontByName compares.
    if (!face || FT_Get_Char_Index(face.get(), 0x0410) == 0 || face->family_name == nullptr) {
        return std::nullopt;
    }
    const char* ps = FT_Get_Postscript_Name(face.get());
    return Candidate{
        Rank(face->family_name, ps ? ps : "", face->style_name ? face->style_name : ""),
        {face->family_name, file}};
}

// Equal ranks are settled by the smaller path, so the winner does not depend on the order in which
// files are offered. An empty candidate leaves best alone, which lets callers pass the result of
// Inspect straight in.
void Consider(std::optional<Candidate>& best, std::optional<Candidate> c) {
    if (!c) return;
    if (!best || c->RankValue < best->RankValue ||
        (c->RankValue == best->RankValue && c->Choice.File < best->Choice.File)) {
        best = std::move(c);
    }
}

// A folder that is missing or cannot be opened gives an empty list, not an error, because the
// iterator reports through ec.
std::vector<stdfs::path> TrueTypeFiles(const stdfs::path& dir) {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(dir, ec)) {
        if (e.is_regular_file(ec) && IsTrueType(e.path())) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Files of the Cyrillic TrueType fonts fontconfig knows (optionally of one family).
std::vector<stdfs::path> FontconfigFiles(std::string_view family = {}) {
    std::vector<stdfs::path> out;
    static std::once_flag init;
    // Fontconfig is initialised once per process, even when several threads ask for fonts
    // together.
    std::call_once(init, [] { FcInit(); });
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* letters = FcCharSetCreate();
    FcCharSetAddChar(letters, 0x0410);
    // Listing keeps just the fonts whose character set contains all of the pattern's, here the one
    // letter that Inspect tests again.
    FcPatternAddCharSet(pattern, FC_CHARSET, letters);
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    std::string fam(family);
    if (!fam.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                // The string belongs to the font set, so it is copied into a path before the set
                // is destroyed.
                out.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(letters);
    FcPatternDestroy(pattern);
    std::sort(out.begin(), out.end());
    return out;
}

// The mark's text drawn into a one-page PDF exactly as large as the text: its advance wide,
// the font's ascent plus descent high. Gives that size.
Result<std::pair<double, double>> WriteTextPage(const std::string& text, const Font& font,
                                                const stdfs::path& out) {
    if (!utf8::Valid(text)) return Fail("текст водяного знака: неверная кодировка UTF-8");
    // Held to the end of the function, since cairo uses the FreeType face while measuring and
    // drawing.
    std::lock_guard lk(FreeTypeLock());
    FacePtr face = OpenFace(font.File);
    if (!face) return Fail(fmt::format("не удалось открыть шрифт {}", font.File.string()));
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face.get(), 0);
    static cairo_user_data_key_t key;
    // cairo keeps the face until it lets go of the font face, then closes it.
    if (cairo_font_face_set_user_data(cf, &key, face.get(), [](void* f) {
            FT_Done_Face(static_cast<FT_Face>(f));
        }) != CAIRO_STATUS_SUCCESS) {
        // The face was not handed over on this path, so the FacePtr still closes it.
        cairo_font_face_destroy(cf);
        return Fail("не удалось подготовить шрифт");
    }
    // From here cairo's callback owns the face; without the release it would be closed twice.
    face.release();

    // The size is a placeholder: the text can only be measured through a context, and a context
    // needs a surface. The real size must be set before anything is drawn on the page.
    cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, kTextSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text.c_str(), &te);
    // Empty text has no advance; the floor of 1 keeps the page from having a zero side.
    double w = std::max(te.x_advance, 1.0);
    double h = std::max(fe.ascent + fe.descent, 1.0);
    cairo_pdf_surface_set_size(surface, w, h);
    cairo_set_source_rgb(cr, kTextGrey, kTextGrey, kTextGrey);
    // Text is placed by its baseline and cairo's y axis points down, so starting at the ascent
    // puts the top of the font at the page's top edge and leaves the descent below.
    cairo_move_to(cr, 0, fe.ascent);
    cairo_show_text(cr, text.c_str());
    cairo_show_page(cr);
    // Cairo errors stick to the context, so one check covers all the drawing calls. It must be
    // read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Finishing the surface completes the PDF output, so write errors can appear only now; an
    // earlier drawing error takes precedence.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cf);
    if (status != CAIRO_STATUS_SUCCESS) {
        return Fail(fmt::format("текст водяного знака: {}", cairo_status_to_string(status)));
    }
    return std::pair{w, h};
}

// One mark over every page, placed by the settings for each page's shown size.
Status MarkEveryPage(const stdfs::path& source, const stdfs::path& target, pdflib::Mark mark,
                     double w, double h, const Settings& given) {
    // However the settings came, their numbers are held to their ranges here.
    auto checked = Checked(given);
    if (!checked) return Fail(checked.error());
    const Settings& s = *checked;
    auto pages = pdflib::PageGeometries(source);
    if (!pages) return Fail(pages.error());
    std::map<int, std::vector<pdflib::Mark>> marks;
    for (size_t i = 0; i < pages->size(); ++i) {
        const auto& g = (*pages)[i];
        Layout at = Place(s, w, h, g.Width, g.Height);
        // The mark is a template: each page changes only its placement and opacity, while the
        // copies share one Form or Picture through its shared pointer.
        mark.X = at.X;
        mark.Y = at.Y;
        mark.Angle = at.Angle;
        mark.Scale = at.Scale;
        mark.Opacity = s.Opacity;
        // Keys are page numbers counted from 1, so index 0 becomes page 1.
        marks[static_cast<int>(i) + 1] = {mark};
    }
    if (marks.empty()) return Fail("в документе нет страниц");
    return pdflib::StampPages(source, {}, marks, target);
}

}  // namespace

// Reads comma-separated key:value pairs over the defaults of Settings, so empty text yields the
// defaults. Blank pairs are skipped, a repeated key keeps its last value, and an unknown key is an
// error. "opacity:0.9, position:TL" gives opacity 0.6, after clamping, and the top left corner.
Result<Settings> ParseSettings(std::string_view text) {
    Settings s;
    for (std::string_view rest = text; !rest.empty();) {
        size_t comma = rest.find(',');
        std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (strings::IsBlank(pair)) continue;
        // Split at the first colon, so a value may itself contain colons; it cannot contain a
        // comma.
        size_t colon = pair.find(':');
        if (colon == std::string_view::npos) {
            return Fail(
                BadSettings(fmt::format("нет значения у {}", utf8::Quote(strings::Trim(pair)))));
        }
        std::string key = strings::Lower(strings::Trim(pair.substr(0, colon)));
        std::string value = strings::Trim(pair.substr(colon + 1));
        if (key == "opacity") {
            auto v = Number(key, value);
            if (!v) return Fail(v.error());
            s.Opacity = std::clamp(*v, 0.1, 0.6);
        } else if (key == "diagonal") {
            std::string v = strings::Lower(value);
            if (v != "true" && v != "false") {
                return Fail(BadSettings(fmt::format("diagonal: ожидается true или false, а не {}",
                                                    utf8::Quote(value))));
            }
            s.Diagonal = v == "true";
        } else if (key == "angle") {
            auto v = Number(key, value);
            if (!v) return Fail(v.error());
            s.Angle = *v;
        } else if (key == "position") {
            static const std::map<std::string, Position> kPositions = {
                {"c", Position::Center},
                {"tl", Position::TopLeft},
                {"tr", Position::TopRight},
                {"bl", Position::BottomLeft},
                {"br", Position::BottomRight}};
            auto it = kPositions.find(strings::Lower(value));
            if (it == kPositions.end()) {
                return Fail(
                    BadSettings(fmt::format("неизвестное положение {}", utf8::Quote(value))));
            }
            s.Pos = it->second;
        } else if (key == "scale") {
            auto v = Number(key, value);
            if (!v) return Fail(v.error());
            if (*v <= 0) return Fail(BadSettings("scale: масштаб должен быть больше нуля"));
            s.Scale = *v;
        } else if (key == "font") {
            s.Font = value;
        } else {
            return Fail(BadSettings(fmt::format("неизвестный ключ {}", utf8::Quote(key))));
        }
    }
    return Checked(std::move(s));
}

// Called by ParseSettings and again by MarkEveryPage, because Settings can also be filled in
// directly by a caller. Opacity is pulled into range, while a bad angle or scale is an error.
// Checking twice changes nothing, as a checked value passes unaltered.
Result<Settings> Checked(Settings s) {
    // Every number reaches the content stream: none may be infinite, not a number, or so large
    // that the drawing's numbers overflow.
    if (!std::isfinite(s.Opacity)) return Fail(BadSettings("opacity: ожидается число"));
    s.Opacity = std::clamp(s.Opacity, 0.1, 0.6);
    if (!std::isfinite(s.Angle) || std::abs(s.Angle) > kMaxAngle) {
        return Fail(BadSettings("angle: угол должен быть от -360 до 360 градусов"));
    }
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(s.Scale > 0)) return Fail(BadSettings("scale: масштаб должен быть больше нуля"));
    if (!(s.Scale <= kMaxScale)) return Fail(BadSettings("scale: масштаб не больше 10"));
    s.Font = strings::Trim(s.Font);
    return s;
}

// Appends a font to settings that name none: "opacity:0.3" with "Arial" becomes "opacity:0.3,
// font:Arial". An empty "font:" counts as unnamed, and the appended pair wins because the last one
// is kept. Settings that do not parse are searched as plain text instead, and their error is left
// for the later parse to report.
std::string WithFontName(std::string_view settings, std::string_view name) {
    std::string trimmed = strings::Trim(settings);
    if (name.empty()) return std::string(settings);
    auto parsed = ParseSettings(trimmed);
    bool named =
        parsed ? !parsed->Font.empty() : strings::Lower(trimmed).find("font:") != std::string::npos;
    if (named) return std::string(settings);
    std::string font = fmt::format("font:{}", name);
    return trimmed.empty() ? font : trimmed + ", " + font;
}

// Offsets run from the page centre with y upwards, and Scale is the share of the page covered by
// the mark's longer side. A 200 by 50 mark at 0.5 on a 600 by 800 page is scaled by 0.5 * 600 /
// 200 = 1.5, to 300 by 75.
Layout Place(const Settings& s, double markW, double markH, double pageW, double pageH) {
    // Keeps the divisions below from dividing by zero.
    markW = std::max(markW, 1e-6);
    markH = std::max(markH, 1e-6);
    Layout at;
    at.Scale = markW >= markH ? s.Scale * pageW / markW : s.Scale * pageH / markH;
    // A diagonal mark follows the page's own diagonal, about 53 degrees on 600 by 800, and stays
    // centred: Angle and Pos are not used.
    if (s.Diagonal) {
        at.Angle = std::atan2(pageH, pageW) * 180 / std::numbers::pi;
        return at;
    }
    at.Angle = s.Angle;
    double rad = s.Angle * std::numbers::pi / 180;
    double c = std::abs(std::cos(rad)), sn = std::abs(std::sin(rad));
    // Size of the upright box around the turned mark, which keeps a corner mark flush with the
    // page edges. The 300 by 75 mark at 90 degrees has a box 75 wide and 300 high, so top left is
    // X = -300 + 37.5 = -262.5 and Y = 400 - 150 = 250.
    double bw = at.Scale * (markW * c + markH * sn);
    double bh = at.Scale * (markW * sn + markH * c);
    double left = -pageW / 2 + bw / 2, right = pageW / 2 - bw / 2;
    double top = pageH / 2 - bh / 2, bottom = -pageH / 2 + bh / 2;
    switch (s.Pos) {
        case Position::Center:
            break;
        case Position::TopLeft:
            at.X = left, at.Y = top;
            break;
        case Position::TopRight:
            at.X = right, at.Y = top;
            break;
        case Position::BottomLeft:
            at.X = left, at.Y = bottom;
            break;
        case Position::BottomRight:
            at.X = right, at.Y = bottom;
            break;
    }
    return at;
}

// Unlike Inspect it does not look at the extension; a file that cannot be opened gives false.
bool HasCyrillic(const stdfs::path& file) {
    std::lock_guard lk(FreeTypeLock());
    FacePtr face = OpenFace(file);
    return face && FT_Get_Char_Index(face.get(), 0x0410) != 0;
}

Result<Font> FindUnicodeFont(const stdfs::path& fontDir, const FontSearch& search) {
    // A font kept by an earlier run is used as it is.
    std::optional<Candidate> best;
    // Any usable font in this folder wins over the system's, whatever its rank; rank only decides
    // between fonts of the same search.
    for (const auto& file : TrueTypeFiles(fontDir)) Consider(best, Inspect(file));
    if (best) return best->Choice;
    if (search.Fontconfig) {
        for (const auto& file : FontconfigFiles()) Consider(best, Inspect(file));
    }
    for (const auto& file : search.KnownFiles) {
        // Known files are tried only while nothing is found, so here the order of the list
        // decides, not the rank.
        if (best) break;
        Consider(best, Inspect(file));
    }
    if (!best) {
        return Fail(
            "не найден шрифт с кириллицей: установите, например, пакет fonts-dejavu-core, или "
            "положите файл шрифта TrueType (.ttf) с кириллицей в папку fonts рядом с программой");
    }
    // Kept beside the program, so the same font is used on later runs.
    stdfs::path kept = fontDir / best->Choice.File.filename();
    // A failed copy is not an error: the font is then used from where it was found.
    if (fs::MakeDirs(fontDir) && fs::CopyFile(best->Choice.File, kept)) best->Choice.File = kept;
    return best->Choice;
}

Result<Font> EnsureUnicodeFont(const stdfs::path& fontDir) {
    static std::mutex mu;
    static std::optional<Result<Font>> found;
    // Held during the search, so threads arriving together wait for one result instead of each
    // searching and copying.
    std::lock_guard lk(mu);
    // Searched again only when the font found has gone since (its folder was removed).
    if (!found || (*found && !fs::FileExists((*found)->File))) found = FindUnicodeFont(fontDir);
    return *found;
}

// Matches the family name without regard to case; among several styles of that family, Rank
// prefers the regular one. The system is asked only when fontDir has no match, and the font found
// there is not copied into fontDir.
Result<Font> FontByName(std::string_view name, const stdfs::path& fontDir) {
    std::string wanted = strings::Lower(strings::Trim(name));
    std::optional<Candidate> best;
    auto consider = [&](const stdfs::path& file) {
        auto c = Inspect(file);
        if (c && strings::Lower(c->Choice.Name) == wanted) Consider(best, std::move(c));
    };
    for (const auto& file : TrueTypeFiles(fontDir)) consider(file);
    if (!best) {
        for (const auto& file : FontconfigFiles(strings::Trim(name))) consider(file);
    }
    if (!best) return Fail(fmt::format("шрифт «{}» не найден", strings::Trim(name)));
    return best->Choice;
}

Status AddText(const stdfs::path& source, const stdfs::path& target, const std::string& text,
               const Settings& settings, const Font& font) {
    auto overlay = fs::MakeTempFile("wm_overlay_", ".pdf");
    if (!overlay) return Fail(overlay.error());
    fs::RemovedOnExit remove(*overlay);
    auto size = WriteTextPage(text, font, *overlay);
    if (!size) return Fail(size.error());
    // The mark carries the overlay's path, not its bytes, so the temporary file has to exist until
    // MarkEveryPage returns.
    pdflib::Mark mark{.Form = std::make_shared<const stdfs::path>(*overlay)};
    return MarkEveryPage(source, target, std::move(mark), size->first, size->second, settings);
}

Status AddTextUnicode(const stdfs::path& source, const stdfs::path& target, const std::string& text,
                      const Settings& settings, const stdfs::path& fontDir) {
    // A font named in the settings must be found; there is no fallback to the automatic choice.
    auto font =
        settings.Font.empty() ? EnsureUnicodeFont(fontDir) : FontByName(settings.Font, fontDir);
    if (!font) return Fail(font.error());
    return AddText(source, target, text, settings, *font);
}

Status AddTextUnicode(const stdfs::path& source, const stdfs::path& target, const std::string& text,
                      std::string_view settings, const stdfs::path& fontDir) {
    auto parsed = ParseSettings(settings);
    if (!parsed) return Fail(parsed.error());
    return AddTextUnicode(source, target, text, *parsed, fontDir);
}

Status AddImage(const stdfs::path& source, const stdfs::path& target, const stdfs::path& image,
                std::string_view settings) {
    // Settings are parsed before the image is read, so a mistake in them is reported first.
    auto parsed = ParseSettings(settings);
    if (!parsed) return Fail(parsed.error());
    return AddImage(source, target, image, *parsed);
}

Status AddImage(const stdfs::path& source, const stdfs::path& target, const stdfs::path& image,
                const Settings& settings) {
    auto bytes = fs::ReadFile(image);
    if (!bytes) return Fail(bytes.error());
    auto picture = imgpdf::PictureOf(std::move(*bytes));
    if (!picture) return Fail(Error::Wrap(image.string(), picture.error()));
    // Orientations 5 to 8 show the picture turned by a quarter, so its sides swap: 4000 by 3000
    // with orientation 6 is placed as 3000 by 4000 and therefore scaled by page height. The sizes
    // are read before the picture is moved into the mark.
    bool sideways = picture->Orientation >= 5 && picture->Orientation <= 8;
    double w = sideways ? picture->Height : picture->Width;
    double h = sideways ? picture->Width : picture->Height;
    pdflib::Mark mark{.Picture = std::make_shared<const pdflib::PicturePage>(std::move(*picture))};
    return MarkEveryPage(source, target, std::move(mark), w, h, settings);
}

}  // namespace orvek::watermark
