// OCR: the bound object of the OCR module.
#pragma once

#include <filesystem>
#include <mutex>

namespace orvek {

class App;

class OCR {
public:
    explicit OCR(App& app);
    OCR(const OCR&) = delete;
    OCR& operator=(const OCR&) = delete;

    // ---- bound methods ----
    // Removes the rendered document's temporary folder and empties the page cache.
    void CleanupRenders();

private:
    App& app_;
    std::mutex mu_;  // over the rendered document and the page cache
    std::filesystem::path renderDir_;
};

}  // namespace orvek
