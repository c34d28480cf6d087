// Text recognition with the OCR engine run as a child process: plain text and word boxes for
// one image, whole PDFs and scans to text, searchable PDFs (page pictures under an invisible
// text layer written by the engine itself), and the document the OCR screen reads page by page.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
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
    // A stop request kills the runs in flight and fails the operation as cancelled
    // ("отменено", ErrorKind::Cancelled); no output is left.
    std::stop_token Stop;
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

// How sure the engine was of a page: its words' confidences weighted by their length, 0..100;
// -1 when it read fewer than 20 characters, too few to judge by.
int ReadingConfidence(const PageWords& page);

// What the engine's orientation pass said: clockwise degrees (0, 90, 180 or 270) that turn
// the picture upright, and how sure it was. Rotate is -1 when the output holds no answer.
struct Orientation {
    int Rotate = -1;
    double Confidence = 0;
};
Orientation ParseOrientation(std::string_view osd);

// One picture recognised into files named base plus ".pdf" (text layer only, no picture)
// and/or ".txt" as outputs says, and ".tsv". A page read poorly (ReadingConfidence below 65)
// or with most words standing upright (read up or down the page) is checked for lying on its
// side or upside down; when the engine is sure it is, the picture is turned upright and read
// again, and that reading is kept unless it is worse. dpi > 0 tells the engine
// the picture's resolution.
struct PageRun {
    int Turn = 0;        // clockwise degrees the picture was turned to be read
    bool Words = false;  // whether anything was read
};
struct PageOutputs {
    bool TextLayerPDF = false;
    bool PicturePDF = false;  // ".pdf" with the picture under its text layer
    bool Text = false;
};
Result<PageRun> RecognizePage(const Engine& engine, const std::string& image,
                              const stdfs::path& base, std::string_view langs, int dpi,
                              PageOutputs outputs);

// Runs work for pages 0..count-1, up to parallel at once (0: one per core, at most 4), taking
// them in order; progress(done, count) after each page that finished. The first failing page
// (lowest number) fails the whole as "страница N: …"; a stop request as cancelled. Pages not
// yet started when something failed are not started.
Status ForEachPage(int count, int parallel, const std::stop_token& stop,
                   const std::function<Status(int)>& work, const Progress& progress);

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

// A searchable PDF of every page of a TIFF or BMP, the pages keeping their stated size and
// their bits (a bilevel page stays one bit a pixel); pages read side by side, progress after
// each, pages lying on their side or upside down turned upright.
Status SearchableScan(const Engine& engine, std::string_view path, std::string_view out,
                      std::string_view langs, const Progress& progress);

// The text of every page, pages joined by a blank line.
Result<std::string> RecognizePDF(const Engine& engine, std::string_view pdf, std::string_view langs,
                                 int dpi, const Progress& progress);

// A searchable PDF of a PDF's pages at out (".pdf" added when missing): see AddTextLayer.
// When the text layer cannot be laid over the pages, the pages are rendered and the engine
// builds the PDF from the pictures instead.
Status SearchablePDF(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                     std::string_view langs, const Progress& progress);

// A copy of the PDF at out (".pdf" added when missing) whose pages keep their content as it
// is (a scan's picture keeps its bytes) with the recognised text laid over each page
// invisibly. Pages are rendered at dpi for the engine and read side by side (parallel as in
// ForEachPage), progress after each. A page found sideways or upside down is turned upright,
// its text layer with it.
Status AddTextLayer(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                    std::string_view langs, const Progress& progress, int parallel = 0);

// A searchable PDF of one PNG or JPEG picture: one page the size the picture states (300 dpi
// when it states none), the picture stored as in a PDF made from pictures (a JPEG byte for
// byte), the text layer over it as in AddTextLayer.
Status SearchableImage(const Engine& engine, std::string_view image, std::string_view out,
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

// ---- sources and the document on screen ----------------------------------------------------

// What a file is by its extension (any case): a PDF, a picture (PNG or JPEG, given to the
// engine as it is) or a scan (TIFF, one page or many, or BMP, made into PNG pages first).
enum class SourceKind { PDF, Picture, Scan, Unsupported };
SourceKind KindOf(std::string_view path);

// Pages of a source: a picture has one; a PDF is counted by the PDF engine in its own process.
// Errors: "файл не выбран", "формат не поддерживается", "не удалось прочитать PDF: …" and the
// scan's (ScanPageCount).
Result<int> SourcePageCount(std::string_view path);

// The engine takes a file it cannot read as a picture for a list of picture paths, and would
// wait on a pipe: only a PNG or JPEG whose header reads may reach it.
Status CheckPicture(const std::string& path);

// One page of a viewed document as the engine read it.
struct ViewedPage {
    std::string Picture;  // the page picture file's bytes
    int Width = 0;        // 0 when the picture header cannot be read
    int Height = 0;
    PageWords Words;
};

// A source opened to be shown and read page by page: its pages as pictures (a PDF rendered at
// the given resolution and a scan's pages as PNGs, in a temporary folder removed with the
// object; a picture is its own page) and the pages read so far, by language. Not for use from
// two threads at once: the caller keeps it under its lock.
class ViewedDocument {
  public:
    // Errors: "формат не поддерживается" (an empty path too), CheckPicture's for a picture,
    // a PDF's count or rendering, a scan's (RasterizeScan).
    static Result<std::unique_ptr<ViewedDocument>> Open(std::string path, int dpi);
    ~ViewedDocument();
    ViewedDocument(const ViewedDocument&) = delete;
    ViewedDocument& operator=(const ViewedDocument&) = delete;

    const std::string& Path() const { return path_; }  // as given to Open
    int Pages() const { return static_cast<int>(pictures_.size()); }

    // Page index (from 0) as read before in langs, or null.
    const ViewedPage* Cached(int index, const std::string& langs) const;
    // Reads page index with the engine and keeps the reading. Error: "страница вне диапазона: N".
    Result<ViewedPage> Read(const Engine& engine, int index, const std::string& langs);
    // Every page's text, pages joined by a blank line: pages read before in langs as they were
    // read, the others side by side (ForEachPage), progress after each.
    Result<std::string> AllText(const Engine& engine, const std::string& langs,
                                const Progress& progress) const;

  private:
    explicit ViewedDocument(std::string path);

    std::string path_;
    stdfs::path dir_;  // the pictures' folder; empty for a picture
    std::vector<std::string> pictures_;
    std::map<std::pair<int, std::string>, ViewedPage> read_;
};

}  // namespace orvek::ocr
