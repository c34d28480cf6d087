// The PDF rendering service: opens PDF documents, measures and renders pages and reads
// positioned text. PDFium runs in engine processes of a pool (at most four documents at
// once, a further open waits up to 30 seconds), never inside this process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "shared/error/error.h"

namespace orvek::pdfrender {

// One run of text as the engine groups characters into rectangles, in points with the
// page's own coordinates (origin bottom left, y upwards).
struct TextBlock {
    std::string Text;  // as given, not trimmed; never blank
    double Left = 0;   // left edge
    double Top = 0;    // top edge negated: larger is lower on the page
    double Width = 0;  // right minus left
    bool Bold = false;
    bool Italic = false;
};

struct PageSize {
    double Width = 0;
    double Height = 0;
};

// The largest raster the engine makes, in bytes; a larger one is refused with "растр
// слишком велик".
inline constexpr uint64_t kMaxRasterBytes = uint64_t(1) << 30;

// A band of a page as the engine drew it: Count rows from row Top of a Width x Height page,
// RGBA as in Doc::RenderPage, rows without padding. Valid only during the call it is handed to.
struct Rows {
    int Width = 0;
    int Height = 0;
    int Top = 0;
    int Count = 0;
    const uint8_t* Pix = nullptr;
};
using RowsFn = std::function<Status(const Rows&)>;

class Doc;

namespace detail {
class Session;
int EnginePid(const Doc& doc);
}  // namespace detail

// An open document. Holds one engine process until it is closed; closing is idempotent
// and also happens when the Doc is destroyed. Meant for the task that opened it, but
// calls from several threads are serialised.
class Doc {
  public:
    Doc() = default;
    explicit Doc(std::unique_ptr<detail::Session> s, int pages);
    Doc(Doc&&) noexcept;
    Doc& operator=(Doc&&) noexcept;
    ~Doc();

    void Close();

    // The count read at open.
    int PageCount() const { return Pages; }

    // The visible page box, width and height exchanged for pages turned by 90 or 270.
    Result<PageSize> PageSizePt(int index);

    // RGBA raster at dpi (150 when dpi <= 0), ceil(size * dpi / 72) pixels each way. Opaque
    // white background, except for pages the engine reports as having transparency, whose
    // unpainted pixels stay (0, 0, 0, 0). Form fields are drawn.
    Result<image::Image> RenderPage(int index, int dpi);

    // The page drawn to fill exactly width x height pixels (both at least 1), otherwise as
    // RenderPage, into the caller's picture: its buffer is reused when large enough, so a
    // caller going page by page allocates it once. For callers that would shrink a render.
    Status RenderPageAt(int index, int width, int height, image::Image& into);

    // RenderPage without the picture: the page's rows go to use band after band, top to
    // bottom, where the engine drew them, for callers that write rows out as they come (no
    // page-sized buffer is made). An error from use ends the page and is returned. The
    // document is busy meanwhile: use must not call it.
    Status RenderPageRows(int index, int dpi, const RowsFn& use);
    // The same drawn to fill exactly width x height pixels, as RenderPageAt.
    Status RenderPageRowsAt(int index, int width, int height, const RowsFn& use);

    // Text blocks in the engine's order, blank ones left out.
    Result<std::vector<TextBlock>> TextBlocks(int index);

    // The page's whole text as the engine reads it.
    Result<std::string> PageText(int index);

    int Pages = 0;

  private:
    friend int detail::EnginePid(const Doc& doc);
    Result<std::string> Call(int op, std::string_view payload);
    std::unique_ptr<detail::Session> session_;
};

// Opens path (trimmed). Errors: "файл не выбран", "PDFium недоступен: …", "PDFium: …",
// the file system's error, "не удалось открыть PDF: …", "не удалось прочитать PDF: …".
Result<Doc> Open(std::string_view path);

// One-shot operations: open, do one step, close.
Result<int> PageCount(std::string_view path);
Result<image::Image> RenderPageImage(std::string_view path, int index, int dpi);

// Every page's text, pages separated by one form feed (code 12).
Result<std::string> PlainText(std::string_view path);

// ---- Page image export ----

// Writes pages first..last (1-based; 0 means the document's first or last page, a last
// page above the count means the last one) as "page-%04d.png" or ".jpg" files in outDir,
// which is created. Format "png" keeps the rendered pixels; "jpeg" (or "jpg") is quality 90
// after flattening onto white. Returns the written paths in page order. Errors:
// "неподдерживаемый формат: %s", "файл не выбран", "неверный диапазон страниц",
// "не удалось отрисовать страницы", and those of the rendering and the file system.
Result<std::vector<std::string>> ExportPagesRange(std::string_view pdfPath, std::string_view outDir,
                                                  std::string_view format, int dpi, int first,
                                                  int last);

// A new opaque picture of the same size: src drawn source-over onto white.
image::Image FlattenImageOnWhite(const image::Image& src);

// The same in place: the picture becomes opaque; opaque pixels are not written.
void FlattenOnWhiteInPlace(image::Image& img);

// Ends the pool's processes; called once at shut-down. Opens after it fail.
void ClosePool();

}  // namespace orvek::pdfrender
