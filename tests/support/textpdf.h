// Small PDFs whose pages carry a line of text in a standard font, so a test can tell the pages
// of a result apart by reading their text back.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pdfrender/testpdf.h"

namespace orvek::test {

struct TextPage {
    std::string text;  // printable ASCII without parentheses or backslashes
    int width = 300;   // points
    int height = 200;
};

inline std::string TextPdf(const std::vector<TextPage>& pages) {
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const auto& p : pages) {
        int page = static_cast<int>(objs.size()) + 1;
        kids += fmt::format("{} 0 R ", page);
        objs.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] "
                        "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                        p.width, p.height, page + 1));
        objs.push_back(pdfrender::testpdf::Stream("BT /F1 12 Tf 10 20 Td (" + p.text + ") Tj ET"));
    }
    objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
    return pdfrender::testpdf::Build(objs);
}

}  // namespace orvek::test
