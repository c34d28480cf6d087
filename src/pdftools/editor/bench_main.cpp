// Measurements for bench/editor.sh: one process per run, output written.
//   editor_bench edits PDF DIR          five edited pages as pictures (the working copy's pages
//                                       1, 11, 21, 31, 41 at 132 dpi with a red frame drawn on
//                                       each) into DIR/edit-N.png, N 0-based
//   editor_bench session PDF OUT PNG…   the editor's work on PDF as pictures: the working copy
//                                       made, its first page drawn as a PNG data URL, then
//                                       saved to OUT with page N replaced by each edit-N.png
//   editor_bench marks PDF OUT          the same work with the marks sent as they are drawn:
//                                       the same red frame on the same five pages, as strokes
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "pdftools/a4norm/a4norm.h"
#include "pdftools/editor/editor.h"
#include "shared/fs/fs.h"
#include "shared/heap/heap.h"
#include "shared/strings/strings.h"

namespace {

using namespace orvek;

int Die(const std::string& what) {
    std::fprintf(stderr, "editor_bench: %s\n", what.c_str());
    return 1;
}

int Edits(const std::string& pdf, const std::string& dir) {
    auto copy = fs::MakeTempFile("pdf_edit_a4_", ".pdf");
    if (!copy) return Die(copy.error().Text());
    fs::RemovedOnExit removed(*copy);
    if (auto st = a4norm::NormalizeFile(pdf, *copy); !st) return Die(st.error().Text());
    for (int page : {0, 10, 20, 30, 40}) {
        auto url = editor::RenderPagePNGDataURL(*copy, page, 132);
        if (!url) return Die(url.error().Text());
        auto png = strings::FromBase64(url->substr(url->find(',') + 1));
        auto img = image::DecodePNG(png.value_or(""));
        if (!img) return Die(img.error().Text());
        for (int y = 100; y < img->Height - 100; ++y) {
            for (int x = 100; x < img->Width - 100; ++x) {
                if (x < 106 || x >= img->Width - 106 || y < 106 || y >= img->Height - 106) {
                    uint8_t* p = img->At(x, y);
                    p[0] = 220, p[1] = 30, p[2] = 30, p[3] = 255;
                }
            }
        }
        auto out = image::EncodePNG(*img);
        if (!out) return Die(out.error().Text());
        const std::string path = dir + "/edit-" + std::to_string(page) + ".png";
        if (auto st = fs::WriteFileAtomic(path, *out); !st) return Die(st.error().Text());
    }
    return 0;
}

int Session(const std::string& pdf, const std::string& out, const std::vector<std::string>& pngs) {
    auto copy = fs::MakeTempFile("pdf_edit_a4_", ".pdf");
    if (!copy) return Die(copy.error().Text());
    fs::RemovedOnExit removeCopy(*copy);
    if (auto st = a4norm::NormalizeFile(pdf, *copy); !st) return Die(st.error().Text());
    auto first = editor::RenderPagePNGDataURL(*copy, 0, 132);
    if (!first) return Die(first.error().Text());

    std::vector<editor::RasterPage> pages;
    for (const auto& path : pngs) {
        auto bytes = fs::ReadFile(path);
        if (!bytes) return Die(bytes.error().Text());
        // "edit-N.png" replaces page N.
        const std::string name = fs::SafeStem(path);
        pages.push_back({std::stoi(name.substr(name.find('-') + 1)),
                         "data:image/png;base64," + strings::Base64(*bytes)});
    }
    auto work = fs::MakeTempDir("pdf_edit_merge_");
    if (!work) return Die(work.error().Text());
    fs::RemovedOnExit removeWork(*work);
    if (auto st = editor::MergePDFWithRasterPages(*copy, pages, out, *work); !st) {
        return Die(st.error().Text());
    }
    return 0;
}

// The red frame of Edits as four pencil strokes, on a page of A4 at 132 dpi.
editor::DrawnPage Framed(int page) {
    const double w = 1091, h = 1544, in = 103;
    editor::DrawnPage d{.PageIndex = page, .Resolution = 132};
    const double corners[][4] = {{in, in, w - in, in},
                                 {w - in, in, w - in, h - in},
                                 {w - in, h - in, in, h - in},
                                 {in, h - in, in, in}};
    for (const auto& c : corners) {
        d.Strokes.push_back({.Color = "#dc1e1e", .Width = 6, .Points = {c[0], c[1], c[2], c[3]}});
    }
    return d;
}

int Marks(const std::string& pdf, const std::string& out) {
    auto copy = fs::MakeTempFile("pdf_edit_a4_", ".pdf");
    if (!copy) return Die(copy.error().Text());
    fs::RemovedOnExit removeCopy(*copy);
    if (auto st = a4norm::NormalizeFile(pdf, *copy); !st) return Die(st.error().Text());
    auto first = editor::RenderPagePNGDataURL(*copy, 0, 132);
    if (!first) return Die(first.error().Text());
    std::vector<editor::DrawnPage> pages;
    for (int page : {0, 10, 20, 30, 40}) pages.push_back(Framed(page));
    if (auto st = editor::SaveDrawnPages(*copy, pages, out); !st) return Die(st.error().Text());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    orvek::heap::KeepLargeBlocks();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "edits" && argc == 4) return Edits(argv[2], argv[3]);
    if (mode == "session" && argc >= 4) {
        return Session(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    }
    if (mode == "marks" && argc == 4) return Marks(argv[2], argv[3]);
    return Die("usage: edits PDF DIR | session PDF OUT PNG… | marks PDF OUT");
}
