// Page image export: numbered page pictures in a folder, and flattening onto white.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::pdfrender {

// The source is only read. The pixel work happens on a copy, so this and the in-place version
// share one blend and cannot drift apart.
image::Image FlattenImageOnWhite(const image::Image& src) {
    // A picture that is empty, or whose buffer is not Width x Height x 4 bytes, has no usable
    // pixels, so plain white of the stated size is returned. The in-place function would leave
    // such a picture as it is, which is why the case is settled here.
    if (src.Empty() || src.Pix.size() != static_cast<size_t>(src.Width) * src.Height * 4) {
        return image::Image::Filled(src.Width, src.Height, 255, 255, 255, 255);
    }
    image::Image out = src;
    FlattenOnWhiteInPlace(out);
    return out;
}

void FlattenOnWhiteInPlace(image::Image& img) {
    // Past this check the buffer is a whole number of four-byte pixels, so p meets end exactly.
    // The cast comes first so that the product is not computed in int.
    if (img.Empty() || img.Pix.size() != static_cast<size_t>(img.Width) * img.Height * 4) return;
    for (uint8_t *p = img.Pix.data(), *end = p + img.Pix.size(); p != end; p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        // Alpha stays in a local while the colours are blended and is set to 255 last: black at
        // alpha 128 becomes 127, 127, 127, 255.
        for (int c = 0; c < 3; ++c) p[c] = image::OnWhite(p[c], a);
        p[3] = 255;
    }
}

Result<std::vector<std::string>> ExportPagesRange(std::string_view pdfPath, std::string_view outDir,
                                                  std::string_view format, int dpi, int first,
                                                  int last) {
    std::string fmtName = strings::Lower(strings::Trim(format));
    if (fmtName == "jpg") fmtName = "jpeg";
    if (fmtName != "png" && fmtName != "jpeg") {
        return Fail(fmt::format("неподдерживаемый формат: {}", fmtName));
    }
    std::string path = strings::Trim(pdfPath);
    if (path.empty()) return Fail("файл не выбран");
    fs::stdfs::path dir{std::string(outDir)};
    if (auto s = fs::MakeDirs(dir); !s) return std::unexpected(s.error());

    // One open for the whole range: the messages are those of the one-shot calls, and the
    // engine process is started once rather than once per page.
    auto doc = Open(path);
    if (!doc) return std::unexpected(doc.error());
    const int count = doc->PageCount();
    // With three pages, a last of 0 or 99 gives 3. A first of 5 is not clamped, so it fails the
    // check below, as does a document without pages.
    int to = (last > 0 && last <= count) ? last : count;
    int from = first > 0 ? first : 1;
    if (to < from) return Fail("неверный диапазон страниц");

    const bool png = fmtName == "png";
    std::vector<std::string> written;
    for (int page = from; page <= to; ++page) {
        // Encoded band by band as the engine draws: the page's picture is never held whole.
        std::unique_ptr<image::RowEncoder> enc;
        auto drawn = doc->RenderPageRows(page - 1, dpi, [&](const Rows& band) -> Status {
            // The encoder needs the pixel size, which is known only when the band at row 0
            // arrives. Later bands go to the same encoder, so they must come top to bottom.
            if (band.Top == 0) {
                auto made = png ? image::RowEncoder::PNG(band.Width, band.Height)
                                : image::RowEncoder::JPEG(band.Width, band.Height, 90);
                if (!made) return std::unexpected(made.error());
                enc = std::move(*made);
            }
            return enc->Add(band.Pix, band.Count);
        });
        if (!drawn) return std::unexpected(drawn.error());
        auto bytes = enc->Finish();
        if (!bytes) return std::unexpected(bytes.error());
        auto file = dir / fmt::format("page-{:04d}{}", page, png ? ".png" : ".jpg");
        // An error here or earlier in the loop returns no list, but files already written for
        // earlier pages stay in the folder.
        if (auto s = fs::WriteFileAtomic(file, *bytes); !s) return std::unexpected(s.error());
        written.push_back(file.string());
    }
    if (written.empty()) return Fail("не удалось отрисовать страницы");
    return written;
}

}  // namespace orvek::pdfrender
