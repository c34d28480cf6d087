// What the image tools read from picture files beyond their pixels: the JPEG frame and its
// EXIF orientation, and pictures turned the way they are meant to be shown, shrunk or made
// grey.
#pragma once

#include <string_view>

#include "image/image.h"
#include "shared/error/error.h"

namespace orvek::imageutil {

struct JpegInfo {
    int Width = 0;  // pixels as stored
    int Height = 0;
    int Components = 0;
    int BitsPerComponent = 8;
    int Orientation = 1;  // EXIF orientation 1..8; 1 when absent or unreadable
    bool Adobe = false;   // has Adobe's marker, which means inverted CMYK
    int ExifDpi = 0;      // horizontal resolution its EXIF states, whole dots per inch; 0: none
};

// Reads the markers of a JPEG file up to its frame header. Errors: "это не JPEG",
// "JPEG повреждён: …".
Result<JpegInfo> ReadJpegInfo(std::string_view bytes);

// The EXIF orientation of a JPEG file; 1 for other files and when there is none.
int OrientationOf(std::string_view bytes);

// The size as shown: width and height exchanged for orientations 5 to 8.
image::Size ShownSize(image::Size stored, int orientation);

// The picture turned and mirrored as orientation says, so that it stands as shown.
image::Image Orient(const image::Image& img, int orientation);

// Shrinks so the longer side is at most L (Lanczos-3); never enlarges.
image::Image ResizeLongestSide(image::Image img, int L);

// Grey of every pixel, (299 R + 587 G + 114 B + 500) / 1000, alpha dropped.
image::GrayImage ToGrayscale(const image::Image& img);

}  // namespace orvek::imageutil
