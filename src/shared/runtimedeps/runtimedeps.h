// Unpacks a folder tree carried in the program's resources, guarded by a version marker.
#pragma once

#include <filesystem>
#include <string_view>

#include "shared/error/error.h"
#include "shared/resources/resources.h"

namespace orvek::runtimedeps {

// Version text of the OCR engine tree that this build carries.
inline constexpr std::string_view kTesseractVersion = "tesseract-bundled-v1";
inline constexpr std::string_view kTesseractRoot = "runtime-bin/tesseract";

struct UnpackResult {
    int Written = 0;  // files written before the end or the first error
    Status Outcome;
};

// Writes the tree below root into dest unless dest/.stamp already holds version. Files get
// mode 0755, folders 0755, the marker 0644 and is written only after every file.
UnpackResult UnpackTree(const resources::Tree& tree, std::string_view root,
                        const std::filesystem::path& dest, std::string_view version);

}  // namespace orvek::runtimedeps
