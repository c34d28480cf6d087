// JPEG files as cameras write them, for tests of orientation handling.
#pragma once

#include <string>

namespace orvek::test {

// jpeg with an APP1 "Exif" segment (Motorola order) whose only tag is the orientation, put
// right after the start marker.
inline std::string WithOrientation(const std::string& jpeg, int orientation) {
    std::string seg("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 32);
    seg[25] = static_cast<char>(orientation);  // low byte of the big-endian value
    int len = static_cast<int>(seg.size()) + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(len >> 8) + char(len & 0xFF) + seg +
           jpeg.substr(2);
}

// jpeg with an APP1 "Exif" segment (Motorola order) holding only its horizontal resolution,
// dpi dots per inch, put right after the start marker.
inline std::string WithExifResolution(const std::string& jpeg, int dpi) {
    // Two entries: XResolution (a RATIONAL at offset 38) and ResolutionUnit 2 (inches).
    std::string tiff(
        "MM\0\x2A\0\0\0\x08\0\x02"
        "\x01\x1A\0\x05\0\0\0\x01\0\0\0\x26"
        "\x01\x28\0\x03\0\0\0\x01\0\x02\0\0"
        "\0\0\0\0"
        "\0\0\0\0\0\0\0\x01",
        46);
    tiff[40] = static_cast<char>(dpi >> 8);
    tiff[41] = static_cast<char>(dpi & 0xFF);
    std::string seg = std::string("Exif\0\0", 6) + tiff;
    int len = static_cast<int>(seg.size()) + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(len >> 8) + char(len & 0xFF) + seg +
           jpeg.substr(2);
}

// jpeg, which starts with a JFIF header, stating dpi dots per inch there.
inline std::string WithJfifDensity(std::string jpeg, int dpi) {
    jpeg[13] = 1;  // units: inches
    jpeg[14] = jpeg[16] = static_cast<char>(dpi >> 8);
    jpeg[15] = jpeg[17] = static_cast<char>(dpi & 0xFF);
    return jpeg;
}

}  // namespace orvek::test
