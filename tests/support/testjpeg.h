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

}  // namespace orvek::test
