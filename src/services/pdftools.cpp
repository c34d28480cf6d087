/*
 * Serves the PDF tools of the application: it checks the input, asks for a save path where one is
 * needed, hands the work to the operations layer and returns a path, a count or a preview.
 * Compression is the exception, since it runs as a background task and reports through progress
 * events followed by a closing event. Some results live in temporary folders that outlast the
 * call; these are recorded under a mutex, and Shutdown deletes them together with the compression
 * folder. Dialog-driven methods check their input before opening the dialog, and return an empty
 * string as success when no path was chosen.
 */
#include "services/pdftools.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "image/image.h"
#include "imaging/imageutil/imageutil.h"
#include "operations/pdf.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "pdftools/compress/compress.h"
#include "pdftools/pdfcrop/pdfcrop.h"
#include "pdftools/pdfsec/pdfsec.h"
#include "services/context.h"
#include "services/contract.gen.h"
#include "services/dialogs.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/tasks/tasks.h"

namespace orvek {

namespace {

namespace stdfs = std::filesystem;

// Gives the size in units of 1024 bytes, so 1536 bytes become 1.5. A path that cannot be read
// gives 0, the same value as an empty file.
double SizeKB(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.st_size) / 1024.0;
}

}  // namespace

// When the folder cannot be created, compressDir_ stays empty and construction still succeeds.
// RunCompression and Shutdown both test for that empty value.
PDFTools::PDFTools(Context& ctx) : ctx_(ctx) {
    if (auto d = fs::MakeTempDir("pdfcomp_out_")) compressDir_ = *d;
}

PDFTools::~PDFTools() = default;

// Takes over cleanup of a temporary folder whose path goes back to the caller. Call it once the
// folder's exit guard has been released, since from then on Shutdown is what removes it.
void PDFTools::HandOut(const stdfs::path& path) {
    std::lock_guard lock(handedOutMu_);
    handedOut_.push_back(path);
}

// Removal errors are dropped, so one folder that cannot be deleted does not stop the cleanup of
// the others. Paths returned earlier by ImagesToPDF and PDFToImages stop being valid here.
void PDFTools::Shutdown() {
    {
        // The inner block releases this mutex before editorMu_ is taken, so the two locks are not
        // held together and no lock order between them arises here.
        std::lock_guard lock(handedOutMu_);
        for (const auto& p : handedOut_) (void)fs::RemoveAll(p);
        handedOut_.clear();
    }
    if (!compressDir_.empty()) (void)fs::RemoveAll(compressDir_);
    std::lock_guard lock(editorMu_);
    // The three editor fields are reset under one lock, so another holder of editorMu_ does not
    // find a source or stamp that still describes a deleted copy.
    if (!editorA4Copy_.empty()) (void)fs::RemoveAll(editorA4Copy_);
    editorA4Copy_.clear();
    editorSource_.clear();
    editorStamp_.clear();
}

// ---- compression ---------------------------------------------------------------------

void PDFTools::StartCompression(std::vector<std::string> paths, std::string level, bool extreme) {
    // Options not named here keep the defaults that CompressOptions gives them.
    StartCompressionWith(std::move(paths), {.Level = std::move(level), .Extreme = extreme});
}

void PDFTools::StartCompressionWith(std::vector<std::string> paths, CompressOptions options) {
    // The closure owns the paths and options because the caller's arguments are gone by the time
    // the task runs. It holds a bare pointer to this object, so the service has to outlive the
    // task.
    tasks::Runner::Shared().Post([this, paths = std::move(paths), options = std::move(options)] {
        RunCompression(paths, options);
    });
}

namespace {

// A failure in a few words for its row: what the user can act on, else the innermost cause.
std::string ShortReason(const Error& e) {
    // These two kinds are tested on the outer error, before unwrapping, so they get a fixed
    // wording instead of the text of whatever lies deepest in the chain.
    if (e.Is(ErrorKind::WrongPassword)) return "нужен пароль";
    if (e.Is(ErrorKind::NotFound)) return "файл не найден";
    // Follows the chain until an error has no inner one. An error that wraps nothing gives its own
    // text.
    const Error* inner = &e;
    while (inner->Inner() != nullptr) inner = inner->Inner();
    return inner->Text();
}

}  // namespace

// Handles the files one after another and keeps one result per input, in input order. A file that
// fails gets its error recorded in its result and the loop goes on, so the closing event carries
// successes and failures side by side.
void PDFTools::RunCompression(const std::vector<std::string>& paths,
                              const CompressOptions& options) {
    // The closing event is sent on this path too; without it a listener waiting for the end of the
    // run would get no answer, as StartCompression returns nothing.
    if (compressDir_.empty()) {
        contract::EmitCompressDone(ctx_, {.ErrorText = "не удалось создать временную папку"});
        return;
    }
    const compress::Settings settings{.Level = compress::NormalizeLevel(options.Level),
                                      .Extreme = options.Extreme,
                                      .KeepText = options.KeepText};
    const bool removeProtection = options.RemoveProtection;
    // Converts megabytes to bytes, so 2 becomes 2097152. Zero and negative values are both passed
    // on as 0.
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
        // The run is logged once as a whole, so the files' job records nothing.
        const ops::Job job{.OnProgress = [&](const ops::Progress& p) {
            // Page progress is mapped onto the range from 5 to 90, leaving 100 for the event after
            // the file is finished: 3 pages of 10 give 5 + 255 / 10 = 30 in whole numbers. Raising
            // a total of 0 to 1 avoids a division by zero. The callback refers to locals of this
            // loop pass and must not be kept beyond it.
            contract::EmitCompressProgress(
                ctx_, {.Index = i,
                       .Percent = 5 + 85 * p.Done / std::max(p.Total, 1),
                       .Message = file + "страница " + std::to_string(p.Done) + "/" +
                                  std::to_string(p.Total)});
        }};
        // Inputs that share a stem keep their own results: the later ones get a number.
        std::string name = "compressed_" + fs::SafeStem(path);
        // The counter is read before it is raised, and its key is the name without a number. Two
        // inputs from different folders with the stem "report" therefore give
        // "compressed_report.pdf" and then "compressed_report (2).pdf".
        int seen = taken[name]++;
        if (seen > 0) name += " (" + std::to_string(seen + 1) + ")";
        const stdfs::path out = compressDir_ / (name + ".pdf");

        const ops::CompressOutcome outcome = ops::Compress({.Input = path,
                                                            .Output = out.string(),
                                                            .Settings = settings,
                                                            .TargetBytes = target,
                                                            .RemoveProtection = removeProtection},
                                                           job);
        // Input and Output are filled in whether or not the compression succeeded, so a set Output
        // does not prove that a file exists. Look at ErrorText first.
        CompressResult r{.Input = path,
                         .Output = out.string(),
                         .OrigKB = static_cast<double>(outcome.SourceSize) / 1024.0,
                         .FinalKB = static_cast<double>(outcome.FinalSize) / 1024.0,
                         .Unchanged = outcome.Unchanged,
                         .Protection = outcome.Protection};
        // The settings text and the Fits flag are copied together, since Fits is taken over just
        // when the outcome names the settings it reached.
        if (outcome.Reached) {
            r.Reached = compress::SettingsText(*outcome.Reached);
            r.Fits = outcome.Fits;
        }
        // One failure is kept in three forms: the full text, the name of its kind for code to
        // test, and the short wording for the row.
        if (outcome.Failure) {
            r.ErrorText = outcome.Failure->Text();
            r.FailureKind = std::string(KindName(outcome.Failure->Kind()));
            r.Reason = ShortReason(*outcome.Failure);
        }
        results.push_back(std::move(r));
        // Sent for failed files as well, so 100 percent means the file has been dealt with;
        // whether it worked is told by its entry in the closing event.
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

// Returns one number per path in the same order, so the caller can match them by index. Unreadable
// files hold their place with 0.
std::vector<double> PDFTools::StatPaths(std::vector<std::string> paths) {
    std::vector<double> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(SizeKB(p));
    return out;
}

// Returns how many files were copied, which can be less than the number of paths because empty and
// missing ones are skipped. A copy that fails ends the call with its error, and the files copied
// before it stay in the folder.
Result<int64_t> PDFTools::CopyCompressedTo(std::vector<std::string> paths, std::string folder) {
    if (strings::Trim(folder).empty()) return Fail("папка не выбрана");
    if (auto st = fs::MakeDirs(folder); !st) return Fail(st.error());
    int64_t copied = 0;
    for (const auto& p : paths) {
        if (p.empty() || !fs::FileExists(p)) continue;
        // Files land under their base names. RunCompression numbers repeated stems within a run,
        // which keeps its results apart once they share this folder.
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
    return dialogs::ChooseMany(ctx_, dialogs::Purpose::OpenPDFs);
}

Result<std::string> PDFTools::DialogPickFolder() {
    return dialogs::Choose(ctx_, dialogs::Purpose::PickFolder);
}

Result<std::string> PDFTools::DialogSaveZip(std::string name) {
    return dialogs::Choose(ctx_, dialogs::Purpose::SaveZip, name);
}

// ---- result files ----------------------------------------------------------------------

Result<std::string> PDFTools::CopyFileTo(std::string source, std::string target) {
    source = strings::Trim(source);
    if (source.empty() || !fs::FileExists(source)) return Fail("нет готового файла");
    if (strings::Trim(target).empty()) return Fail("путь не задан");
    // A target typed without an extension gets ".pdf" when the source is a PDF, whatever the
    // letter case of the source's ending. The path returned can therefore differ from the one
    // passed in, and callers should use the returned one.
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

// Copies the direct files of a folder, such as the one PDFToImages returns, and gives their
// number. Subfolders are skipped along with their contents, and a failed copy ends the call while
// leaving earlier copies in place.
Result<int64_t> PDFTools::CopyDirFilesTo(std::string source, std::string target) {
    source = strings::Trim(source);
    if (source.empty()) return Fail("нет готовых файлов");
    if (strings::Trim(target).empty()) return Fail("папка не выбрана");
    std::error_code ec;
    std::vector<stdfs::path> entries;
    // The listing is completed before the target is created or written to, so new files cannot
    // turn up in the walk when the target lies inside the source. Both the opening and the
    // stepping report through ec instead of throwing.
    for (stdfs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    // The loop ends in the same way at the last entry and on an error, so ec has to be tested here
    // to keep a partial listing from passing as a full one.
    if (ec) return Fail(Error::FromStd("read " + source, ec));
    // Directory iteration has no specified order; sorting makes the copy order repeatable,
    // including which files are already there if a later one fails.
    std::sort(entries.begin(), entries.end());
    if (auto st = fs::MakeDirs(target); !st) return Fail(st.error());
    int64_t copied = 0;
    for (const auto& e : entries) {
        // If the entry's type cannot be read, this is false rather than an exception, and the
        // entry goes on to CopyFile, whose failure is then returned.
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
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenPDF);
}

Result<std::string> PDFTools::DialogSaveAs(std::string name, std::string pattern) {
    return dialogs::Choose(ctx_, dialogs::Purpose::SaveAs, name, pattern);
}

Result<std::string> PDFTools::DialogSavePdfDownloads(std::string name) {
    return dialogs::Choose(ctx_, dialogs::Purpose::SavePDFDownloads, name);
}

Result<std::string> PDFTools::DialogPickSaveFolder() {
    return dialogs::Choose(ctx_, dialogs::Purpose::PickSaveFolder);
}

// ---- password protection ---------------------------------------------------------------

namespace {

// The checks a protection makes before it asks where to save.
Status CheckProtectInput(const std::string& path, bool hasPassword) {
    // The path is tested first, so when both are missing the user is told about the file. The
    // caller decides what counts as having a password.
    if (strings::IsBlank(path)) return Fail("файл не выбран");
    if (!hasPassword) return Fail("укажите пароль");
    return {};
}

}  // namespace

// One non-blank password, user or owner, is enough. The passwords are handed on exactly as typed,
// without trimming, because spaces can be part of them.
Result<std::string> PDFTools::EncryptPdfTo(std::string path, std::string userPassword,
                                           std::string ownerPassword, bool allowPrint,
                                           bool allowCopy) {
    path = strings::Trim(path);
    if (auto st = CheckProtectInput(
            path, !strings::IsBlank(userPassword) || !strings::IsBlank(ownerPassword));
        !st) {
        return Fail(st.error());
    }
    auto chosen = DialogSavePdfDownloads(fs::SafeStem(path) + "_protected.pdf");
    if (!chosen) return Fail(chosen.error());
    // A blank choice is returned as an empty string, not as an error, so the caller must tell it
    // apart from the path of a saved file.
    if (strings::IsBlank(*chosen)) return std::string();
    return ops::Protect({.Input = path,
                         .Output = *chosen,
                         .UserPassword = userPassword,
                         .OwnerPassword = ownerPassword,
                         .AllowPrint = allowPrint,
                         .AllowCopy = allowCopy},
                        ctx_.Job());
}

// Follows the same order as EncryptPdfTo, but takes a single password that must not be blank. A
// wrong one is not noticed before the dialog, as nothing here opens the file until ops::Unprotect.
Result<std::string> PDFTools::DecryptPdfTo(std::string path, std::string password) {
    path = strings::Trim(path);
    if (auto st = CheckProtectInput(path, !strings::IsBlank(password)); !st) {
        return Fail(st.error());
    }
    auto chosen = DialogSavePdfDownloads(fs::SafeStem(path) + "_unlocked.pdf");
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    return ops::Unprotect({.Input = path, .Output = *chosen, .Password = password}, ctx_.Job());
}

Result<bool> PDFTools::PdfIsEncrypted(std::string path) {
    if (strings::IsBlank(path)) return Fail("файл не выбран");
    return pdfsec::IsEncrypted(path);
}

Result<std::string> PDFTools::DialogOpenProtectPdf() {
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenPDF);
}

// ---- text export -----------------------------------------------------------------------

Result<std::string> PDFTools::ExtractText(std::string path) {
    return ops::ExtractText(path, ctx_.Job());
}

Result<std::string> PDFTools::SaveText(std::string text) {
    return dialogs::SaveBytes(ctx_, dialogs::Purpose::SaveTextPDFTools, text, "pdftools",
                              "extract-text");
}

Result<std::string> PDFTools::DialogOpenTextSource() {
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenTextSource);
}

// ---- images, PDF pages as images, cropping ----------------------------------------------

namespace {

// Expects the dot and lower case: ".jpg" matches while ".JPG" does not, so callers lower the
// extension first.
bool IsImageExt(const std::string& lowerExt) {
    return lowerExt == ".png" || lowerExt == ".jpg" || lowerExt == ".jpeg";
}

// The page's geometry, its index clamped into the document; count receives the page count.
Result<pdflib::PageGeometry> ShownPage(const std::string& path, int& index, int& count) {
    auto pages = pdflib::PageGeometries(path);
    if (!pages) return Wrapped("размеры страницы", pages.error());
    if (pages->empty()) return Fail("в PDF нет страниц");
    count = static_cast<int>(pages->size());
    // With 10 pages an index of 12 becomes 9 and -1 becomes 0. The empty check above has to come
    // first, because clamp is undefined when its upper bound of -1 lies below 0. The index is
    // changed in the caller's variable, so later steps there use the same page.
    index = std::clamp(index, 0, count - 1);
    return (*pages)[static_cast<size_t>(index)];
}

}  // namespace

// Builds the PDF in a temporary folder and returns the path of the file; saving it to a lasting
// place is a separate step, for example through CopyFileTo.
Result<std::string> PDFTools::ImagesToPDF(std::vector<std::string> paths, imgpdf::Layout layout) {
    if (paths.empty()) return Fail("не выбраны изображения");
    auto dir = fs::MakeTempDir("pdf_fromimg_");
    if (!dir) return Fail(dir.error());
    // Covers the error return below, where the folder and anything half written in it are deleted.
    fs::RemovedOnExit guard(*dir);
    auto out = ops::ImagesToPDF(
        {.Inputs = paths, .Output = (*dir / "images.pdf").string(), .Layout = layout}, ctx_.Job());
    if (!out) return Fail(out.error());
    guard.Keep();  // handed to the page, which copies the result from it
    HandOut(*dir);
    return out;
}

// Returns the folder holding the images, not their paths; CopyDirFilesTo accepts such a folder as
// its source.
Result<std::string> PDFTools::PDFToImages(std::string path, std::string format, int dpi) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    auto dir = fs::MakeTempDir("pdf2img_");
    if (!dir) return Fail(dir.error());
    fs::RemovedOnExit guard(*dir);
    auto files = ops::PDFToImages(
        {.Input = path, .Folder = dir->string(), .Format = format, .Dpi = dpi}, ctx_.Job());
    if (!files) return Fail(files.error());
    // Without this the guard would delete the folder on return and the caller would receive a dead
    // path. Keep and HandOut belong together, as the second arranges the later removal.
    guard.Keep();
    HandOut(*dir);
    return dir->string();
}

Result<CropPreview> PDFTools::ImageForCrop(std::string path) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    // The extension is checked before the file is read, so an unsupported file is refused without
    // loading it.
    if (!IsImageExt(strings::Lower(fs::ExtOf(path)))) {
        return Fail("неподдерживаемый формат изображения");
    }
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Fail(bytes.error());
    auto size = image::DecodeSize(*bytes);
    if (!size) return Wrapped("декодирование изображения", size.error());
    // The page shows a photo upright, so the rectangle comes back in those pixels.
    auto shown = imageutil::ShownSize(*size, imageutil::OrientationOf(*bytes));
    // The file's own bytes are sent, not a re-encoded picture. The page size repeats the pixel
    // size, which makes one point equal one pixel for an image.
    return CropPreview{.ImageBase64 = strings::Base64(*bytes),
                       .ImgW = shown.Width,
                       .ImgH = shown.Height,
                       .PageWPt = static_cast<double>(shown.Width),
                       .PageHPt = static_cast<double>(shown.Height),
                       .Pages = 1};
}

// Renders one page to a PNG and returns it with the page size in points and the page count. The
// index is zero-based and may be out of range, since ShownPage corrects it before the page is
// rendered.
Result<CropPreview> PDFTools::PageImageForCrop(std::string path, int index) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    int count = 0;
    auto page = ShownPage(path, index, count);
    if (!page) return Fail(page.error());
    auto dir = fs::MakeTempDir("pdfcrop_prev_");
    if (!dir) return Fail(dir.error());
    // This guard is not released: the picture is read into memory and encoded below, so the folder
    // can go on every return.
    fs::RemovedOnExit guard(*dir);
    // The renderer counts pages from 1 and takes a first and a last page, so index 0 asks for the
    // range 1 to 1.
    auto files = pdfrender::ExportPagesRange(path, dir->string(), "png", 140, index + 1, index + 1);
    if (!files) return Fail(files.error());
    if (files->empty()) return Fail("не удалось отрисовать страницу");
    auto png = fs::ReadFile(files->front());
    if (!png) return Fail(png.error());
    CropPreview preview{.ImageBase64 = strings::Base64(*png),
                        .PageWPt = page->Width,
                        .PageHPt = page->Height,
                        .Pages = count};
    // A PNG whose size cannot be read does not fail the call; ImgW and ImgH then keep their
    // defaults.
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
    // The suggested name and the filter both reuse the source's extension in lower case:
    // "photo.PNG" offers "photo_crop.png" with the filter "*.png".
    auto chosen = dialogs::Choose(ctx_, dialogs::Purpose::SaveImage,
                                  fs::SafeStem(path) + "_crop" + ext, "*" + ext);
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    return ops::CropImage({.Input = path, .Output = *chosen, .X = x, .Y = y, .W = w, .H = h},
                          ctx_.Job());
}

// Takes the rectangle in preview pixels, together with the size of the preview it was drawn on,
// and converts it to the page's own measure. The index is zero-based, as in PageImageForCrop.
Result<std::string> PDFTools::CropPDFTo(std::string path, int index, int x, int y, int w, int h,
                                        int previewW, int previewH, bool allPages,
                                        bool removeOutside) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    // The mapping relates the rectangle to the preview's size, so an empty preview or an empty
    // rectangle is refused before the document is read. x and y are not checked here.
    if (previewW <= 0 || previewH <= 0 || w <= 0 || h <= 0) {
        return Fail("некорректная область обрезки");
    }
    int count = 0;
    auto page = ShownPage(path, index, count);
    if (!page) return Fail(page.error());
    // Uses the dimensions of the page ShownPage settled on, so that call must come first. With
    // allPages set, this one rectangle, worked out from the shown page, is passed on for the whole
    // document.
    const auto rect =
        pdfcrop::MapFromPreview(x, y, w, h, previewW, previewH, page->Width, page->Height);
    auto chosen = DialogSavePdfDownloads(fs::SafeStem(path) + "_crop.pdf");
    if (!chosen) return Fail(chosen.error());
    if (strings::IsBlank(*chosen)) return std::string();
    // Page numbers start at 1 in this request and 0 stands for all pages, so index 2 is sent as
    // page 3.
    return ops::CropPDF({.Input = path,
                         .Output = *chosen,
                         .Page = allPages ? 0 : index + 1,
                         .Rect = rect,
                         .RemoveOutside = removeOutside},
                        ctx_.Job());
}

Result<std::vector<std::string>> PDFTools::DialogOpenImages() {
    return dialogs::ChooseMany(ctx_, dialogs::Purpose::OpenImages);
}

Result<std::string> PDFTools::DialogOpenCropSource() {
    return dialogs::Choose(ctx_, dialogs::Purpose::OpenCropSource);
}

// Writes to the path the caller supplies, with no dialog and no temporary folder. The value
// ops::ScanLook returns on success is dropped, as the caller already knows the output path.
Status PDFTools::ScanFlattenPDF(std::string source, std::string output, int dpi, int quality,
                                bool gray, bool grain) {
    auto written = ops::ScanLook({.Input = source,
                                  .Output = output,
                                  .Dpi = dpi,
                                  .Quality = quality,
                                  .Gray = gray,
                                  .Grain = grain},
                                 ctx_.Job());
    if (!written) return Fail(written.error());
    return {};
}

}  // namespace orvek
