/*
 * Turns a rectangle drawn on a page preview into page points and crops PDF pages to it through the
 * PDF library. Both crop functions trim their paths and check paths and rectangle before the
 * library is called. The single-page form collects its page into a temporary file and passes that
 * on to the form for page lists, which sets the boxes.
 */
#include "pdftools/pdfcrop/pdfcrop.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::pdfcrop {

namespace {

Status Check(const std::string& source, const std::string& output, const Rect& r) {
    if (source.empty() || output.empty()) return Fail("путь не задан");
    // Written so that NaN fails as well.
    if (!(r.Llx < r.Urx) || !(r.Lly < r.Ury)) return Fail("некорректная область обрезки");
    return {};
}

}  // namespace

Rect MapFromPreview(int x, int y, int w, int h, int previewW, int previewH, double pageW,
                    double pageH) {
    const double sx = pageW / previewW;
    const double sy = pageH / previewH;
    // Pixel y grows downwards and page y upwards, so the lower pixel edge y + h gives Lly. On a
    // 200 x 200 preview of a 400 x 100 page, y = 150 and h = 50 give Lly 100 - 200 * 0.5 = 0 and
    // Ury 100 - 75 = 25. Casting before adding keeps large ints from overflowing.
    return {std::max(0.0, x * sx), std::max(0.0, pageH - (static_cast<double>(y) + h) * sy),
            std::min(pageW, (static_cast<double>(x) + w) * sx), std::min(pageH, pageH - y * sy)};
}

Status CropPDF(std::string_view source, std::string_view output, const std::vector<int>& pages,
               const Rect& rect, bool removeOutside) {
    const std::string src = strings::Trim(source);
    const std::string out = strings::Trim(output);
    if (auto st = Check(src, out, rect); !st) return st;
    // The rectangle goes through the text form a PDF stores, four decimals, as the library
    // reads it back.
    auto box = pdflib::ParseBox(
        fmt::format("[{:.4f} {:.4f} {:.4f} {:.4f}]", rect.Llx, rect.Lly, rect.Urx, rect.Ury));
    // An infinite edge passes Check and is refused here, because its text is not a number.
    if (!box) return Wrapped("разбор области обрезки", box.error());
    return pdflib::SetPageBoxes(src, pages, *box, out, removeOutside);
}

Status CropSinglePage(std::string_view source, std::string_view output, int page, const Rect& rect,
                      bool removeOutside) {
    const std::string src = strings::Trim(source);
    const std::string out = strings::Trim(output);
    if (auto st = Check(src, out, rect); !st) return st;
    auto tmp = fs::MakeTempFile("pdfcrop_one_", ".pdf");
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit remove(*tmp);
    // The chosen page becomes page 1 of the temporary file, hence the {1} passed on below.
    if (auto st = pdflib::CollectPages(src, {std::to_string(std::max(page, 1))}, *tmp); !st) {
        return Wrapped("выделение страницы", st.error());
    }
    return CropPDF(tmp->string(), out, {1}, rect, removeOutside);
}

}  // namespace orvek::pdfcrop
