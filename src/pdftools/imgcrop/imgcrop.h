// Cutting a rectangle out of a PNG or JPEG picture.
#pragma once

#include <string_view>

#include "shared/error/error.h"

namespace orvek::imgcrop {

// Writes the part (x, y) to (x + w, y + h) of source, in pixels of the picture as shown (a
// JPEG's EXIF orientation applied), to output: corners put in order, then clipped to the
// picture. ".png" gives PNG, ".jpg" or ".jpeg" JPEG at quality 92 on white (any case). The
// output is written whole or not at all. Errors: "путь не задан", "неподдерживаемый формат
// вывода: %s", "декодирование изображения: …", "область обрезки вне изображения", and those of
// reading and writing.
Status CropImage(std::string_view source, std::string_view output, int x, int y, int w, int h);

}  // namespace orvek::imgcrop
