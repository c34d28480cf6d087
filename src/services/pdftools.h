// PDFTools: the bound object of the PDF tools module.
#pragma once

#include <filesystem>
#include <string>

#include "shared/error/error.h"

namespace orvek {

class App;

class PDFTools {
public:
    // Makes the two working folders; a folder that cannot be made leaves its field empty.
    explicit PDFTools(App& app);
    ~PDFTools();
    PDFTools(const PDFTools&) = delete;
    PDFTools& operator=(const PDFTools&) = delete;

    // ---- bound methods ----
    // Removes the working folders and the page editor's copy.
    void Shutdown();

    const std::filesystem::path& CompressDir() const { return compressDir_; }
    const std::filesystem::path& OrganizerDir() const { return organizerDir_; }

private:
    App& app_;
    std::filesystem::path compressDir_;   // "pdfcomp_out_"
    std::filesystem::path organizerDir_;  // "pdforg_work_"
    std::string editorSource_;
    std::filesystem::path editorA4Copy_;
};

}  // namespace orvek
