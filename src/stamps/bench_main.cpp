// Measurements for bench/stamps.sh: one process per run, output written.
//   stamps_bench pictures DIR               writes seal.png and signature.png into DIR
//   stamps_bench apply IN SEAL SIGN OUT     the seal and the signature on every page of IN
//   stamps_bench overlay IN SEAL SIGN OUT   one page of IN's first page size with the same two
//                                           pictures at the same places, nothing else on it
//   stamps_bench docx IN OUT                a DOCX loaded as the working document is: turned
//                                           into PDF, its pages read and checked for A4
//   stamps_bench watermark IN OUT TEXT SETTINGS FONTDIR
//                                           a text watermark over every page of IN
//   stamps_bench blank IN OUT               an empty page of IN's first page size
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "image/image.h"
#include "shared/fs/fs.h"
#include "shared/heap/heap.h"
#include "stamps/placement/placement.h"
#include "stamps/watermark/watermark.h"
#include "stamps/workdoc/workdoc.h"

namespace {

using namespace orvek;

int Die(const std::string& what) {
    std::fprintf(stderr, "stamps_bench: %s\n", what.c_str());
    return 1;
}

// A red ring with a transparent inside and outside, like a scanned seal, and a dark blue
// stroke on transparency, like a signature.
int Pictures(const std::string& dir) {
    image::Image seal = image::Image::Filled(600, 600, 200, 20, 30, 0);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 600; ++x) {
            double r = std::hypot(x + 0.5 - 300, y + 0.5 - 300);
            if ((r > 240 && r < 295) || (r > 150 && r < 160)) seal.At(x, y)[3] = 255;
        }
    }
    image::Image sign = image::Image::Filled(900, 300, 20, 30, 120, 0);
    for (int x = 40; x < 860; ++x) {
        int y = 150 + static_cast<int>(90 * std::sin(x / 35.0));
        for (int d = -4; d <= 4; ++d) sign.At(x, y + d)[3] = 255;
    }
    for (auto [name, img] : {std::pair{"seal.png", &seal}, std::pair{"signature.png", &sign}}) {
        auto png = image::EncodePNG(*img);
        if (!png) return Die(png.error().Text());
        if (auto st = fs::WriteFileAtomic(dir + "/" + name, *png); !st)
            return Die(st.error().Text());
    }
    return 0;
}

// A one-page PDF with nothing on its page.
Status WriteBlank(const workdoc::PageMeta& size, const std::string& path) {
    std::string blank = "%PDF-1.7\n";
    std::vector<size_t> at;
    auto obj = [&](const std::string& body) {
        at.push_back(blank.size());
        blank += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(size.WidthPt) + " " +
        std::to_string(size.HeightPt) + "] >>");
    size_t xref = blank.size();
    blank += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t off : at) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        blank += line;
    }
    blank += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return fs::WriteFileAtomic(path, blank);
}

int Apply(const std::string& in, const std::string& seal, const std::string& sign,
          const std::string& out, bool firstPageOnly) {
    auto meta = workdoc::ReadPDFMeta(in);
    if (!meta) return Die(meta.error().Text());
    std::map<std::string, std::string> files = {{"stamp", seal}, {"signature", sign}};
    auto lookup = [&](std::string_view kind, int64_t) {
        return fs::ReadFile(files[std::string(kind)]);
    };
    std::vector<placement::PagePlacements> pages;
    for (int i = 0; i < (firstPageOnly ? 1 : meta->Pages); ++i) {
        const auto& size = meta->PageSizes[static_cast<size_t>(i)];
        pages.push_back({i,
                         {{.Kind = "signature",
                           .ID = 1,
                           .XUi = size.WidthPt * 0.7,
                           .YUi = 90,
                           .PreviewW = 339,
                           .PreviewH = 113},
                          {.Kind = "stamp",
                           .ID = 2,
                           .XUi = size.WidthPt * 0.6,
                           .YUi = 100,
                           .RotationUi = -12}}});
    }
    if (!firstPageOnly) {
        auto st = placement::ApplyToPDF(in, out, *meta, pages, lookup, {});
        return st ? 0 : Die(st.error().Text());
    }
    // The overlay: the marks on a blank page of the first page's size.
    std::string blankPath = out + ".blank.pdf";
    if (auto st = WriteBlank(meta->PageSizes[0], blankPath); !st) return Die(st.error().Text());
    fs::RemovedOnExit remove(blankPath);
    auto blankMeta = workdoc::ReadPDFMeta(blankPath);
    if (!blankMeta) return Die(blankMeta.error().Text());
    auto st = placement::ApplyToPDF(blankPath, out, *blankMeta, pages, lookup, {});
    return st ? 0 : Die(st.error().Text());
}

int Watermark(const std::string& in, const std::string& out, const std::string& text,
              const std::string& settings, const std::string& fontDir) {
    auto st = watermark::AddTextUnicode(in, out, text, settings, fontDir);
    return st ? 0 : Die(st.error().Text());
}

int Blank(const std::string& in, const std::string& out) {
    auto meta = workdoc::ReadPDFMeta(in);
    if (!meta) return Die(meta.error().Text());
    auto st = WriteBlank(meta->PageSizes[0], out);
    return st ? 0 : Die(st.error().Text());
}

int A4(const std::string& in, const std::string& out) {
    auto st = workdoc::NormalizeFile(in, out);
    return st ? 0 : Die(st.error().Text());
}

int Docx(const std::string& in, const std::string& out) {
    if (auto st = workdoc::DocxToPDF(in, out); !st) return Die(st.error().Text());
    auto meta = workdoc::ReadPDFMeta(out);
    if (!meta) return Die(meta.error().Text());
    if (workdoc::NeedsNormalize(&*meta)) return Die("the document is not A4: pick another");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    orvek::heap::KeepLargeBlocks();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pictures" && argc == 3) return Pictures(argv[2]);
    if ((mode == "apply" || mode == "overlay") && argc == 6) {
        return Apply(argv[2], argv[3], argv[4], argv[5], mode == "overlay");
    }
    if (mode == "docx" && argc == 4) return Docx(argv[2], argv[3]);
    if (mode == "watermark" && argc == 7)
        return Watermark(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (mode == "blank" && argc == 4) return Blank(argv[2], argv[3]);
    if (mode == "a4" && argc == 4) return A4(argv[2], argv[3]);
    return Die(
        "usage: pictures DIR | apply IN SEAL SIGN OUT | overlay IN SEAL SIGN OUT | docx IN OUT | "
        "watermark IN OUT TEXT SETTINGS FONTDIR | blank IN OUT | a4 IN OUT");
}
