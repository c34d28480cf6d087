// OCR: the bound object of the OCR module.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocr/ocr.h"
#include "operations/job.h"
#include "shared/error/error.h"

namespace orvek {

class Context;

// One recognised page as the view shows it.
struct OCRPageResult {
    std::string ImageBase64;  // the page picture file's bytes
    int Width = 0;            // 0 when the picture header cannot be read
    int Height = 0;
    std::vector<ocr::Word> Words;
    std::string Text;
    int Pages = 0;
};

class OCR {
  public:
    explicit OCR(Context& ctx);
    OCR(const OCR&) = delete;
    OCR& operator=(const OCR&) = delete;

    // ---- bound methods ----
    bool OCROK();
    Result<int> OCRDocPageCount(std::string path);
    Result<OCRPageResult> OCRDocPage(std::string path, int index, std::string langs);
    // Every page's text; pages not viewed yet are read side by side, with "ocr-progress"
    // after each. CancelOCR stops it ("отменено").
    Result<std::string> OCRDocAllText(std::string path, std::string langs);
    // Background jobs: return at once, report by "ocr-progress" and end with exactly one
    // "ocr-searchable-done" or "ocr-done".
    void StartSearchablePDF(std::string source, std::string output, std::string langs);
    void StartRecognizeText(std::string source, std::string langs);
    // Stops the running job or full-text reading: its engine runs are killed, its temporary
    // files removed, no output is written, and it ends with the error "отменено" (and
    // "cancelled": true in the completion event).
    void CancelOCR();
    Result<std::string> DialogOpenOCRSource();
    Result<std::string> DialogSaveSearchablePDFDownloads();
    Result<std::string> SaveText(std::string text);
    // Closes the document on screen: its page pictures and readings go.
    void CleanupRenders();

    // The jobs themselves, on the caller's thread (the bound methods run them on a task).
    // stop is the job's from NewJob; without one the job makes its own.
    void RunSearchablePDF(const std::string& source, const std::string& output,
                          const std::string& langs, std::stop_token stop = {});
    void RunRecognizeText(const std::string& source, const std::string& langs,
                          std::stop_token stop = {});

    // "eng", "rus", "eng+rus" or "rus+eng"; anything else is "rus+eng".
    static std::string NormalizeLanguages(std::string_view langs);

  private:
    // The document of path, opened when it is not the one on screen already; with mu_ held.
    Result<ocr::ViewedDocument*> Viewed(const std::string& path);
    ocr::Engine EnginePaths();
    // The stop token of a new job, which CancelOCR stops from then on. Taken when the job is
    // asked for, so that a stop right after the start reaches it.
    std::stop_token NewJob();
    // The engine with the job's stop token (a new job's when it has none).
    ocr::Engine JobEngine(std::stop_token stop = {});
    void Progress(int page, int total, const std::string& message);
    // Sends an operation's progress as "ocr-progress".
    std::function<void(const ops::Progress&)> Reporter();

    Context& ctx_;
    std::mutex mu_;  // over the document on screen
    std::unique_ptr<ocr::ViewedDocument> viewed_;
    std::mutex stopMu_;
    std::stop_source stop_;  // of the job started last
};

}  // namespace orvek
