// Scans stored as TIFF (one page or many) or BMP, turned into PNG pages for the engine.
#include "ocr/internal.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

constexpr const char* kNotScan =
    "не удалось прочитать изображение: файл повреждён или это не TIFF и не BMP";

Result<std::string> ReadScan(std::string_view pathIn) {
    std::string path = strings::Trim(pathIn);
    if (path.empty()) return Fail("файл не выбран");
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    if (!image::IsTIFF(*bytes) && !image::IsBMP(*bytes)) return Fail(kNotScan);
    return std::move(*bytes);
}

Result<int> PagesOf(std::string_view bytes) {
    if (image::IsBMP(bytes)) return 1;
    auto n = image::TIFFPageCount(bytes);
    if (!n) return Wrapped("не удалось прочитать изображение", n.error());
    return *n;
}

Result<std::string> PagePNG(std::string_view bytes, int index) {
    auto page = image::IsBMP(bytes) ? image::DecodeBMP(bytes) : image::DecodeTIFFPage(bytes, index);
    if (!page) return Wrapped("не удалось прочитать изображение", page.error());
    if (page->Gray) {
        // A grey page stays grey and a bilevel one bilevel: the searchable PDF then stores it
        // as compactly as the scan did.
        const image::Image& rgba = page->Picture;
        image::GrayImage gray{rgba.Width, rgba.Height, {}};
        gray.Pix.resize(static_cast<size_t>(rgba.Width) * rgba.Height);
        for (size_t i = 0; i < gray.Pix.size(); ++i) gray.Pix[i] = rgba.Pix[i * 4];
        return page->Bilevel ? image::EncodeBilevelPNG(gray, 6, page->DPI)
                             : image::EncodePNG(gray, 6, page->DPI);
    }
    return image::EncodePNG(page->Picture, 6, page->DPI);
}

// A failure to read the scan names the file apart from its text, so the page can say which.
std::unexpected<Error> ScanFailure(std::string_view path, Error e) {
    return std::unexpected<Error>(std::move(e).About(strings::Trim(path)));
}

}  // namespace

Result<int> ScanPageCount(std::string_view path) {
    auto bytes = ReadScan(path);
    if (!bytes) return ScanFailure(path, bytes.error());
    auto count = PagesOf(*bytes);
    if (!count) return ScanFailure(path, count.error());
    return *count;
}

Result<Raster> RasterizeScan(std::string_view path, std::string_view prefix) {
    auto bytes = ReadScan(path);
    if (!bytes) return ScanFailure(path, bytes.error());
    auto count = PagesOf(*bytes);
    if (!count) return ScanFailure(path, count.error());
    auto dir = fs::MakeTempDir(std::string(prefix));
    if (!dir) return Fail(dir.error());
    Raster raster{*dir, {}};
    fs::RemovedOnExit guard(*dir);
    // One page decoded at a time: a long scan never sits in memory whole.
    for (int i = 0; i < *count; ++i) {
        auto png = PagePNG(*bytes, i);
        if (!png) {
            return ScanFailure(
                path, *count > 1 ? Error::Wrap("страница " + std::to_string(i + 1), png.error())
                                 : png.error());
        }
        auto file = *dir / (PageName("page-", i + 1) + ".png");
        if (auto st = fs::WriteFileAtomic(file, *png, 0644); !st) return Fail(st.error());
        raster.Images.push_back(file.string());
    }
    guard.Keep();  // the caller removes it
    return raster;
}

}  // namespace orvek::ocr
