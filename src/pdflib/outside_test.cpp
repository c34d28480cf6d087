// What cropping with removal cuts from a page's content and what it keeps because it cannot
// be sure.
#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pdflib/internal.h"
#include "pdflib/pdflib.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::pdflib {
namespace {

using test::TempDir;
using test::WriteText;

// A 600 x 800 page with the content given, a Helvetica and a Type 3 font, a picture and two
// forms.
std::string PageWith(const std::string& content) {
    using test::pdf::Stream;
    // The references in these strings count on objects being numbered from 1 in list order, so a
    // new object goes at the end: the content is 4, /F1 is 5, /Fm2 is 10. /Fm1 carries its own
    // empty /Resources and /Fm2 has none, which is what sets ResourcesInherited for one and not
    // the other. The Type 3 font also has its own /Resources; without them DropOutside would
    // return before trimming any resources.
    return test::pdf::Build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 5 0 R "
        "/T3 6 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R /Fm2 10 0 R >> >> /Contents 4 0 R >>",
        Stream(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a 9 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
        "/LastChar 97 /Widths [1000] /Resources << >> >>",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> /Length 14 >>\n"
        "stream\n0 0 10 10 re f\nendstream",
        Stream("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
        // A form that reads the page's resources, as old files have them.
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 14 >>\nstream\n0 0 10 10 re "
        "f\nendstream",
    });
}

// The name lists are filled from qpdf's sorted key sets, so expected lists must be written in
// sorted order.
struct Left {
    std::string Content;
    std::vector<std::string> Fonts, XObjects;
};

// Crops the page to its upper half with removal and reads back what stays.
Left Trimmed(const std::string& content) {
    TempDir t;
    WriteText(t / "in.pdf", PageWith(content));
    Left r;
    // The box is left, bottom, right, top, so what stays is y from 400 to 800; the last argument
    // turns removal on.
    auto st = SetPageBoxes(t / "in.pdf", {}, {0, 400, 600, 800}, t / "out.pdf", true);
    EXPECT_TRUE(st) << st.error().Text();
    // EXPECT_TRUE does not stop the test, so this return keeps a failed crop from going on to open
    // its output.
    if (!st) return r;
    QPDF pdf;
    pdf.processFile((t / "out.pdf").c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    Pl_Buffer buf("content");
    pages[0].pipeContents(&buf);
    auto bytes = buf.getBufferSharedPointer();
    // Bytes gives only a view into the buffer, so the text is copied while bytes still holds it.
    r.Content = std::string(internal::Bytes(bytes));
    // KeepOnly leaves an emptied dictionary under its key, so a page that draws no font still has
    // a /Font to list here.
    QPDFObjectHandle res = pages[0].getAttribute("/Resources", false);
    for (const auto& k : res.getKey("/Font").getKeys()) r.Fonts.push_back(k);
    for (const auto& k : res.getKey("/XObject").getKeys()) r.XObjects.push_back(k);
    return r;
}

// Most cases turn on one bound. Text of size 12 is taken to reach 1.5 * 12 + 1 = 19 above its
// baseline: from y 100 that is 119, below 400, and it goes; from 392 it is 411, and it stays.
TEST(DropOutside, CutsWhatIsSurelyOutsideAndKeepsTheRest) {
    struct Case {
        const char* Name;
        std::string Content;
        std::vector<std::string> Kept, Cut;
    } cases[] = {
        {"text below goes, text above stays",
         "BT /F1 12 Tf 50 100 Td (Below) Tj ET BT /F1 12 Tf 50 700 Td (Above) Tj ET",
         {"(Above) Tj"},
         {"(Below)"}},
        {"a line whose glyphs reach into the box stays",
         "BT /F1 12 Tf 50 392 Td (Edge) Tj ET",
         {"(Edge) Tj"},
         {}},
        {"shows of one line go together, and the next line keeps its place",
         "BT /F1 12 Tf 50 100 Td (One) Tj [(Two) -200 (Three)] TJ 0 600 Td (Up) Tj ET",
         {"0 600 Td (Up) Tj"},
         {"(One)", "(Two)", "(Three)"}},
        {"a new line by ' keeps its move",
         "BT /F1 12 Tf 14 TL 50 700 Td (Top) Tj 0 -600 Td (Low) Tj (Lower) ' ET",
         {"(Top) Tj", "T*"},
         {"(Low)", "(Lower)"}},
        {"a line moved back by its adjustments reaches the box and stays",
         "BT /F1 12 Tf 700 500 Td [(A) 40000 (Back)] TJ ET",
         {"(Back)] TJ"},
         {}},
        {"a line wholly right of the box goes",
         "BT /F1 12 Tf 700 500 Td [(A) -400 (Away)] TJ ET",
         {},
         {"(Away)"}},
        {"text before any font is set stays",
         "BT 50 100 Td (Fontless) Tj ET",
         {"(Fontless) Tj"},
         {}},
        {"text that clips stays", "BT 7 Tr /F1 12 Tf 50 100 Td (Clip) Tj ET", {"(Clip) Tj"}, {}},
        {"a Type 3 font's text stays", "BT /T3 12 Tf 50 100 Td (a) Tj ET", {"(a) Tj"}, {}},
        {"filled paths below go, a clip below stays",
         "10 10 100 100 re f 10 500 100 100 re f 0 0 50 50 re W n",
         {"10 500 100 100 re f", "0 0 50 50 re W n"},
         {"10 10 100 100 re"}},
        {"a thick stroke reaching the box stays",
         "20 w 0 395 m 600 395 l S 1 w 0 300 m 600 300 l S",
         {"0 395 m 600 395 l S"},
         {"0 300 m"}},
        {"a picture, a form and an inline picture below go",
         "q 100 0 0 100 10 10 cm /Im1 Do Q q 1 0 0 1 300 10 cm /Fm1 Do Q "
         "q 10 0 0 10 20 20 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q",
         {"q 100 0 0 100 10 10 cm", "Q"},
         {"/Im1 Do", "/Fm1 Do", "BI", "EI"}},
        {"a picture partly inside stays", "q 100 0 0 300 10 200 cm /Im1 Do Q", {"/Im1 Do"}, {}},
        {"after a matrix that cannot be read, nothing goes",
         "q 1 0 0 1 0 /x cm 10 10 100 100 re f /Im1 Do Q",
         {"10 10 100 100 re f", "/Im1 Do"},
         {}},
        {"the matrix moves things out of the box",
         "q 1 0 0 1 0 -500 cm BT /F1 12 Tf 50 700 Td (Moved) Tj ET Q",
         {},
         {"(Moved)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Left r = Trimmed(c.Content);
        // Kept bytes are copied through unchanged, so exact substrings can be looked for. The
        // stroke of width 20 at y 395 has a reach of 20 * 10 / 2 * 2 + 1 = 201 and so enters the
        // box. The adjustment of 40000 at size 12 allows 480 back from x 700, well left of the
        // edge at 600.
        for (const auto& k : c.Kept)
            EXPECT_NE(r.Content.find(k), std::string::npos) << k << "\n" << r.Content;
        // The stroke of width 1 at y 300 reaches only 11, to 311, and goes. With -400 the text
        // moves right, so its bound starts at 700 - 12 = 688, past 600.
        for (const auto& k : c.Cut)
            EXPECT_EQ(r.Content.find(k), std::string::npos) << k << "\n" << r.Content;
    }
}

// Resources are trimmed by what the kept content uses, so names the page never draws leave as
// well.
TEST(DropOutside, ResourcesNoLongerDrawnLeaveThePage) {
    Left r = Trimmed(
        "BT /F1 12 Tf 50 100 Td (Below) Tj ET q 100 0 0 100 10 10 cm /Im1 Do Q "
        "q 1 0 0 1 10 700 cm /Fm1 Do Q");
    // /F1 goes because its only show is cut, /T3 because nothing selects it.
    EXPECT_EQ(r.Fonts, std::vector<std::string>{});
    // /Fm1 lies at y 700 to 710 and stays.
    EXPECT_EQ(r.XObjects, std::vector<std::string>{"/Fm1"});
    // A font still drawn stays, with its setting.
    r = Trimmed("BT /T3 12 Tf 50 100 Td (a) Tj /F1 12 Tf 0 600 Td (Up) Tj ET");
    // The Type 3 show sits at y 100, outside the box, but its glyphs have no bound, so it is kept
    // and its font counts as used.
    EXPECT_EQ(r.Fonts, (std::vector<std::string>{"/F1", "/T3"}));
    EXPECT_NE(r.Content.find("/F1 12 Tf"), std::string::npos);
    // A form drawing with the page's resources keeps them all.
    r = Trimmed("q 100 0 0 100 10 10 cm /Im1 Do Q q 1 0 0 1 10 700 cm /Fm2 Do Q");
    // The content is still cut here: inherited resources stop only the trimming of the
    // dictionaries, which comes after /Contents is replaced.
    EXPECT_EQ(r.Content.find("/Im1 Do"), std::string::npos) << r.Content;
    EXPECT_EQ(r.XObjects, (std::vector<std::string>{"/Fm1", "/Fm2", "/Im1"}));
    // A stream that does not read cleanly is left whole.
    r = Trimmed("BT /F1 12 Tf 50 100 Td (Below) Tj ET ) 10 10 100 100 re f");
    // The stray parenthesis makes qpdf warn or throw, and either one ends DropOutside before a cut
    // is applied.
    EXPECT_NE(r.Content.find("(Below) Tj"), std::string::npos) << r.Content;
    // The same early return leaves the resources whole, even for names the content does not draw.
    EXPECT_EQ(r.XObjects, (std::vector<std::string>{"/Fm1", "/Fm2", "/Im1"}));
}

}  // namespace
}  // namespace orvek::pdflib
