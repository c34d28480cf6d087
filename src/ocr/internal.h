// Pieces shared by the files of the OCR module; not part of its interface.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "image/image.h"
#include "ocr/ocr.h"
#include "pdfrender/pdfrender.h"
#include "shared/error/error.h"

namespace orvek::ocr {

// More engines at once than this only add memory: a page run is already CPU-bound.
inline constexpr int kMaxParallelRuns = 4;
// Fewer characters than this say nothing about how well a page was read.
inline constexpr int kCharactersToJudge = 20;

inline Error Cancelled() {
    return Error("отменено", ErrorKind::Cancelled);
}

// "страница N: cause", N counted from 1.
inline std::string PageError(int page, const Error& e) {
    return "страница " + std::to_string(page) + ": " + e.Text();
}

// prefix and index in four digits: "page-0007".
inline std::string PageName(std::string_view prefix, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%.*s%04d", static_cast<int>(prefix.size()), prefix.data(),
                  index);
    return name;
}

inline std::string WithExt(const stdfs::path& base, std::string_view ext) {
    return base.string() + std::string(ext);
}

// A regular file with at least one byte: what the engine leaves when it wrote its output.
inline bool NonEmptyFile(const stdfs::path& p) {
    std::error_code ec;
    const auto size = stdfs::file_size(p, ec);  // fails for folders and special files
    return !ec && size > 0;
}

// A whole field of the engine's output as an integer, 0 when it is not one.
int ToInt(std::string_view field);

// The texts of pages 0..total-1 from textOf, run as ForEachPage runs them (one per core),
// joined in page order with a blank line between pages.
Result<std::string> JoinedPageTexts(int total, const std::stop_token& stop,
                                    const std::function<Result<std::string>(int)>& textOf,
                                    const Progress& progress);

// What one thread renders pages with: a document and a grey picture reused page after page.
struct RenderSlot {
    pdfrender::Doc Doc;
    image::GrayImage Grey;
};

// A PDF's pages rendered for the engine when a page is taken up, so that rendering overlaps
// recognition; each thread renders on a document and buffers of its own, kept for its next
// page.
class PDFPages {
  public:
    PDFPages(std::string pdf, stdfs::path dir, int dpi)
        : pdf_(std::move(pdf)), dir_(std::move(dir)), dpi_(dpi) {}

    // Opens the document and returns its page count; "не удалось отрисовать страницы" when it
    // has none.
    Result<int> Open();
    // The picture of page index (0-based), removed by the caller when done with.
    Result<std::string> Render(int index);

  private:
    std::string pdf_;
    stdfs::path dir_;
    int dpi_;
    std::mutex mu_;
    std::vector<std::unique_ptr<RenderSlot>> idle_;
};

}  // namespace orvek::ocr
