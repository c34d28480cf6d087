// Stamper: watermarks over the working document.
#include "operations/stamp.h"
#include "services/context.h"
#include "services/stamper.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"
#include "stamps/watermark/watermark.h"

namespace orvek {

namespace {

constexpr const char* kNoDocument = "сначала откройте документ";
constexpr const char* kNoText = "укажите текст водяного знака";
constexpr const char* kNoImage = "выберите изображение";
constexpr const char* kNoWatermark = "сначала примените водяной знак";

// Keeps only the error and drops the Saved value, so an ops::Watermark call fits the Status
// callback that PreviewWatermark takes.
Status Written(const Result<ops::Saved>& r) {
    if (!r) return Fail(r.error());
    return {};
}

}  // namespace

// A failed lookup turns into an empty string, not an error: callers still go on to ops::Watermark,
// with an empty FontDir.
std::string Stamper::FontDir() const {
    auto dir = ctx_.Locations().FontsDir();
    return dir ? dir->string() : std::string();
}

// Both previews run through here: state is read under docMu_, marking and rendering run with the
// lock free, and a second lock publishes the result. `mark` gets the source path and the output
// path; `index` counts from zero.
Result<std::string> Stamper::PreviewWatermark(
    std::string_view prefix, int index,
    const std::function<Status(const std::string&, const std::string&)>& mark) {
    std::string active;
    workdoc::DocumentMeta meta;
    uint64_t generation = 0;
    {
        // Path, page count and generation are read under one lock so that they describe the same
        // document.
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail(kNoDocument);
        active = doc_.ActivePDF();
        meta = *doc_.Meta;
        generation = doc_.Generation;
    }
    if (active.empty()) return Fail(kNoDocument);
    // Checked before the temporary file exists, so a bad index leaves nothing on disk. With two
    // pages, 0 and 1 pass and 2 fails.
    if (index < 0 || index >= meta.Pages) return Fail("неверный номер страницы");
    auto copy = fs::MakeTempFile(prefix, ".pdf");
    if (!copy) return Fail(copy.error());
    // From here an early return deletes the new file, until Keep() is called below.
    fs::RemovedOnExit remove(*copy);
    // A failure in marking or rendering returns before doc_ is touched, so the earlier preview
    // copy stays in use.
    if (auto st = mark(active, copy->string()); !st) return Fail(st.error());
    auto page = workdoc::PagePNGBase64(*copy, index + 1, false, 0);
    if (!page) return Fail(page.error());

    std::string old;
    {
        std::lock_guard lk(docMu_);
        // A different generation means the document changed while the lock was free. The new copy
        // is then dropped, since it shows the previous document.
        if (doc_.Generation != generation)
            return Fail("документ сменился, примените водяной знак снова");
        // Swapping under the lock gives each of two overlapping previews the path it displaced, so
        // each removes a different file.
        old = std::exchange(doc_.WatermarkedPDF, copy->string());
    }
    // Only now does doc_.WatermarkedPDF own the file; keeping it earlier would leave it behind
    // when the generation check fails.
    remove.Keep();
    if (!old.empty()) (void)fs::RemoveAll(old);
    return page;
}

Result<std::string> Stamper::PreviewTextWatermark(std::string text, watermark::Settings settings,
                                                  int index) {
    {
        // PreviewWatermark checks this too, but testing it first makes a missing document win over
        // blank text in the message.
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail(kNoDocument);
    }
    if (utf8::IsBlank(text)) return Fail(kNoText);
    std::string fonts = FontDir();
    // Capturing by reference works because PreviewWatermark runs the callback before it returns.
    // The empty Job, unlike ctx_.Job() in WatermarkInto, leaves previews out of the log.
    return PreviewWatermark("wm_text_", index, [&](const std::string& src, const std::string& out) {
        return Written(ops::Watermark(
            {.Input = src, .Output = out, .Text = text, .Settings = settings, .FontDir = fonts},
            ops::Job{}));
    });
}

Result<std::string> Stamper::PreviewImageWatermark(std::string imagePath,
                                                   watermark::Settings settings, int index) {
    {
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail(kNoDocument);
    }
    // The trimmed path is the one used, so " " counts as no image; text, by contrast, is only
    // tested for blankness and passed on with its spaces.
    std::string image = strings::Trim(imagePath);
    if (image.empty()) return Fail(kNoImage);
    return PreviewWatermark("wm_img_", index, [&](const std::string& src, const std::string& out) {
        return Written(ops::Watermark(
            {.Input = src, .Output = out, .Image = image, .Settings = settings}, ops::Job{}));
    });
}

// Renders another page of the copy a preview left behind, without marking again. The copy is
// checked before the metadata, so with nothing open the answer is kNoWatermark.
Result<std::string> Stamper::WatermarkPreviewPageBase64(int index) {
    std::string copy;
    int pages = 0;
    {
        std::lock_guard lk(docMu_);
        if (doc_.WatermarkedPDF.empty()) return Fail(kNoWatermark);
        if (!doc_.Meta) return Fail(kNoDocument);
        copy = doc_.WatermarkedPDF;
        pages = doc_.Meta->Pages;
    }
    if (index < 0 || index >= pages) return Fail("неверный номер страницы");
    return workdoc::PagePNGBase64(copy, index + 1, false, 0);
}

Result<ops::Saved> Stamper::SaveWatermarked(bool removeProtection) {
    std::string copy, docPath;
    {
        std::lock_guard lk(docMu_);
        copy = doc_.WatermarkedPDF;
        docPath = doc_.DocPath;
    }
    if (copy.empty()) return Fail(kNoWatermark);
    auto target = DialogSavePDF();
    // A cancelled dialog is a success with an empty Output, which is how callers tell it from a
    // save.
    if (!target || target->empty()) return ops::Saved{};
    // The copy shown is protected as the document's working copy is; the saved file as the
    // document itself.
    std::vector<std::string> sources;
    // Lowering the extension lets "Report.PDF" match. For a document that is not a PDF the list
    // stays empty, so there is no original to take protection from.
    if (strings::Lower(fs::ExtOf(docPath)) == ".pdf") sources.push_back(docPath);
    auto kept =
        ops::WriteProtected(sources, *target, removeProtection,
                            [&](const std::string& out) { return fs::CopyFile(copy, out); });
    if (!kept) return Fail(kept.error());
    (void)ctx_.Log({.Module = "stamps",
                    .Operation = "watermark",
                    .Sources = std::vector<std::string>{docPath},
                    .Output = *target,
                    .Status = "ok",
                    .Note = ops::ProtectionNote(*kept)});
    return ops::Saved{*target, *kept};
}

// Marks the active PDF straight into the chosen file and leaves doc_.WatermarkedPDF alone. Without
// a document Input stays as the caller set it, which is empty for both callers here, and the call
// fails.
Result<std::string> Stamper::WatermarkInto(ops::WatermarkRequest request) {
    {
        std::lock_guard lk(docMu_);
        if (doc_.Meta) request.Input = doc_.ActivePDF();
        request.Source = doc_.DocPath;
    }
    if (request.Input.empty()) return Fail(kNoDocument);
    // Asked after the checks and outside the lock: a refused request opens no dialog, and an open
    // one does not hold up other users of doc_. Cancelling yields an empty string, not an error.
    auto target = DialogSavePDF();
    if (!target) return Fail(target.error());
    if (target->empty()) return std::string();
    request.Output = *target;
    request.FontDir = FontDir();
    auto saved = ops::Watermark(request, ctx_.Job());
    if (!saved) return Fail(saved.error());
    return saved->Output;
}

Result<std::string> Stamper::AddTextWatermark(std::string text, watermark::Settings settings) {
    {
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail(kNoDocument);
    }
    if (utf8::IsBlank(text)) return Fail(kNoText);
    return WatermarkInto({.Text = std::move(text), .Settings = settings});
}

Result<std::string> Stamper::AddImageWatermark(std::string imagePath,
                                               watermark::Settings settings) {
    {
        std::lock_guard lk(docMu_);
        if (!doc_.Meta) return Fail(kNoDocument);
    }
    std::string image = strings::Trim(imagePath);
    if (image.empty()) return Fail(kNoImage);
    return WatermarkInto({.Image = std::move(image), .Settings = settings});
}

}  // namespace orvek
