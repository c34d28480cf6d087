// Pages made of pictures, and page boxes: sizes as shown and cropping by the boxes.
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string_view>

#include "pdflib/internal.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"

namespace orvek::pdflib {

namespace {

using internal::Damaged;
using internal::SourceError;
using internal::WriteAtomically;

// Writes through object streams with compression on. Stream data still waiting in a source file is
// read only during this call, so a qpdf exception here becomes a write failure and not a
// damaged-input one.
Status Write(QPDF& pdf, const stdfs::path& out) {
    try {
        return WriteAtomically(pdf, out, [](QPDFWriter& w) {
            w.setObjectStreamMode(qpdf_o_generate);
            w.setCompressStreams(true);
        });
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

// Runs the data through a chain of two pipelines: flate compresses and passes its output on to
// buffer. The buffer is declared first because flate keeps a pointer to it. finish() must come
// before the buffer is taken, since it pushes out the last compressed bytes and closes the buffer
// behind it.
std::string Deflate(std::string_view data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    auto b = buffer.getBufferSharedPointer();
    return std::string(internal::Bytes(b));
}

// Builds only the dictionary of an image. The stream has no data yet, so the caller must follow
// with replaceStreamData, which also sets the filter.
QPDFObjectHandle ImageStream(QPDF& pdf, int width, int height, const char* colorSpace, int bits) {
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
    return image;
}

// The picture's XObject; Flate data is compressed here so the writer's settings do not matter.
Result<QPDFObjectHandle> PictureObject(QPDF& pdf, const PicturePage& p) {
    // Widened before multiplying: 50000 x 50000 is 2.5 billion pixels, more than a 32-bit int
    // holds. Both sides must be positive, which the callers check first, because a negative value
    // would turn into a huge count.
    const size_t pixels = static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height);
    // JPEG bytes go into the PDF as they are under /DCTDecode, with no recompression. On this path
    // Color and Alpha are not read, and the channel count alone picks the colour space.
    if (!p.Jpeg.empty()) {
        const char* space = p.Components == 1   ? "/DeviceGray"
                            : p.Components == 3 ? "/DeviceRGB"
                            : p.Components == 4 ? "/DeviceCMYK"
                                                : nullptr;
        if (space == nullptr) {
            return Fail(fmt::format("JPEG с {} каналами не поддерживается", p.Components));
        }
        QPDFObjectHandle image = ImageStream(pdf, p.Width, p.Height, space, p.BitsPerComponent);
        // Each pair in /Decode gives the values for the lowest and the highest sample of one
        // channel. The pair "1 0" swaps them, so a stored 0 reads as full ink and a stored 255 as
        // none.
        if (p.Components == 4 && p.InvertedCmyk) {
            image.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        }
        image.replaceStreamData(p.Jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        return image;
    }
    // The colour space follows from the amount of data. For a 10 x 10 picture, 100 bytes mean gray
    // and 300 mean RGB; other sizes, such as 400, are refused.
    const char* space = p.Color.size() == pixels       ? "/DeviceGray"
                        : p.Color.size() == pixels * 3 ? "/DeviceRGB"
                                                       : nullptr;
    if (space == nullptr) return Fail("pdf: размер данных изображения не совпадает с его размером");
    if (!p.Alpha.empty() && p.Alpha.size() != pixels) {
        return Fail("pdf: размер прозрачности не совпадает с размером изображения");
    }
    QPDFObjectHandle image = ImageStream(pdf, p.Width, p.Height, space, 8);
    image.replaceStreamData(Deflate(p.Color), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    // PDF keeps transparency apart from colour: the alpha bytes become a second gray image of the
    // same size, tied to the first by /SMask. An empty Alpha leaves the picture opaque.
    if (!p.Alpha.empty()) {
        QPDFObjectHandle mask = ImageStream(pdf, p.Width, p.Height, "/DeviceGray", 8);
        mask.replaceStreamData(Deflate(p.Alpha), QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
        image.getDict().replaceKey("/SMask", mask);
    }
    return image;
}

// The matrix that draws the unit square of the stored picture onto a page of the shown size
// w x h, turned or mirrored as the EXIF orientation says.
std::array<int, 6> PlacementMatrix(int orientation, int w, int h) {
    // The six numbers are in the order of the cm operator: (x, y) goes to (a x + c y + e, b x + d
    // y + f). Here w and h are the sizes after turning, so for 5 to 8 the caller swaps them first.
    // Example: orientation 6 with w = 300, h = 400 gives {0, -400, 300, 0, 0, 400}, which sends
    // the stored top left corner (0, 1) to (300, 400), the top right. Values outside 2 to 8 draw
    // the picture upright.
    switch (orientation) {
        case 2:
            return {-w, 0, 0, h, w, 0};
        case 3:
            return {-w, 0, 0, -h, w, h};
        case 4:
            return {w, 0, 0, -h, 0, h};
        case 5:
            return {0, -h, -w, 0, w, h};
        case 6:
            return {0, -h, w, 0, 0, h};
        case 7:
            return {0, h, w, 0, 0, 0};
        case 8:
            return {0, h, -w, 0, w, 0};
        default:
            return {w, 0, 0, h, 0, 0};
    }
}

// A PDF rectangle may name any two opposite corners, so they are sorted here; the arithmetic on
// boxes elsewhere relies on Llx <= Urx and Lly <= Ury.
Box Ordered(const QPDFObjectHandle::Rectangle& r) {
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
            std::max(r.lly, r.ury)};
}

// Boxes that do not meet give a result whose upper corner lies below or left of its lower one.
// That is not an error here; callers must ask IsEmpty before using the result.
Box Intersect(const Box& a, const Box& b) {
    return {std::max(a.Llx, b.Llx), std::max(a.Lly, b.Lly), std::min(a.Urx, b.Urx),
            std::min(a.Ury, b.Ury)};
}

bool IsEmpty(const Box& b) {
    // Written as a negated test so that a NaN coordinate, for which every comparison is false,
    // also counts as empty. Boxes of zero width or height are empty too.
    return !(b.Urx > b.Llx && b.Ury > b.Lly);
}

// MediaBox and CropBox stay in the page's own unturned space, while Width and Height are those of
// the page as shown. Attributes are looked up through the page tree, so inherited values count;
// the false argument asks for no copy, because nothing is changed here.
PageGeometry GeometryOf(QPDFPageObjectHelper& page) {
    PageGeometry g;
    QPDFObjectHandle media = page.getAttribute("/MediaBox", false);
    // A page without a usable media box is shown as US Letter, as readers do.
    g.MediaBox = media.isRectangle() ? Ordered(media.getArrayAsRectangle()) : Box{0, 0, 612, 792};
    QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
    g.CropBox = g.MediaBox;
    if (crop.isRectangle()) {
        Box visible = Intersect(Ordered(crop.getArrayAsRectangle()), g.MediaBox);
        // A crop box that misses the media box altogether is ignored, and the whole media box
        // stays visible.
        if (!IsEmpty(visible)) g.CropBox = visible;
    }
    QPDFObjectHandle r = page.getAttribute("/Rotate", false);
    int rotate = r.isInteger() ? r.getIntValueAsInt() : 0;
    // Brings the rotation to 0, 90, 180 or 270. Since % keeps the sign in C++, 4 is added before
    // the second remainder: -90 gives -1, then 3, then 270. 450 gives 5, then 1, then 90. A value
    // that is no multiple of 90 is cut towards zero, so 45 counts as 0.
    g.Rotate = ((rotate / 90 % 4) + 4) % 4 * 90;
    double w = g.CropBox.Urx - g.CropBox.Llx;
    double h = g.CropBox.Ury - g.CropBox.Lly;
    bool across = g.Rotate == 90 || g.Rotate == 270;
    g.Width = across ? h : w;
    g.Height = across ? w : h;
    return g;
}

// A point on the page as shown back in the page's own space.
std::pair<double, double> FromShown(const PageGeometry& g, double x, double y) {
    const Box& v = g.CropBox;
    double w = v.Urx - v.Llx;
    double h = v.Ury - v.Lly;
    // Undoes the clockwise turn of /Rotate. The shown origin is the lower left corner of the
    // visible area. With a 595 x 842 crop box at the origin and Rotate 90, the shown page is 842 x
    // 595; its corner (0, 0) comes from (595, 0) and its corner (842, 0) from (595, 842).
    switch (g.Rotate) {
        case 90:
            return {v.Llx + w - y, v.Lly + x};
        case 180:
            return {v.Llx + w - x, v.Lly + h - y};
        case 270:
            return {v.Llx + y, v.Lly + h - x};
        default:
            return {v.Llx + x, v.Lly + y};
    }
}

// An affine map as PDF writes one: (x, y) goes to (a x + c y + e, b x + d y + f).
struct Affine {
    // The defaults are the identity, so Affine{} can stand for "no change" in a chain of maps.
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

    // This map applied after first.
    Affine After(const Affine& first) const {
        // The order matters. If first shifts by (10, 0) and this map scales by 2, E becomes 2 * 10
        // = 20: the point 0 goes to 10 and then to 20. Chains such as a.After(b.After(c)) are
        // therefore read from right to left.
        return {A * first.A + C * first.B,     B * first.A + D * first.B,
                A * first.C + C * first.D,     B * first.C + D * first.D,
                A * first.E + C * first.F + E, B * first.E + D * first.F + F};
    }
};

// The map from the page as shown to the page's own space.
Affine ShownToPage(const PageGeometry& g) {
    // FromShown is itself affine, so three points determine it: the image of the origin is the
    // shift, and the differences to the images of (1, 0) and (0, 1) are the columns. For Rotate 90
    // and a crop box 595 wide at the origin this gives A = 0, B = 1, C = -1, D = 0, E = 595, F =
    // 0.
    auto [e, f] = FromShown(g, 0, 0);
    auto [ax, bx] = FromShown(g, 1, 0);
    auto [cx, dy] = FromShown(g, 0, 1);
    return {ax - e, bx - f, cx - e, dy - f, e, f};
}

// What a mark draws: its object and the map from the object's own space onto its natural box
// [0, W] x [0, H] (a picture's pixels as shown, a form's points).
struct Drawn {
    // StampInto takes an uninitialized handle here as the sign that the object has not been made
    // yet.
    QPDFObjectHandle Object;
    Affine ToBox;
    double W = 0, H = 0;
};

// The picture's unit square turned as its orientation says and stretched over its shown size.
Drawn PictureDrawn(QPDFObjectHandle image, const PicturePage& p) {
    bool across = p.Orientation >= 5 && p.Orientation <= 8;
    double w = across ? p.Height : p.Width;
    double h = across ? p.Width : p.Height;
    // The turn is done inside the unit square, hence the sizes 1 and 1, and only then stretched to
    // w x h. The stretch can therefore use the shown sizes, already swapped for orientations 5 to
    // 8.
    auto o = PlacementMatrix(p.Orientation, 1, 1);
    Affine oriented{double(o[0]), double(o[1]), double(o[2]),
                    double(o[3]), double(o[4]), double(o[5])};
    return {image, Affine{w, 0, 0, h, 0, 0}.After(oriented), w, h};
}

// Where a mark goes: its natural box scaled, centred, turned by the angle and moved to its
// place on the shown page.
Affine MarkMatrix(const Mark& m, const Drawn& d, const PageGeometry& g) {
    double s = m.Scale;
    // The shift puts the centre of the scaled box on the origin, so that the turn below goes round
    // the mark's middle. A 200 x 100 box at scale 0.5 is shifted by (-50, -25).
    Affine sized{s, 0, 0, s, -d.W * s / 2, -d.H * s / 2};
    double rad = m.Angle * std::numbers::pi / 180;
    double cos = std::cos(rad), sin = std::sin(rad);
    // X and Y are measured from the centre of the shown page, with y upwards, and a positive angle
    // turns counterclockwise. ShownToPage comes last, so a mark looks the same on a page with
    // /Rotate as on one without.
    Affine turned{cos, sin, -sin, cos, g.Width / 2 + m.X, g.Height / 2 + m.Y};
    return ShownToPage(g).After(turned.After(sized.After(d.ToBox)));
}

// The first page of a PDF as a form XObject of the target, with its box.
Result<Drawn> FormDrawn(QPDF& target, QPDF& source, const stdfs::path& path) {
    auto pages = QPDFPageDocumentHelper(source).getAllPages();
    if (pages.empty()) return Fail(SourceError(path, Error("в документе нет страниц")));
    QPDFObjectHandle form = target.copyForeignObject(pages[0].getFormXObjectForPage());
    QPDFObjectHandle bbox = form.getDict().getKey("/BBox");
    if (!bbox.isRectangle()) return Fail(Damaged(path, "нет границ страницы"));
    Box b = Ordered(bbox.getArrayAsRectangle());
    // Moves the lower left corner of the form's box to the origin, as Drawn requires. A box of [10
    // 20 110 70] gives a shift of (-10, -20) and a size of 100 x 50.
    return Drawn{form, Affine{1, 0, 0, 1, -b.Llx, -b.Lly}, b.Urx - b.Llx, b.Ury - b.Lly};
}

std::string Number(double v) {
    // Numbers are written in fixed notation because PDF has no exponents. Values that would round
    // to zero at six decimals are set to zero first, which avoids output such as "-0.000000".
    if (std::abs(v) < 5e-7) v = 0;
    std::string s = fmt::format("{:.6f}", v);
    // Zeros are stripped from the end only as far as the decimal point, so 100 goes from
    // "100.000000" to "100." and then to "100" without losing its own zeros; 0.5 becomes "0.5".
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// A resource dictionary of the page's own under key, so adding to it changes no other page.
QPDFObjectHandle OwnSubdictionary(QPDFObjectHandle resources, const std::string& key) {
    // The resources passed in must already belong to the page alone, because the copy is stored
    // back into them. The returned handle refers to that stored dictionary, so entries added
    // through it later appear in the page. A missing or unusable entry becomes an empty
    // dictionary.
    QPDFObjectHandle sub = resources.getKey(key);
    sub = sub.isDictionary() ? sub.shallowCopy() : QPDFObjectHandle::newDictionary();
    resources.replaceKey(key, sub);
    return sub;
}

QPDFObjectHandle BoxObject(const Box& b) {
    // Coordinates are rounded to four decimals, with trailing zeros dropped.
    auto number = [](double v) { return QPDFObjectHandle::newReal(v, 4, true); };
    return QPDFObjectHandle::newArray(
        std::vector{number(b.Llx), number(b.Lly), number(b.Urx), number(b.Ury)});
}

}  // namespace

// Puts each picture on a page of its own, in the order given. The file is written only after the
// last page has been built, so a bad picture ends the work before out is touched.
Status BuildFromPictures(const std::vector<PicturePage>& pages, const stdfs::path& out) {
    if (pages.empty()) return Fail("нет страниц для записи");
    try {
        QPDF pdf;
        pdf.emptyPDF();
        pdf.setSuppressWarnings(true);
        QPDFPageDocumentHelper doc(pdf);
        for (const auto& p : pages) {
            if (p.Width <= 0 || p.Height <= 0) return Fail("pdf: пустое изображение страницы");
            auto image = PictureObject(pdf, p);
            if (!image) return Fail(image.error());
            bool across = p.Orientation >= 5 && p.Orientation <= 8;
            int w = across ? p.Height : p.Width;
            int h = across ? p.Width : p.Height;
            auto m = PlacementMatrix(p.Orientation, w, h);
            std::string draw =
                fmt::format("{} {} {} {} {} {} cm /Im0 Do", m[0], m[1], m[2], m[3], m[4], m[5]);
            // Without a given page size one pixel becomes one point: a 600 x 800 picture makes a
            // page of 600 x 800 points.
            std::string box = fmt::format("{} {}", w, h);
            if (p.PageWidthPt > 0 && p.PageHeightPt > 0) {
                // The margin is limited to half the short side less half a point, so it cannot use
                // up the page: on 595 x 842 a margin of 400 becomes 297, leaving a width of 1.
                // This m hides the matrix of the same name, whose numbers are already in draw.
                const double m =
                    std::clamp(p.MarginPt, 0.0, std::min(p.PageWidthPt, p.PageHeightPt) / 2 - 0.5);
                const double innerW = p.PageWidthPt - 2 * m, innerH = p.PageHeightPt - 2 * m;
                // The smaller ratio fits both sides and keeps the proportions. A 1000 x 500
                // picture on 595 x 842 without a margin gets min(0.595, 1.684) = 0.595, so it is
                // drawn 595 x 297.5 and starts 272.25 points above the bottom edge.
                double s = std::min(innerW / w, innerH / h);
                // This cm has to stand before the one already in draw: the operator nearest to Do
                // acts on the picture first. The picture is thus turned at its pixel size and then
                // scaled and centred.
                draw = fmt::format("{} 0 0 {} {} {} cm ", Number(s), Number(s),
                                   Number(m + (innerW - w * s) / 2),
                                   Number(m + (innerH - h * s) / 2)) +
                       draw;
                box = Number(p.PageWidthPt) + " " + Number(p.PageHeightPt);
            }
            QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf, "q " + draw + " Q");
            QPDFObjectHandle page = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + box + "] >>"));
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im0", *image);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", content);
            doc.addPage(QPDFPageObjectHelper(page), false);
        }
        return Write(pdf, out);
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

// The result follows document order, so the entry for page n is at index n - 1. One unreadable
// page fails the whole call.
Result<std::vector<PageGeometry>> PageGeometries(const stdfs::path& path) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, path); !st) return Fail(st.error());
    try {
        std::vector<PageGeometry> out;
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            out.push_back(GeometryOf(page));
        }
        return out;
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
}

// Takes a rectangle in PDF array syntax, such as "[0 0 100 200]", with its corners in any order.
// Text that does not parse and text that parses to something else are both reported as failures.
// An empty box is accepted here, so callers have to deal with it.
Result<Box> ParseBox(std::string_view text) {
    QPDFObjectHandle obj;
    try {
        obj = QPDFObjectHandle::parse(std::string(text), "box");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    if (!obj.isRectangle()) return Fail(fmt::format("не прямоугольник: {}", text));
    Box b = Ordered(obj.getArrayAsRectangle());
    // Being a rectangle only means being an array of four numbers, so infinite values are turned
    // away separately before they can reach box arithmetic.
    for (double v : {b.Llx, b.Lly, b.Urx, b.Ury}) {
        if (!std::isfinite(v)) return Fail(fmt::format("не прямоугольник: {}", text));
    }
    return b;
}

namespace {

// Writes a document changed in place; the writer reads the source's streams only now.
Status WriteEdited(QPDF& pdf, const stdfs::path& out) {
    // Unlike Write, this leaves the writer's settings at their defaults, as the document is an
    // existing one with some pages changed.
    try {
        return WriteAtomically(pdf, out, [](QPDFWriter&) {});
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

}  // namespace

// The area is given in coordinates of the page as shown and applied to each selected page by that
// page's own geometry. An empty page list selects the whole document. Page numbers start at 1 and
// are all checked before the first page is changed.
Status SetPageBoxes(const stdfs::path& in, const std::vector<int>& pages, const Box& shown,
                    const stdfs::path& out, bool dropOutside) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in); !st) return st;
    try {
        auto all = QPDFPageDocumentHelper(pdf).getAllPages();
        const int count = static_cast<int>(all.size());
        // A set also removes repeated numbers. This matters because the area is measured from the
        // current crop box: cutting the same page twice with a left edge of 10 would start it at
        // 20 on the second pass.
        std::set<int> selected(pages.begin(), pages.end());
        if (pages.empty()) {
            for (int p = 1; p <= count; ++p) selected.insert(p);
        }
        if (selected.empty()) return Fail("нет страниц для записи");
        for (int p : selected) {
            if (p < 1 || p > count) {
                return Fail(SourceError(
                    in, Error(fmt::format("нет страницы {} (всего страниц: {})", p, count))));
            }
        }
        for (int p : selected) {
            auto& page = all[static_cast<size_t>(p - 1)];
            PageGeometry g = GeometryOf(page);
            // Opposite corners stay opposite under a quarter turn but may trade places, so the box
            // is sorted again below. On a 595 x 842 page with Rotate 90, the shown area (0, 0) to
            // (100, 200) maps to (595, 0) and (395, 100), which makes the box 395, 0, 595, 100.
            auto [x0, y0] = FromShown(g, shown.Llx, shown.Lly);
            auto [x1, y1] = FromShown(g, shown.Urx, shown.Ury);
            Box box =
                Intersect({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)},
                          g.CropBox);
            // An area reaching partly over the edge has been clipped to the visible page; only one
            // with nothing left fails. Pages handled earlier are changed in memory alone, so no
            // output appears in that case.
            if (IsEmpty(box)) return Fail(fmt::format("область обрезки вне страницы {}", p));
            // Set on the page itself, so inherited boxes no longer apply to it.
            page.getObjectHandle().replaceKey("/MediaBox", BoxObject(box));
            page.getObjectHandle().replaceKey("/CropBox", BoxObject(box));
            if (dropOutside) internal::DropOutside(pdf, page, box);
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(in, e.what()));
    }
    // Kept outside the try block so that a failure to write is not reported as damage in the
    // input.
    return WriteEdited(pdf, out);
}

namespace {

// The inverse of an invertible map.
Affine Inverse(const Affine& m) {
    // The determinant must not be zero. PlaceOnA4 passes the result of ShownToPage, a quarter turn
    // with a shift, whose determinant is 1.
    const double det = m.A * m.D - m.B * m.C;
    const Affine lin{m.D / det, -m.B / det, -m.C / det, m.A / det, 0, 0};
    // The shift of the inverse is the old shift sent through the inverted linear part, with its
    // sign reversed. For a scale of 2 with a shift of 10 this gives a scale of 0.5 and a shift of
    // -5.
    return {lin.A, lin.B, lin.C, lin.D, -(lin.A * m.E + lin.C * m.F), -(lin.B * m.E + lin.D * m.F)};
}

// The box holding the corners of b mapped by m.
Box Mapped(const Affine& m, const Box& b) {
    // All four corners are needed, since after a turn any of them may become the outermost one in
    // some direction.
    double xs[4], ys[4];
    const double cx[4] = {b.Llx, b.Urx, b.Llx, b.Urx}, cy[4] = {b.Lly, b.Lly, b.Ury, b.Ury};
    for (int k = 0; k < 4; ++k) {
        xs[k] = m.A * cx[k] + m.C * cy[k] + m.E;
        ys[k] = m.B * cx[k] + m.D * cy[k] + m.F;
    }
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
            *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
}

constexpr double kA4W = 595, kA4H = 842;

// The sizes of A4 are kept in whole points, so the two-point tolerance lets real pages of about
// 595.28 x 841.89 pass. A page with a rotation is not taken as it is, even when it would be shown
// upright.
bool IsA4PortraitAsIs(const PageGeometry& g) {
    const double w = g.CropBox.Urx - g.CropBox.Llx, h = g.CropBox.Ury - g.CropBox.Lly;
    return g.Rotate == 0 && std::abs(w - kA4W) <= 2 && std::abs(h - kA4H) <= 2;
}

}  // namespace

// Puts each page, shrunk or enlarged to fit, in the middle of an upright A4 page. The turn list is
// indexed from 0 by page position and may be shorter than the document; pages beyond its end are
// not turned. A page that is already upright A4 and needs no turn is left untouched.
Status PlaceOnA4(const stdfs::path& in, const std::vector<bool>& turn, const stdfs::path& out) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in); !st) return st;
    try {
        auto all = QPDFPageDocumentHelper(pdf).getAllPages();
        if (all.empty()) return Fail("в документе нет страниц");
        // Holds the content streams already turned into forms. One stream can carry only one /BBox
        // and one set of /Resources, so if another page shows the same stream differently it must
        // get a copy.
        std::set<QPDFObjGen> ownContents;
        std::map<std::string, QPDFObjectHandle> forms;  // by what they show
        for (size_t i = 0; i < all.size(); ++i) {
            auto& page = all[i];
            const PageGeometry g = GeometryOf(page);
            const bool turned = i < turn.size() && turn[i];
            if (!turned && IsA4PortraitAsIs(g)) continue;
            const Affine toShown = Inverse(ShownToPage(g));
            const double w =
                g.Rotate % 180 == 0 ? g.CropBox.Urx - g.CropBox.Llx : g.CropBox.Ury - g.CropBox.Lly;
            const double h =
                g.Rotate % 180 == 0 ? g.CropBox.Ury - g.CropBox.Lly : g.CropBox.Urx - g.CropBox.Llx;
            // A clockwise quarter turn keeps the shown page in the positive quadrant.
            const Affine quarter = turned ? Affine{0, -1, 1, 0, 0, w} : Affine{};
            // The quarter turn sends (x, y) to (y, w - x), so the sides change places. An 842 x
            // 595 page turned this way becomes 595 x 842 and needs no scaling.
            const double fw = turned ? h : w, fh = turned ? w : h;
            // The lower limit of 1 keeps a very thin page from causing a division by zero. An
            // unturned 842 x 595 page gets min(595 / 842, 842 / 595), about 0.7067; it is then
            // about 420.5 high and sits about 210.8 above the bottom.
            const double scale = std::min(kA4W / std::max(fw, 1.0), kA4H / std::max(fh, 1.0));
            const Affine fit{scale, 0, 0, scale, (kA4W - scale * fw) / 2, (kA4H - scale * fh) / 2};
            // Takes the page's own coordinates to the shown page, then through the optional turn,
            // then onto A4. The same map serves the content and the annotations below, which keeps
            // them aligned.
            const Affine cm = fit.After(quarter.After(toShown));

            // The page's content, with its resources, as a form showing only what the crop box
            // shows. Pages showing the same content the same way share one form. A content
            // stream of its own becomes the form as it is stored (its bytes and compression
            // kept); content in parts is joined and read now (the page gets new content below).
            QPDFObjectHandle dict = page.getObjectHandle();
            QPDFObjectHandle contents = dict.getKey("/Contents");
            QPDFObjectHandle res = page.getAttribute("/Resources", false);
            QPDFObjectHandle group = dict.getKey("/Group");
            // The key that decides sharing. An indirect object unparses to its reference, such as
            // "7 0 R", so it is compared by identity; a direct one is written out and compared by
            // its text. The crop box is part of the key because it becomes the form's /BBox.
            const std::string shows =
                fmt::format("{}|{} {} {} {}|{}|{}", contents.unparse(), Number(g.CropBox.Llx),
                            Number(g.CropBox.Lly), Number(g.CropBox.Urx), Number(g.CropBox.Ury),
                            res.isDictionary() ? res.unparse() : "",
                            group.isDictionary() ? group.unparse() : "");
            // Must stay a reference: a new key yields an uninitialized handle, and filling it in
            // below is what lets later pages find the form.
            QPDFObjectHandle& form = forms[shows];
            if (!form.isInitialized()) {
                // insert runs only for a single stream, and its second value is true only the
                // first time that stream is seen. Content in parts, or a stream already used by
                // another form, goes to the branch that makes a new stream.
                if (contents.isStream() && ownContents.insert(contents.getObjGen()).second) {
                    form = contents;
                } else {
                    Pl_Buffer joined("page content");
                    page.pipeContents(&joined);
                    form = QPDFObjectHandle::newStream(
                        &pdf, std::string(internal::Bytes(joined.getBufferSharedPointer())));
                }
                QPDFObjectHandle formDict = form.getDict();
                formDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                formDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                // The form keeps the page's own coordinates, so its content needs no rewriting,
                // and /BBox clips away whatever lay outside the crop box.
                formDict.replaceKey("/BBox", BoxObject(g.CropBox));
                if (res.isDictionary()) formDict.replaceKey("/Resources", res.shallowCopy());
                if (group.isDictionary()) formDict.replaceKey("/Group", group);
            }
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            // The old resources now hang on the form, so the page itself needs just this one name,
            // and it cannot clash with names used inside the form.
            xobjects.replaceKey("/Pg0", form);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            dict.replaceKey("/Resources", resources);
            dict.replaceKey("/Contents",
                            QPDFObjectHandle::newStream(
                                &pdf, fmt::format("q {} {} {} {} {} {} cm /Pg0 Do Q\n",
                                                  Number(cm.A), Number(cm.B), Number(cm.C),
                                                  Number(cm.D), Number(cm.E), Number(cm.F))));
            // Set on the page itself: inherited boxes and rotation no longer apply to it.
            dict.replaceKey("/MediaBox", BoxObject({0, 0, kA4W, kA4H}));
            dict.replaceKey("/CropBox", BoxObject({0, 0, kA4W, kA4H}));
            dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
            // The three boxes are measured in the old page's coordinates, and a /UserUnit would
            // scale the new A4 size, so none of them may stay.
            for (const char* key : {"/TrimBox", "/BleedBox", "/ArtBox", "/UserUnit"}) {
                dict.removeKey(key);
            }
            QPDFObjectHandle annots = dict.getKey("/Annots");
            if (!annots.isArray()) continue;
            // Annotations are not part of the page content, so the cm operator does not move them
            // and their rectangles are mapped here instead. annot is a handle to the dictionary in
            // the document, so the change reaches the page although the loop variable is a copy.
            for (auto annot : annots.aitems()) {
                if (!annot.isDictionary() || !annot.getKey("/Rect").isRectangle()) continue;
                Box rect = Ordered(annot.getKey("/Rect").getArrayAsRectangle());
                annot.replaceKey("/Rect", BoxObject(Mapped(cm, rect)));
            }
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(in, e.what()));
    }
    return WriteEdited(pdf, out);
}

namespace {

// Turns and marks the pages of pdf, read from in. The forms' sources are opened into
// formSources, which must outlive the writing of pdf.
Status StampInto(QPDF& pdf, const stdfs::path& in, const std::map<int, int>& turns,
                 const std::map<int, std::vector<Mark>>& marks,
                 std::vector<std::unique_ptr<QPDF>>& formSources) {
    try {
        auto all = QPDFPageDocumentHelper(pdf).getAllPages();
        const int count = static_cast<int>(all.size());
        // All page numbers, angles and marks are checked through before the first change is made
        // to the document.
        auto check = [&](int p) -> Status {
            if (p >= 1 && p <= count) return {};
            return Fail(SourceError(
                in, Error(fmt::format("нет страницы {} (всего страниц: {})", p, count))));
        };
        for (const auto& [p, angle] : turns) {
            if (angle % 90 != 0) return Fail(fmt::format("недопустимый угол: {}", angle));
            if (auto st = check(p); !st) return st;
        }
        for (const auto& [p, list] : marks) {
            if (auto st = check(p); !st) return st;
            for (const auto& m : list) {
                // A mark needs either a picture with positive sides or, when it has no picture, a
                // form. If both are set the picture is the one drawn, so an empty picture fails
                // even beside a form.
                bool picture = m.Picture && m.Picture->Width > 0 && m.Picture->Height > 0;
                if (!picture && !(m.Picture == nullptr && m.Form)) {
                    return Fail("pdf: пустое изображение отметки");
                }
            }
        }
        // Turns are applied before marks, so GeometryOf sees the new rotation below and marks are
        // placed relative to the page as it will be shown.
        for (const auto& [p, angle] : turns) {
            auto& page = all[static_cast<size_t>(p - 1)];
            // The turn is added to what the page already has. The extra 360 keeps the sum from
            // going negative: 0 with -90 gives 270, and 270 with 180 gives 90.
            int turned = (GeometryOf(page).Rotate + angle % 360 + 360) % 360;
            // Set on the page itself: an inherited value would otherwise still apply to it.
            page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
        }
        // Keyed by address, so marks pointing to the same picture or form object share one object
        // in the PDF, even across pages. Equal contents at different addresses are stored
        // separately.
        std::map<const void*, Drawn> drawn;         // by picture or form
        std::map<int, QPDFObjectHandle> opacities;  // by opacity in thousandths and blending
        for (const auto& [p, list] : marks) {
            if (list.empty()) continue;
            auto& page = all[static_cast<size_t>(p - 1)];
            PageGeometry g = GeometryOf(page);
            // The true argument asks for a copy when the dictionary is shared or inherited, so
            // names added here do not show up on other pages.
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle xobjects = OwnSubdictionary(resources, "/XObject");
            QPDFObjectHandle states;
            // The Q closes the q that is put in front of the page's content below. Together they
            // keep graphics state left by that content, such as a changed matrix, from affecting
            // the marks. The line breaks separate the operators from neighbouring content.
            std::string drawing = "\nQ\n";
            // The page's names, read once: asking the library for a free name reads them all
            // again each time, which made many marks on a page take quadratic time. A mark
            // drawn again, or an opacity used again, reuses its name.
            std::set<std::string> taken = resources.getResourceNames();
            // One counter serves both prefixes, so the numbers of marks and states on a page run
            // on from each other.
            int next = 1;
            auto freeName = [&](const std::string& prefix) {
                std::string name;
                do {
                    name = prefix + std::to_string(next++);
                } while (taken.contains(name));
                taken.insert(name);
                return name;
            };
            std::map<const void*, std::string> markNames;
            std::map<int, std::string> stateNames;
            for (const auto& m : list) {
                const void* key = m.Picture ? static_cast<const void*>(m.Picture.get())
                                            : static_cast<const void*>(m.Form.get());
                auto& d = drawn[key];
                if (!d.Object.isInitialized()) {
                    if (m.Picture) {
                        auto made = PictureObject(pdf, *m.Picture);
                        if (!made) return Fail(made.error());
                        d = PictureDrawn(*made, *m.Picture);
                    } else {
                        // The source goes into the caller's list before it is opened, because the
                        // form copied from it may still read its stream data from there when the
                        // target is written.
                        auto& source = formSources.emplace_back(std::make_unique<QPDF>());
                        if (auto st = internal::OpenPdf(*source, *m.Form); !st) return st;
                        auto made = FormDrawn(pdf, *source, *m.Form);
                        if (!made) return Fail(made.error());
                        d = std::move(*made);
                    }
                }
                // An empty name means the mark is not yet on this page. Names are kept per page,
                // while drawn holds the objects for the whole document.
                std::string& name = markNames[key];
                if (name.empty()) {
                    name = freeName("/OrvekMark");
                    xobjects.replaceKey(name, d.Object);
                }
                std::string state;
                // Rounded to thousandths so that nearly equal values share one state: 0.5 gives
                // 500. 0.9996 gives 1000, which counts as opaque and needs no state unless the
                // mark multiplies.
                int opacity = static_cast<int>(std::lround(std::clamp(m.Opacity, 0.0, 1.0) * 1000));
                if (opacity < 1000 || m.Multiply) {
                    if (!states.isInitialized()) states = OwnSubdictionary(resources, "/ExtGState");
                    // One state per opacity and blending.
                    const int key = opacity * 2 + (m.Multiply ? 1 : 0);
                    auto& gs = opacities[key];
                    if (!gs.isInitialized()) {
                        gs = pdf.makeIndirectObject(QPDFObjectHandle::parse(fmt::format(
                            "<< /Type /ExtGState /ca {0} /CA {0}{1} >>", Number(opacity / 1000.0),
                            m.Multiply ? " /BM /Multiply" : "")));
                    }
                    std::string& stateName = stateNames[key];
                    if (stateName.empty()) {
                        stateName = freeName("/OrvekAlpha");
                        states.replaceKey(stateName, gs);
                    }
                    state = stateName + " gs ";
                }
                // Marks are drawn in list order, so a later one covers an earlier one. The q and Q
                // around each keep its matrix and opacity from reaching the next.
                Affine t = MarkMatrix(m, d, g);
                drawing += fmt::format("q {}{} {} {} {} {} {} cm {} Do Q\n", state, Number(t.A),
                                       Number(t.B), Number(t.C), Number(t.D), Number(t.E),
                                       Number(t.F), name);
            }
            // The first stream goes in front of the existing content and the second behind it.
            // They have to be added as a pair, since each holds one half of the q and Q round the
            // old content.
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, drawing), false);
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(in, e.what()));
    }
    return {};
}

}  // namespace

Status StampPages(const stdfs::path& in, const std::map<int, int>& turns,
                  const std::map<int, std::vector<Mark>>& marks, const stdfs::path& out) {
    // Declared before pdf so that it is destroyed after it; the sources stay open through the
    // writing, when their streams are still needed.
    std::vector<std::unique_ptr<QPDF>> formSources;
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in); !st) return st;
    if (auto st = StampInto(pdf, in, turns, marks, formSources); !st) return st;
    return Write(pdf, out);
}

Result<std::string> StampPagesToMemory(const stdfs::path& in, const std::map<int, int>& turns,
                                       const std::map<int, std::vector<Mark>>& marks) {
    // As in StampPages, the sources must outlive the document that draws on them.
    std::vector<std::unique_ptr<QPDF>> formSources;
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in); !st) return Fail(st.error());
    if (auto st = StampInto(pdf, in, turns, marks, formSources); !st) return Fail(st.error());
    try {
        // Uses the same stream settings as Write but collects the output in memory. The output
        // target is set before write(), and the buffer can be taken only after it. Its bytes are
        // then copied into the returned string.
        QPDFWriter w(pdf);
        w.setOutputMemory();
        w.setObjectStreamMode(qpdf_o_generate);
        w.setCompressStreams(true);
        w.write();
        return std::string(internal::Bytes(w.getBufferSharedPointer()));
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

// Draws ready-made content streams over pages, each stretched to the full shown page. Page numbers
// start at 1, and all overlays are checked before any page is changed.
Status OverlayPages(const stdfs::path& in, const std::map<int, Overlay>& overlays,
                    const stdfs::path& out) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in); !st) return st;
    try {
        auto all = QPDFPageDocumentHelper(pdf).getAllPages();
        const int count = static_cast<int>(all.size());
        for (const auto& [p, o] : overlays) {
            if (p < 1 || p > count) {
                return Fail(SourceError(
                    in, Error(fmt::format("нет страницы {} (всего страниц: {})", p, count))));
            }
            // Both sizes become divisors below, so zero must not pass. The negated form also
            // refuses NaN, and the finite test refuses infinity.
            if (!(o.Width > 0 && o.Height > 0 && std::isfinite(o.Width) &&
                  std::isfinite(o.Height))) {
                return Fail(fmt::format("страница {}: пустой рисунок", p));
            }
        }
        for (const auto& [p, o] : overlays) {
            auto& page = all[static_cast<size_t>(p - 1)];
            PageGeometry g = GeometryOf(page);
            // The drawing and its masks are made the same way, with the same box, so their
            // coordinates agree and both are clipped to the overlay's area.
            auto form = [&](const std::string& content) {
                QPDFObjectHandle f = QPDFObjectHandle::newStream(&pdf, content);
                QPDFObjectHandle d = f.getDict();
                d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                d.replaceKey("/BBox", BoxObject({0, 0, o.Width, o.Height}));
                return f;
            };
            QPDFObjectHandle drawing = form(o.Content);
            if (!o.Masks.empty()) {
                QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
                for (size_t i = 0; i < o.Masks.size(); ++i) {
                    QPDFObjectHandle mask = form(o.Masks[i]);
                    // A luminosity mask takes its values from the brightness of a transparency
                    // group, so the form needs a /Group with a colour space: white parts let the
                    // drawing through, black parts hide it.
                    mask.getDict().replaceKey(
                        "/Group", QPDFObjectHandle::parse(
                                      "<< /Type /Group /S /Transparency /CS /DeviceGray >>"));
                    QPDFObjectHandle smask =
                        QPDFObjectHandle::parse("<< /Type /Mask /S /Luminosity >>");
                    smask.replaceKey("/G", mask);
                    QPDFObjectHandle state = QPDFObjectHandle::parse("<< /Type /ExtGState >>");
                    state.replaceKey("/SMask", smask);
                    // Masks are numbered from 0 in list order, and the overlay's content has to
                    // select them by these names, such as "/Mask0 gs".
                    states.replaceKey("/Mask" + std::to_string(i), state);
                }
                QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
                own.replaceKey("/ExtGState", states);
                // The states belong to the drawing's own resources and not to the page's, so their
                // fixed names cannot collide with names the page already uses.
                drawing.getDict().replaceKey("/Resources", own);
            }
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle xobjects = OwnSubdictionary(resources, "/XObject");
            std::set<std::string> taken = resources.getResourceNames();
            std::string name = "/OrvekDrawing";
            // The plain name is tried first, then /OrvekDrawing1, /OrvekDrawing2 and so on, so a
            // page that already carries such a drawing keeps it and gets another.
            for (int n = 1; taken.contains(name); ++n) name = "/OrvekDrawing" + std::to_string(n);
            xobjects.replaceKey(name, drawing);
            // The overlay's space stretched over the shown page, y downwards.
            Affine flipped{g.Width / o.Width, 0, 0, -g.Height / o.Height, 0, g.Height};
            // For a 1000 x 500 overlay on a page shown as 500 x 250, the scales are 0.5 and -0.5
            // with a shift of 250: the overlay's (0, 0) lands at the top left, (0, 250), and
            // (1000, 500) at the bottom right, (500, 0). ShownToPage then accounts for the page's
            // rotation and crop box.
            Affine t = ShownToPage(g).After(flipped);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            page.addPageContents(
                QPDFObjectHandle::newStream(
                    &pdf,
                    fmt::format("\nQ\nq {} {} {} {} {} {} cm {} Do Q\n", Number(t.A), Number(t.B),
                                Number(t.C), Number(t.D), Number(t.E), Number(t.F), name)),
                false);
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(in, e.what()));
    }
    return WriteEdited(pdf, out);
}

}  // namespace orvek::pdflib
