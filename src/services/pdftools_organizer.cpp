// PDFTools: the page organiser and merge; split, extract and rotate.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "bridge/shell.h"
#include "pdftools/rotate/rotate.h"
#include "pdftools/split/split.h"
#include "services/context.h"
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
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string item = strings::Trim(text.substr(start, end - start));
        if (!item.empty()) out.push_back(std::move(item));
        start = end + 1;
    }
    return out;
}

}  // namespace

// ---- page organiser ----------------------------------------------------------------------

Result<std::vector<organizer::PageCard>> PDFTools::LoadPagesForOrganizer(
    std::vector<std::string> paths) {
    std::vector<organizer::PageCard> cards;
    for (const auto& path : paths) {
        auto thumbs = organizer::FileThumbs(path);
        if (!thumbs && thumbs.error().Page == 0) return Wrapped(path, thumbs.error().Cause);
        // The file counts as loaded once its pages are known, even if a thumbnail fails.
        int group = organizerColorSeq_.fetch_add(1);
        if (!thumbs) {
            const Error& e = thumbs.error().Cause;
            return Wrapped(fmt::format("{} стр.{}", fs::BaseName(path), thumbs.error().Page),
                           e.Inner() ? *e.Inner() : e);
        }
        std::string color = organizer::GroupColor(group);
        for (size_t j = 0; j < thumbs->size(); ++j) {
            cards.push_back({path, static_cast<int>(j), group, color, std::move((*thumbs)[j])});
        }
    }
    return cards;
}

void PDFTools::ResetOrganizerColorCounter() {
    organizerColorSeq_.store(0);
}

Status PDFTools::ExportMergedPDF(std::vector<organizer::PageRef> refs, std::string out) {
    if (organizerDir_.empty()) {
        auto dir = fs::MakeTempDir("pdforg_work_");
        if (!dir) return Wrapped("временная папка", dir.error());
        organizerDir_ = *dir;
    }
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    out = strings::WithEnding(std::move(out), ".pdf");
    for (size_t k = 0; k < refs.size(); ++k) {
        if (strings::Trim(refs[k].PDFPath).empty()) {
            return Fail(fmt::format("страница {}: не указан путь к исходному PDF", k + 1));
        }
    }
    stdfs::path batch = organizerDir_ / "export_batch";
    (void)fs::RemoveAll(batch);
    if (auto st = fs::MakeDirs(batch); !st) return Wrapped("временная папка", st.error());
    auto merged = organizer::MergeToFile(refs, out, batch);
    organizer::RemoveWorkDirParts(batch);
    if (!merged) return merged;

    std::vector<std::string> sources;
    std::set<std::string> seen;
    for (const auto& r : refs) {
        if (seen.insert(r.PDFPath).second) sources.push_back(r.PDFPath);
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "merge",
                    .Sources = sources,
                    .Output = out,
                    .Status = "ok"});
    return {};
}

Result<std::string> PDFTools::ExportMergedPDFToTemp(std::vector<organizer::PageRef> refs) {
    if (refs.empty()) return Fail("нет страниц для сборки");
    auto tmp = fs::MakeTempFile("pdfcomp_merged_", ".pdf");
    if (!tmp) return Fail(tmp.error());
    if (auto st = ExportMergedPDF(std::move(refs), tmp->string()); !st) {
        (void)fs::RemoveAll(*tmp);
        return Fail(st.error());
    }
    return tmp->string();
}

Result<std::vector<std::string>> PDFTools::DialogOpenPDFsOrganizer() {
    return DialogOpenPDFs();
}

Result<std::string> PDFTools::DialogSavePDF(std::string name) {
    auto shell = ctx_.Dialogs();
    if (!shell) return Fail(shell.error());
    return (*shell)->SaveFile({.Title = "Сохранить PDF",
                               .DefaultName = name.empty() ? "merged.pdf" : name,
                               .Filters = {{"PDF", "*.pdf"}},
                               .CanCreateDirs = true});
}

// ---- split and extract -------------------------------------------------------------------

Result<std::string> PDFTools::SplitPDF(std::string path, std::string mode, int perPiece,
                                       std::string pages) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (mode == "everyN") {
        auto dir = fs::MakeTempDir("pdf_split_");
        if (!dir) return Fail(dir.error());
        if (auto st = split::SplitEveryN(path, *dir, perPiece); !st) {
            (void)fs::RemoveAll(*dir);
            return Fail(st.error());
        }
        (void)ctx_.Log({.Module = "pdftools",
                        .Operation = "split",
                        .Sources = std::vector<std::string>{path},
                        .Output = dir->string(),
                        .Status = "ok",
                        .Note = fmt::format("по {} стр.", perPiece)});
        return dir->string();
    }
    if (mode == "extract") {
        auto selection = PageList(pages);
        if (selection.empty()) return Fail("укажите страницы для извлечения");
        auto tmp = fs::MakeTempFile("pdf_extract_", ".pdf");
        if (!tmp) return Fail(tmp.error());
        if (auto st = split::ExtractPages(path, *tmp, selection); !st) {
            (void)fs::RemoveAll(*tmp);
            return Fail(st.error());
        }
        (void)ctx_.Log({.Module = "pdftools",
                        .Operation = "split",
                        .Sources = std::vector<std::string>{path},
                        .Output = tmp->string(),
                        .Status = "ok",
                        .Note = "извлечение " + pages});
        return tmp->string();
    }
    return Fail("неизвестный режим: " + mode);
}

Result<std::string> PDFTools::SplitAtPoints(std::string path, std::vector<int> points) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    auto dir = fs::MakeTempDir("pdf_split_pts_");
    if (!dir) return Fail(dir.error());
    if (auto st = split::SplitAtPoints(path, *dir, points); !st) {
        (void)fs::RemoveAll(*dir);
        return Fail(st.error());
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "split",
                    .Sources = std::vector<std::string>{path},
                    .Output = dir->string(),
                    .Status = "ok",
                    .Note = "по разрезам"});
    return dir->string();
}

Result<std::string> PDFTools::SplitAtPointsInto(std::string path, std::vector<int> points,
                                                std::string folder) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::Trim(folder).empty()) return Fail("папка не выбрана");
    if (auto st = fs::MakeDirs(folder); !st) return Fail(st.error());
    if (auto st = split::SplitAtPoints(path, folder, points); !st) return Fail(st.error());
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "split",
                    .Sources = std::vector<std::string>{path},
                    .Output = folder,
                    .Status = "ok",
                    .Note = "по разрезам"});
    return folder;
}

Result<std::string> PDFTools::ExtractSelectedInto(std::string path, std::vector<int> pages,
                                                  std::string out) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    out = strings::WithEnding(std::move(out), ".pdf");
    if (pages.empty()) return Fail("укажите страницы для извлечения");
    std::vector<std::string> selection;
    for (int p : pages) selection.push_back(std::to_string(p));
    if (auto st = split::ExtractPages(path, out, selection); !st) return Fail(st.error());
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "split",
                    .Sources = std::vector<std::string>{path},
                    .Output = out,
                    .Status = "ok",
                    .Note = "извлечение выбранных"});
    return out;
}

// ---- rotate --------------------------------------------------------------------------------

Result<std::string> PDFTools::RotatePDF(std::string path, int angle, std::string pages) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    auto tmp = fs::MakeTempFile("pdf_rotate_", ".pdf");
    if (!tmp) return Fail(tmp.error());
    if (auto st = rotate::RotateFile(path, *tmp, angle, PageList(pages)); !st) {
        (void)fs::RemoveAll(*tmp);
        return Fail(st.error());
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "rotate",
                    .Sources = std::vector<std::string>{path},
                    .Output = tmp->string(),
                    .Status = "ok",
                    .Note = fmt::format("{}°", angle)});
    return tmp->string();
}

Result<std::string> PDFTools::RotatePerPage(std::string path, std::map<int, int> angles) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    auto tmp = fs::MakeTempFile("pdf_rotate_", ".pdf");
    if (!tmp) return Fail(tmp.error());
    if (auto st = rotate::RotatePerPage(path, *tmp, angles); !st) {
        (void)fs::RemoveAll(*tmp);
        return Fail(st.error());
    }
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "rotate",
                    .Sources = std::vector<std::string>{path},
                    .Output = tmp->string(),
                    .Status = "ok"});
    return tmp->string();
}

Result<std::string> PDFTools::RotatePerPageInto(std::string path, std::map<int, int> angles,
                                                std::string out) {
    path = strings::Trim(path);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    out = strings::WithEnding(std::move(out), ".pdf");
    if (auto st = rotate::RotatePerPage(path, out, angles); !st) return Fail(st.error());
    (void)ctx_.Log({.Module = "pdftools",
                    .Operation = "rotate",
                    .Sources = std::vector<std::string>{path},
                    .Output = out,
                    .Status = "ok"});
    return out;
}

Result<std::vector<PageThumb>> PDFTools::LoadPageThumbnails(std::string path) {
    if (strings::Trim(path).empty()) return Fail("файл не выбран");
    auto thumbs = organizer::FileThumbs(path);
    if (!thumbs) return Fail(thumbs.error().Cause);
    std::vector<PageThumb> out;
    out.reserve(thumbs->size());
    for (size_t i = 0; i < thumbs->size(); ++i) {
        out.push_back({static_cast<int>(i), std::move((*thumbs)[i])});
    }
    return out;
}

}  // namespace orvek
