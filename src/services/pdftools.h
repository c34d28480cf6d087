// PDFTools: the bound object of the PDF tools module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek {

class App;

// The outcome of compressing one file.
struct CompressResult {
    std::string Input;
    std::string Output;
    double OrigKB = 0;
    double FinalKB = 0;
    std::string Error;  // empty: no error
};

class PDFTools {
public:
    // Makes the two working folders; a folder that cannot be made leaves its field empty.
    explicit PDFTools(App& app);
    ~PDFTools();
    PDFTools(const PDFTools&) = delete;
    PDFTools& operator=(const PDFTools&) = delete;

    const std::filesystem::path& CompressDir() const { return compressDir_; }
    const std::filesystem::path& OrganizerDir() const { return organizerDir_; }

    // ---- bound methods: compression ----
    // Starts the background run and returns at once; it reports by "compress-progress" and
    // ends with one "compress-done".
    void StartCompression(std::vector<std::string> paths, std::string level, bool extreme);
    std::vector<double> StatPaths(std::vector<std::string> paths);
    Result<int64_t> CopyCompressedTo(std::vector<std::string> paths, std::string folder);
    Status WriteZipArchive(std::vector<std::string> files, std::vector<std::string> names,
                           std::string archive);
    Result<std::vector<std::string>> DialogOpenPDFs();
    Result<std::string> DialogPickFolder();
    Result<std::string> DialogSaveZip(std::string name);

    // ---- bound methods: result files and shared dialogs ----
    Result<std::string> CopyFileTo(std::string source, std::string target);
    Result<int64_t> CopyDirFilesTo(std::string source, std::string target);
    Result<std::string> DialogOpenPDFEditor();
    Result<std::string> DialogSaveAs(std::string name, std::string pattern);
    Result<std::string> DialogSavePdfDownloads(std::string name);
    Result<std::string> DialogPickSaveFolder();

    // Removes the working folders and the page editor's copy.
    void Shutdown();

    // The compression run itself, on the caller's thread (the bound method runs it on a task).
    void RunCompression(const std::vector<std::string>& paths, const std::string& level,
                        bool extreme);

private:
    App& app_;
    std::filesystem::path compressDir_;   // "pdfcomp_out_"
    std::filesystem::path organizerDir_;  // "pdforg_work_"
    std::string editorSource_;
    std::filesystem::path editorA4Copy_;
};

}  // namespace orvek
