#include "services/pdftools.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <new>

#include "bridge/shell.h"
#include "image/image.h"
#include "imaging/imageutil/imageutil.h"
#include "imaging/imgpdf/imgpdf.h"
#include "imaging/scanflatten/scanflatten.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/compress/compress.h"
#include "pdftools/imgcrop/imgcrop.h"
#include "pdftools/pdfcrop/pdfcrop.h"
#include "pdftools/pdfsec/pdfsec.h"
#include "pdftools/textexport/textexport.h"
#include "services/context.h"
#include "services/contract.gen.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/tasks/tasks.h"
#include "shared/userdirs/userdirs.h"

namespace orvek {

namespace {

// Records a one-file operation as done or failed (with its error) and hands its status on.
Status LogOutcome(Context& ctx, const char* operation, const std::string& source,
                  const std::string& output, Status st) {
    (void)ctx.Log({.Module = "pdftools",
                   .Operation = operation,
                   .Sources = std::vector<std::string>{source},
                   .Output = output,
                   .Status = st ? "ok" : "error",
                   .Note = st ? std::string() : st.error().Text()});
    return st;
}

namespace stdfs = std::filesystem;

double SizeKB(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.st_size) / 1024.0;
}

}  // namespace

PDFTools::PDFTools(Context& ctx) : ctx_(ctx) {
    if (auto d = fs::MakeTempDir("pdfcomp_out_")) compressDir_ = *d;
    if (auto d = fs::MakeTempDir("pdforg_work_")) organizerDir_ = *d;
}

PDFTools::~PDFTools() = default;

void PDFTools::Shutdown() {
    if (!compressDir_.empty()) (void)fs::RemoveAll(compressDir_);
    if (!organizerDir_.empty()) (void)fs::RemoveAll(organizerDir_);
    std::lock_guard lock(editorMu_);
    if (!editorA4Copy_.empty()) (void)fs::RemoveAll(editorA4Copy_);
    editorA4Copy_.clear();
    editorSource_.clear();
    editorStamp_.clear();
}

// ---- compression ---------------------------------------------------------------------

void PDFTools::StartCompression(std::vector<std::string> paths, std::string level, bool extreme) {
    StartCompressionWith(std::move(paths), {.Level = std::move(level), .Extreme = extreme});
}

void PDFTools::StartCompressionWith(std::vector<std::string> paths, CompressOptions options) {
    tasks::Runner::Shared().Post([this, paths = std::move(paths), options = std::move(options)] {
        RunCompression(paths, options);
    });
}

namespace {

// A failure in a few words for its row: what the user can act on, else the innermost cause.
std::string ShortReason(const Error& e) {
    if (e.Is(ErrorKind::WrongPassword)) return "нужен пароль";
    if (e.Is(ErrorKind::NotFound)) return "файл не найден";
    const Error* inner = &e;
    while (inner->Inner() != nullptr) inner = inner->Inner();
    return inner->Text();
}

}  // namespace

void PDFTools::RunCompression(const std::vector<std::string>& paths,
                              const CompressOptions& options) {
    if (compressDir_.empty()) {
        contract::EmitCompressDone(ctx_, {.ErrorText = "не удалось создать временную папку"});
        return;
    }
    const compress::Settings settings{.Level = compress::NormalizeLevel(options.Level),
                                      .Extreme = options.Extreme,
                                      .KeepText = options.KeepText};
    const int64_t target =
        options.TargetMB > 0 ? static_cast<int64_t>(options.TargetMB * 1024 * 1024) : 0;
    const int n = static_cast<int>(paths.size());
    std::vector<CompressResult> results;
    std::map<std::string, int> taken;  // output names used in this run
    for (int i = 0; i < n; ++i) {
        const std::string& path = paths[static_cast<size_t>(i)];
        const std::string file = "Файл " + std::to_string(i + 1) + "/" + std::to_string(n) + ": ";
        contract::EmitCompressProgress(ctx_,
                                       {.Index = i, .Percent = 5, .Message = file + "открытие…"});
        auto progress = [&](int page, int total) {
            contract::EmitCompressProgress(
                ctx_, {.Index = i,
                       .Percent = 5 + 85 * page / std::max(total, 1),
                       .Message = file + "страница " + std::to_string(page) + "/" +
                                  std::to_string(total)});
        };
        // Inputs that share a stem keep their own results: the later ones get a number.
        std::string name = "compressed_" + fs::SafeStem(path);
        int seen = taken[name]++;
        if (seen > 0) name += " (" + std::to_string(seen + 1) + ")";
        stdfs::path out = compressDir_ / (name + ".pdf");

        compress::FileOutcome outcome;
        try {
            outcome = target > 0 ? compress::CompressToSize(path, out, settings, target, progress)
                                 : compress::CompressFile(path, out, settings, progress);
        } catch (const std::bad_alloc&) {
            // One file too big for memory fails alone; the run and the program go on.
            outcome.Failure = Error("недостаточно памяти для этого файла");
        } catch (const std::exception& e) {
            outcome.Failure = Error(e.what());
        }
        CompressResult r;
        r.Input = path;
        r.Output = out.string();
        r.OrigKB = static_cast<double>(outcome.SourceSize) / 1024.0;
        r.Unchanged = outcome.Unchanged;
        if (outcome.Reached) {
            r.Reached = compress::SettingsText(*outcome.Reached);
            r.Fits = outcome.Fits;
        }
        if (!outcome.Failure) {
            r.FinalKB = static_cast<double>(outcome.FinalSize) / 1024.0;
        } else {
            r.ErrorText = outcome.Failure->Text();
            r.FailureKind = std::string(KindName(outcome.Failure->Kind()));
            r.Reason = ShortReason(*outcome.Failure);
            // A failed file still gives one result: the source, byte for byte (CopyFile
            // refuses pipes and devices, whose reading may never end).
            if (fs::CopyFile(path, out)) {
                r.FinalKB = SizeKB(out.string());
            } else {
                r.FinalKB = r.OrigKB;
            }
        }
        results.push_back(std::move(r));
        contract::EmitCompressProgress(
            ctx_, {.Index = i, .Percent = 100, .Message = "Готово: " + fs::BaseName(path)});
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "compress",
                    .Sources = paths,
                    .Output = compressDir_.string(),
                    .Status = "ok"});
    contract::EmitCompressDone(ctx_, {.Results = std::move(results)});
}

std::vector<double> PDFTools::StatPaths(std::vector<std::string> paths) {
    std::vector<double> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(SizeKB(p));
    return out;
}

Result<int64_t> PDFTools::CopyCompressedTo(std::vector<std::string> paths, std::string folder) {
    if (strings::Trim(folder).empty()) return Fail("папка не выбрана");
    if (auto st = fs::MakeDirs(folder); !st) return Fail(st.error());
    int64_t copied = 0;
    for (const auto& p : paths) {
        if (p.empty() || !fs::FileExists(p)) continue;
        if (auto st = fs::CopyFile(p, stdfs::path(folder) / fs::BaseName(p)); !st)
            return Fail(st.error());
        ++copied;
    }
    return copied;
}

Status PDFTools::WriteZipArchive(std::vector<std::string> files, std::vector<std::string> names,
                                 std::string archive) {
    return compress::WriteZipArchive(files, names, std::move(archive));
}

Result<std::vector<std::string>> PDFTools::DialogOpenPDFs() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFiles({.Title = "Выберите PDF-файлы", .Filters = {{"PDF", "*.pdf"}}});
}

Result<std::string> PDFTools::DialogPickFolder() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->PickFolder({.Title = "Выберите папку"});
}

Result<std::string> PDFTools::DialogSaveZip(std::string name) {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->SaveFile({.Title = "Сохранить ZIP",
                               .DefaultName = name.empty() ? "compressed_pdfs.zip" : name,
                               .Filters = {{"ZIP", "*.zip"}},
                               .CanCreateDirs = true});
}

// ---- result files ----------------------------------------------------------------------

Result<std::string> PDFTools::CopyFileTo(std::string source, std::string target) {
    source = strings::Trim(source);
    if (source.empty() || !fs::FileExists(source)) return Fail("нет готового файла");
    if (strings::Trim(target).empty()) return Fail("путь не задан");
    if (strings::EndsWithNoCase(source, ".pdf"))
        target = strings::WithEnding(std::move(target), ".pdf");
    if (auto st = fs::CopyFile(source, target); !st) return Fail(st.error());
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "save",
                    .Sources = std::vector<std::string>{source},
                    .Output = target,
                    .Status = "ok"});
    return target;
}

Result<int64_t> PDFTools::CopyDirFilesTo(std::string source, std::string target) {
    source = strings::Trim(source);
    if (source.empty()) return Fail("нет готовых файлов");
    if (strings::Trim(target).empty()) return Fail("папка не выбрана");
    std::error_code ec;
    std::vector<stdfs::path> entries;
    for (stdfs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) return Fail(Error::FromStd("read " + source, ec));
    std::sort(entries.begin(), entries.end());
    if (auto st = fs::MakeDirs(target); !st) return Fail(st.error());
    int64_t copied = 0;
    for (const auto& e : entries) {
        if (stdfs::is_directory(e, ec)) continue;
        if (auto st = fs::CopyFile(e, stdfs::path(target) / e.filename()); !st)
            return Fail(st.error());
        ++copied;
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "save",
                    .Sources = std::vector<std::string>{source},
                    .Output = target,
                    .Status = "ok"});
    return copied;
}

Result<std::string> PDFTools::DialogOpenPDFEditor() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile({.Title = "Выберите PDF", .Filters = {{"PDF", "*.pdf"}}});
}

Result<std::string> PDFTools::DialogSaveAs(std::string name, std::string pattern) {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->SaveFile({.Title = "Сохранить как",
                               .DefaultName = name,
                               .Filters = {{"Файл", pattern.empty() ? "*.*" : pattern}},
                               .CanCreateDirs = true});
}

Result<std::string> PDFTools::DialogSavePdfDownloads(std::string name) {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->SaveFile({.Title = "Сохранить PDF",
                               .DefaultDir = userdirs::DownloadsDir(),
                               .DefaultName = strings::Trim(name).empty() ? "document.pdf" : name,
                               .Filters = {{"PDF", "*.pdf"}},
                               .CanCreateDirs = true});
}

Result<std::string> PDFTools::DialogPickSaveFolder() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->PickFolder({.Title = "Выберите папку для сохранения",
                                 .DefaultDir = userdirs::DownloadsDir(),
                                 .CanCreateDirs = true});
}

// ---- password protection ---------------------------------------------------------------

namespace {

// One of the two protection operations: its source, the suffix of the suggested name, the
// temporary file's prefix, the operation logged and the work writing into a file.
struct ProtectStep {
    std::string Source;
    std::string Suffix;
    std::string TempPrefix;
    std::string Operation;
    std::function<Status(const std::string& out)> Work;
};

// Save dialog, then the work into a temporary file, then the copy over the chosen path: a
// failure leaves the chosen path (possibly the source) as it was.
Result<std::string> ProtectTo(PDFTools& tools, const Context& ctx, const ProtectStep& step) {
    auto chosen = tools.DialogSavePdfDownloads(fs::SafeStem(step.Source) + step.Suffix);
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    const std::string target = strings::WithEnding(*chosen, ".pdf");

    // A private folder of its own: the library's half-written file beside the result is
    // as secret as the result.
    auto dir = fs::MakeTempDir(step.TempPrefix);
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    const auto tmp = *dir / "result.pdf";
    if (auto st = step.Work(tmp.string()); !st) {
        (void)ctx.Log({.Module = "pdftools",
                       .Operation = step.Operation,
                       .Sources = std::vector<std::string>{step.Source},
                       .Output = target,
                       .Status = "error",
                       .Note = st.error().Text()});
        return Fail(st.error());
    }
    if (auto st = fs::CopyFile(tmp, target); !st) return Fail(st.error());
    (void)ctx.Log({.Module = "pdftools",
                   .Operation = step.Operation,
                   .Sources = std::vector<std::string>{step.Source},
                   .Output = target,
                   .Status = "ok"});
    return target;
}

}  // namespace

Result<std::string> PDFTools::EncryptPdfTo(std::string path, std::string userPassword,
                                           std::string ownerPassword, bool allowPrint,
                                           bool allowCopy) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::IsBlank(userPassword) && strings::IsBlank(ownerPassword)) {
        return Fail("укажите пароль");
    }
    return ProtectTo(*this, ctx_,
                     {.Source = path,
                      .Suffix = "_protected.pdf",
                      .TempPrefix = "pdf_protect_",
                      .Operation = "encrypt",
                      .Work = [&](const std::string& out) {
                          return pdfsec::EncryptPDF(path, out, userPassword, ownerPassword,
                                                    allowPrint, allowCopy);
                      }});
}

Result<std::string> PDFTools::DecryptPdfTo(std::string path, std::string password) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::IsBlank(password)) return Fail("укажите пароль");
    return ProtectTo(
        *this, ctx_,
        {.Source = path,
         .Suffix = "_unlocked.pdf",
         .TempPrefix = "pdf_unlock_",
         .Operation = "decrypt",
         .Work = [&](const std::string& out) { return pdfsec::DecryptPDF(path, out, password); }});
}

Result<bool> PDFTools::PdfIsEncrypted(std::string path) {
    if (strings::IsBlank(path)) return Fail("файл не выбран");
    return pdfsec::IsEncrypted(path);
}

Result<std::string> PDFTools::DialogOpenProtectPdf() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile({.Title = "Выберите PDF", .Filters = {{"PDF", "*.pdf"}}});
}

// ---- text export -----------------------------------------------------------------------

Result<std::string> PDFTools::ExtractText(std::string path) {
    path = strings::Trim(path);
    auto text = textexport::ExtractText(path);
    if (!text) return Fail(text.error());
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "extract-text",
                    .Sources = std::vector<std::string>{path},
                    .Status = "ok"});
    return text;
}

Result<std::string> PDFTools::SaveText(std::string text) {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    auto chosen = (*shell)->SaveFile({.Title = "Сохранить текст",
                                      .DefaultName = "text.txt",
                                      .Filters = {{"Текст", "*.txt"}},
                                      .CanCreateDirs = true});
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    const std::string path = strings::WithEnding(*chosen, ".txt");
    if (auto st = fs::WriteFileAtomic(path, text, 0644); !st) return Fail(st.error());
    (void)ctx_.Log(
        {.Module = "pdftools", .Operation = "extract-text", .Output = path, .Status = "ok"});
    return path;
}

Result<std::string> PDFTools::DialogOpenTextSource() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile(
        {.Title = "Выберите документ", .Filters = {{"Документы", "*.pdf;*.docx;*.xlsx"}}});
}

// ---- images, PDF pages as images, cropping ----------------------------------------------

namespace {

bool IsImageExt(const std::string& lowerExt) {
    return lowerExt == ".png" || lowerExt == ".jpg" || lowerExt == ".jpeg";
}

// The page's geometry, its index clamped into the document; count receives the page count.
Result<pdflib::PageGeometry> ShownPage(const std::string& path, int& index, int& count) {
    auto pages = pdflib::PageGeometries(path);
    if (!pages) return Wrapped("размеры страницы", pages.error());
    if (pages->empty()) return Fail("в PDF нет страниц");
    count = static_cast<int>(pages->size());
    index = std::clamp(index, 0, count - 1);
    return (*pages)[static_cast<size_t>(index)];
}

}  // namespace

Result<std::string> PDFTools::ImagesToPDF(std::vector<std::string> paths) {
    if (paths.empty()) return Fail("не выбраны изображения");
    for (auto& p : paths) p = strings::Trim(p);
    auto dir = fs::MakeTempDir("pdf_fromimg_");
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    const std::string out = (*dir / "images.pdf").string();
    if (auto st = imgpdf::ImagesToPDF(paths, out); !st) return Fail(st.error());
    guard.Keep();  // handed to the page, which copies the result from it
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "img2pdf",
                    .Sources = paths,
                    .Output = out,
                    .Status = "ok"});
    return out;
}

Result<std::string> PDFTools::PDFToImages(std::string path, std::string format, int dpi) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    auto dir = fs::MakeTempDir("pdf2img_");
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    auto files = pdfrender::ExportPagesRange(path, dir->string(), format, dpi, 0, 0);
    if (!files) return Fail(files.error());
    guard.Keep();
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "pdf2img",
                    .Sources = std::vector<std::string>{path},
                    .Output = dir->string(),
                    .Status = "ok",
                    .Note = format});
    return dir->string();
}

Result<CropPreview> PDFTools::ImageForCrop(std::string path) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (!IsImageExt(strings::Lower(fs::ExtOf(path)))) {
        return Fail("неподдерживаемый формат изображения");
    }
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Fail(bytes.error());
    auto size = image::DecodeSize(*bytes);
    if (!size) return Wrapped("декодирование изображения", size.error());
    // The page shows a photo upright, so the rectangle comes back in those pixels.
    auto shown = imageutil::ShownSize(*size, imageutil::OrientationOf(*bytes));
    return CropPreview{.ImageBase64 = strings::Base64(*bytes),
                       .ImgW = shown.Width,
                       .ImgH = shown.Height,
                       .PageWPt = static_cast<double>(shown.Width),
                       .PageHPt = static_cast<double>(shown.Height),
                       .Pages = 1};
}

Result<CropPreview> PDFTools::PageImageForCrop(std::string path, int index) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    int count = 0;
    auto page = ShownPage(path, index, count);
    if (!page) return Fail(page.error());
    auto dir = fs::MakeTempDir("pdfcrop_prev_");
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    auto files = pdfrender::ExportPagesRange(path, dir->string(), "png", 140, index + 1, index + 1);
    if (!files) return Fail(files.error());
    if (files->empty()) return Fail("не удалось отрисовать страницу");
    auto png = fs::ReadFile(files->front());
    if (!png) return Fail(png.error());
    CropPreview preview{.ImageBase64 = strings::Base64(*png),
                        .PageWPt = page->Width,
                        .PageHPt = page->Height,
                        .Pages = count};
    if (auto size = image::DecodeSize(*png)) {
        preview.ImgW = size->Width;
        preview.ImgH = size->Height;
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "crop-preview",
                    .Sources = std::vector<std::string>{path},
                    .Status = "ok"});
    return preview;
}

Result<std::string> PDFTools::CropImageTo(std::string path, int x, int y, int w, int h) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    const std::string ext = strings::Lower(fs::ExtOf(path));
    if (!IsImageExt(ext)) return Fail("неподдерживаемый формат изображения");
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    auto chosen = (*shell)->SaveFile({.Title = "Сохранить изображение",
                                      .DefaultDir = userdirs::DownloadsDir(),
                                      .DefaultName = fs::SafeStem(path) + "_crop" + ext,
                                      .Filters = {{"Изображение", "*" + ext}},
                                      .CanCreateDirs = true});
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    std::string out = *chosen;
    if (strings::Lower(fs::ExtOf(out)) != ext) out += ext;
    if (auto st =
            LogOutcome(ctx_, "crop-image", path, out, imgcrop::CropImage(path, out, x, y, w, h));
        !st) {
        return Fail(st.error());
    }
    return out;
}

Result<std::string> PDFTools::CropPDFTo(std::string path, int index, int x, int y, int w, int h,
                                        int previewW, int previewH, bool allPages) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (previewW <= 0 || previewH <= 0 || w <= 0 || h <= 0) {
        return Fail("некорректная область обрезки");
    }
    int count = 0;
    auto page = ShownPage(path, index, count);
    if (!page) return Fail(page.error());
    const auto rect =
        pdfcrop::MapFromPreview(x, y, w, h, previewW, previewH, page->Width, page->Height);
    auto chosen = DialogSavePdfDownloads(fs::SafeStem(path) + "_crop.pdf");
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    const std::string out = strings::WithEnding(*chosen, ".pdf");
    // Both write beside the output and rename, so the output may be the source itself.
    auto st = allPages ? pdfcrop::CropPDF(path, out, {}, rect)
                       : pdfcrop::CropSinglePage(path, out, index + 1, rect);
    if (!LogOutcome(ctx_, "crop-pdf", path, out, st)) return Fail(st.error());
    return out;
}

Result<std::vector<std::string>> PDFTools::DialogOpenImages() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFiles(
        {.Title = "Выберите изображения", .Filters = {{"Изображения", "*.png;*.jpg;*.jpeg"}}});
}

Result<std::string> PDFTools::DialogOpenCropSource() {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->OpenFile({.Title = "Выберите PDF или изображение",
                               .Filters = {{"PDF или изображение", "*.pdf;*.png;*.jpg;*.jpeg"}}});
}

Status PDFTools::ScanFlattenPDF(std::string source, std::string output, int dpi, int quality,
                                bool gray, bool grain) {
    source = strings::Trim(source);
    if (source.empty()) return Fail("файл не выбран");
    if (strings::Trim(output).empty()) return Fail("путь не задан");
    output = strings::WithEnding(std::move(output), ".pdf");
    // The result is built beside the output and renamed, so a failure leaves nothing there.
    if (auto st = scanflatten::FlattenLikeScan(source, output, dpi, quality, gray, grain); !st) {
        return st;
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "scan",
                    .Sources = std::vector<std::string>{source},
                    .Output = output,
                    .Status = "ok",
                    .Note = ""});
    return {};
}

}  // namespace orvek
