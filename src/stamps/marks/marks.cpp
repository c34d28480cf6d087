/*
 * Turns a filled form into a one-page PDF and a PNG of the same mark. Draw passes the fields
 * through Checked, SpecOf words them as a list of lines, LayOut breaks and places those lines, and
 * Paint puts the resulting Layout on two cairo surfaces in turn. Both pictures come from one
 * Layout, so their line breaks and proportions agree. Checked has to run before SpecOf, which
 * parses the sheet count without testing it. The template table is the single source of which
 * fields a kind has.
 */
#include "stamps/marks/marks.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

#include "shared/fs/fs.h"
#include "shared/utf8/utf8.h"

namespace orvek::marks {

namespace {

// Shared between templates, so a field has the same label on each form that asks for it.
const Field kPositionField{std::string(kPosition), "Должность"};
const Field kNameField{std::string(kName), "ФИО"};
const Field kDateField{std::string(kDate), "Дата"};
const Field kOrgField{std::string(kOrg), "Организация"};

// Left blank, a field becomes a line to fill in by hand.
constexpr std::string_view kSignLine = "____________";
constexpr std::string_view kBlankLine = "________________________";
constexpr std::string_view kBlankDate = "«___» ____________ 20___ г.";

// Sizes and distances here are in points, the unit of cairo's PDF surface.
constexpr double kTitleSize = 13;
constexpr double kTextSize = 10;
constexpr double kWrapWidth = 230;  // longer texts go on to the next line
constexpr double kFrameLine = 1.4;
constexpr double kFramePad = 8;
constexpr double kBarePad = 3;  // ink kept clear of the edge when there is no frame
// A share of the lower row's font size, put between two rows: 3.5 points above a 10-point row.
constexpr double kLeading = 0.35;
// The screen picture: 4 pixels a point, its longer side at most this many pixels.
constexpr double kPreviewScale = 4;
// The limit takes over once a side is longer than 400 points (1600 / 4).
constexpr double kPreviewMax = 1600;

// A missing field and an empty one look the same to callers.
std::string ValueOf(const Fields& f, std::string_view key) {
    auto it = f.find(std::string(key));
    return it == f.end() ? std::string() : it->second;
}

// Trimmed, with every run of white space (line breaks too) made one space.
std::string Tidy(std::string_view text) {
    // A space is only remembered when met and is written when the next visible character comes, so
    // a run at the end is never written. At the start out is still empty, so a leading run is
    // forgotten as well.
    std::u32string out;
    bool space = false;
    for (char32_t c : utf8::Decode(text)) {
        if (utf8::IsSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space) out += U' ';
        space = false;
        out += c;
    }
    return utf8::Encode(out);
}

bool ValidDate(std::string_view s) {
    // The length is tested first, which keeps the fixed indexes below within the text.
    if (s.size() != 10 || s[2] != '.' || s[5] != '.') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    // Reads n digits from position at; the loop above has already made sure that they are digits.
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    std::chrono::year_month_day d{std::chrono::year(num(6, 4)),
                                  std::chrono::month(static_cast<unsigned>(num(3, 2))),
                                  std::chrono::day(static_cast<unsigned>(num(0, 2)))};
    // ok() knows month lengths and leap years: 29.02.2024 passes, 30.02.2025 and 05.13.2025 do
    // not. Years before 1900 are refused too.
    return d.ok() && num(6, 4) >= 1900;
}

// ---- layout --------------------------------------------------------------------------------

struct Line {
    // With the defaults below, a line given as text alone is 10 points and set left.
    std::string Text;
    double Size = kTextSize;
    bool Centred = false;
};

struct Spec {
    std::vector<Line> Lines;
    bool Frame = false;
};

std::string OrBlank(const std::string& s, std::string_view blank) {
    return s.empty() ? std::string(blank) : s;
}

// A blank to sign on, then the name; without a name a second blank follows the first.
std::string SignLine(const Fields& f) {
    return fmt::format("{} {}", kSignLine, OrBlank(ValueOf(f, kName), kSignLine));
}

// Expects the result of Checked. A kind that is none of the first three is worded as "agreed" or,
// failing that, as "approved", so unknown kinds must be refused earlier.
Spec SpecOf(std::string_view kind, const Fields& f) {
    const std::string position = OrBlank(ValueOf(f, kPosition), kBlankLine);
    const std::string date = OrBlank(ValueOf(f, kDate), kBlankDate);
    if (kind == "copy") {
        return {{{"Копия верна", kTitleSize, true}, {position}, {SignLine(f)}, {date}}, true};
    }
    if (kind == "bound") {
        // stoi throws on an empty or non-numeric text; Checked has left a number from 1 to 9999
        // here.
        int sheets = std::stoi(ValueOf(f, kSheets));
        return {{{"Прошито, пронумеровано", kTextSize, true},
                 {"и скреплено печатью", kTextSize, true},
                 {SheetsText(sheets), kTextSize, true},
                 {position},
                 {SignLine(f)},
                 {date}},
                true};
    }
    if (kind == "incoming") {
        return {{{OrBlank(ValueOf(f, kOrg), kBlankLine), kTextSize, true},
                 {"Вх. № " + OrBlank(ValueOf(f, kNumber), kSignLine)},
                 {"от " + date}},
                true};
    }
    Spec s{{{kind == "agreed" ? "СОГЛАСОВАНО" : "УТВЕРЖДАЮ", kTitleSize}, {position}}, false};
    // An empty organisation leaves no line at all, while an empty position, name or date becomes a
    // blank to fill in.
    if (std::string org = ValueOf(f, kOrg); !org.empty()) s.Lines.push_back({org});
    s.Lines.push_back({SignLine(f)});
    s.Lines.push_back({date});
    return s;
}

// The release function is part of the type, so the deleter holds no data and each cairo type gets
// its own owner.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, Freer<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Freer<cairo_t, cairo_destroy>>;
using FacePtr =
    std::unique_ptr<cairo_font_face_t, Freer<cairo_font_face_t, cairo_font_face_destroy>>;
using OptionsPtr =
    std::unique_ptr<cairo_font_options_t, Freer<cairo_font_options_t, cairo_font_options_destroy>>;

// Outlines as the font draws them: the same advances on paper and on screen.
void UseFont(cairo_t* cr, cairo_font_face_t* face) {
    // Hinting would fit glyphs and advances to the pixel grid of each surface. Text is measured at
    // one scale and drawn at others, so with it rows could come out wider or narrower than LayOut
    // reckoned. cairo copies the options and takes its own reference to the face.
    OptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options.get());
    cairo_set_font_face(cr, face);
}

// One row ready to draw: X is its left end, Baseline its distance down from the top edge of the
// mark.
struct Placed {
    std::string Text;
    double Size = 0;
    double X = 0;
    double Baseline = 0;
};

struct Layout {
    std::vector<Placed> Lines;
    double W = 0, H = 0;
    bool Frame = false;
};

// Measures in the font size currently set on cr, so the caller sets the size first.
double Advance(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, text.c_str(), &te);
    return te.x_advance;
}

// The spec's lines broken at spaces to the wrap width, stacked and centred or set left.
Layout LayOut(cairo_t* cr, const Spec& spec) {
    struct Row {
        std::string Text;
        double Size, Width;
        bool Centred;
    };
    std::vector<Row> rows;
    for (const auto& line : spec.Lines) {
        cairo_set_font_size(cr, line.Size);
        std::string current;
        size_t from = 0;
        // An empty text goes round once and still yields one empty row.
        while (from <= line.Text.size()) {
            size_t space = line.Text.find(' ', from);
            // At the last word space is npos; the count is then huge and substr stops at the end
            // of the text.
            std::string word = line.Text.substr(from, space - from);
            std::string tried = current.empty() ? word : current + " " + word;
            // A row is closed only if it already holds a word. A single word wider than 230 points
            // therefore stays whole on its own row, and the mark widens to fit it.
            if (!current.empty() && Advance(cr, tried) > kWrapWidth) {
                rows.push_back({current, line.Size, Advance(cr, current), line.Centred});
                current = word;
            } else {
                current = std::move(tried);
            }
            if (space == std::string::npos) break;
            from = space + 1;
        }
        // The words gathered since the last break still have to be put out as a row.
        rows.push_back({current, line.Size, Advance(cr, current), line.Centred});
    }
    const double pad = spec.Frame ? kFramePad : kBarePad;
    double inner = 0;
    for (const auto& r : rows) inner = std::max(inner, r.Width);
    // Rows that keep to the wrap width give at most 230 + 2 * 8 = 246 points with a frame and 236
    // without. Rounding up makes the page a whole number of points.
    Layout out{.W = std::ceil(inner + 2 * pad), .Frame = spec.Frame};
    double y = pad;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        cairo_set_font_size(cr, r.Size);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        // y runs along the bottom of the previous row: the gap is added between rows only, the
        // ascent leads down to the baseline, and the descent to the bottom of this row.
        if (i > 0) y += r.Size * kLeading;
        y += fe.ascent;
        // Centred on the rounded page width, so the margins left and right are equal.
        double x = r.Centred ? (out.W - r.Width) / 2 : pad;
        out.Lines.push_back({r.Text, r.Size, x, y});
        y += fe.descent;
    }
    out.H = std::ceil(y + pad);
    return out;
}

void Paint(cairo_t* cr, const Layout& layout) {
    cairo_set_source_rgb(cr, kInkR, kInkG, kInkB);
    if (layout.Frame) {
        // cairo strokes half the line width on either side of the path. The path lies 0.7 + 0.5 =
        // 1.2 points in, so the line covers 0.5 to 1.9 points from the edge and is not cut off by
        // it.
        const double half = kFrameLine / 2 + 0.5;
        cairo_set_line_width(cr, kFrameLine);
        cairo_rectangle(cr, half, half, layout.W - 2 * half, layout.H - 2 * half);
        cairo_stroke(cr);
    }
    for (const auto& line : layout.Lines) {
        // Has to be the size the row was measured in, or its width no longer matches X.
        cairo_set_font_size(cr, line.Size);
        cairo_move_to(cr, line.X, line.Baseline);
        cairo_show_text(cr, line.Text.c_str());
    }
}

// cairo hands over its output in pieces; closure is the string that collects them in order.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

Error CairoError(cairo_status_t status) {
    return Error(fmt::format("не удалось нарисовать отметку: {}", cairo_status_to_string(status)));
}

}  // namespace

const std::vector<Template>& Templates() {
    // Built on the first call and kept until the program ends, so pointers into it from
    // FindTemplate stay valid and are not to be freed.
    static const std::vector<Template> all = {
        {"copy", "Копия верна", {kPositionField, kNameField, kDateField}},
        {"bound",
         "Прошито и пронумеровано",
         {{std::string(kSheets), "Количество листов"}, kPositionField, kNameField, kDateField}},
        {"incoming", "Входящий", {kOrgField, {std::string(kNumber), "Вх. №"}, kDateField}},
        {"agreed", "Согласовано", {kPositionField, kOrgField, kNameField, kDateField}},
        {"approved", "Утверждаю", {kPositionField, kOrgField, kNameField, kDateField}},
    };
    return all;
}

const Template* FindTemplate(std::string_view kind) {
    for (const auto& t : Templates()) {
        if (t.Kind == kind) return &t;
    }
    return nullptr;
}

std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, so threads do not share a result buffer.
    localtime_r(&now, &local);
    // Months count from 0 and years from 1900 in tm. The zero padding gives the ten characters
    // that ValidDate asks for.
    return fmt::format("{:02}.{:02}.{:04}", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

Result<Fields> Checked(std::string_view kind, const Fields& fields) {
    const Template* t = FindTemplate(kind);
    if (t == nullptr) return Fail(fmt::format("неизвестный вид отметки {}", utf8::Quote(kind)));
    // Filled from the template's fields alone: unknown names are dropped, and a field not given is
    // present as an empty text.
    Fields out;
    for (const auto& f : t->Fields) {
        std::string given = ValueOf(fields, f.Name);
        // Tested before Tidy decodes the text.
        if (!utf8::Valid(given)) {
            return Fail(fmt::format("поле «{}»: неверная кодировка UTF-8", f.Label));
        }
        out[f.Name] = Tidy(given);
    }
    // Each template has a date field, so this lookup adds no new key.
    if (const auto& date = out[std::string(kDate)]; !date.empty() && !ValidDate(date)) {
        return Fail("дата: введите её в виде ДД.ММ.ГГГГ, например 05.03.2025");
    }
    if (t->Kind == "bound") {
        const auto& sheets = out[std::string(kSheets)];
        // At most four digits, so stoi below can neither throw nor overflow; "00007" is refused
        // for its length.
        bool digits =
            !sheets.empty() && sheets.size() <= 4 &&
            std::all_of(sheets.begin(), sheets.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || std::stoi(sheets) < 1) {
            return Fail("количество листов: введите целое число от 1 до 9999");
        }
        // Leading zeros go: "007" becomes "7".
        out[std::string(kSheets)] = std::to_string(std::stoi(sheets));
    }
    return out;
}

std::string DisplayName(std::string_view kind, const Fields& checked) {
    const Template* t = FindTemplate(kind);
    std::string title = t ? t->Title : std::string(kind);
    std::string subject;
    if (kind == "bound") {
        // The "0" keeps stoi from throwing when the fields hold no sheet count.
        int n = std::stoi(OrBlank(ValueOf(checked, kSheets), "0"));
        subject = fmt::format("{} {}", n, Agreeing(n, "лист", "листа", "листов"));
    } else if (kind == "incoming") {
        std::string number = ValueOf(checked, kNumber);
        // The number names an incoming mark; the organisation stands in when there is none.
        subject = number.empty() ? ValueOf(checked, kOrg) : "№ " + number;
    } else {
        subject = ValueOf(checked, kName);
    }
    return subject.empty() ? title : fmt::format("{} — {}", title, subject);
}

Result<Drawing> Draw(std::string_view kind, const Fields& fields, const stdfs::path& fontFile) {
    // Raw fields may be passed in. Fields already checked come through a second time unchanged.
    auto checked = Checked(kind, fields);
    if (!checked) return Fail(checked.error());
    if (!fs::FileExists(fontFile)) {
        return Fail(fmt::format("не найден файл шрифта {}", fontFile.string()));
    }
    // cairo opens the file itself and keeps its own copy of the pattern.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(fontFile.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, 0);
    FacePtr face(cairo_ft_font_face_create_for_pattern(pattern));
    FcPatternDestroy(pattern);
    if (auto st = cairo_font_face_status(face.get()); st != CAIRO_STATUS_SUCCESS) {
        return Fail(CairoError(st));
    }

    const Spec spec = SpecOf(kind, *checked);
    Layout layout;
    {
        // One pixel is enough, since this surface only serves to measure text.
        SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
        CairoPtr cr(cairo_create(scratch.get()));
        UseFont(cr.get(), face.get());
        layout = LayOut(cr.get(), spec);
        if (auto st = cairo_status(cr.get()); st != CAIRO_STATUS_SUCCESS) {
            return Fail(CairoError(st));
        }
    }

    Drawing out{.WidthPt = layout.W, .HeightPt = layout.H};
    {
        // The surface writes into out.PDF through a pointer, so out must outlive it and stay where
        // it is until the surface is finished.
        SurfacePtr pdf(cairo_pdf_surface_create_for_stream(Append, &out.PDF, layout.W, layout.H));
        CairoPtr cr(cairo_create(pdf.get()));
        UseFont(cr.get(), face.get());
        Paint(cr.get(), layout);
        cairo_show_page(cr.get());
        auto st = cairo_status(cr.get());
        // The context's status is read before the context goes. Finishing the surface writes the
        // rest of the PDF, so errors from that show only in the surface status afterwards, and the
        // first error found is the one reported.
        cr.reset();
        cairo_surface_finish(pdf.get());
        if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(pdf.get());
        if (st != CAIRO_STATUS_SUCCESS) return Fail(CairoError(st));
    }
    {
        // A mark 246 points wide gets the full scale, 984 pixels; one 800 points high gets 1600 /
        // 800 = 2. The 1.0 keeps the divisor from being zero.
        const double scale =
            std::min(kPreviewScale, kPreviewMax / std::max({layout.W, layout.H, 1.0}));
        const int w = std::max(1, static_cast<int>(std::lround(layout.W * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(layout.H * scale)));
        // A new ARGB32 surface starts fully transparent, which leaves the picture clear around the
        // ink.
        SurfacePtr png(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        CairoPtr cr(cairo_create(png.get()));
        // Taken from the rounded pixel size, not from scale, so the layout fills the bitmap
        // exactly on both axes.
        cairo_scale(cr.get(), static_cast<double>(w) / layout.W, static_cast<double>(h) / layout.H);
        UseFont(cr.get(), face.get());
        Paint(cr.get(), layout);
        auto st = cairo_status(cr.get());
        cr.reset();
        if (st == CAIRO_STATUS_SUCCESS) {
            // Pending drawing has to reach the pixels before they are encoded.
            cairo_surface_flush(png.get());
            st = cairo_surface_write_to_png_stream(png.get(), Append, &out.PNG);
        }
        if (st != CAIRO_STATUS_SUCCESS) return Fail(CairoError(st));
    }
    return out;
}

}  // namespace orvek::marks
