#include "imaging/imgpdf/imgpdf.h"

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
    return pdflib::PicturePage{.Width = info->Width,
                               .Height = info->Height,
                               .Jpeg = std::move(bytes),
                               .Components = info->Components,
                               .BitsPerComponent = info->BitsPerComponent,
                               .InvertedCmyk = info->Adobe,
                               .Orientation = info->Orientation};
}

Result<pdflib::PicturePage> PngPage(std::string_view bytes) {
    auto img = image::DecodePNG(bytes);
    if (!img) return Fail(img.error());
    const size_t pixels = static_cast<size_t>(img->Width) * static_cast<size_t>(img->Height);
    bool gray = true, opaque = true;
    for (size_t i = 0; i < pixels && (gray || opaque); ++i) {
        const uint8_t* p = img->Pix.data() + i * 4;
        gray = gray && p[0] == p[1] && p[1] == p[2];
        opaque = opaque && p[3] == 255;
    }
    pdflib::PicturePage page{.Width = img->Width, .Height = img->Height};
    page.Color.resize(pixels * (gray ? 1 : 3));
    if (!opaque) page.Alpha.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = img->Pix.data() + i * 4;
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

Result<pdflib::PicturePage> PageOf(const std::string& path) {
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Fail(bytes.error());
    auto page = PictureOf(std::move(*bytes));
    if (!page) return Fail(Error::Wrap(path, page.error()));
    return page;
}

}  // namespace

Result<pdflib::PicturePage> PictureOf(std::string bytes) {
    Result<pdflib::PicturePage> page;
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

Status ImagesToPDF(const std::vector<std::string>& images, const std::string& out) {
    if (images.empty()) return Fail("нет изображений");
    if (strings::IsBlank(out)) return Fail("путь не задан");
    std::vector<pdflib::PicturePage> pages;
    pages.reserve(images.size());
    for (const auto& raw : images) {
        auto page = PageOf(strings::Trim(raw));
        if (!page) return Fail(page.error());
        pages.push_back(std::move(*page));
    }
    return pdflib::BuildFromPictures(pages, out);
}

}  // namespace orvek::imgpdf
