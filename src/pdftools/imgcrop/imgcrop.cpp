#include "pdftools/imgcrop/imgcrop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "imaging/imageutil/imageutil.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::imgcrop {

Status CropImage(std::string_view source, std::string_view output, int x, int y, int w, int h) {
    const std::string src = strings::Trim(source);
    const std::string out = strings::Trim(output);
    if (src.empty() || out.empty()) return Fail("путь не задан");
    // Decided before any work, so a wrong name costs nothing and touches nothing.
    const std::string ext = strings::Lower(fs::ExtOf(out));
    const bool png = ext == ".png";
    if (!png && ext != ".jpg" && ext != ".jpeg") {
        return Fail(fmt::format("неподдерживаемый формат вывода: {}", ext));
    }

    auto bytes = fs::ReadFile(src);
    if (!bytes) return Fail(bytes.error());
    auto decoded = image::Decode(*bytes);
    if (!decoded) return Wrapped("декодирование изображения", decoded.error());
    // The preview shows the picture upright, so the rectangle is in those pixels.
    const image::Image img = imageutil::Orient(*decoded, imageutil::OrientationOf(*bytes));

    // 64 bits: x + w must not overflow for any pair of ints.
    const int64_t x0 = std::clamp<int64_t>(std::min<int64_t>(x, int64_t{x} + w), 0, img.Width);
    const int64_t x1 = std::clamp<int64_t>(std::max<int64_t>(x, int64_t{x} + w), 0, img.Width);
    const int64_t y0 = std::clamp<int64_t>(std::min<int64_t>(y, int64_t{y} + h), 0, img.Height);
    const int64_t y1 = std::clamp<int64_t>(std::max<int64_t>(y, int64_t{y} + h), 0, img.Height);
    if (x1 <= x0 || y1 <= y0) return Fail("область обрезки вне изображения");

    image::Image part;
    part.Width = static_cast<int>(x1 - x0);
    part.Height = static_cast<int>(y1 - y0);
    part.Pix.resize(static_cast<size_t>(part.Width) * part.Height * 4);
    for (int row = 0; row < part.Height; ++row) {
        std::memcpy(part.At(0, row), img.At(static_cast<int>(x0), static_cast<int>(y0) + row),
                    static_cast<size_t>(part.Width) * 4);
    }

    Result<std::string> encoded;
    if (png) {
        encoded = image::EncodePNG(part);
    } else {
        // JPEG has no transparency: transparent parts become white, not their hidden colour.
        image::Image flat = image::Image::Filled(part.Width, part.Height, 255, 255, 255, 255);
        image::DrawOver(flat, part, 0, 0);
        encoded = image::EncodeJPEG(flat, 92);
    }
    if (!encoded) return Fail(encoded.error());
    return fs::WriteFileAtomic(out, *encoded);
}

}  // namespace orvek::imgcrop
