/*
 * Turns picture files into the pages of a PDF. ImagesToPDF reads each path through SheetsOfFile
 * and SheetsOf, which tell formats by content and give one sheet a page with its resolution. A
 * JPEG keeps its own bytes, while the other formats are decoded and packed by PixelsPage. PageFor
 * then works out the page box unless the page is simply one point a pixel. The pages are gathered
 * in memory and handed to the PDF library in one call at the end, so a bad picture stops the job
 * before that call.
 */
#include "imaging/imgpdf/imgpdf.h"

#include <utility>

#include "image/image.h"
#include "imaging/imageutil/imageutil.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::imgpdf {

namespace {

Result<pdflib::PicturePage> JpegPage(std::string bytes) {
    auto info = imageutil::ReadJpegInfo(bytes);
    if (!info) return Fail(info.error());
    // The frame header alone does not prove the file decodes; the library's header reader
    // checks the tables as well.
    if (auto size = image::DecodeSize(bytes); !size) return Fail(size.error());
    // The size is the stored one, not the shown one, since the pixels are not turned; the
    // orientation travels beside it.
    return pdflib::PicturePage{.Width = info->Width,
                               .Height = info->Height,
                               .Jpeg = std::move(bytes),
                               .Components = info->Components,
                               .BitsPerComponent = info->BitsPerComponent,
                               .InvertedCmyk = info->Adobe,
                               .Orientation = info->Orientation};
}

// Decoded pixels as a page's picture: grey when no pixel has colour, alpha only when some
// pixel is not opaque.
pdflib::PicturePage PixelsPage(const image::Image& img) {
    // Widened before multiplying, so a large picture does not overflow int.
    const size_t pixels = static_cast<size_t>(img.Width) * static_cast<size_t>(img.Height);
    bool gray = true, opaque = true;
    // Stops once both answers are no. The colour of fully transparent pixels counts too, so it
    // also rules out grey.
    for (size_t i = 0; i < pixels && (gray || opaque); ++i) {
        const uint8_t* p = img.Pix.data() + i * 4;
        gray = gray && p[0] == p[1] && p[1] == p[2];
        opaque = opaque && p[3] == 255;
    }
    pdflib::PicturePage page{.Width = img.Width, .Height = img.Height};
    // One byte a pixel for grey, three for colour: 30 x 20 pixels take 600 or 1800 bytes.
    page.Color.resize(pixels * (gray ? 1 : 3));
    if (!opaque) page.Alpha.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = img.Pix.data() + i * 4;
        if (gray) {
            page.Color[i] = static_cast<char>(p[0]);
        } else {
            page.Color[i * 3] = static_cast<char>(p[0]);
            page.Color[i * 3 + 1] = static_cast<char>(p[1]);
            page.Color[i * 3 + 2] = static_cast<char>(p[2]);
        }
        if (!opaque) page.Alpha[i] = static_cast<char>(p[3]);
    }
    return page;
}

Result<pdflib::PicturePage> PngPage(std::string_view bytes) {
    auto img = image::DecodePNG(bytes);
    if (!img) return Fail(img.error());
    return PixelsPage(*img);
}

// One page of a file with the resolution it states (0: none).
struct Sheet {
    pdflib::PicturePage Page;
    int Dpi = 0;
};

Result<std::vector<Sheet>> SheetsOf(std::string bytes);

// Every page of a picture file (one, or each page of a TIFF), errors naming the file.
Result<std::vector<Sheet>> SheetsOfFile(const std::string& path) {
    auto bytes = fs::ReadFile(path);
    // Reading errors go on unchanged; the path is put in front only of format and decoding errors.
    if (!bytes) return Fail(bytes.error());
    auto sheets = SheetsOf(std::move(*bytes));
    if (!sheets) return Fail(Error::Wrap(path, sheets.error()));
    return sheets;
}

// An inch is 72 points and 25.4 mm, so A4 comes to about 595.28 x 841.89 points.
constexpr double kPointsPerMm = 72 / 25.4;
constexpr double kA4W = 210 * kPointsPerMm, kA4H = 297 * kPointsPerMm;
constexpr double kLetterW = 612, kLetterH = 792;

}  // namespace

Result<pdflib::PicturePage> PictureOf(std::string bytes) {
    Result<pdflib::PicturePage> page;
    // An unsupported format returns at once and so lacks the decoding prefix that errors from the
    // two decoders get below.
    switch (image::Sniff(bytes)) {
        case image::Format::JPEG:
            page = JpegPage(std::move(bytes));
            break;
        case image::Format::PNG:
            page = PngPage(bytes);
            break;
        default:
            return Fail("неподдерживаемый формат изображения");
    }
    if (!page) return Wrapped("декодирование изображения", page.error());
    return page;
}

namespace {

Result<std::vector<Sheet>> SheetsOf(std::string bytes) {
    if (image::Sniff(bytes) != image::Format::Unknown) {
        // Both resolutions have to be read before the bytes are moved into PictureOf.
        const int stated = image::StatedDPI(bytes);
        int exif = 0;
        if (image::Sniff(bytes) == image::Format::JPEG) {
            // A failure here only leaves the EXIF resolution at 0; PictureOf reads the same header
            // again and reports the error.
            if (auto info = imageutil::ReadJpegInfo(bytes)) exif = info->ExifDpi;
        }
        auto page = PictureOf(std::move(bytes));
        if (!page) return Fail(page.error());
        std::vector<Sheet> out;
        // The resolution from StatedDPI wins; EXIF counts only when that one is not above 0.
        out.push_back({std::move(*page), stated > 0 ? stated : exif});
        return out;
    }
    std::vector<Sheet> out;
    auto add = [&](Result<image::ScanPage> scan) -> Status {
        if (!scan) return Fail(scan.error());
        out.push_back({PixelsPage(scan->Picture), scan->DPI});
        return {};
    };
    Status st;
    if (image::IsTIFF(bytes)) {
        auto count = image::TIFFPageCount(bytes);
        if (!count) {
            st = Fail(count.error());
        } else {
            // Stops at the first page that fails. The pages already added are dropped with the
            // error, so a TIFF is taken whole or not at all.
            for (int i = 0; i < *count && st; ++i) st = add(image::DecodeTIFFPage(bytes, i));
        }
    } else if (image::IsBMP(bytes)) {
        st = add(image::DecodeBMP(bytes));
    } else if (image::IsGIF(bytes)) {
        st = add(image::DecodeGIF(bytes));
    } else if (image::IsWebP(bytes)) {
        st = add(image::DecodeWebP(bytes));
    } else {
        return Fail("неподдерживаемый формат изображения");
    }
    if (!st) return Wrapped("декодирование изображения", st.error());
    return out;
}

}  // namespace

PageBox PageFor(const Layout& layout, int w, int h, int dpi) {
    const double margin = layout.MarginMm * kPointsPerMm;
    if (layout.Size == PageSize::Picture) {
        // Points a pixel: 2480 pixels at 300 dpi give 2480 * 72 / 300 = 595.2 points. Without a
        // stated resolution the scale is 1.
        const double scale = 72.0 / (dpi > 0 ? dpi : 72);
        return {w * scale + 2 * margin, h * scale + 2 * margin, margin};
    }
    double pw = layout.Size == PageSize::A4 ? kA4W : kLetterW;
    double ph = layout.Size == PageSize::A4 ? kA4H : kLetterH;
    // pw and ph start upright, so only a lying sheet needs the swap. A square picture stays
    // upright under Auto.
    const bool lying =
        layout.Turn == Orientation::Landscape || (layout.Turn == Orientation::Auto && w > h);
    if (lying) std::swap(pw, ph);
    return {pw, ph, margin};
}

Status ImagesToPDF(const std::vector<std::string>& images, const std::string& out,
                   const Layout& layout) {
    if (images.empty()) return Fail("нет изображений");
    if (strings::IsBlank(out)) return Fail("путь не задан");
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(layout.MarginMm >= 0 && layout.MarginMm <= 50)) {
        return Fail("поля должны быть от 0 до 50 мм");
    }
    std::vector<pdflib::PicturePage> pages;
    pages.reserve(images.size());
    for (const auto& raw : images) {
        auto sheets = SheetsOfFile(strings::Trim(raw));
        if (!sheets) return Fail(sheets.error());
        for (auto& sheet : *sheets) {
            pdflib::PicturePage& p = sheet.Page;
            const bool across = p.Orientation >= 5 && p.Orientation <= 8;
            // Orientations 5 to 8 include a quarter turn, so the page is laid out for exchanged
            // sides: stored 64 x 48 is shown as 48 x 64.
            const int w = across ? p.Height : p.Width, h = across ? p.Width : p.Height;
            // A page of one point a pixel needs no placing.
            const bool plain = layout.Size == PageSize::Picture && layout.MarginMm == 0 &&
                               (sheet.Dpi == 0 || sheet.Dpi == 72);
            if (!plain) {
                const PageBox box = PageFor(layout, w, h, sheet.Dpi);
                p.PageWidthPt = box.Width;
                p.PageHeightPt = box.Height;
                p.MarginPt = box.Margin;
            }
            pages.push_back(std::move(p));
        }
    }
    return pdflib::BuildFromPictures(pages, out);
}

}  // namespace orvek::imgpdf
