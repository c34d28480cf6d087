/*
 * Reads an XLSX archive into sheet names, resolved cell styles and rows of display text. Open
 * follows the package relationships to the workbook part, then loads the shared strings, theme and
 * styles once, while each call to Rows parses one sheet part from the archive the workbook keeps
 * open. Every part goes through the same event parser, with small handlers that track their
 * position in flags. Cells refer to strings and styles by position, so the readers keep list order
 * and leave no entry out. Rows turns each cell into text through DisplayText, which depends on the
 * strings, styles and date system that Open stored.
 */
#include "extract/xlsx_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "extract/numfmt.h"

namespace orvek::extract::xlsx {

namespace {

// The sheet limits of the format, both inclusive and counted from 1; the last column is XFD.
// References beyond them are rejected, which bounds how far a single cell can make the row vectors
// grow.
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string Attr(const XmlAttrs& a, std::string_view name) {
    auto v = a.Get(name);
    return v ? std::string(*v) : std::string();
}

// Resolves a relationship target against the folder of the part that names it.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
    // A leading slash means the target counts from the archive root, so the base folder is left
    // out. With the base "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
    // "/xl/styles.xml" gives "xl/styles.xml".
    std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                             : baseDir + std::string(target);
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t e = joined.find('/', pos);
        if (e == std::string::npos) e = joined.size();
        std::string seg = joined.substr(pos, e - pos);
        // ".." removes the last kept segment and does nothing at the root, so a target cannot
        // climb above the archive. Empty and "." segments are dropped, since entry names in the
        // archive have neither.
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        pos = e + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

struct Rel {
    std::string Type, Target;
};

// Relationships of a part: id -> (type, resolved target). Missing or broken parts give none.
std::map<std::string, Rel> ReadRels(zip_t* z, const std::string& part) {
    // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels". An empty part
    // name gives "_rels/.rels", the relationships of the package itself, which is how Open starts.
    size_t slash = part.rfind('/');
    std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    std::map<std::string, Rel> rels;
    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        // External targets point outside the archive and must not be resolved as entry names.
        if (n != "Relationship" || Attr(a, "TargetMode") == "External") return;
        rels[Attr(a, "Id")] = Rel{Attr(a, "Type"), ResolveTarget(dir, Attr(a, "Target"))};
    };
    (void)ParseZipXml(z, dir + "_rels/" + file + ".rels", h);
    return rels;
}

std::optional<std::string> RelOfType(const std::map<std::string, Rel>& rels,
                                     std::string_view suffix) {
    // Comparing only the end of the type accepts the different namespace prefixes that the OOXML
    // variants put before it. If several match, the one with the lowest id in string order wins.
    for (const auto& [id, r] : rels) {
        if (EndsWith(r.Type, suffix)) return r.Target;
    }
    return std::nullopt;
}

// Strings in OOXML escape characters XML cannot hold as _xHHHH_.
std::string DecodeEscapes(std::string_view s) {
    if (s.find("_x") == std::string_view::npos) return std::string(s);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape takes seven characters, and all four in the middle must be hex digits;
        // otherwise the underscore is copied as it is. "_x005F_x000D_" becomes the literal text
        // "_x000D_": the first escape yields "_", and scanning goes on at the "x" after it, so the
        // result is not decoded twice.
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned v = 0;
            auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16);
            if (ec == std::errc{} && p == s.data() + i + 6) {
                utf8::Append(out, v);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The position in this table is the pattern number stored in Fill, so the order matters: XlsxGrid
// relies on "solid" being 1. Unknown names give 0, the same as "none".
const char* const kPatterns[] = {
    "none",           "solid",           "mediumGray",    "darkGray",  "lightGray",
    "darkHorizontal", "darkVertical",    "darkDown",      "darkUp",    "darkGrid",
    "darkTrellis",    "lightHorizontal", "lightVertical", "lightDown", "lightUp",
    "lightGrid",      "lightTrellis",    "gray125",       "gray0625"};

int PatternNumber(std::string_view name) {
    for (int i = 0; i < static_cast<int>(std::size(kPatterns)); ++i) {
        if (name == kPatterns[i]) return i;
    }
    return 0;
}

// The 64 colours of the indexed palette, unless the workbook brings its own.
const char* const kIndexed[64] = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
    "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",
    "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",
    "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",
    "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",
    "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333"};

// A colour as written in the file, before the palette and theme are applied. -1 marks an index
// that is absent or not a number.
struct RawColor {
    std::string Rgb;
    int Indexed = -1;
    int Theme = -1;
    double Tint = 0;
};

RawColor ReadColor(const XmlAttrs& a) {
    RawColor c;
    c.Rgb = Attr(a, "rgb");
    c.Indexed = AtoiDefault(Attr(a, "indexed"), -1);
    c.Theme = AtoiDefault(Attr(a, "theme"), -1);
    if (auto t = a.Get("tint")) {
        std::string s(*t);
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        // The tint counts only if the whole attribute is a finite number; otherwise it stays 0.
        // Clamping to -1..1 keeps the lightness that ApplyTint computes within 0..1.
        if (end && *end == 0 && std::isfinite(v)) c.Tint = std::clamp(v, -1.0, 1.0);
    }
    return c;
}

// Lightens or darkens a colour by a tint in HSL space, as spreadsheet programs do.
std::string ApplyTint(const std::string& hex, double tint) {
    // Only six-digit colours can be tinted; other lengths come back unchanged.
    if (tint == 0 || hex.size() != 6) return hex;
    unsigned v = 0;
    if (std::from_chars(hex.data(), hex.data() + 6, v, 16).ec != std::errc{}) return hex;
    double r = ((v >> 16) & 255) / 255.0, g = ((v >> 8) & 255) / 255.0, b = (v & 255) / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 2, h = 0, s = 0;
    if (mx != mn) {
        double d = mx - mn;
        // Saturation has a different divisor in the light and dark halves of the HSL range. Greys
        // skip this block, as d would be 0 there, and keep hue and saturation at 0.
        s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        if (mx == r) {
            h = (g - b) / d + (g < b ? 6 : 0);
        } else if (mx == g) {
            h = (b - r) / d + 2;
        } else {
            h = (r - g) / d + 4;
        }
        h /= 6;
    }
    // A negative tint scales the lightness towards black, a positive one moves it towards white.
    // FF0000 with tint 0.5 goes from lightness 0.5 to 0.5 * 0.5 + 0.5 = 0.75 and comes out as
    // FF8080; 000000 with the same tint becomes 808080.
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    // Computes one channel from the hue. The callers shift the hue by a third of a turn either way
    // for red and blue, so t can leave 0..1 by less than one turn, and a single wrap is enough.
    auto hue = [](double p, double q, double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    if (s == 0) {
        r = g = b = l;
    } else {
        double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        r = hue(p, q, h + 1.0 / 3);
        g = hue(p, q, h);
        b = hue(p, q, h - 1.0 / 3);
    }
    auto byte = [](double x) {
        return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255));
    };
    return fmt::format("{:02X}{:02X}{:02X}", byte(r), byte(g), byte(b));
}

// Theme colours in the order cells refer to them: light 1, dark 1, light 2, dark 2, accents,
// hyperlink, followed hyperlink.
std::vector<std::string> ReadTheme(zip_t* z, const std::string& part) {
    std::map<std::string, std::string> byName;
    std::string current;
    bool inScheme = false;
    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        if (n == "clrScheme") {
            inScheme = true;
        } else if (inScheme && current.empty() && n != "srgbClr" && n != "sysClr") {
            current = std::string(n);
        } else if (inScheme && !current.empty() && (n == "srgbClr" || n == "sysClr")) {
            // A system colour has no fixed RGB in "val", so the value last computed for it, kept
            // in "lastClr", is used.
            std::string v = n == "srgbClr" ? Attr(a, "val") : Attr(a, "lastClr");
            if (!byName.contains(current)) byName[current] = v;
        }
    };
    h.End = [&](std::string_view n) {
        if (n == "clrScheme") {
            inScheme = false;
        } else if (n == current) {
            current.clear();
        }
    };
    (void)ParseZipXml(z, part, h);
    std::vector<std::string> out;
    // The scheme lists dark before light, but cell theme indexes count light 1 as 0 and dark 1 as
    // 1, hence the fixed order here. A missing slot still gets an empty entry, so that the later
    // indexes do not shift.
    for (const char* n : {"lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4",
                          "accent5", "accent6", "hlink", "folHlink"}) {
        auto it = byName.find(n);
        out.push_back(it == byName.end() ? "" : it->second);
    }
    return out;
}

// A fill as read, with its colours unresolved. ReadStyles resolves them after the parse, because
// the workbook's own palette comes after the fills in the styles part.
struct RawFill {
    Fill Spec;
    std::optional<RawColor> Fg, Bg;
    std::vector<RawColor> Stops;
};

// One cell format, which points to its font and fill by position and to its number format by id.
struct RawXf {
    int NumFmt = 0, FontIndex = 0, FillIndex = 0;
    std::optional<std::string> Horizontal;
};

// Collects the raw lists in one pass, then joins them into one Style per cellXfs entry. The
// position in the result is the style index that cells carry, so an entry with broken references
// still yields a Style.
std::vector<Style> ReadStyles(zip_t* z, const std::string& part,
                              const std::vector<std::string>& theme) {
    std::map<int, std::string> numFmts;
    std::vector<Font> fonts;
    std::vector<RawFill> fills;
    std::vector<RawXf> xfs;
    std::vector<std::string> palette(std::begin(kIndexed), std::end(kIndexed));
    std::vector<std::string> customPalette;
    // Only the workbook's own lists count, not those inside differential formats.
    std::string section;
    bool inFill = false, inPattern = false, inGradient = false, inXf = false;

    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        // Everything in these two lists is skipped until the end handler clears the section, which
        // keeps their formats out of the indexed lists below.
        if (section == "dxfs" || section == "cellStyleXfs") return;
        if (n == "numFmts" || n == "fonts" || n == "fills" || n == "cellXfs" || n == "dxfs" ||
            n == "cellStyleXfs" || n == "indexedColors") {
            section = std::string(n);
        } else if (section == "numFmts" && n == "numFmt") {
            numFmts[AtoiDefault(Attr(a, "numFmtId"), -1)] = Attr(a, "formatCode");
        } else if (section == "fonts" && n == "font") {
            // An entry is added at the start tag, so a font with no content still takes its place
            // and later font ids stay right. Fills and formats follow the same rule.
            fonts.emplace_back();
        } else if (section == "fonts" && !fonts.empty() && n == "b") {
            fonts.back().Bold = BoolToggle(a.Get("val"));
        } else if (section == "fonts" && !fonts.empty() && n == "i") {
            fonts.back().Italic = BoolToggle(a.Get("val"));
        } else if (section == "fills" && n == "fill") {
            fills.emplace_back();
            inFill = true;
        } else if (inFill && n == "patternFill") {
            inPattern = true;
            fills.back().Spec.Type = "pattern";
            fills.back().Spec.Pattern = PatternNumber(Attr(a, "patternType"));
        } else if (inFill && n == "gradientFill") {
            inGradient = true;
            fills.back().Spec.Type = "gradient";
        } else if (inPattern && n == "fgColor") {
            fills.back().Fg = ReadColor(a);
        } else if (inPattern && n == "bgColor") {
            fills.back().Bg = ReadColor(a);
        } else if (inGradient && n == "color") {
            fills.back().Stops.push_back(ReadColor(a));
        } else if (section == "cellXfs" && n == "xf") {
            inXf = true;
            RawXf x;
            x.NumFmt = AtoiDefault(Attr(a, "numFmtId"), 0);
            x.FontIndex = AtoiDefault(Attr(a, "fontId"), 0);
            x.FillIndex = AtoiDefault(Attr(a, "fillId"), 0);
            xfs.push_back(x);
        } else if (inXf && n == "alignment") {
            if (auto v = a.Get("horizontal")) xfs.back().Horizontal = std::string(*v);
        } else if (section == "indexedColors" && n == "rgbColor") {
            customPalette.push_back(Attr(a, "rgb"));
        }
    };
    h.End = [&](std::string_view n) {
        if (n == section) {
            section.clear();
        } else if (n == "fill") {
            inFill = false;
        } else if (n == "patternFill") {
            inPattern = false;
        } else if (n == "gradientFill") {
            inGradient = false;
        } else if (n == "xf") {
            inXf = false;
        }
    };
    (void)ParseZipXml(z, part, h);
    // A custom palette replaces the built-in colours from the start. A shorter one leaves the rest
    // built in, and entries past the table's 64 are ignored.
    if (!customPalette.empty()) {
        for (size_t i = 0; i < customPalette.size() && i < palette.size(); ++i) {
            palette[i] = customPalette[i];
        }
    }

    auto resolve = [&](const RawColor& c) -> std::optional<std::string> {
        // An explicit RGB value wins over a palette index, and that over a theme index. The tint
        // is applied to theme colours only.
        if (!c.Rgb.empty()) return c.Rgb;
        if (c.Indexed >= 0 && c.Indexed < static_cast<int>(palette.size())) {
            return palette[c.Indexed];
        }
        if (c.Theme >= 0 && c.Theme < static_cast<int>(theme.size()) && !theme[c.Theme].empty()) {
            return ApplyTint(theme[c.Theme], c.Tint);
        }
        return std::nullopt;  // automatic or system colours
    };

    std::vector<Style> out;
    out.reserve(xfs.size());
    for (const auto& x : xfs) {
        Style s;
        if (x.FontIndex >= 0 && x.FontIndex < static_cast<int>(fonts.size()))
            s.CellFont = fonts[x.FontIndex];
        s.Horizontal = x.Horizontal;
        if (x.FillIndex >= 0 && x.FillIndex < static_cast<int>(fills.size())) {
            const auto& f = fills[x.FillIndex];
            s.CellFill = f.Spec;
            // The foreground goes in before the background, since XlsxGrid takes the first colour
            // as that of a solid fill. A colour that does not resolve is left out rather than
            // stored empty.
            for (const auto* c : {f.Fg ? &*f.Fg : nullptr, f.Bg ? &*f.Bg : nullptr}) {
                if (c) {
                    if (auto v = resolve(*c)) s.CellFill.Colors.push_back(*v);
                }
            }
            for (const auto& c : f.Stops) {
                if (auto v = resolve(c)) s.CellFill.Colors.push_back(*v);
            }
        }
        // A format code defined in the workbook wins over the built-in one with the same id. If
        // neither exists, the style is marked as not covered and DisplayText shows the stored
        // number unformatted.
        if (auto custom = numFmts.find(x.NumFmt); custom != numFmts.end()) {
            s.NumFmt = custom->second;
        } else if (auto builtin = BuiltinNumFmt(x.NumFmt)) {
            s.NumFmt = *builtin;
        } else {
            s.NumFmtCovered = false;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// More shared strings than this is a hostile part, not a workbook.
constexpr size_t kMaxSharedStrings = 5'000'000;

Result<std::vector<std::string>> ReadSharedStrings(zip_t* z, const std::string& part) {
    std::vector<std::string> out;
    bool tooMany = false;
    int depth = 0;  // inside si
    bool inT = false, inPhonetic = false;
    std::string cur;
    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs&) {
        if (n == "si") {
            // A string may be split into several formatted runs, each with its own t element;
            // their text is joined in cur until the si element ends. Phonetic readings (rPh) are
            // not part of the visible text and are skipped.
            depth = 1;
            cur.clear();
        } else if (depth && n == "rPh") {
            inPhonetic = true;
        } else if (depth && n == "t" && !inPhonetic) {
            inT = true;
        }
    };
    h.End = [&](std::string_view n) {
        if (n == "si") {
            // Even an empty string is stored, because cells refer to strings by position. Past the
            // limit nothing more is kept, and the whole read fails after the parse.
            if (out.size() < kMaxSharedStrings) {
                out.push_back(DecodeEscapes(cur));
            } else {
                tooMany = true;
            }
            depth = 0;
        } else if (n == "rPh") {
            inPhonetic = false;
        } else if (n == "t") {
            inT = false;
        }
    };
    h.Text = [&](std::string_view t) {
        if (inT) cur.append(t);
    };
    // The error is passed on as it is, so that Open can tell a missing part from a broken one.
    if (auto st = ParseZipXml(z, part, h); !st) return Fail(st.error());
    if (tooMany) return Fail("слишком много строк");
    return out;
}

// Column and row (both from 1) of a reference such as "AB12"; 0 where absent.
bool ParseRef(std::string_view ref, int& col, int& row) {
    size_t i = 0;
    col = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
        // Column letters are digits in base 26 without a zero: "AB" is 1 * 26 + 2 = 28 and "XFD"
        // is 16384. Checking the limit after each letter also keeps a long run of letters from
        // overflowing the int.
        col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        if (col > kMaxCol) return false;
        ++i;
    }
    row = 0;
    if (i < ref.size()) {
        row = AtoiDefault(ref.substr(i), -1);
        if (row < 1 || row > kMaxRow) return false;
    }
    // A reference needs column letters but may lack a row: "C" succeeds with row 0 and the caller
    // keeps its current row, while "12" fails.
    return col >= 1;
}

}  // namespace

Result<Workbook> Workbook::Open(const std::string& path) {
    auto z = OpenZip(path);
    if (!z) return Fail(z.error());
    Workbook wb;
    wb.zip_ = std::move(*z);
    zip_t* zip = wb.zip_.get();

    auto root = ReadRels(zip, "");
    // The main part is found by its relationship, with the usual path as fallback.
    std::string wbPart = RelOfType(root, "/officeDocument").value_or("xl/workbook.xml");
    if (!ZipHasEntry(zip, wbPart)) {
        return Fail("не удалось открыть книгу XLSX: в архиве нет описания книги");
    }
    auto rels = ReadRels(zip, wbPart);

    std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        if (n == "sheet") {
            sheets.emplace_back(Attr(a, "name"), Attr(a, "id"));
        } else if (n == "workbookPr") {
            if (auto v = a.Get("date1904")) wb.date1904_ = *v == "1" || *v == "true";
        }
    };
    if (auto st = ParseZipXml(zip, wbPart, h); !st) {
        return Wrapped("не удалось открыть книгу XLSX", st.error());
    }
    for (auto& [name, id] : sheets) {
        // The name is listed even if its relationship is missing. SheetNames then still shows the
        // sheet, and Rows reports NotFound for it.
        wb.names_.push_back(name);
        auto r = rels.find(id);
        if (r != rels.end()) wb.sheetParts_[name] = r->second.Target;
    }

    if (auto sst = RelOfType(rels, "/sharedStrings")) {
        auto strings = ReadSharedStrings(zip, *sst);
        // A workbook that names a strings part it lacks simply has no shared strings.
        if (!strings && !strings.error().Is(ErrorKind::NotFound)) {
            return Wrapped("не удалось прочитать общие строки книги XLSX", strings.error());
        }
        if (strings) wb.shared_ = std::move(*strings);
    }
    std::vector<std::string> theme;
    // The theme has to be read before the styles, since ReadStyles turns theme indexes into final
    // colours. Parse errors in either part are ignored, so the workbook still opens with less
    // formatting.
    if (auto t = RelOfType(rels, "/theme")) theme = ReadTheme(zip, *t);
    if (auto s = RelOfType(rels, "/styles")) wb.styles_ = ReadStyles(zip, *s, theme);
    return wb;
}

Result<Style> Workbook::StyleOf(int id) const {
    if (id < 0 || id >= static_cast<int>(styles_.size())) {
        return Fail(fmt::format("нет стиля ячейки с номером {}", id));
    }
    return styles_[id];
}

std::string Workbook::DisplayText(const std::string& raw, const std::string& type,
                                  int style) const {
    if (type == "s") {
        int i = AtoiDefault(raw, -1);
        // The stored value is an index into the shared strings. One out of range gives empty text,
        // and Rows then drops the cell.
        return i >= 0 && i < static_cast<int>(shared_.size()) ? shared_[i] : std::string();
    }
    if (type == "inlineStr") return DecodeEscapes(raw);
    if (type == "str") return DecodeEscapes(raw);
    if (type == "b") return utf8::Trim(raw) == "1" || utf8::Trim(raw) == "true" ? "TRUE" : "FALSE";
    if (type == "e" || type == "d") return raw;  // error codes and ISO dates as stored
    std::string_view t = utf8::Trim(raw);
    if (t.empty()) return "";
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed value must be a number; anything else is shown as stored, spaces included.
    if (ec != std::errc{} || p != t.data() + t.size()) return raw;
    const Style* s =
        style >= 0 && style < static_cast<int>(styles_.size()) ? &styles_[style] : nullptr;
    if (s && !s->NumFmtCovered) return raw;
    auto shown = FormatNumber(v, s ? s->NumFmt : "", date1904_);
    return shown ? *shown : raw;
}

Result<std::vector<Row>> Workbook::Rows(const std::string& sheet, size_t maxRows, size_t maxCols,
                                        size_t maxSlots) const {
    auto part = sheetParts_.find(sheet);
    if (part == sheetParts_.end()) {
        return Fail(fmt::format("не удалось прочитать лист «{}»: в книге нет его данных", sheet),
                    ErrorKind::NotFound);
    }
    std::vector<Row> rows;
    // Counts the row vectors and cells allocated, not the filled cells, because one distant cell
    // forces all the space before it. In an empty sheet, a cell at B3 costs 3 rows and 2 cells, so
    // 5 slots.
    size_t slots = 0;
    std::optional<Error> failure;
    int curRow = 0, curCol = 0;  // last seen, from 1
    int cellRow = 0, cellCol = 0, cellStyle = 0;
    std::string cellType, raw, inlineText;
    bool inCell = false, inV = false, inIs = false, inT = false, inPhonetic = false;

    auto place = [&]() {
        // Runs at the end of a cell, when its text is complete. After a failure nothing more is
        // stored, though parsing may go on, and the first failure is reported at the end.
        if (failure || cellRow < 1 || cellCol < 1) return;
        if (static_cast<size_t>(cellRow) > maxRows || static_cast<size_t>(cellCol) > maxCols) {
            return;
        }
        std::string text =
            DisplayText(cellType == "inlineStr" ? inlineText : raw, cellType, cellStyle);
        // Cells without text are dropped before anything grows, so formatted but empty areas cost
        // nothing. Skipped positions before a filled cell remain as default cells or empty rows,
        // and nothing is added after the last filled one.
        if (text.empty()) return;
        size_t r = static_cast<size_t>(cellRow) - 1, c = static_cast<size_t>(cellCol) - 1;
        if (rows.size() <= r) {
            slots += r + 1 - rows.size();
            rows.resize(r + 1);
        }
        if (rows[r].size() <= c) {
            slots += c + 1 - rows[r].size();
            rows[r].resize(c + 1);
        }
        if (slots > maxSlots) {
            failure = Error(fmt::format("лист слишком велик (больше {} ячеек)", maxSlots));
            return;
        }
        rows[r][c] = Cell{std::move(text), cellStyle, raw};
    };

    XmlHandler h;
    h.Start = [&](std::string_view n, const XmlAttrs& a) {
        if (n == "row") {
            auto r = a.Get("r");
            // The row number is optional and defaults to the one after the last row seen.
            int next = r ? AtoiDefault(*r, -1) : curRow + 1;
            if (next < 1 || next > kMaxRow) {
                if (!failure) failure = Error("неверный номер строки");
                next = curRow + 1;
            }
            curRow = next;
            curCol = 0;
        } else if (n == "c") {
            inCell = true;
            cellType = Attr(a, "t");
            cellStyle = std::max(0, AtoiDefault(Attr(a, "s"), 0));
            raw.clear();
            inlineText.clear();
            cellRow = curRow;
            // A cell without a reference follows the previous one: after D5 it lands in column 5,
            // which is E. A valid reference replaces this position, and curCol then continues from
            // there.
            cellCol = curCol + 1;
            if (auto ref = a.Get("r")) {
                int col, row;
                if (!ParseRef(*ref, col, row)) {
                    if (!failure) {
                        failure =
                            Error(fmt::format("неверная ссылка на ячейку «{}»", std::string(*ref)));
                    }
                } else {
                    cellCol = col;
                    if (row > 0) cellRow = row;
                }
            }
            // A cell that comes before any row element is counted in row 1.
            if (cellRow < 1) cellRow = curRow = 1;
            curCol = cellCol;
        } else if (inCell && n == "v") {
            inV = true;
        } else if (inCell && n == "is") {
            inIs = true;
        } else if (inIs && n == "rPh") {
            inPhonetic = true;
        } else if (inIs && n == "t" && !inPhonetic) {
            inT = true;
        }
    };
    h.End = [&](std::string_view n) {
        if (n == "c" && inCell) {
            place();
            inCell = false;
        } else if (n == "v") {
            inV = false;
        } else if (n == "is") {
            inIs = false;
        } else if (n == "rPh") {
            inPhonetic = false;
        } else if (n == "t") {
            inT = false;
        }
    };
    h.Text = [&](std::string_view t) {
        // The parser may deliver text in pieces, so it is appended. Formula text is ignored,
        // because only v and the t elements of inline strings set these flags.
        if (inV) raw.append(t);
        if (inT) inlineText.append(t);
    };
    // Rows come in order in real sheets: past the wanted rows nothing more is needed.
    h.Done = [&] { return !inCell && curRow > 0 && static_cast<size_t>(curRow) > maxRows; };
    if (auto st = ParseZipXml(zip_.get(), part->second, h); !st) {
        return Wrapped(fmt::format("не удалось прочитать лист «{}»", sheet), st.error());
    }
    if (failure) return Wrapped(fmt::format("не удалось прочитать лист «{}»", sheet), *failure);
    return rows;
}

}  // namespace orvek::extract::xlsx
