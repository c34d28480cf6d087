/*
 * Turns a purpose into a dialog description and shows it through the context's shell. Describe is
 * the one table of shapes, titles, filters and start folders; Choose makes the shell call that the
 * shape asks for, ChooseMany goes straight to the multi-file call, and SaveBytes builds on Choose,
 * then writes the file and logs it. Nothing is kept between calls, so SaveBytes describes its
 * purpose a second time to learn the extension. Errors from the shell or the write are passed on,
 * while a cancelled dialog counts as a success with an empty path.
 */
#include "services/dialogs.h"

#include <unistd.h>

#include "bridge/shell.h"
#include "services/context.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/userdirs/userdirs.h"
#include "shared/utf8/utf8.h"

namespace orvek::dialogs {

namespace {

enum class Shape { Open, OpenMany, Save, Folder };

struct Dialog {
    // The member has the same name as its type, hence the word enum before it. In the initializer,
    // the name before :: is looked up among types and namespaces, so Shape::Open still finds the
    // enum.
    enum Shape Shape = Shape::Open;
    bridge::DialogOptions Options;
};

// Applies the blank test to the suggested name, where SaveZip and SavePDF fall back just on an
// empty one.
std::string Or(const std::string& given, const char* fallback) {
    return utf8::IsBlank(given) ? std::string(fallback) : given;
}

Dialog Describe(Purpose purpose, const std::string& name, const std::string& pattern) {
    using bridge::DialogOptions;
    const std::string downloads = userdirs::DownloadsDir();
    auto open = [](const char* title, std::vector<bridge::FileFilter> filters) {
        return Dialog{Shape::Open, {.Title = title, .Filters = std::move(filters)}};
    };
    auto save = [](const char* title, std::string dir, std::string file,
                   std::vector<bridge::FileFilter> filters) {
        return Dialog{Shape::Save,
                      {.Title = title,
                       .DefaultDir = std::move(dir),
                       .DefaultName = std::move(file),
                       .Filters = std::move(filters),
                       .CanCreateDirs = true}};
    };
    const std::vector<bridge::FileFilter> pdf = {{"PDF", "*.pdf"}};
    const std::vector<bridge::FileFilter> text = {{"Текст", "*.txt"}};
    // There is no default case, so a compiler can warn about an enumerator without a dialog. A
    // value that matches no case leaves the switch and gets the plain open dialog without filters
    // at the end.
    switch (purpose) {
        case Purpose::OpenPDFs:
            return {Shape::OpenMany, {.Title = "Выберите PDF-файлы", .Filters = pdf}};
        case Purpose::OpenPDF:
            return open("Выберите PDF", pdf);
        case Purpose::PickFolder:
            return {Shape::Folder, {.Title = "Выберите папку"}};
        case Purpose::PickSaveFolder:
            return {Shape::Folder,
                    {.Title = "Выберите папку для сохранения",
                     .DefaultDir = downloads,
                     .CanCreateDirs = true}};
        case Purpose::SaveZip:
            return save("Сохранить ZIP", {}, name.empty() ? "compressed_pdfs.zip" : name,
                        {{"ZIP", "*.zip"}});
        case Purpose::SavePDF:
            return save("Сохранить PDF", {}, name.empty() ? "merged.pdf" : name, pdf);
        case Purpose::SavePDFDownloads:
            return save("Сохранить PDF", downloads, Or(name, "document.pdf"), pdf);
        case Purpose::SaveAs:
            // An empty pattern widens to all files here, while SaveImage passes the caller's
            // pattern on as it is.
            return save("Сохранить как", {}, name, {{"Файл", pattern.empty() ? "*.*" : pattern}});
        case Purpose::SaveImage:
            return save("Сохранить изображение", downloads, name, {{"Изображение", pattern}});
        case Purpose::OpenTextSource:
            return open("Выберите документ", {{"Документы", "*.pdf;*.docx;*.xlsx"}});
        case Purpose::OpenImages:
            return {Shape::OpenMany,
                    {.Title = "Выберите изображения",
                     .Filters = {
                         {"Изображения", "*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif;*.webp"}}}};
        case Purpose::OpenCropSource:
            return open("Выберите PDF или изображение",
                        {{"PDF или изображение", "*.pdf;*.png;*.jpg;*.jpeg"}});
        case Purpose::OpenScan:
            return open("Выберите скан (PDF или изображение)",
                        {{"Сканы", "*.pdf;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp"}});
        case Purpose::SaveSearchablePDF:
            return save("Сохранить PDF с текстовым слоем", downloads, "searchable.pdf", pdf);
        case Purpose::OpenCompareDoc:
            return open("Выберите документ для сравнения", {{"Документы", "*.pdf;*.docx;*.xlsx"},
                                                            {"PDF", "*.pdf"},
                                                            {"Word (DOCX)", "*.docx"},
                                                            {"Excel (XLSX)", "*.xlsx"}});
        case Purpose::SaveComparisonChanges:
            return save("Сохранить сравнение с исправлениями", downloads, "сравнение_правки.docx",
                        {{"Word (DOCX)", "*.docx"}});
        case Purpose::SaveComparisonTable:
            return save("Сохранить таблицу различий", downloads, "протокол_разногласий.docx",
                        {{"Word (DOCX)", "*.docx"}});
        case Purpose::SaveComparisonWorkbook:
            return save("Экспорт сравнения в Excel", downloads, "сравнение.xlsx",
                        {{"Excel (XLSX)", "*.xlsx"}});
        case Purpose::OpenStampDocument:
            return open("Открыть документ",
                        {{"Документы", "*.pdf;*.docx"}, {"PDF", "*.pdf"}, {"Word", "*.docx"}});
        case Purpose::OpenStampImage:
            return open("Выберите изображение", {{"Изображения", "*.png;*.jpg;*.jpeg"}});
        case Purpose::SaveStamped: {
            // Beside the stamped document when its folder takes new files, named after it.
            const fs::stdfs::path source = name;
            std::string dir = source.parent_path().string();
            // A bare file name or an empty one has no parent path, so it goes to Downloads, as
            // does a folder without write permission. With /docs/a.pdf, a writable /docs and the
            // stem "a", the dialog suggests a_stamped.pdf in /docs; an empty name suggests
            // document_stamped.pdf in Downloads.
            if (dir.empty() || ::access(dir.c_str(), W_OK) != 0) dir = downloads;
            std::string stem = source.empty() ? "" : fs::SafeStem(source.string());
            return save("Сохранить PDF", dir, (stem.empty() ? "document" : stem) + "_stamped.pdf",
                        pdf);
        }
        case Purpose::SaveQR:
            return save("Сохранить QR (PNG)", {}, "qr.png", {{"PNG", "*.png"}});
        case Purpose::SaveTextPDFTools:
            return save("Сохранить текст", {}, "text.txt", text);
        case Purpose::SaveTextOCR:
            return save("Сохранить текст", downloads, "text.txt", text);
        case Purpose::SaveTextCompare:
            return save("Сохранить текст", downloads, "compare.txt", text);
    }
    return open("Выберите файл", {});
}

}  // namespace

Result<std::string> Choose(const Context& ctx, Purpose purpose, const std::string& name,
                           const std::string& pattern) {
    auto shell = ctx.Dialogs();
    if (!shell) return Fail(shell.error());
    const Dialog d = Describe(purpose, name, pattern);
    switch (d.Shape) {
        case Shape::Save:
            return (*shell)->SaveFile(d.Options);
        case Shape::Folder:
            return (*shell)->PickFolder(d.Options);
        case Shape::OpenMany: {
            auto many = (*shell)->OpenFiles(d.Options);
            if (!many) return Fail(many.error());
            // The multi-file dialog is reduced to its first path; callers that want the whole list
            // use ChooseMany.
            return many->empty() ? std::string() : many->front();
        }
        case Shape::Open:
            break;
    }
    return (*shell)->OpenFile(d.Options);
}

Result<std::vector<std::string>> ChooseMany(const Context& ctx, Purpose purpose) {
    auto shell = ctx.Dialogs();
    if (!shell) return Fail(shell.error());
    // The described shape is not looked at: whatever the purpose, its options go to the multi-file
    // dialog. Name and pattern are passed empty, so purposes that depend on them get their
    // fallbacks.
    return (*shell)->OpenFiles(Describe(purpose, {}, {}).Options);
}

Result<std::string> SaveBytes(const Context& ctx, Purpose purpose, std::string_view bytes,
                              const std::string& module, const std::string& operation) {
    auto chosen = Choose(ctx, purpose);
    if (!chosen) return Fail(chosen.error());
    // A cancelled dialog ends here as a success, before anything is written or logged.
    if (utf8::IsBlank(*chosen)) return std::string();
    const Dialog d = Describe(purpose, {}, {});
    std::string ext;
    if (!d.Options.Filters.empty()) {
        const std::string& p = d.Options.Filters.front().Pattern;
        // A single-pattern filter gives the extension: "*.txt" becomes ".txt", so "notes" is saved
        // as notes.txt. A list such as "*.png;*.jpg" does not say which ending is meant, so the
        // chosen path stays as it is.
        if (p.starts_with("*.") && p.find(';') == std::string::npos) ext = p.substr(1);
    }
    const std::string path = ext.empty() ? *chosen : strings::WithEnding(*chosen, ext);
    // Written before the log record, so a failed write leaves no "ok" entry. The result of logging
    // is dropped on purpose: the file is already in place, and the caller still gets its path.
    if (auto st = fs::WriteFileAtomic(path, bytes, 0644); !st) return Fail(st.error());
    (void)ctx.Log({.Module = module, .Operation = operation, .Output = path, .Status = "ok"});
    return path;
}

}  // namespace orvek::dialogs
