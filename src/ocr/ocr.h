// Text recognition with the OCR engine run as a child process: plain text and word boxes for
// one image, whole PDFs to text, and searchable PDFs (page pictures under an invisible text
// layer written by the engine itself).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::ocr {

namespace stdfs = std::filesystem;

// One recognised word, its box in pixels of the recognised picture (y from the top).
struct Word {
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    std::string Text;  // trimmed, never empty
    int Conf = 0;      // 0..100, fraction cut off
    bool operator==(const Word&) const = default;
};

// Words in the engine's row order and the text rebuilt from them line by line.
struct PageWords {
    std::vector<Word> Words;
    std::string Text;
};

// Where the engine lives: its executable and its language-data folder.
struct Engine {
    std::string Exe;
    std::string Tessdata;
};

// Called after pages are finished with (done, total); may be empty.
using Progress = std::function<void(int done, int total)>;

// The language setting passed to the engine: trimmed, "rus+eng" when empty.
std::string EngineLanguages(std::string_view langs);

// Checks the paths before any run: "Tesseract недоступен: …" messages.
Status ValidateEngine(const Engine& engine);

// Runs the engine with args (its data and libraries from its own folder, one thread) and
// returns its standard output. Failure: "tesseract: <start or exit error>: <stderr>".
Result<std::string> RunEngine(const Engine& engine, const std::vector<std::string>& args);

// The engine's text for one picture, with its own line and page breaks.
Result<std::string> RecognizeImage(const Engine& engine, std::string_view image,
                                   std::string_view langs);

// Word boxes of one picture and the text rebuilt from them.
Result<PageWords> RecognizeImageTSV(const Engine& engine, std::string_view image,
                                    std::string_view langs);

// Parses the engine's tab-separated word table: word rows only, grouped into lines by
// (block, paragraph, line) in order of first appearance.
PageWords ParseTSV(std::string_view tsv);

// Every page of a PDF as "page-%04d.png" (".jpg" for format "jpeg") at dpi (300 when <= 0) in
// a new "ocr_rast_" folder; the caller removes the folder.
struct Raster {
    stdfs::path Dir;
    std::vector<std::string> Images;  // in page order
};
Result<Raster> Rasterize(std::string_view pdf, int dpi, std::string_view format = "png");

// Scans stored as TIFF (one page or many) or BMP. The engine is given PNG pages made from
// them, so that every page reaches it the same way whatever the file's compression.

// Number of pages of a TIFF or BMP file (a BMP has one).
Result<int> ScanPageCount(std::string_view path);

// Every page of a TIFF or BMP as "page-%04d.png" in a new folder made with prefix; the
// resolution the file states is kept, grey and bilevel pages are written in grey. The caller
// removes the folder.
Result<Raster> RasterizeScan(std::string_view path, std::string_view prefix = "ocr_rast_");

// The text of every page of a TIFF or BMP, pages joined by a blank line.
Result<std::string> RecognizeScan(const Engine& engine, std::string_view path,
                                  std::string_view langs, const Progress& progress);

// A searchable PDF of every page of a TIFF or BMP, the pages keeping their stated size.
Status SearchableScan(const Engine& engine, std::string_view path, std::string_view out,
                      std::string_view langs, const Progress& progress);

// The text of every page, pages joined by a blank line.
Result<std::string> RecognizePDF(const Engine& engine, std::string_view pdf, std::string_view langs,
                                 int dpi, const Progress& progress);

// A searchable PDF of a PDF's pages at out (".pdf" added when missing).
Status SearchablePDF(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                     std::string_view langs, const Progress& progress);

// A searchable PDF of pictures, one page each.
Status SearchablePDFFromImages(const Engine& engine, const std::vector<std::string>& images,
                               std::string_view out, std::string_view langs);

// The builder behind both. First all pictures at once: one engine run for each share of
// consecutive pictures, as many runs side by side as parallel says (0: one per core), their
// PDFs merged; when any of that fails, one run per picture in turn, then the page PDFs
// merged. dpi > 0 tells the engine the pictures' resolution (rendered pages carry none), so
// that pages keep their size; 0 leaves it to the pictures.
Status BuildSearchablePDF(const Engine& engine, const std::vector<std::string>& images,
                          std::string_view out, std::string_view langs, const Progress& progress,
                          int dpi = 0, int parallel = 0);

// The output path the builder writes: out with ".pdf" appended unless it ends so in any case.
std::string WithPDFExtension(std::string_view out);

// Renames src over dst, or copies it when renaming fails (another file system) and removes
// src. dst is never left half written.
Status MoveFile(const stdfs::path& src, const stdfs::path& dst);

}  // namespace orvek::ocr
