// PDFs made by the tests, written out object by object, and their text read back.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdfrender/pdfrender.h"

namespace orvek::test {

namespace pdf {

// A PDF of the given objects (numbered from 1; object 1 is the catalog) with a valid xref.
inline std::string Build(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (size_t off : offsets) out += fmt::format("{:010d} 00000 n \n", off);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objects.size() + 1, xref);
    return out;
}

inline std::string Stream(const std::string& data) {
    return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", data.size(), data);
}

inline std::string TrueTypeFont(const std::string& name, int descriptor) {
    std::string widths;
    for (int i = 32; i <= 126; ++i) widths += "600 ";
    return fmt::format(
        "<< /Type /Font /Subtype /TrueType /BaseFont /{} /FirstChar 32 /LastChar 126 "
        "/Widths [{}] /FontDescriptor {} 0 R /Encoding /WinAnsiEncoding >>",
        name, widths, descriptor);
}

// StemV 80 makes the engine report weight 400.
inline std::string Descriptor(const std::string& name, int flags, int italicAngle = 0) {
    return fmt::format(
        "<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [-200 -250 1200 950] "
        "/ItalicAngle {} /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
        name, flags, italicAngle);
}

// Page 1 (A4): four lines in fonts that are bold by name, plain, italic by flag and bold by
// the force-bold flag. Page 2: a blue square, no text. Page 3 (200 x 200): a red left half
// drawn with the Screen blend mode (Multiply and Normal do not count), so the engine reports
// transparency.
inline std::string FontsAndPages() {
    std::string text =
        "BT /F1 14 Tf 72 760 Td (Bold by name) Tj ET\n"
        "BT /F2 14 Tf 72 720 Td (Plain text) Tj ET\n"
        "BT /F3 14 Tf 72 680 Td (Italic flag) Tj ET\n"
        "BT /F4 14 Tf 72 640 Td (Forced bold) Tj ET";
    return Build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /Font << "
        "/F1 6 0 R /F2 7 0 R /F3 8 0 R /F4 9 0 R >> >> /Contents 10 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents 11 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ExtGState << "
        "/GS1 << /Type /ExtGState /BM /Screen >> >> >> /Contents 12 0 R >>",
        TrueTypeFont("Arial-BoldMT", 13),
        TrueTypeFont("ArialMT", 14),
        TrueTypeFont("Georgia", 15),
        TrueTypeFont("Tahoma", 16),
        Stream(text),
        Stream("0 0 1 rg 100 100 200 200 re f"),
        Stream("/GS1 gs 1 0 0 rg 0 0 100 200 re f"),
        Descriptor("Arial-BoldMT", 32),
        Descriptor("ArialMT", 32),
        Descriptor("Georgia", 32 | 64, -12),
        Descriptor("Tahoma", 32 | 0x40000),
    });
}

// One page whose font maps its codes to Unicode: "A".."Z" read as "А".."Щ" (U+0410 on) and
// "a" as U+1D400, outside the basic plane. The page shows "ABa Z".
inline std::string CyrillicText() {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
        "1 beginbfrange\n<41> <5A> <0410>\nendbfrange\n"
        "2 beginbfchar\n<61> <D835DC00>\n<20> <0020>\nendbfchar\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    return Build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        Stream("BT /F1 20 Tf 20 100 Td (ABa Z) Tj ET"),
        Stream(cmap),
    });
}

// A line of 12-point Helvetica at (x, y) points from the bottom left of its page; the text
// goes into a PDF string as it is.
struct Line {
    double X = 0, Y = 0;
    std::string Text;
};

struct Page {
    double Width = 0, Height = 0;  // points
    std::vector<Line> Lines;
};

// Pages of Helvetica lines.
inline std::string HelveticaPages(const std::vector<Page>& pages) {
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const auto& p : pages) {
        int page = static_cast<int>(objs.size()) + 1;
        kids += fmt::format("{} 0 R ", page);
        objs.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] "
                        "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                        p.Width, p.Height, page + 1));
        std::string content;
        for (const auto& l : p.Lines) {
            content += fmt::format("BT /F1 12 Tf {} {} Td ({}) Tj ET\n", l.X, l.Y, l.Text);
        }
        objs.push_back(Stream(content));
    }
    objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
    return Build(objs);
}

// A page of the given size in points painted all over in one colour (0..1 each).
struct Filled {
    double Width = 0, Height = 0;
    double R = 0, G = 0, B = 0;
};

inline std::string FilledPages(const std::vector<Filled>& pages) {
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& p : pages) {
        int page = static_cast<int>(objs.size()) + 1;
        kids += fmt::format("{} 0 R ", page);
        objs.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R >>",
                        p.Width, p.Height, page + 1));
        objs.push_back(
            Stream(fmt::format("{} {} {} rg 0 0 {} {} re f", p.R, p.G, p.B, p.Width, p.Height)));
    }
    objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
    return Build(objs);
}

}  // namespace pdf

// A PDF of A4 pages, each holding its lines.
inline std::string LinesPdf(const std::vector<std::vector<pdf::Line>>& pages) {
    std::vector<pdf::Page> out;
    for (const auto& lines : pages) out.push_back({595, 842, lines});
    return pdf::HelveticaPages(out);
}

// One line of text per page, so a test can tell the pages of a result apart by their text.
struct TextPage {
    std::string Text;  // printable ASCII without parentheses or backslashes
    int Width = 300;   // points
    int Height = 200;
};

inline std::string TextPdf(const std::vector<TextPage>& pages) {
    std::vector<pdf::Page> out;
    for (const auto& p : pages) {
        out.push_back(
            {static_cast<double>(p.Width), static_cast<double>(p.Height), {{10, 20, p.Text}}});
    }
    return pdf::HelveticaPages(out);
}

// Each page's text as the rendering service reads it, without white space at its end; one
// "error: ..." entry when the file cannot be read.
inline std::vector<std::string> PageTexts(const std::filesystem::path& pdf) {
    auto text = pdfrender::PlainText(pdf.string());
    if (!text) return {"error: " + text.error().Text()};
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t end = text->find('\f', start);
        std::string page = text->substr(start, end == std::string::npos ? end : end - start);
        while (!page.empty() && std::isspace(static_cast<unsigned char>(page.back()))) {
            page.pop_back();
        }
        out.push_back(page);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace orvek::test
