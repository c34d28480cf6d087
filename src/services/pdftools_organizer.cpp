// PDFTools: the page organiser and merge; split, extract and rotate.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "operations/pdf.h"
#include "services/context.h"
#include "services/dialogs.h"
#include "services/pdftools.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek {

namespace {

namespace stdfs = std::filesystem;

// "1, 3-5,,7" → {"1", "3-5", "7"}.
std::vector<std::string> PageList(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes text.size() so that the empty piece after a trailing comma, or an empty
    // text, still gets a pass and is dropped below. After the last item start becomes size + 1,
    // which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string item = strings::Trim(text.substr(start, end - start));
        // Pieces are trimmed but not checked, so "abc" or "9-2" passes through, and judging it is
        // left to the operation that receives the list.
        if (!item.empty()) out.push_back(std::move(item));
        start = end + 1;
    }
    return out;
}

}  // namespace

// ---- page organiser ----------------------------------------------------------------------

Result<std::vector<organizer::PageCard>> PDFTools::LoadPagesForOrganizer(
    std::vector<std::string> paths) {
    // One failing file ends the whole call: cards collected from earlier files are dropped, while
    // the colour numbers they took stay used.
    std::vector<organizer::PageCard> cards;
    for (const auto& path : paths) {
        auto thumbs = organizer::FileThumbs(path);
        // Page 0 marks a failure not tied to a page, so the error names just the path and no
        // colour number is spent.
        if (!thumbs && thumbs.error().Page == 0) return Wrapped(path, thumbs.error().Cause);
        // The file counts as loaded once its pages are known, even if a thumbnail fails.
        int group = organizerColorSeq_.fetch_add(1);
        if (!thumbs) {
            // The page number is already in the new prefix, so the inner cause is preferred, if
            // there is one, to the error wrapped around it.
            const Error& e = thumbs.error().Cause;
            return Wrapped(fmt::format("{} стр.{}", fs::BaseName(path), thumbs.error().Page),
                           e.Inner() ? *e.Inner() : e);
        }
        // All cards of one file share the group and its colour. The same path given twice gets two
        // groups, because the number counts loads and not distinct files.
        std::string color = organizer::GroupColor(group);
        for (size_t j = 0; j < thumbs->size(); ++j) {
            // j counts from zero. The thumbnail is moved out, as thumbs is not used again.
            cards.push_back({path, static_cast<int>(j), group, color, std::move((*thumbs)[j])});
        }
    }
    return cards;
}

// The next file loaded gets group 0 again. Cards handed out earlier keep their numbers, so the two
// can collide if old cards stay in use.
void PDFTools::ResetOrganizerColorCounter() {
    organizerColorSeq_.store(0);
}

Result<ops::Saved> PDFTools::ExportMergedPDF(std::vector<organizer::PageRef> refs, std::string out,
                                             bool removeProtection) {
    // Writes straight to the caller's path with the normal job, unlike the temporary variant
    // below, which switches the log off.
    return ops::Merge(
        {.Pages = std::move(refs), .Output = std::move(out), .RemoveProtection = removeProtection},
        ctx_.Job());
}

Result<std::string> PDFTools::ExportMergedPDFToTemp(std::vector<organizer::PageRef> refs) {
    // Checked before the temporary file is made, so an empty request touches no disk.
    if (refs.empty()) return Fail("нет страниц для сборки");
    auto tmp = fs::MakeTempFile("pdfcomp_merged_", ".pdf");
    if (!tmp) return Fail(tmp.error());
    // Until Keep is called, leaving the function by any return deletes the file, which covers a
    // failed merge.
    fs::RemovedOnExit guard(*tmp);
    // The tools' working copy of the pages the user added, not a merge the user asked for: it
    // goes into no history row (whose result would vanish at shut-down).
    ops::Job job = ctx_.Job();
    job.Log = nullptr;
    auto written = ops::Merge({.Pages = std::move(refs), .Output = tmp->string()}, job);
    if (!written) return Fail(written.error());
    guard.Keep();  // handed to the page
    HandOut(*tmp);
    return written->Output;
}

// The organiser uses the same dialog as the other tools, so a change there shows up here too.
Result<std::vector<std::string>> PDFTools::DialogOpenPDFsOrganizer() {
    return DialogOpenPDFs();
}

Result<std::string> PDFTools::DialogSavePDF(std::string name) {
    return dialogs::Choose(ctx_, dialogs::Purpose::SavePDF, name);
}

// ---- split and extract -------------------------------------------------------------------

namespace {

// Drops the value and keeps the error. Split and Extract return different results, but
// IntoTemporary needs to know just whether the work succeeded.
template <typename T>
Status Done(const Result<T>& r) {
    if (!r) return Fail(r.error());
    return {};
}

// A temporary folder or file for a result the page copies from; removed again on failure.
template <typename Make, typename Work>
Result<std::string> IntoTemporary(PDFTools& tools, Make make, Work work) {
    // make creates the file or folder, and work fills it under the path it is given. Both run
    // before this returns, which is why the callers' lambdas may capture their parameters by
    // reference.
    auto tmp = make();
    if (!tmp) return Fail(tmp.error());
    fs::RemovedOnExit guard(*tmp);
    if (auto st = work(tmp->string()); !st) return Fail(st.error());
    // Ownership passes in this order: the guard lets go after the work has succeeded, then HandOut
    // takes the path. Handing out earlier would publish a path the guard may still delete.
    guard.Keep();
    tools.HandOut(*tmp);
    return tmp->string();
}

}  // namespace

Result<std::string> PDFTools::SplitPDF(std::string path, std::string mode, int perPiece,
                                       std::string pages) {
    // The path is checked before the mode, so a blank path with an unknown mode reports the
    // missing file.
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    // This mode ignores pages, and "extract" ignores perPiece. The result is a folder of pieces
    // here and a single file there.
    if (mode == "everyN") {
        return IntoTemporary(
            *this, [] { return fs::MakeTempDir("pdf_split_"); },
            [&](const std::string& dir) {
                return Done(
                    ops::Split({.Input = path, .Folder = dir, .Every = perPiece}, ctx_.Job()));
            });
    }
    if (mode == "extract") {
        auto selection = PageList(pages);
        // Tests the parsed list and not the text, so ", ," is refused as well, before a temporary
        // file exists.
        if (selection.empty()) return Fail("укажите страницы для извлечения");
        return IntoTemporary(
            *this, [] { return fs::MakeTempFile("pdf_extract_", ".pdf"); },
            [&](const std::string& out) {
                // The note holds the text as the user typed it, while Selection holds the parsed
                // items: "1, 3-5,,7" goes on as "1", "3-5" and "7".
                return Done(ops::Extract({.Input = path,
                                          .Output = out,
                                          .Selection = selection,
                                          .Note = "извлечение " + pages},
                                         ctx_.Job()));
            });
    }
    return Fail("неизвестный режим: " + mode, ErrorKind::BadArgument);
}

Result<std::string> PDFTools::SplitAtPoints(std::string path, std::vector<int> points) {
    if (strings::IsBlank(path)) return Fail("файл не выбран");
    return IntoTemporary(
        *this, [] { return fs::MakeTempDir("pdf_split_pts_"); },
        [&](const std::string& dir) {
            // points is copied into the request, whereas the variant below can move it, having no
            // lambda in between.
            return Done(ops::Split({.Input = path, .Folder = dir, .Points = points}, ctx_.Job()));
        });
}

Result<ops::Saved> PDFTools::SplitAtPointsInto(std::string path, std::vector<int> points,
                                               std::string folder, bool removeProtection) {
    // The Into variants write to a place the caller chose, so there is no guard and nothing is
    // handed out. They also leave checking the path to the operation.
    auto pieces = ops::Split({.Input = path,
                              .Folder = folder,
                              .Points = std::move(points),
                              .RemoveProtection = removeProtection},
                             ctx_.Job());
    if (!pieces) return Fail(pieces.error());
    // The list of pieces is reduced to their folder; Protection is passed on so the caller learns
    // of it.
    return ops::Saved{folder, pieces->Protection};
}

Result<ops::Saved> PDFTools::ExtractSelectedInto(std::string path, std::vector<int> pages,
                                                 std::string out, bool removeProtection) {
    std::vector<std::string> selection;
    // Extract takes its selection as text, so {2, 5} becomes "2" and "5". Order and duplicates are
    // passed on as they came.
    for (int p : pages) selection.push_back(std::to_string(p));
    return ops::Extract({.Input = path,
                         .Output = out,
                         .Selection = std::move(selection),
                         .Note = "извлечение выбранных",
                         .RemoveProtection = removeProtection},
                        ctx_.Job());
}

// ---- rotate --------------------------------------------------------------------------------

Result<std::string> PDFTools::RotatePDF(std::string path, int angle, std::string pages) {
    if (strings::IsBlank(path)) return Fail("файл не выбран");
    return IntoTemporary(
        *this, [] { return fs::MakeTempFile("pdf_rotate_", ".pdf"); },
        [&](const std::string& out) {
            // Unlike extraction, a blank pages text is not refused here; it reaches Rotate as an
            // empty Selection.
            return Done(ops::Rotate(
                {.Input = path, .Output = out, .Angle = angle, .Selection = PageList(pages)},
                ctx_.Job()));
        });
}

Result<std::string> PDFTools::RotatePerPage(std::string path, std::map<int, int> angles) {
    if (strings::IsBlank(path)) return Fail("файл не выбран");
    return IntoTemporary(
        *this, [] { return fs::MakeTempFile("pdf_rotate_", ".pdf"); },
        [&](const std::string& out) {
            // Fills Angles, with an entry per page, where RotatePDF sets one Angle and a
            // Selection. The map's keys are unique, so a page can't be given two angles.
            return Done(ops::Rotate({.Input = path, .Output = out, .Angles = angles}, ctx_.Job()));
        });
}

Result<ops::Saved> PDFTools::RotatePerPageInto(std::string path, std::map<int, int> angles,
                                               std::string out, bool removeProtection) {
    // The map is moved because it is used once, and the caller gets the Saved result itself
    // instead of a bare path.
    return ops::Rotate({.Input = path,
                        .Output = out,
                        .Angles = std::move(angles),
                        .RemoveProtection = removeProtection},
                       ctx_.Job());
}

Result<std::vector<PageThumb>> PDFTools::LoadPageThumbnails(std::string path) {
    if (strings::Trim(path).empty()) return Fail("файл не выбран");
    auto thumbs = organizer::FileThumbs(path);
    // Passes on the cause alone and leaves out the page number, which LoadPagesForOrganizer puts
    // into its message. One failed thumbnail fails the whole list.
    if (!thumbs) return Fail(thumbs.error().Cause);
    std::vector<PageThumb> out;
    out.reserve(thumbs->size());
    for (size_t i = 0; i < thumbs->size(); ++i) {
        // Indexes count from zero in page order. No group or colour number is taken, so loading
        // thumbnails this way doesn't shift the organiser's colours.
        out.push_back({static_cast<int>(i), std::move((*thumbs)[i])});
    }
    return out;
}

}  // namespace orvek
