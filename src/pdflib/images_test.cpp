/*
 * Tests ShrinkImages, which rewrites a PDF with its pictures resampled to the resolution they are
 * drawn at and coded as JPEG. BuildFixture writes a three-page PDF with qpdf, and the
 * ShrinkImagesTest suite shrinks it once, keeping the status, page sizes and progress calls in
 * static members. Its tests then open input and output side by side through Opened and compare
 * them without changing either file. KeptKinds feeds both the builder and a test, so an entry
 * added there is put in the file and checked too. The last two tests build their own small inputs,
 * one for resolution and quality, one for inputs that must fail.
 */
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "support/testutil.h"

namespace orvek::pdflib {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;

// The expected pixel widths in the suite follow from this: a side drawn at 200 pt needs 200 * 150
// / 72 = 416.7 pixels.
constexpr double kDpi = 150;

// Samples of a photograph-like picture: smooth gradients with a little noise.
std::string Photo(int width, int height, int components, uint32_t seed) {
    std::string out(static_cast<size_t>(width) * height * components, '\0');
    // The same seed gives the same bytes on each run. Pictures meant to be different objects need
    // different seeds, since equal objects are stored once in the output.
    uint32_t state = seed;
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                // Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined.
                state = state * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, shifted to -8 to 7. This noise is hard for Flate
                // to pack, so the input stays large next to the JPEG output in the size checks.
                int noise = static_cast<int>(state >> 28) - 8;
                // Each channel mixes the two gradients with its own weights. At the top edge,
                // halfway across a 600 wide picture, the x part is 127 and the three channels get
                // 42, 84 and 127.
                int v = (x * 255 / width) * (c + 1) / 3 + (y * 255 / height) * (3 - c) / 3;
                // With up to three components v runs from 0 to 338, so v / 2 + 60 lies in 60 to
                // 229 and the noise widens that to 52 to 236. The clamp matters only if the
                // formula is changed.
                out[i++] = static_cast<char>(std::clamp(v / 2 + 60 + noise, 0, 255));
            }
        }
    }
    return out;
}

// Wraps raw samples as an image stream. The caller must pass as many bytes as the size, colour
// space and bit depth in dict call for; nothing here checks it.
QPDFObjectHandle Picture(QPDF& pdf, int width, int height, const std::string& dict,
                         const std::string& samples) {
    QPDFObjectHandle im = QPDFObjectHandle::newStream(&pdf, samples);
    im.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + dict + " >>"));
    // The size goes in after replaceDict, which swaps the whole dictionary and would drop keys set
    // earlier.
    im.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    im.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    return im;
}

QPDFObjectHandle Rgb(QPDF& pdf, int width, int height, uint32_t seed) {
    return Picture(pdf, width, height, "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                   Photo(width, height, 3, seed));
}

// Builds a form whose resources hold nothing but the given XObjects, so content may name only
// those. The extra dict text carries /BBox and /Matrix and may be empty, as for the tiling
// pattern.
QPDFObjectHandle Form(QPDF& pdf, const std::string& content, const std::string& dict,
                      QPDFObjectHandle xobjects) {
    QPDFObjectHandle f = QPDFObjectHandle::newStream(&pdf, content);
    f.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form " + dict + " >>"));
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/XObject", xobjects);
    f.getDict().replaceKey("/Resources", res);
    return f;
}

// Builds a dictionary from key and value pairs. Keys need their leading slash, and a repeated key
// keeps its last value. A stream value is stored as a reference, so one picture put in two
// dictionaries remains one object.
QPDFObjectHandle Names(std::vector<std::pair<std::string, QPDFObjectHandle>> items) {
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    for (auto& [k, v] : items) d.replaceKey(k, v);
    return d;
}

std::string SmallJpeg() {
    auto img = image::Image::Filled(80, 60, 200, 120, 40, 255);
    // Clears the first channel along a diagonal so the picture is not one flat colour. 60 steps
    // stay inside the 80 x 60 size.
    for (int y = 0; y < 60; ++y) img.At(y, y)[0] = 0;
    return *image::EncodeJPEG(img, 90);
}

// Pictures that must come out as they went in: each is drawn at 50 x 50 points, far smaller
// than its 400 x 400 samples, so only its kind keeps it.
struct Kept {
    // With its leading slash, because it serves both as the resource key and as the operand of Do
    // in the page content.
    const char* Name;
    std::string Dict;
    // Follows from 400 samples a row: 1 bit gives 400 / 8 = 50 bytes, 16 bits give 800, RGB gives
    // 1200 and CMYK 1600. It must match Dict, or the stream length would not fit the stated size.
    int BytesPerRow;  // of samples
};

const std::vector<Kept>& KeptKinds() {
    static const std::vector<Kept> kinds = {
        {"/Bits", "/ColorSpace /DeviceGray /BitsPerComponent 1", 50},
        {"/Stencil", "/ImageMask true /BitsPerComponent 1", 50},
        {"/Indexed", "/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8", 400},
        {"/Cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 1600},
        {"/Deep", "/ColorSpace /DeviceGray /BitsPerComponent 16", 800},
        {"/Inverted", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", 400},
        {"/ColorKey", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10 0 10 0 10]", 1200},
        // Listed on the page but never drawn, and drawn only inside a tiling pattern.
        {"/Unused", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 1200},
        {"/InPattern", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 1200},
    };
    return kinds;
}

// Three pages. Page 1: text, a rule, a large photo at 200 x 150 pt, a photo with a soft mask,
// a small JPEG twice (two equal objects), a form drawing a picture at half scale, the kept
// kinds, a text field and a link. Pages 2 and 3 (the latter landscape) draw one shared
// picture at 300 x 225 and 100 x 75 pt; page 3 also has a stamp whose appearance draws one.
void BuildFixture(const stdfs::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);
    // Appends a page, so the order of the calls sets the page numbers. The page is made indirect
    // first, and the returned handle names the object in the page tree, which the later /P,
    // /Annots and /Dest entries refer to.
    auto page = [&](const std::string& box, const std::string& content, QPDFObjectHandle res) {
        QPDFObjectHandle p = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + box + " >>"));
        p.replaceKey("/Resources", res);
        p.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        doc.addPage(QPDFPageObjectHelper(p), false);
        return p;
    };
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));

    QPDFObjectHandle x1 = QPDFObjectHandle::newDictionary();
    x1.replaceKey("/Photo", Rgb(pdf, 2400, 1800, 1));
    QPDFObjectHandle alpha = Rgb(pdf, 800, 800, 2);
    alpha.getDict().replaceKey("/SMask",
                               Picture(pdf, 800, 800, "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                       Photo(800, 800, 1, 3)));
    alpha.getDict().replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
    x1.replaceKey("/Alpha", alpha);
    std::string jpeg = SmallJpeg();
    for (const char* name : {"/Small", "/Dup"}) {
        // The samples are left empty because the JPEG bytes and their filter replace them next.
        // Each pass makes a stream of its own, so the file holds two objects with equal content.
        QPDFObjectHandle j = Picture(pdf, 80, 60, "/ColorSpace /DeviceRGB /BitsPerComponent 8", "");
        j.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
        x1.replaceKey(name, j);
    }
    // The content draws 200 x 100 pt and the matrix halves it, so the picture lands on the page at
    // 100 x 50 pt.
    x1.replaceKey("/Fm", Form(pdf, "q 200 0 0 100 0 0 cm /Inner Do Q",
                              "/BBox [0 0 200 100] /Matrix [0.5 0 0 0.5 0 0]",
                              Names({{"/Inner", Rgb(pdf, 800, 600, 4)}})));
    std::string content =
        "BT /F1 12 Tf 72 800 Td (Supply contract) Tj ET\n"
        "0 0 1 rg 72 780 200 4 re f\n"
        "q 200 0 0 150 72 600 cm /Photo Do Q\n"
        "q 100 0 0 100 300 600 cm /Alpha Do Q\n"
        "q 100 0 0 75 72 500 cm /Small Do Q\n"
        "q 100 0 0 75 200 500 cm /Dup Do Q\n"
        "q 1 0 0 1 300 450 cm /Fm Do Q\n";
    // Filled in by the /InPattern entry of the loop below and used after it, so that entry has to
    // stay in KeptKinds.
    QPDFObjectHandle pattern;
    int x = 0;
    for (const auto& k : KeptKinds()) {
        // Treats the row as BytesPerRow one-byte samples, which yields BytesPerRow * 400 bytes
        // whatever the bit depth or colour space.
        auto im = Picture(pdf, 400, 400, k.Dict, Photo(k.BytesPerRow, 400, 1, 7));
        if (std::string(k.Name) == "/InPattern") {
            pattern = Form(pdf, "q 100 0 0 100 0 0 cm /Im Do Q", "", Names({{"/Im", im}}));
            // A tiling pattern is a content stream with resources, as a form is, so Form builds it
            // and only the keys that tell the two apart are changed.
            pattern.getDict().removeKey("/Subtype");
            pattern.getDict().replaceKey(
                "/Type", QPDFObjectHandle::newName("/Pattern"));  // a tiling pattern
            for (auto& [key, v] :
                 QPDFObjectHandle::parse("<< /PatternType 1 /PaintType 1 /TilingType 1 "
                                         "/BBox [0 0 100 100] /XStep 100 /YStep 100 >>")
                     .ditems()) {
                pattern.getDict().replaceKey(key, v);
            }
            continue;
        }
        x1.replaceKey(k.Name, im);
        // It is already in the page resources at this point; skipping the rest leaves it listed
        // but never drawn.
        if (std::string(k.Name) == "/Unused") continue;
        content += "q 50 0 0 50 " + std::to_string(30 + x) + " 300 cm " + k.Name + " Do Q\n";
        // Pictures 50 pt wide in steps of 60 do not overlap. The seven drawn kinds start at 30, 90
        // and so on to 390, so the last ends at 440, inside the 595 pt page.
        x += 60;
    }
    // Filling this rectangle with the pattern is the sole use of the /InPattern picture, so it is
    // reached through the pattern resources and not by a Do on the page.
    content += "/Pattern cs /P1 scn 72 100 50 50 re f\n";
    QPDFObjectHandle res1 = Names({{"/Font", Names({{"/F1", font}})},
                                   {"/XObject", x1},
                                   {"/Pattern", Names({{"/P1", pattern}})}});
    QPDFObjectHandle p1 = page("[0 0 595 842]", content, res1);

    QPDFObjectHandle shared = Rgb(pdf, 1600, 1200, 5);
    QPDFObjectHandle p2 = page("[0 0 595 842]", "q 300 0 0 225 72 400 cm /Sh Do Q",
                               Names({{"/XObject", Names({{"/Sh", shared}})}}));
    QPDFObjectHandle p3 = page("[0 0 842 595]", "q 100 0 0 75 72 400 cm /Sh Do Q",
                               Names({{"/XObject", Names({{"/Sh", shared}})}}));

    // A text field with its appearance, and a link on page 2.
    QPDFObjectHandle fieldAp = QPDFObjectHandle::newStream(&pdf, "/Tx BMC EMC");
    fieldAp.replaceDict(
        QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>"));
    // One dictionary serves as both form field and widget. It is indirect because page 1's /Annots
    // and the form's /Fields must point at the same object.
    QPDFObjectHandle field = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (buyer) /V (Ivanov) "
                                "/Rect [72 700 272 720] /DA (/Helv 10 Tf 0 g) >>"));
    field.replaceKey("/AP", Names({{"/N", fieldAp}}));
    field.replaceKey("/P", p1);
    p1.replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
    QPDFObjectHandle acroForm = QPDFObjectHandle::parse("<< /DA (/Helv 0 Tf 0 g) >>");
    acroForm.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
    acroForm.replaceKey("/DR", Names({{"/Font", Names({{"/Helv", font}})}}));
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acroForm));
    p2.replaceKey("/Annots",
                  QPDFObjectHandle::newArray({pdf.makeIndirectObject(QPDFObjectHandle::parse(
                      "<< /Type /Annot /Subtype /Link /Rect [72 72 200 90] "
                      "/A << /S /URI /URI (https://example.org/) >> >>"))}));

    // A stamp: its 100 x 100 box fitted into a 200 x 200 pt rectangle.
    QPDFObjectHandle stampAp = Form(pdf, "q 100 0 0 100 0 0 cm /St Do Q", "/BBox [0 0 100 100]",
                                    Names({{"/St", Rgb(pdf, 600, 600, 6)}}));
    QPDFObjectHandle stamp = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /Rect [100 100 300 300] >>"));
    stamp.replaceKey("/AP", Names({{"/N", stampAp}}));
    p3.replaceKey("/Annots", QPDFObjectHandle::newArray({stamp}));

    // One bookmark to page 2.
    QPDFObjectHandle outlines =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    QPDFObjectHandle item =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Delivery terms) >>"));
    item.replaceKey("/Parent", outlines);
    // The destination refers to the page object itself, so it stays right only if the rewritten
    // file still links it to the second page.
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({p2, QPDFObjectHandle::newName("/Fit")}));
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    pdf.getRoot().replaceKey("/Outlines", outlines);

    QPDFWriter w(pdf, path.c_str());
    // The raw samples are stored Flate-coded, so the size checks compare JPEG data with compressed
    // input and not with bare samples.
    w.setCompressStreams(true);
    w.write();
}

// An open PDF with its page list. Pages is declared after Pdf, so it is destroyed first and its
// handles do not outlive the document they belong to. Handles taken from it must not be used after
// it is gone.
struct Opened {
    std::unique_ptr<QPDF> Pdf = std::make_unique<QPDF>();
    std::vector<QPDFPageObjectHelper> Pages;

    explicit Opened(const stdfs::path& path) {
        Pdf->processFile(path.c_str());
        Pages = QPDFPageDocumentHelper(*Pdf).getAllPages();
    }
    // Page numbers start at 1 here, while the Pages vector starts at 0. A bad page number throws,
    // and a missing name gives a null object, so callers check isStream where that matters.
    QPDFObjectHandle XObject(int page, const std::string& name) {
        return Pages.at(page - 1)
            .getObjectHandle()
            .getKey("/Resources")
            .getKey("/XObject")
            .getKey(name);
    }
    // Returns the content after its filters are undone, so two files compare equal even if their
    // streams are compressed differently.
    std::string Contents(int page) {
        Pl_Buffer buf("contents");
        Pages.at(page - 1).pipeContents(&buf);
        auto b = buf.getBufferSharedPointer();
        return {reinterpret_cast<const char*>(b->getBuffer()), b->getSize()};
    }
};

// Takes the length from the buffer, so zero bytes inside picture data do not cut the string short.
std::string Str(const std::shared_ptr<Buffer>& b) {
    return {reinterpret_cast<const char*>(b->getBuffer()), b->getSize()};
}

long long Width(QPDFObjectHandle im) {
    return im.getDict().getKey("/Width").getIntValue();
}

// Gives the filter as PDF text, such as /DCTDecode, or the word null when the stream has none. A
// check that it is not /DCTDecode therefore passes for an unfiltered stream too.
std::string Filter(QPDFObjectHandle im) {
    return im.getDict().getKey("/Filter").unparse();
}

// The fixture is built and shrunk once: the pictures take a while to code.
class ShrinkImagesTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Comes first because In() and Out() build their paths from this directory.
        dir_ = new TempDir();
        BuildFixture(In());
        ImageShrink opts;
        // Records each page size it is asked about. The set folds repeats, so pages 1 and 2, both
        // 595 x 842, leave one entry.
        opts.PageDpi = [](double w, double h) {
            sizes_->insert({w, h});
            return kDpi;
        };
        opts.Progress = [](int page, int total) { progress_->push_back({page, total}); };
        *status_ = ShrinkImages(In(), Out(), opts);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A failed shrink in SetUpTestSuite stops each test here with its error text, before the test
    // opens an output file that may not exist.
    void SetUp() override { ASSERT_TRUE(*status_) << status_->error().Text(); }

    static stdfs::path In() { return *dir_ / "in.pdf"; }
    static stdfs::path Out() { return *dir_ / "out.pdf"; }

    static inline TempDir* dir_ = nullptr;
    static inline auto status_ = std::make_unique<Status>();
    static inline auto sizes_ = std::make_unique<std::set<std::pair<double, double>>>();
    static inline auto progress_ = std::make_unique<std::vector<std::pair<int, int>>>();
};

TEST_F(ShrinkImagesTest, ResamplesPicturesToTheLargestSizeTheyAreDrawnAt) {
    // There are 72 points to an inch, so 100, 200 and 300 pt become 208.3, 416.7 and 625 pixels.
    // The check below allows one pixel either way for rounding.
    auto pixels = [](double points) { return points * kDpi / 72; };
    Opened in(In()), out(Out());
    struct Case {
        const char* What;
        // Handles into the two open files, which are declared before the table and so outlive it.
        QPDFObjectHandle Before, After;
        double Width;  // wanted pixels
    } cases[] = {
        {"photo", in.XObject(1, "/Photo"), out.XObject(1, "/Photo"), pixels(200)},
        {"masked", in.XObject(1, "/Alpha"), out.XObject(1, "/Alpha"), pixels(100)},
        // Drawn at 300 pt on page 2 and at 100 pt on page 3: the larger use wins.
        {"shared", in.XObject(2, "/Sh"), out.XObject(2, "/Sh"), pixels(300)},
        // 200 pt inside a form drawn at half scale.
        {"in a form",
         in.XObject(1, "/Fm").getDict().getKey("/Resources").getKey("/XObject").getKey("/Inner"),
         out.XObject(1, "/Fm").getDict().getKey("/Resources").getKey("/XObject").getKey("/Inner"),
         pixels(100)},
        // 100 pt of appearance box in a 200 pt rectangle.
        {"in a stamp",
         in.Pages[2]
             .getAnnotations()[0]
             .getAppearanceStream("/N")
             .getDict()
             .getKey("/Resources")
             .getKey("/XObject")
             .getKey("/St"),
         out.Pages[2]
             .getAnnotations()[0]
             .getAppearanceStream("/N")
             .getDict()
             .getKey("/Resources")
             .getKey("/XObject")
             .getKey("/St"),
         pixels(200)},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.After.isStream()) << c.What;
        EXPECT_NEAR(Width(c.After), c.Width, 1.0) << c.What;
        // One factor for both sides.
        double ratio = double(Width(c.Before)) / c.Before.getDict().getKey("/Height").getIntValue();
        // The picture in the form is the telling case. Its 800 x 600 samples are drawn at 100 x 50
        // pt, so the width needs 208 pixels, a factor of 0.26, and the height 104, a factor of
        // 0.17. The larger factor applies to both sides and gives about 208 x 156, still 4 to 3.
        EXPECT_NEAR(double(Width(c.After)) / c.After.getDict().getKey("/Height").getIntValue(),
                    ratio, 0.01)
            << c.What;
        EXPECT_EQ(Filter(c.After), "/DCTDecode") << c.What;
        // Decode parameters belong to the filter they were written for, so any left from the old
        // coding would be wrong beside the JPEG data.
        EXPECT_FALSE(c.After.getDict().hasKey("/DecodeParms")) << c.What;
        EXPECT_LT(c.After.getRawStreamData()->getSize(), c.Before.getRawStreamData()->getSize())
            << c.What;
        // The new samples decode to a picture of the stated size.
        auto decoded = image::DecodeJPEG(Str(c.After.getRawStreamData()));
        ASSERT_TRUE(decoded) << c.What;
        // The JPEG header carries its own size, which has to agree with the /Width written in the
        // dictionary.
        EXPECT_EQ(decoded->Width, Width(c.After)) << c.What;
    }
    // Both pages still draw the same object.
    EXPECT_EQ(out.XObject(2, "/Sh").getObjGen(), out.XObject(3, "/Sh").getObjGen());
    // The bound covers the whole file, including the kept kinds that do not shrink.
    EXPECT_LT(stdfs::file_size(Out()), stdfs::file_size(In()) / 4);
}

TEST_F(ShrinkImagesTest, AMaskedPictureKeepsItsMaskAndSettings) {
    Opened in(In()), out(Out());
    auto before = in.XObject(1, "/Alpha").getDict();
    auto after = out.XObject(1, "/Alpha").getDict();
    auto mask = after.getKey("/SMask");
    ASSERT_TRUE(mask.isStream());
    // Resampled with its picture and kept lossless.
    EXPECT_EQ(Width(mask), Width(out.XObject(1, "/Alpha")));
    EXPECT_NE(Filter(mask), "/DCTDecode");
    EXPECT_EQ(mask.getDict().getKey("/BitsPerComponent").getIntValue(), 8);
    // One byte for each pixel with no padding: the decoded length must be exactly width times
    // height.
    EXPECT_EQ(mask.getStreamData(qpdf_dl_all)->getSize(),
              size_t(Width(mask) * mask.getDict().getKey("/Height").getIntValue()));
    EXPECT_TRUE(after.getKey("/Interpolate").getBoolValue());
    EXPECT_EQ(after.getKey("/ColorSpace").unparse(), before.getKey("/ColorSpace").unparse());
}

TEST_F(ShrinkImagesTest, PicturesThatCannotBeCodedExactlyStayAsTheyAre) {
    Opened in(In()), out(Out());
    for (const auto& k : KeptKinds()) {
        // Name is a plain character pointer, so one side is made a std::string to compare text and
        // not addresses. The pattern's picture sits in the resources of /P1 and not in those of
        // the page, hence the longer path.
        QPDFObjectHandle before = k.Name == std::string("/InPattern") ? in.Pages[0]
                                                                            .getObjectHandle()
                                                                            .getKey("/Resources")
                                                                            .getKey("/Pattern")
                                                                            .getKey("/P1")
                                                                            .getDict()
                                                                            .getKey("/Resources")
                                                                            .getKey("/XObject")
                                                                            .getKey("/Im")
                                                                      : in.XObject(1, k.Name);
        QPDFObjectHandle after = k.Name == std::string("/InPattern") ? out.Pages[0]
                                                                           .getObjectHandle()
                                                                           .getKey("/Resources")
                                                                           .getKey("/Pattern")
                                                                           .getKey("/P1")
                                                                           .getDict()
                                                                           .getKey("/Resources")
                                                                           .getKey("/XObject")
                                                                           .getKey("/Im")
                                                                     : out.XObject(1, k.Name);
        ASSERT_TRUE(after.isStream()) << k.Name;
        // At 50 pt and 150 dpi about 104 pixels would do, so an unchanged 400 shows that the drawn
        // size was not acted on.
        EXPECT_EQ(Width(after), 400) << k.Name;
        // Stops the test here because the generalized decoding below does not cover JPEG and would
        // throw on it.
        ASSERT_NE(Filter(after), "/DCTDecode") << k.Name;
        EXPECT_EQ(after.getDict().getKey("/BitsPerComponent").unparse(),
                  before.getDict().getKey("/BitsPerComponent").unparse())
            << k.Name;
        // Compares decoded samples, so the streams may be compressed anew as long as no sample
        // changes.
        EXPECT_EQ(Str(after.getStreamData(qpdf_dl_generalized)),
                  Str(before.getStreamData(qpdf_dl_generalized)))
            << k.Name;
    }
}

TEST_F(ShrinkImagesTest, ASmallJpegIsKeptByteForByteAndStoredOnce) {
    Opened in(In()), out(Out());
    auto small = out.XObject(1, "/Small");
    // Raw data is compared, so decoding and coding the JPEG again would fail even at the same
    // size. Drawn 100 pt wide it could use 208 pixels and has only 80, so there is nothing to
    // shrink.
    EXPECT_EQ(Str(small.getRawStreamData()), Str(in.XObject(1, "/Small").getRawStreamData()));
    EXPECT_EQ(Width(small), 80);
    // Two equal objects in, one out.
    EXPECT_NE(in.XObject(1, "/Small").getObjGen(), in.XObject(1, "/Dup").getObjGen());
    EXPECT_EQ(out.XObject(1, "/Dup").getObjGen(), small.getObjGen());
}

TEST_F(ShrinkImagesTest, TextDrawingsFieldsLinksAndBookmarksAreKept) {
    Opened in(In()), out(Out());
    ASSERT_EQ(out.Pages.size(), 3u);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(out.Contents(p), in.Contents(p)) << p;
    EXPECT_NE(out.Contents(1).find("(Supply contract) Tj"), std::string::npos);
    EXPECT_NE(out.Contents(1).find("72 780 200 4 re f"), std::string::npos);
    auto font = out.Pages[0].getObjectHandle().getKey("/Resources").getKey("/Font").getKey("/F1");
    EXPECT_EQ(font.getKey("/BaseFont").unparse(), "/Helvetica");

    QPDFAcroFormDocumentHelper form(*out.Pdf);
    auto fields = form.getFormFields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].getFullyQualifiedName(), "buyer");
    EXPECT_EQ(fields[0].getValueAsString(), "Ivanov");
    // Finding the field in the form is not enough: its widget must also still hang on page 1.
    ASSERT_EQ(form.getWidgetAnnotationsForPage(out.Pages[0]).size(), 1u);

    auto links = out.Pages[1].getAnnotations("/Link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].getObjectHandle().getKey("/A").getKey("/URI").getUTF8Value(),
              "https://example.org/");
    ASSERT_EQ(out.Pages[2].getAnnotations("/Stamp").size(), 1u);

    QPDFOutlineDocumentHelper outlines(*out.Pdf);
    auto top = outlines.getTopLevelOutlines();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].getTitle(), "Delivery terms");
    // Compares object numbers within the output file, so the bookmark must lead to the page that
    // is now second there.
    EXPECT_EQ(top[0].getDestPage().getObjGen(), out.Pages[1].getObjectHandle().getObjGen());
}

TEST_F(ShrinkImagesTest, AsksForEachPageSizeAndReportsEveryPage) {
    EXPECT_EQ(*sizes_, (std::set<std::pair<double, double>>{{595, 842}, {842, 595}}));
    // A vector keeps order and repeats, so this demands one call for each page, in order, counted
    // from 1 and with the total of 3.
    EXPECT_EQ(*progress_, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

// One page drawing a 600 x 450 photo at 200 x 150 pt, and a form that draws itself.
void OnePicture(const stdfs::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle photo = Rgb(pdf, 600, 450, 8);
    QPDFObjectHandle loop = Form(pdf, "q 0.5 0 0 0.5 0 0 cm /Loop Do Q q 10 0 0 10 0 0 cm /Im Do Q",
                                 "/BBox [0 0 100 100]", Names({{"/Im", photo}}));
    // The form can be put in its own resources only once it exists. The reference makes a cycle,
    // so code that follows nested forms must stop by itself, or the shrink would never end.
    loop.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Loop", loop);
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
    page.replaceKey("/Resources", Names({{"/XObject", Names({{"/Im", photo}, {"/Loop", loop}})}}));
    // The photo is also drawn at 10 x 10 inside the form, a smaller use that must not lower the
    // size set by this 200 x 150 pt one.
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&pdf, "q 200 0 0 150 72 72 cm /Im Do Q /Loop Do"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter w(pdf, path.c_str());
    w.setCompressStreams(true);
    w.write();
}

TEST(ShrinkImages, ResolutionAndQualityDecideThePicture) {
    TempDir t;
    OnePicture(t / "in.pdf");
    struct Case {
        double Dpi;
        int Quality;
        long long Width;
    } cases[] = {
        {150, 90, 417},
        {150, 20, 417},
        // Fine enough already: the size stays, the coding changes.
        {600, 65, 600},
    };
    std::map<int, size_t> bytes;  // by quality, at 150 dpi
    for (const auto& c : cases) {
        ImageShrink opts;
        opts.PageDpi = [&](double, double) { return c.Dpi; };
        opts.Quality = c.Quality;
        ASSERT_TRUE(ShrinkImages(t / "in.pdf", t / "out.pdf", opts)) << c.Dpi;
        // Lives for one pass of the loop, so the file is closed again before the next pass writes
        // to the same path.
        Opened out(t / "out.pdf");
        auto im = out.XObject(1, "/Im");
        EXPECT_EQ(Width(im), c.Width) << c.Dpi << " " << c.Quality;
        EXPECT_EQ(Filter(im), "/DCTDecode") << c.Dpi << " " << c.Quality;
        if (c.Dpi == 150) bytes[c.Quality] = im.getRawStreamData()->getSize();
    }
    EXPECT_LT(bytes[20], bytes[90]);
}

TEST(ShrinkImages, BadInputsFailClearlyAndWriteNothing) {
    TempDir t;
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nthis is not a pdf at all");
    auto out = t / "out.pdf";
    ImageShrink opts;
    opts.PageDpi = [](double, double) { return kDpi; };
    struct Case {
        stdfs::path In;
        std::string Text;
        ErrorKind Kind;
    } cases[] = {
        {t / "missing.pdf", (t / "missing.pdf").string() + ": файл не найден", ErrorKind::NotFound},
        {t / "junk.pdf",
         (t / "junk.pdf").string() + ": файл повреждён или это не PDF: ", ErrorKind::Other},
        {TestData("pdf/encrypted-attachment.pdf"),
         TestData("pdf/encrypted-attachment.pdf").string() + ": файл защищён паролем",
         ErrorKind::WrongPassword},
    };
    for (const auto& c : cases) {
        auto r = ShrinkImages(c.In, out, opts);
        ASSERT_FALSE(r) << c.In;
        EXPECT_TRUE(r.error().Text().starts_with(c.Text)) << r.error().Text();
        EXPECT_TRUE(r.error().Is(c.Kind)) << r.error().Text();
    }
    // The directory must hold just the junk input, so a failed run may leave neither out.pdf nor a
    // partial file beside it.
    EXPECT_EQ(test::Names(t.Path()), std::vector<std::string>{"junk.pdf"});
}

}  // namespace
}  // namespace orvek::pdflib
