// Recognition as operations: a searchable PDF from a PDF, a picture or a multi-page scan, and
// the plain text of the same. The engine's runs stop when the job is stopped.
#pragma once

#include <string>
#include <string_view>

#include "ocr/ocr.h"
#include "operations/job.h"

namespace orvek::ops {

// One of "rus", "eng", "rus+eng", "eng+rus" (any case, trimmed); anything else "rus+eng".
std::string OCRLanguages(std::string_view langs);

struct SearchablePDFRequest {
    std::string Input;
    std::string Output;  // ".pdf" added when missing
    std::string Languages = "rus+eng";
    ocr::Engine Engine;  // its stop token is the job's
};
// The written path. Progress: pages.
Result<std::string> SearchablePDF(const SearchablePDFRequest& request, const Job& job);

struct RecognizeRequest {
    std::string Input;
    std::string Languages = "rus+eng";
    ocr::Engine Engine;
};
// The text, pages in order. Progress: pages.
Result<std::string> RecognizeText(const RecognizeRequest& request, const Job& job);

}  // namespace orvek::ops
