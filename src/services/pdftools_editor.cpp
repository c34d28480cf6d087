// PDFTools: the page editor's working copy, its pages as pictures and saving.
#include <fmt/format.h>

#include <sys/stat.h>

#include "pdfrender/pdfrender.h"
#include "pdftools/a4norm/a4norm.h"
#include "pdftools/editor/editor.h"
#include "services/context.h"
#include "services/pdftools.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek {

namespace {

// What the file at path is now: a copy made from it stays good while this is unchanged, so a
// source rewritten in place (the editor saving over it, say) is read again.
std::string Stamp(const std::string& path) {
    struct stat st {};
    // A file that cannot be read gives an empty stamp, which EnsureEditorA4 never takes as a
    // match, so the copy is made again or the call fails there.
    if (::stat(path.c_str(), &st) != 0) return {};
    // Device and inode catch a file replaced by another of the same size; size and the time down
    // to nanoseconds catch one rewritten in place.
    return fmt::format("{}:{}:{}:{}.{}", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec);
}

}  // namespace

// Call with editorMu_ held: it compares and replaces the cached fields without locking.
Result<std::filesystem::path> PDFTools::EnsureEditorA4(const std::string& source) {
    std::string path = strings::Trim(source);
    if (path.empty()) return Fail("файл не выбран");
    // Taken before the source is read: if the file changes while the copy is being made, the
    // stored stamp is already out of date and the next call makes a new copy.
    std::string stamp = Stamp(path);
    // The copy is looked for on disk too, as temporary files can vanish while the program runs.
    if (path == editorSource_ && !editorA4Copy_.empty() && fs::FileExists(editorA4Copy_) &&
        !stamp.empty() && stamp == editorStamp_) {
        return editorA4Copy_;
    }
    // Dropped before the new copy is tried, so after a failure below no field names an old or
    // half-made copy.
    if (!editorA4Copy_.empty()) (void)fs::RemoveAll(editorA4Copy_);
    editorA4Copy_.clear();
    editorSource_.clear();
    editorStamp_.clear();

    auto copy = fs::MakeTempFile("pdf_edit_a4_", ".pdf");
    if (!copy) return Fail(copy.error());
    // Deletes the new file if normalizing fails; Keep() below hands it over to editorA4Copy_.
    fs::RemovedOnExit removed(*copy);
    if (auto st = a4norm::NormalizeFile(path, *copy); !st) return Fail(st.error());
    removed.Keep();
    editorSource_ = path;
    editorStamp_ = stamp;
    editorA4Copy_ = *copy;
    return editorA4Copy_;
}

Result<int> PDFTools::EditorPageCount(std::string source) {
    // Held until the count is read, not just while the copy is found, or another call could delete
    // the file in between.
    std::lock_guard lock(editorMu_);
    auto copy = EnsureEditorA4(source);
    if (!copy) return Fail(copy.error());
    return pdfrender::PageCount(copy->string());
}

Result<std::string> PDFTools::EditorRenderPage(std::string source, int page, double resolution) {
    std::lock_guard lock(editorMu_);
    auto copy = EnsureEditorA4(source);
    if (!copy) return Fail(copy.error());
    return editor::RenderPagePNGDataURL(*copy, page, resolution);
}

// The common path of both save methods: they differ in write, which gets the working copy and the
// path to write to. That path comes from WriteProtected and need not be output itself.
Result<ops::Saved> PDFTools::SaveEditorCopy(
    const std::string& source, std::string output, bool removeProtection,
    const std::function<Status(const std::filesystem::path& copy, const std::string& out)>& write) {
    // Checked before the lock, so a call without an output neither waits nor makes a working copy.
    if (strings::Trim(output).empty()) return Fail("путь не задан");
    output = strings::WithEnding(std::move(output), ".pdf");
    std::lock_guard lock(editorMu_);
    auto copy = EnsureEditorA4(source);
    if (!copy) return Fail(copy.error());
    // The result is written beside the output and renamed, so a failure leaves what was there.
    auto kept = ops::WriteProtected({strings::Trim(source)}, output, removeProtection,
                                    [&](const std::string& o) { return write(*copy, o); });
    // Returns before the log entry, so a failed save is not logged as an edit.
    if (!kept) return Fail(kept.error());
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "edit",
                    .Sources = std::vector<std::string>{source},
                    .Output = output,
                    .Status = "ok",
                    .Note = ops::ProtectionNote(*kept)});
    // The cached copy is left alone: if output was the source, its changed stamp makes the next
    // call build a new one.
    return ops::Saved{output, *kept};
}

Result<ops::Saved> PDFTools::EditorSaveEdits(std::string source,
                                             std::vector<editor::DrawnPage> pages,
                                             std::string output, bool removeProtection) {
    return SaveEditorCopy(source, std::move(output), removeProtection,
                          [&](const std::filesystem::path& copy, const std::string& o) {
                              return editor::SaveDrawnPages(copy, pages, o);
                          });
}

Result<ops::Saved> PDFTools::EditorSavePDF(std::string source,
                                           std::vector<editor::RasterPage> pages,
                                           std::string output, bool removeProtection) {
    return SaveEditorCopy(source, std::move(output), removeProtection,
                          [&](const std::filesystem::path& copy, const std::string& o) -> Status {
                              // The merge gets a folder of its own for its intermediate files; the
                              // guard removes it whether the merge succeeds or fails.
                              auto work = fs::MakeTempDir("pdf_edit_merge_");
                              if (!work) return Fail(work.error());
                              fs::RemovedOnExit removeWork(*work);
                              return editor::MergePDFWithRasterPages(copy, pages, o, *work);
                          });
}

}  // namespace orvek
