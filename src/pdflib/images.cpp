// Picture-only compression: finds the largest size at which each picture is drawn and
// resamples the ones stored finer than their pages need.
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Count.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include "image/image.h"
#include "pdflib/internal.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"

namespace orvek::pdflib {

namespace {

using internal::Matrix;
using internal::MatrixOf;

// Larger pictures are left alone rather than held in memory several times over.
constexpr double kMaxPixels = 100e6;

// Hands each operator of a content stream over with its operands.
class Operators final : public QPDFObjectHandle::ParserCallbacks {
  public:
    using Handler = std::function<void(const std::string&, std::vector<QPDFObjectHandle>&)>;
    explicit Operators(Handler handler) : handler_(std::move(handler)) {}

    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            operands_.push_back(obj);
            return;
        }
        handler_(obj.getOperatorValue(), operands_);
        operands_.clear();
    }
    void handleEOF() override {}

  private:
    Handler handler_;
    std::vector<QPDFObjectHandle> operands_;
};

// Every appearance stream of an annotation: normal, rollover and down, in all states.
std::vector<QPDFObjectHandle> Appearances(QPDFObjectHandle annot) {
    std::vector<QPDFObjectHandle> out;
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return out;
    for (const auto& which : {"/N", "/R", "/D"}) {
        QPDFObjectHandle a = ap.getKey(which);
        if (a.isStream()) out.push_back(a);
        if (!a.isDictionary()) continue;
        for (auto& [state, s] : a.ditems()) {
            if (s.isStream()) out.push_back(s);
        }
    }
    return out;
}

// What the pages ask of one picture.
struct Use {
    QPDFObjectHandle Image;
    int Page = 0;                  // the first page that reaches it, 1-based
    double Width = 0, Height = 0;  // device pixels it covers at most, along its own axes
    bool Drawn = false;
    bool Pinned = false;  // drawn somewhere its scale is not followed
};

// Walks pages, their forms and annotation appearances, keeping the largest size each picture
// is drawn at. Pictures inside patterns, Type 3 glyphs and soft masks, or on pages whose
// contents cannot be read, are pinned: they keep their size.
class Survey {
  public:
    std::map<QPDFObjGen, Use> Images;

    void Page(QPDFPageObjectHelper& page, int number, double dpi) {
        page_ = number;
        QPDFObjectHandle res = page.getAttribute("/Resources", false);
        QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
        double scale = dpi / 72 * (unit.isNumber() ? unit.getNumericValue() : 1);
        if (!(scale > 0 && std::isfinite(scale))) {
            PinResources(res);
            for (auto& annot : page.getAnnotations()) {
                for (auto& a : Appearances(annot.getObjectHandle())) PinForm(a);
            }
            return;
        }
        Matrix start{scale, 0, 0, scale, 0, 0};
        Walk(page.getObjectHandle().getKey("/Contents"), res, start);
        for (auto& annot : page.getAnnotations()) {
            Annotation(annot.getObjectHandle(), start);
        }
    }

  private:
    Use& At(QPDFObjectHandle image) {
        auto [it, added] = Images.try_emplace(image.getObjGen());
        if (added) {
            it->second.Image = image;
            it->second.Page = page_;
        }
        return it->second;
    }

    void Walk(QPDFObjectHandle contents, QPDFObjectHandle res, Matrix ctm) {
        PinHidden(res);
        std::vector<Matrix> saved;
        Operators ops([&](const std::string& op, std::vector<QPDFObjectHandle>& args) {
            if (op == "q") {
                saved.push_back(ctm);
            } else if (op == "Q") {
                if (!saved.empty()) {
                    ctm = saved.back();
                    saved.pop_back();
                }
            } else if (op == "cm" && args.size() == 6) {
                std::array<double, 6> v{};
                for (size_t i = 0; i < 6; ++i) {
                    if (!args[i].isNumber()) return;
                    v[i] = args[i].getNumericValue();
                }
                ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.Then(ctm);
            } else if (op == "Do" && args.size() == 1 && args[0].isName() && res.isDictionary()) {
                QPDFObjectHandle x = res.getKey("/XObject").isDictionary()
                                         ? res.getKey("/XObject").getKey(args[0].getName())
                                         : QPDFObjectHandle::newNull();
                if (!x.isStream()) return;
                QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
                if (subtype.isNameAndEquals("/Image")) {
                    Note(x, ctm);
                } else if (subtype.isNameAndEquals("/Form")) {
                    Form(x, res, ctm);
                }
            }
        });
        try {
            if (contents.isStream() || contents.isArray()) {
                QPDFObjectHandle::parseContentStream(contents, &ops);
            }
        } catch (const std::exception&) {
            // What comes after the fault is unknown, so nothing here may shrink.
            PinResources(res);
        }
    }

    void Note(QPDFObjectHandle image, const Matrix& ctm) {
        Use& u = At(image);
        u.Drawn = true;
        u.Width = std::max(u.Width, std::hypot(ctm.A, ctm.B));
        u.Height = std::max(u.Height, std::hypot(ctm.C, ctm.D));
    }

    void Form(QPDFObjectHandle form, QPDFObjectHandle parentRes, const Matrix& ctm) {
        QPDFObjGen id = form.getObjGen();
        if (walking_.count(id)) return;  // a form that draws itself
        QPDFObjectHandle dict = form.getDict();
        Matrix m = MatrixOf(dict.getKey("/Matrix")).Then(ctm);
        // Only the scale matters: a form drawn again at the same scale adds nothing.
        auto key = std::make_tuple(id, std::lround(m.A * 1e4), std::lround(m.B * 1e4),
                                   std::lround(m.C * 1e4), std::lround(m.D * 1e4));
        if (!done_.insert(key).second) return;
        QPDFObjectHandle res = dict.getKey("/Resources");
        walking_.insert(id);
        Walk(form, res.isDictionary() ? res : parentRes, m);
        walking_.erase(id);
    }

    // An appearance's box, after its matrix, is fitted into the annotation's rectangle.
    void Annotation(QPDFObjectHandle annot, const Matrix& page) {
        QPDFObjectHandle rectObj = annot.getKey("/Rect");
        for (auto& form : Appearances(annot)) {
            QPDFObjectHandle bboxObj = form.getDict().getKey("/BBox");
            if (!rectObj.isRectangle() || !bboxObj.isRectangle()) {
                PinForm(form);
                continue;
            }
            auto rect = rectObj.getArrayAsRectangle();
            auto box = bboxObj.getArrayAsRectangle();
            Matrix m = MatrixOf(form.getDict().getKey("/Matrix"));
            double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
            for (double x : {box.llx, box.urx}) {
                for (double y : {box.lly, box.ury}) {
                    double tx = m.A * x + m.C * y + m.E, ty = m.B * x + m.D * y + m.F;
                    x0 = std::min(x0, tx), x1 = std::max(x1, tx);
                    y0 = std::min(y0, ty), y1 = std::max(y1, ty);
                }
            }
            if (x1 - x0 <= 0 || y1 - y0 <= 0) continue;  // draws nothing
            double sx = std::abs(rect.urx - rect.llx) / (x1 - x0);
            double sy = std::abs(rect.ury - rect.lly) / (y1 - y0);
            Matrix fit{sx,
                       0,
                       0,
                       sy,
                       std::min(rect.llx, rect.urx) - x0 * sx,
                       std::min(rect.lly, rect.ury) - y0 * sy};
            Form(form, QPDFObjectHandle::newDictionary(), fit.Then(page));
        }
    }

    // Pictures used inside patterns, Type 3 glyphs and soft masks of these resources.
    void PinHidden(QPDFObjectHandle res) {
        if (!res.isDictionary()) return;
        QPDFObjectHandle patterns = res.getKey("/Pattern");
        if (patterns.isDictionary()) {
            for (auto& [name, p] : patterns.ditems()) {
                if (p.isStream()) PinForm(p);
            }
        }
        QPDFObjectHandle fonts = res.getKey("/Font");
        if (fonts.isDictionary()) {
            for (auto& [name, f] : fonts.ditems()) {
                if (f.isDictionary() && f.getKey("/Subtype").isNameAndEquals("/Type3") &&
                    Visit(f)) {
                    PinResources(f.getKey("/Resources"));
                }
            }
        }
        QPDFObjectHandle states = res.getKey("/ExtGState");
        if (states.isDictionary()) {
            for (auto& [name, gs] : states.ditems()) {
                QPDFObjectHandle mask = gs.isDictionary() ? gs.getKey("/SMask") : gs;
                if (mask.isDictionary() && mask.getKey("/G").isStream()) PinForm(mask.getKey("/G"));
            }
        }
    }

    void PinResources(QPDFObjectHandle res) {
        if (!res.isDictionary()) return;
        QPDFObjectHandle xobjects = res.getKey("/XObject");
        if (xobjects.isDictionary()) {
            for (auto& [name, x] : xobjects.ditems()) {
                if (!x.isStream()) continue;
                QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
                if (subtype.isNameAndEquals("/Image")) At(x).Pinned = true;
                if (subtype.isNameAndEquals("/Form")) PinForm(x);
            }
        }
        PinHidden(res);
    }

    void PinForm(QPDFObjectHandle form) {
        if (Visit(form)) PinResources(form.getDict().getKey("/Resources"));
    }

    // True the first time an indirect object is seen while pinning.
    bool Visit(QPDFObjectHandle obj) {
        return !obj.isIndirect() || pinVisited_.insert(obj.getObjGen()).second;
    }

    int page_ = 0;
    std::set<QPDFObjGen> walking_;
    std::set<std::tuple<QPDFObjGen, long, long, long, long>> done_;
    std::set<QPDFObjGen> pinVisited_;
};

std::vector<std::string> FilterNames(QPDFObjectHandle dict) {
    QPDFObjectHandle f = dict.getKey("/Filter");
    std::vector<std::string> out;
    if (f.isName()) out.push_back(f.getName());
    if (f.isArray()) {
        for (auto& item : f.aitems()) out.push_back(item.isName() ? item.getName() : "?");
    }
    return out;
}

bool Has(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Filters whose output qpdf cannot give exactly, or that are not pictures of bytes.
bool Decodable(const std::vector<std::string>& filters) {
    for (const auto& f : filters) {
        if (f != "/FlateDecode" && f != "/LZWDecode" && f != "/RunLengthDecode" &&
            f != "/ASCIIHexDecode" && f != "/ASCII85Decode" && f != "/DCTDecode") {
            return false;
        }
    }
    return true;
}

// Colour components of a picture that can be decoded and coded again exactly as it is meant:
// 8-bit grey or RGB, plain or by ICC profile, no decode ranges, no masks made of its own
// samples. Zero for anything else.
int Components(QPDFObjectHandle dict) {
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return 0;
    QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
    if (!bpc.isInteger() || bpc.getIntValue() != 8) return 0;
    if (dict.hasKey("/Decode") || dict.getKey("/Mask").isArray()) return 0;
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    if (cs.isNameAndEquals("/DeviceGray")) return 1;
    if (cs.isNameAndEquals("/DeviceRGB")) return 3;
    if (cs.isArray() && cs.getArrayNItems() == 2 &&
        cs.getArrayItem(0).isNameAndEquals("/ICCBased") && cs.getArrayItem(1).isStream()) {
        QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
        if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) {
            return static_cast<int>(n.getIntValue());
        }
    }
    return 0;
}

// The stream's decoded bytes when they are exactly width x height x components.
std::shared_ptr<Buffer> Samples(QPDFObjectHandle stream, int width, int height, int components) {
    std::shared_ptr<Buffer> data;
    try {
        data = stream.getStreamData(qpdf_dl_all);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!data || data->getSize() != static_cast<size_t>(width) * height * components) {
        return nullptr;
    }
    return data;
}

image::Image ToRgba(const Buffer& data, int width, int height, int components) {
    image::Image img = image::Image::Filled(width, height, 0, 0, 0, 255);
    const unsigned char* src = data.getBuffer();
    size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* px = img.Pix.data() + i * 4;
        if (components == 1) {
            px[0] = px[1] = px[2] = src[i];
        } else {
            px[0] = src[i * 3], px[1] = src[i * 3 + 1], px[2] = src[i * 3 + 2];
        }
    }
    return img;
}

image::GrayImage ToGray(const image::Image& img) {
    image::GrayImage g{img.Width, img.Height, {}};
    g.Pix.resize(static_cast<size_t>(img.Width) * img.Height);
    for (size_t i = 0; i < g.Pix.size(); ++i) g.Pix[i] = img.Pix[i * 4];
    return g;
}

size_t FlateSize(const Buffer& data) {
    Pl_Discard discard;
    Pl_Count count("count", &discard);
    Pl_Flate flate("flate", &count, Pl_Flate::a_deflate);
    flate.write(data.getBuffer(), data.getSize());
    flate.finish();
    return static_cast<size_t>(count.getCount());
}

struct Target {
    int Width = 0, Height = 0;
    bool Smaller = false;
};

// The size a width x height picture needs for use: one factor for both sides, never larger.
Target Needed(int width, int height, const Use& use) {
    double s = std::max(use.Width / width, use.Height / height);
    Target t{width, height, false};
    if (!(s < 1)) return t;
    t.Width = std::clamp(static_cast<int>(std::ceil(width * s - 1e-6)), 1, width);
    t.Height = std::clamp(static_cast<int>(std::ceil(height * s - 1e-6)), 1, height);
    t.Smaller = t.Width < width || t.Height < height;
    return t;
}

class Shrinker {
  public:
    explicit Shrinker(int quality) : quality_(quality) {}

    void Picture(const Use& use) {
        QPDFObjectHandle image = use.Image;
        QPDFObjectHandle dict = image.getDict();
        int components = Components(dict);
        auto filters = FilterNames(dict);
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        if (!components || !Decodable(filters) || !w.isInteger() || !h.isInteger()) return;
        int width = w.getIntValueAsInt(), height = h.getIntValueAsInt();
        if (width <= 0 || height <= 0 || double(width) * height > kMaxPixels) return;
        Target target = Needed(width, height, use);
        // A JPEG kept at its size would only lose more on a second coding.
        if (!target.Smaller && Has(filters, "/DCTDecode")) return;
        QPDFObjectHandle smask = dict.getKey("/SMask");
        // Matted colours must keep the mask's exact size.
        if (smask.isStream() && smask.getDict().hasKey("/Matte")) return;

        auto data = Samples(image, width, height, components);
        if (!data) return;
        image::Image pic = ToRgba(*data, width, height, components);
        if (target.Smaller) {
            pic = image::Resize(pic, target.Width, target.Height, image::Filter::Lanczos3);
        }
        auto jpeg = components == 1 ? image::EncodeJPEG(ToGray(pic), quality_)
                                    : image::EncodeJPEG(pic, quality_);
        if (!jpeg) return;
        size_t stored = image.getRawStreamData()->getSize();
        // Unfiltered and text-coded streams get compressed when written anyway.
        if (!Has(filters, "/FlateDecode") && !Has(filters, "/DCTDecode")) {
            stored = std::min(stored, FlateSize(*data));
        }
        if (jpeg->size() >= stored) return;
        data.reset();
        image.replaceStreamData(*jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pic.Width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(pic.Height));
        dict.removeKey("/DL");
        if (target.Smaller && smask.isStream()) Mask(smask, use);
    }

  private:
    // A soft mask goes down with its picture, kept lossless.
    void Mask(QPDFObjectHandle mask, const Use& use) {
        if (!masks_.insert(mask.getObjGen()).second) return;
        QPDFObjectHandle dict = mask.getDict();
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
        if (!w.isInteger() || !h.isInteger() || !bpc.isInteger() || bpc.getIntValue() != 8 ||
            dict.hasKey("/Decode") || !Decodable(FilterNames(dict))) {
            return;
        }
        int width = w.getIntValueAsInt(), height = h.getIntValueAsInt();
        if (width <= 0 || height <= 0 || double(width) * height > kMaxPixels) return;
        Target target = Needed(width, height, use);
        if (!target.Smaller) return;
        auto data = Samples(mask, width, height, 1);
        if (!data) return;
        image::Image small = image::Resize(ToRgba(*data, width, height, 1), target.Width,
                                           target.Height, image::Filter::Lanczos3);
        auto gray = ToGray(small);
        // Stored unfiltered here; the writer compresses it with Flate.
        mask.replaceStreamData(std::string(gray.Pix.begin(), gray.Pix.end()),
                               QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(target.Width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(target.Height));
        dict.removeKey("/DL");
    }

    int quality_;
    std::set<QPDFObjGen> masks_;
};

// Points references to copies at the first stream, without entering other indirect objects.
void Redirect(QPDFObjectHandle obj, const std::map<QPDFObjGen, QPDFObjectHandle>& first) {
    auto swap = [&](QPDFObjectHandle v, auto&& set) {
        if (v.isIndirect()) {
            auto it = first.find(v.getObjGen());
            if (it != first.end()) set(it->second);
        } else if (v.isDictionary() || v.isArray()) {
            Redirect(v, first);
        }
    };
    if (obj.isDictionary()) {
        for (const auto& key : obj.getKeys()) {
            swap(obj.getKey(key), [&](QPDFObjectHandle to) { obj.replaceKey(key, to); });
        }
    } else if (obj.isArray()) {
        for (int i = 0; i < obj.getArrayNItems(); ++i) {
            swap(obj.getArrayItem(i), [&](QPDFObjectHandle to) { obj.setArrayItem(i, to); });
        }
    }
}

// Every stream that equals an earlier one, dictionary and bytes, is replaced by it wherever
// it is referenced, so the writer keeps one. Sharing a mask can make its pictures equal, so
// this repeats while it finds something.
void ShareStreams(QPDF& pdf) {
    for (int pass = 0; pass < 3; ++pass) {
        std::map<std::string, std::vector<QPDFObjectHandle>> byKey;
        std::map<QPDFObjGen, QPDFObjectHandle> first;
        auto objects = pdf.getAllObjects();
        for (auto& obj : objects) {
            if (!obj.isStream()) continue;
            auto& same = byKey[internal::StreamKey(obj)];
            auto it = std::find_if(same.begin(), same.end(), [&](QPDFObjectHandle s) {
                return internal::Bytes(s.getRawStreamData()) ==
                       internal::Bytes(obj.getRawStreamData());
            });
            if (it == same.end()) {
                same.push_back(obj);
            } else {
                first[obj.getObjGen()] = *it;
            }
        }
        if (first.empty()) return;
        for (auto& obj : objects) Redirect(obj.isStream() ? obj.getDict() : obj, first);
        Redirect(pdf.getTrailer(), first);
    }
}

Result<std::unique_ptr<QPDF>> Open(const stdfs::path& path) {
    auto pdf = std::make_unique<QPDF>();
    if (auto st = internal::OpenPdf(*pdf, path); !st) return Fail(st.error());
    try {
        QPDFPageDocumentHelper(*pdf).getAllPages();
    } catch (const std::exception& e) {
        return Fail(internal::Damaged(path, e.what()));
    }
    return pdf;
}

// The page as shown, in points: its crop box, turned.
std::pair<double, double> PageSize(QPDFPageObjectHelper& page) {
    QPDFObjectHandle box = page.getCropBox();
    if (!box.isRectangle()) return {0, 0};
    auto r = box.getArrayAsRectangle();
    double w = std::abs(r.urx - r.llx), h = std::abs(r.ury - r.lly);
    QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
    if (unit.isNumber()) w *= unit.getNumericValue(), h *= unit.getNumericValue();
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger() && rotate.getIntValue() % 180 != 0) std::swap(w, h);
    return {w, h};
}

}  // namespace

Status ShrinkImages(const stdfs::path& in, const stdfs::path& out, const ImageShrink& opts) {
    // Best compression for what is written; the setting is process-wide.
    static std::once_flag level;
    std::call_once(level, [] { Pl_Flate::setCompressionLevel(9); });
    auto opened = Open(in);
    if (!opened) return Fail(opened.error());
    QPDF& pdf = **opened;
    try {
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        int total = static_cast<int>(pages.size());
        // Every page is read first: a picture shared by pages is sized for its largest use.
        Survey survey;
        for (int i = 0; i < total; ++i) {
            auto [w, h] = PageSize(pages[i]);
            double dpi = opts.PageDpi && w > 0 && h > 0 ? opts.PageDpi(w, h) : 0;
            survey.Page(pages[i], i + 1, dpi);
        }
        std::vector<std::vector<const Use*>> byPage(pages.size());
        for (const auto& [id, use] : survey.Images) {
            if (use.Drawn && !use.Pinned) byPage[use.Page - 1].push_back(&use);
        }
        Shrinker shrink(std::clamp(opts.Quality, 1, 100));
        for (int i = 0; i < total; ++i) {
            for (const Use* use : byPage[i]) {
                try {
                    shrink.Picture(*use);
                } catch (const std::exception&) {
                    // A damaged picture stays as it is.
                }
            }
            if (opts.Progress) opts.Progress(i + 1, total);
        }
        ShareStreams(pdf);
    } catch (const std::exception& e) {
        return Fail(internal::Damaged(in, e.what()));
    }
    try {
        return internal::WriteAtomically(pdf, out, [](QPDFWriter& w) {
            w.setObjectStreamMode(qpdf_o_generate);
            w.setStreamDataMode(qpdf_s_compress);
            w.setRecompressFlate(true);
        });
    } catch (const std::exception& e) {
        return Wrapped("не удалось записать PDF", Error(e.what()));
    }
}

}  // namespace orvek::pdflib
