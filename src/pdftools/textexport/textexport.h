// Plain text of a PDF, DOCX or XLSX document for the text export of the PDF tools.
#pragma once

#include <string>

#include "shared/error/error.h"

namespace orvek::textexport {

// The document's text chosen by its extension (any case): a PDF's pages separated by form
// feeds, a DOCX's paragraphs joined by line feeds, an XLSX's sheets as tab-separated rows.
// Errors: "файл не выбран" for a blank path, "формат не поддерживается" for other
// extensions, and the extraction's own errors unchanged.
Result<std::string> ExtractText(const std::string& path);

}  // namespace orvek::textexport
