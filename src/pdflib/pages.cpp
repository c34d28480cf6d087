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

std::string Deflate(std::string_view data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    auto b = buffer.getBufferSharedPointer();
    return std::string(internal::Bytes(b));
}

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
    const size_t pixels = static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height);
    if (!p.Jpeg.empty()) {
        const char* space = p.Components == 1   ? "/DeviceGray"
                            : p.Components == 3 ? "/DeviceRGB"
                            : p.Components == 4 ? "/DeviceCMYK"
                                                : nullptr;
        if (space == nullptr) {
            return Fail(fmt::format("JPEG с {} каналами не поддерживается", p.Components));
        }
        QPDFObjectHandle image = ImageStream(pdf, p.Width, p.Height, space, p.BitsPerComponent);
        if (p.Components == 4 && p.InvertedCmyk) {
            image.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        }
        image.replaceStreamData(p.Jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        return image;
    }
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

Box Ordered(const QPDFObjectHandle::Rectangle& r) {
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
            std::max(r.lly, r.ury)};
}

Box Intersect(const Box& a, const Box& b) {
    return {std::max(a.Llx, b.Llx), std::max(a.Lly, b.Lly), std::min(a.Urx, b.Urx),
            std::min(a.Ury, b.Ury)};
}

bool IsEmpty(const Box& b) {
    return !(b.Urx > b.Llx && b.Ury > b.Lly);
}

PageGeometry GeometryOf(QPDFPageObjectHelper& page) {
    PageGeometry g;
    QPDFObjectHandle media = page.getAttribute("/MediaBox", false);
    // A page without a usable media box is shown as US Letter, as readers do.
    g.MediaBox = media.isRectangle() ? Ordered(media.getArrayAsRectangle()) : Box{0, 0, 612, 792};
    QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
    g.CropBox = g.MediaBox;
    if (crop.isRectangle()) {
        Box visible = Intersect(Ordered(crop.getArrayAsRectangle()), g.MediaBox);
        if (!IsEmpty(visible)) g.CropBox = visible;
    }
    QPDFObjectHandle r = page.getAttribute("/Rotate", false);
    int rotate = r.isInteger() ? r.getIntValueAsInt() : 0;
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

QPDFObjectHandle BoxObject(const Box& b) {
    auto number = [](double v) { return QPDFObjectHandle::newReal(v, 4, true); };
    return QPDFObjectHandle::newArray(
        std::vector{number(b.Llx), number(b.Lly), number(b.Urx), number(b.Ury)});
}

}  // namespace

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
            QPDFObjectHandle content =
                QPDFObjectHandle::newStream(&pdf, fmt::format("q {} {} {} {} {} {} cm /Im0 Do Q",
                                                              m[0], m[1], m[2], m[3], m[4], m[5]));
            QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                fmt::format("<< /Type /Page /MediaBox [0 0 {} {}] >>", w, h)));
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

Result<Box> ParseBox(std::string_view text) {
    QPDFObjectHandle obj;
    try {
        obj = QPDFObjectHandle::parse(std::string(text), "box");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    if (!obj.isRectangle()) return Fail(fmt::format("не прямоугольник: {}", text));
    Box b = Ordered(obj.getArrayAsRectangle());
    for (double v : {b.Llx, b.Lly, b.Urx, b.Ury}) {
        if (!std::isfinite(v)) return Fail(fmt::format("не прямоугольник: {}", text));
    }
    return b;
}

Status SetPageBoxes(const stdfs::path& in, const std::vector<int>& pages, const Box& shown,
                    const stdfs::path& out) {
    QPDF pdf;
    if (auto st = internal::OpenPdf(pdf, in); !st) return st;
    try {
        auto all = QPDFPageDocumentHelper(pdf).getAllPages();
        const int count = static_cast<int>(all.size());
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
            auto [x0, y0] = FromShown(g, shown.Llx, shown.Lly);
            auto [x1, y1] = FromShown(g, shown.Urx, shown.Ury);
            Box box =
                Intersect({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)},
                          g.CropBox);
            if (IsEmpty(box)) return Fail(fmt::format("область обрезки вне страницы {}", p));
            // Set on the page itself, so inherited boxes no longer apply to it.
            page.getObjectHandle().replaceKey("/MediaBox", BoxObject(box));
            page.getObjectHandle().replaceKey("/CropBox", BoxObject(box));
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(in, e.what()));
    }
    try {
        return WriteAtomically(pdf, out, [](QPDFWriter&) {});
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

}  // namespace orvek::pdflib
