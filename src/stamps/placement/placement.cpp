/*
 * Turns the JSON list of placed marks into typed values, and those into PDF marks with a position,
 * angle and scale for the PDF library to draw. ParsePayload checks only structure and types; page
 * numbers, ranges and mark kinds are judged later, in WithMarks, where the document is known.
 * ApplyToPDF and ApplyToMemory both run through WithMarks and differ only in the callback that
 * draws. ViewTurns decides page rotation for the stamping and for ResultPageSizes alike, which is
 * what keeps the predicted sizes in step with the result.
 */
#include "stamps/placement/placement.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "imaging/imgpdf/imgpdf.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/jsontext/jsontext.h"
#include "shared/utf8/utf8.h"

namespace orvek::placement {

namespace {

using Json = nlohmann::json;

// Reads the payload the way the page writes it: missing keys and nulls count as zero or empty,
// a value of the wrong type fails.
struct Reader {
    // Path of the object being read, with its closing dot, such as "pages[0].items[2].", or empty
    // at the top. Messages put the key straight after it.
    std::string Where;

    Error Bad(std::string_view key, std::string_view wanted, const Json& v) const {
        return Error(fmt::format("неверные данные: {}{}: ожидается {}, а не {}", Where, key, wanted,
                                 v.type_name()));
    }

    Result<double> Number(const Json& obj, const char* key) const {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return 0.0;
        if (!it->is_number()) return Fail(Bad(key, "число", *it));
        return it->get<double>();
    }

    // A whole number; 339.0 counts as one, 339.5 does not.
    Result<int64_t> WholeValue(const Json& v, std::string_view key) const {
        // Integers are taken without passing through double, so an ID such as 9007199254740993
        // keeps its last digit.
        if (v.is_number_integer()) return v.get<int64_t>();
        if (v.is_number_float()) {
            double d = v.get<double>();
            // The limit lies just under 2^53, below which a double holds every whole number
            // exactly, and it also keeps the cast within int64_t.
            if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9e15) {
                return static_cast<int64_t>(d);
            }
            return Fail(Error(fmt::format("неверные данные: {}{}: ожидается целое число, а не {}",
                                          Where, key, jsontext::Brief(v))));
        }
        return Fail(Bad(key, "целое число", v));
    }

    Result<int64_t> Whole(const Json& obj, const char* key) const {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return int64_t{0};
        return WholeValue(*it, key);
    }

    // Takes the whole Result so that an earlier error passes through unchanged and a caller has
    // one thing to test.
    Result<int> Narrow(Result<int64_t> v, std::string_view key) const {
        if (!v) return Fail(v.error());
        if (*v < INT32_MIN || *v > INT32_MAX) {
            return Fail(Error(
                fmt::format("неверные данные: {}{}: число вне допустимых пределов", Where, key)));
        }
        return static_cast<int>(*v);
    }

    Result<int> Int(const Json& obj, const char* key) const { return Narrow(Whole(obj, key), key); }

    // The pointer leads either into obj, which must outlive its use, or to a shared empty array
    // that lives as long as the program. Callers can therefore loop without a case for a missing
    // list.
    Result<const Json*> List(const Json& obj, const char* key) const {
        static const Json kEmpty = Json::array();
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return &kEmpty;
        if (!it->is_array()) return Fail(Bad(key, "список", *it));
        return &*it;
    }

    Result<const Json*> Object(const Json& v) const {
        if (!v.is_object()) {
            // Here the object itself is at fault, not a key in it, so the closing dot is cut:
            // "pages[0]." is reported as "pages[0]". An empty path means the whole payload and
            // gets a word of its own.
            return Fail(Error(fmt::format(
                "неверные данные: {}: ожидается объект, а не {}",
                Where.empty() ? "данные" : Where.substr(0, Where.size() - 1), v.type_name())));
        }
        return &v;
    }
};

Result<PlacedItem> ReadItem(const Json& v, const std::string& where) {
    Reader r{where};
    auto obj = r.Object(v);
    if (!obj) return Fail(obj.error());
    PlacedItem item;
    // Any text is accepted as a kind, and a missing one stays empty; MarkScale is where an unknown
    // kind fails.
    if (auto it = v.find("kind"); it != v.end() && !it->is_null()) {
        if (!it->is_string()) return Fail(r.Bad("kind", "текст", *it));
        item.Kind = it->get<std::string>();
    }
    auto id = r.Whole(v, "id");
    auto x = r.Number(v, "xUi");
    auto y = r.Number(v, "yUi");
    auto turn = r.Number(v, "rotationUi");
    auto w = r.Int(v, "previewW");
    auto h = r.Int(v, "previewH");
    // All six fields are read before any is judged, and the first error in this order is the one
    // reported. The values may be dereferenced only after this loop.
    for (const Error* e :
         {id ? nullptr : &id.error(), x ? nullptr : &x.error(), y ? nullptr : &y.error(),
          turn ? nullptr : &turn.error(), w ? nullptr : &w.error(), h ? nullptr : &h.error()}) {
        if (e != nullptr) return Fail(*e);
    }
    item.ID = *id;
    item.XUi = *x;
    item.YUi = *y;
    item.RotationUi = *turn;
    item.PreviewW = *w;
    item.PreviewH = *h;
    return item;
}

// Brings an angle into 0 <= a < 360.
double Reduced(double a) {
    // fmod keeps the sign of its argument, so a negative remainder needs a full turn added: -90
    // becomes 270.
    a = std::fmod(a, 360);
    return a < 0 ? a + 360 : a;
}

int Reduced(int a) {
    // The remainder of a negative int is negative, hence the added turn and the second %: -90
    // gives 270, and 450 gives 90.
    return ((a % 360) + 360) % 360;
}

// What a library entry is drawn from: a picture, or the first page of a PDF (a mark the
// program drew as vectors), with its size as shown, in pixels or points.
struct Source {
    // SourceOf sets exactly one of Picture and Form. With both empty the entry has not been loaded
    // yet, which is how WithMarks recognises it.
    std::shared_ptr<const pdflib::PicturePage> Picture;
    std::shared_ptr<const stdfs::path> Form;
    double W = 0, H = 0;
};

// A PDF is written to a file of its own for the PDF library, removed when the work ends.
Result<Source> SourceOf(std::string bytes, std::vector<std::unique_ptr<fs::RemovedOnExit>>& forms) {
    // The leading bytes decide, not the mark's kind, so a mark of any known kind can be a picture
    // or a PDF.
    if (!bytes.starts_with("%PDF-")) {
        auto made = imgpdf::PictureOf(std::move(bytes));
        if (!made) return Fail(made.error());
        auto picture = std::make_shared<const pdflib::PicturePage>(std::move(*made));
        // EXIF orientations 5 to 8 include a quarter turn, so the stored sides trade places: 600 x
        // 200 pixels stored are 200 x 600 as shown.
        bool sideways = picture->Orientation >= 5 && picture->Orientation <= 8;
        double w = sideways ? picture->Height : picture->Width;
        double h = sideways ? picture->Width : picture->Height;
        return Source{.Picture = std::move(picture), .W = w, .H = h};
    }
    auto path = fs::MakeTempFile("mark_form_", ".pdf");
    if (!path) return Fail(path.error());
    // Registered before the write, so a failure in any later step still leaves the file in the
    // care of its remover. The caller owns the list and must keep it until the stamping is done.
    forms.push_back(std::make_unique<fs::RemovedOnExit>(*path));
    if (auto st = fs::WriteFileAtomic(*path, bytes, 0600); !st) return Fail(st.error());
    auto pages = pdflib::PageGeometries(*path);
    if (!pages) return Fail(pages.error());
    // The size comes from the first page, so front() below needs at least one.
    if (pages->empty()) return Fail("в отметке нет страниц");
    return Source{.Form = std::make_shared<const stdfs::path>(*path),
                  .W = pages->front().Width,
                  .H = pages->front().Height};
}

}  // namespace

Result<ApplyPayload> ParsePayload(std::string_view json) {
    auto parsed = jsontext::Parse(json);
    if (!parsed) return Wrapped("неверные данные", parsed.error());
    const Json& j = *parsed;
    Reader top{""};
    auto obj = top.Object(j);
    if (!obj) return Fail(obj.error());
    ApplyPayload payload;
    auto pages = top.List(j, "pages");
    if (!pages) return Fail(pages.error());
    // The index is not compared with the document here, since the payload does not say how many
    // pages there are; WithMarks skips pages outside it.
    for (size_t i = 0; i < (*pages)->size(); ++i) {
        const Json& pv = (**pages)[i];
        Reader r{fmt::format("pages[{}].", i)};
        if (auto o = r.Object(pv); !o) return Fail(o.error());
        PagePlacements page;
        auto index = r.Int(pv, "pageIndex");
        if (!index) return Fail(index.error());
        page.PageIndex = *index;
        // A page with missing or empty items is still kept, because an empty list cancels an
        // earlier list for the same page.
        auto items = r.List(pv, "items");
        if (!items) return Fail(items.error());
        for (size_t k = 0; k < (*items)->size(); ++k) {
            auto item = ReadItem((**items)[k], fmt::format("pages[{}].items[{}].", i, k));
            if (!item) return Fail(item.error());
            page.Items.push_back(std::move(*item));
        }
        payload.Pages.push_back(std::move(page));
    }
    auto turns = top.List(j, "pageViewRotationDeg");
    if (!turns) return Fail(turns.error());
    for (size_t i = 0; i < (*turns)->size(); ++i) {
        const Json& v = (**turns)[i];
        // A null takes up its place as 0, so that later entries still line up with their page
        // numbers.
        auto deg = v.is_null()
                       ? Result<int>(0)
                       : top.Narrow(top.WholeValue(v, fmt::format("pageViewRotationDeg[{}]", i)),
                                    "pageViewRotationDeg");
        if (!deg) return Fail(deg.error());
        payload.PageViewRotationDeg.push_back(*deg);
    }
    return payload;
}

double MarkAngle(double rotationUi) {
    // The outer reduction is for 0, which would otherwise come out as 360. 90 goes to 270 and then
    // to -90; 180 stays 180 because the comparison is strict.
    double a = Reduced(360 - Reduced(rotationUi));
    return a > 180 ? a - 360 : a;
}

Result<double> MarkScale(const PlacedItem& item, image::Size picture) {
    return MarkScale(item, picture.Width, picture.Height);
}

Result<double> MarkScale(const PlacedItem& item, double w, double h) {
    // The box is ignored for seals. An 800 x 600 picture gets about 107.72 / 800 = 0.1346, and the
    // floor of 1 prevents division by zero for an empty size.
    if (item.Kind == "stamp") return kSealPt / std::max({w, h, 1.0});
    if (item.Kind == "signature" || item.Kind == "otherstamp" || item.Kind == "qr") {
        // The smaller of the two scales fits the picture inside its box with proportions kept. For
        // 600 x 200 in a 339 x 339 box, sx is 339 * 0.75 / 600 = 0.42375 and sy is 1.27125, so
        // 0.42375 is used.
        double ph = item.PreviewH > 0 ? item.PreviewH : kDefaultBoxPx;
        // With no width given it follows the height: a 600 x 200 picture at 113 pixels high gets
        // 339.
        double pw = item.PreviewW > 0 ? item.PreviewW : std::trunc(w * ph / std::max(h, 1.0));
        double sx = pw * kPointsPerInch / kFrameDpi / std::max(w, 1.0);
        double sy = ph * kPointsPerInch / kFrameDpi / std::max(h, 1.0);
        return std::min(sx, sy);
    }
    return Fail(fmt::format("неизвестный вид отметки «{}»", item.Kind));
}

std::map<int, int> ViewTurns(const workdoc::DocumentMeta& meta, const std::vector<int>& viewDeg,
                             const std::vector<int>& current,
                             const std::vector<bool>& ownIncluded) {
    std::map<int, int> turns;
    for (int i = 0; i < meta.Pages; ++i) {
        // Each list may be shorter than the document; a page past its end counts as unturned, or
        // as not included.
        const auto at = static_cast<size_t>(i);
        int view = at < viewDeg.size() ? viewDeg[at] : 0;
        int portrait = meta.TurnedToPortrait(i) ? 90 : 0;
        bool included = at < ownIncluded.size() && ownIncluded[at];
        int own = !included && at < meta.PageRotate.size() ? meta.PageRotate[at] : 0;
        int now = at < current.size() ? current[at] : 0;
        // The wanted rotation less the one already in the file. A page rotated 90 in both, with an
        // unturned view, gives 0; if its own rotation counts as part of the view, 0 - 90 gives
        // 270.
        int turn = Reduced(Reduced(view + portrait + own) - Reduced(now));
        // Angles that are not quarter turns are dropped, since a PDF page can only be rotated in
        // steps of 90.
        if (turn != 0 && turn % 90 == 0) turns[i + 1] = turn;
    }
    return turns;
}

std::vector<workdoc::PageMeta> ResultPageSizes(const workdoc::DocumentMeta& meta,
                                               const std::vector<int>& viewDeg) {
    // Uses the same arguments as WithMarks, so both see the same turns.
    const auto turns = ViewTurns(meta, viewDeg, meta.PageRotate);
    std::vector<workdoc::PageMeta> sizes;
    for (int i = 0; i < meta.Pages && static_cast<size_t>(i) < meta.PageSizes.size(); ++i) {
        auto size = meta.PageSizes[static_cast<size_t>(i)];
        auto turn = turns.find(i + 1);
        // The sizes are already as shown with the page's own rotation, so only the added turn
        // matters: 595 x 842 turned by 90 or 270 becomes 842 x 595.
        if (turn != turns.end() && turn->second % 180 != 0) std::swap(size.WidthPt, size.HeightPt);
        sizes.push_back(size);
    }
    return sizes;
}

namespace {

// Positions, turns and sizes as the page sent them, held to what a page can use before any
// reaches a content stream: finite, and positions within the largest page a PDF has.
Status CheckItem(const PlacedItem& item, int page, size_t k) {
    auto bad = [&](std::string_view what) {
        // k counts from 0 and is raised to count from 1 for the message; page arrives counted from
        // 1 already.
        return Fail(Error(
            fmt::format("отметка {} на странице {}: {} вне допустимых пределов", k + 1, page, what),
            ErrorKind::BadArgument));
    };
    auto within = [](double v, double limit) { return std::isfinite(v) && std::abs(v) <= limit; };
    if (!within(item.XUi, kMaxCoordinate) || !within(item.YUi, kMaxCoordinate)) {
        return bad("положение");
    }
    if (!within(item.RotationUi, kMaxTurnDegrees)) return bad("угол");
    // Zero passes, because it means that no box was given and MarkScale chooses one.
    if (item.PreviewW < 0 || item.PreviewW > kMaxPreviewPx || item.PreviewH < 0 ||
        item.PreviewH > kMaxPreviewPx) {
        return bad("размер");
    }
    return {};
}

// Gathers every page's marks and hands them to stamp (with the page turns) while the files
// they are drawn from exist; gives what stamp gives.
template <typename Stamp>
auto WithMarks(const workdoc::DocumentMeta& meta, const std::vector<PagePlacements>& pages,
               const Lookup& lookup, const std::vector<int>& viewDeg, const Stamp& stamp)
    -> decltype(stamp(std::map<int, int>{}, std::map<int, std::vector<pdflib::Mark>>{})) {
    // meta was read from the source, so its rotations are the file's.
    const auto turns = ViewTurns(meta, viewDeg, meta.PageRotate);
    // Keyed by kind and ID together, so each library entry is looked up and decoded once per call,
    // and marks of the same entry share one picture or form.
    std::map<std::pair<std::string, int64_t>, Source> sources;
    // Marks carry the paths of these files, so the list has to outlive the call to stamp at the
    // end.
    std::vector<std::unique_ptr<fs::RemovedOnExit>> forms;
    std::map<int, std::vector<pdflib::Mark>> marks;
    for (const auto& page : pages) {
        // Skipped before its items are checked, so a bad number on a page outside the document is
        // no error.
        if (page.PageIndex < 0 || page.PageIndex >= meta.Pages) continue;
        const int n = page.PageIndex + 1;
        const auto& shown = meta.PageSizes[static_cast<size_t>(page.PageIndex)];
        auto turn = turns.find(n);
        // Positions were measured on the page as the screen showed it, so a quarter turn swaps the
        // sides used to find its centre.
        bool across = turn != turns.end() && turn->second % 180 != 0;
        const double w = across ? shown.HeightPt : shown.WidthPt;
        const double h = across ? shown.WidthPt : shown.HeightPt;

        std::vector<pdflib::Mark> others, seals;
        for (size_t k = 0; k < page.Items.size(); ++k) {
            const auto& item = page.Items[k];
            if (auto st = CheckItem(item, n, k); !st) return Fail(st.error());
            // The first use inserts an empty entry, filled below. A failure on the way leaves the
            // function, so an empty entry is not met again.
            auto& source = sources[{item.Kind, item.ID}];
            if (!source.Picture && !source.Form) {
                auto bytes = lookup(item.Kind, item.ID);
                if (!bytes) return Fail(bytes.error());
                auto made = SourceOf(std::move(*bytes), forms);
                if (!made) return Fail(made.error());
                source = std::move(*made);
            }
            auto scale = MarkScale(item, source.W, source.H);
            if (!scale) return Fail(scale.error());
            // Offsets run from the page centre: on a 595 x 842 page a mark at 297.5, 421 gets 0,
            // 0.
            pdflib::Mark mark{
                .Picture = source.Picture,
                .Form = source.Form,
                .X = item.XUi - w / 2,
                .Y = item.YUi - h / 2,
                .Angle = MarkAngle(item.RotationUi),
                .Scale = *scale,
                // A seal or signature scanned on white keeps the text under it
                // readable; a picture with its own transparency is drawn as it
                // is, and a QR code needs its white to be read.
                .Multiply = source.Picture && source.Picture->Alpha.empty() && item.Kind != "qr"};
            (item.Kind == "stamp" ? seals : others).push_back(std::move(mark));
        }
        // Seals go over signatures and codes, whatever the order they were placed in.
        others.insert(others.end(), seals.begin(), seals.end());
        // The latest list for a page replaces the earlier one, and an empty list removes it, so a
        // seal followed by an empty list for the same page leaves nothing to draw.
        if (others.empty()) {
            marks.erase(n);
        } else {
            marks[n] = std::move(others);
        }
    }
    // Turned views alone do not produce a copy; at least one mark has to remain.
    if (marks.empty()) return Fail("на страницах нет размещённых отметок");
    return stamp(turns, marks);
}

}  // namespace

Status ApplyToPDF(const stdfs::path& source, const stdfs::path& target,
                  const workdoc::DocumentMeta& meta, const std::vector<PagePlacements>& pages,
                  const Lookup& lookup, const std::vector<int>& viewDeg) {
    // The lambda's return type becomes that of WithMarks, so the same code gives a Status here and
    // the file's bytes in ApplyToMemory.
    return WithMarks(meta, pages, lookup, viewDeg, [&](const auto& turns, const auto& marks) {
        return pdflib::StampPages(source, turns, marks, target);
    });
}

Result<std::string> ApplyToMemory(const stdfs::path& source, const workdoc::DocumentMeta& meta,
                                  const std::vector<PagePlacements>& pages, const Lookup& lookup,
                                  const std::vector<int>& viewDeg) {
    return WithMarks(meta, pages, lookup, viewDeg, [&](const auto& turns, const auto& marks) {
        return pdflib::StampPagesToMemory(source, turns, marks);
    });
}

}  // namespace orvek::placement
