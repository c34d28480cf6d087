// Sources by kind, and the document the OCR screen shows page by page.
#include <algorithm>

#include "ocr/internal.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

// Counted by the PDF engine in its own process, under its memory cap: a file added here has
// not been looked at yet, and a hostile one must not grow this process.
Result<int> PDFPageCount(const std::string& path) {
    auto n = pdfrender::PageCount(path);
    if (!n) return Wrapped("не удалось прочитать PDF", n.error());
    return *n;
}

}  // namespace

// Decides by the name alone and never opens the file. Cutting at the last slash of either kind
// first keeps a dot in a folder name from counting: "a.pdf/readme" is Unsupported, "a.b/SCAN.PDF"
// is PDF.
SourceKind KindOf(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return SourceKind::Unsupported;
    std::string ext = strings::Lower(name.substr(dot));
    if (ext == ".pdf") return SourceKind::PDF;
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return SourceKind::Picture;
    if (ext == ".tif" || ext == ".tiff" || ext == ".bmp") return SourceKind::Scan;
    return SourceKind::Unsupported;
}

Result<int> SourcePageCount(std::string_view pathIn) {
    const std::string path = strings::Trim(pathIn);
    if (path.empty()) return Fail("файл не выбран");
    switch (KindOf(path)) {
        // A picture counts as one page without being opened; whether it can be read is found out
        // by CheckPicture when the document is opened.
        case SourceKind::Picture:
            return 1;
        case SourceKind::PDF:
            return PDFPageCount(path);
        case SourceKind::Scan:
            return ScanPageCount(path);
        case SourceKind::Unsupported:
            break;
    }
    return Fail("формат не поддерживается");
}

// The content decides here, not the extension: a text file renamed to .png passes KindOf but
// yields no size and is refused.
Status CheckPicture(const std::string& path) {
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    if (!image::DecodeSize(*bytes)) {
        return Fail("не удалось прочитать изображение: файл повреждён или это не PNG и не JPEG");
    }
    return {};
}

ViewedDocument::ViewedDocument(std::string path) : path_(std::move(path)) {}

// dir_ is set only for PDFs and scans, whose page pictures were made for this view. For a plain
// picture it stays empty, so the user's own file is left alone. A failed removal has nobody to go
// to and is dropped.
ViewedDocument::~ViewedDocument() {
    if (!dir_.empty()) (void)fs::RemoveAll(dir_);
}

Result<std::unique_ptr<ViewedDocument>> ViewedDocument::Open(std::string pathIn, int dpi) {
    // The trimmed copy must be taken before pathIn is moved into the document. All file work below
    // uses the copy; dpi matters only for PDFs.
    const std::string file = strings::Trim(pathIn);
    std::unique_ptr<ViewedDocument> doc(new ViewedDocument(std::move(pathIn)));
    switch (KindOf(file)) {
        case SourceKind::PDF: {
            auto count = PDFPageCount(file);
            if (!count) return Fail(count.error());
            auto dir = fs::MakeTempDir("ocr_view_");
            if (!dir) return Fail(dir.error());
            // Removes the folder on the early return below; once Keep is called, the document's
            // destructor takes over that duty.
            fs::RemovedOnExit guard(*dir);
            auto files = pdfrender::ExportPagesRange(file, dir->string(), "png", dpi, 0, 0);
            if (!files) return Fail(files.error());
            // A page's index is its place in pictures_, so the order of the file names sets the
            // order of the pages.
            std::sort(files->begin(), files->end());
            guard.Keep();
            doc->dir_ = *dir;
            doc->pictures_ = std::move(*files);
            break;
        }
        case SourceKind::Picture:
            if (auto st = CheckPicture(file); !st) return Fail(st.error());
            doc->pictures_ = {file};
            break;
        case SourceKind::Scan: {
            // PNG pages: the page shows them, and every page is its own picture for the engine.
            auto raster = RasterizeScan(file, "ocr_view_");
            if (!raster) return Fail(raster.error());
            // The folder made for the scan now belongs to the document and goes with it.
            doc->dir_ = raster->Dir;
            doc->pictures_ = std::move(raster->Images);
            break;
        }
        case SourceKind::Unsupported:
            return Fail("формат не поддерживается");
    }
    return doc;
}

// Looks up pages stored by Read. The languages are compared as given, so "eng+rus" does not find a
// page read with "rus+eng". Gives nullptr for a page not read yet.
const ViewedPage* ViewedDocument::Cached(int index, const std::string& langs) const {
    auto hit = read_.find({index, langs});
    return hit == read_.end() ? nullptr : &hit->second;
}

// Recognises the page anew on each call without asking Cached, and replaces the stored result. A
// failure on the way leaves the stored one as it was.
Result<ViewedPage> ViewedDocument::Read(const Engine& engine, int index, const std::string& langs) {
    if (index < 0 || index >= Pages()) {
        // Indexes start at 0, the message counts from 1. Widening first keeps the largest int from
        // overflowing when 1 is added.
        return Fail("страница вне диапазона: " + std::to_string(static_cast<int64_t>(index) + 1));
    }
    const std::string& picture = pictures_[static_cast<size_t>(index)];
    auto words = RecognizeImageTSV(engine, picture, langs);
    if (!words) return Fail(words.error());
    auto bytes = fs::ReadFile(picture);
    if (!bytes) return Fail(bytes.error());
    ViewedPage page;
    // A picture whose size cannot be told is still returned with its words; Width and Height then
    // keep their defaults.
    if (auto size = image::DecodeSize(*bytes)) {
        page.Width = size->Width;
        page.Height = size->Height;
    }
    page.Picture = std::move(*bytes);
    page.Words = std::move(*words);
    // Stored as a copy, since the page itself goes to the caller, and only now that recognition
    // and reading have both succeeded.
    read_[{index, langs}] = page;
    return page;
}

// Uses what Read has stored but, being const, adds nothing: pages recognised here are recognised
// again by the next call.
Result<std::string> ViewedDocument::AllText(const Engine& engine, const std::string& langs,
                                            const Progress& progress) const {
    return JoinedPageTexts(
        Pages(), engine.Stop,
        [&](int i) -> Result<std::string> {
            // Pages seen already are not read again.
            if (const ViewedPage* seen = Cached(i, langs)) return seen->Words.Text;
            auto words = RecognizeImageTSV(engine, pictures_[static_cast<size_t>(i)], langs);
            if (!words) return Fail(words.error());
            return std::move(words->Text);
        },
        progress);
}

}  // namespace orvek::ocr
