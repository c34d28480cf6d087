#include "stamps/workdoc/workdoc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"

namespace orvek::workdoc {

namespace {

constexpr double kA4Tolerance = 2;

bool IsA4Portrait(const PageMeta& p) {
    return std::abs(p.WidthPt - kA4WidthPt) <= kA4Tolerance &&
           std::abs(p.HeightPt - kA4HeightPt) <= kA4Tolerance;
}

// One page rendered and fitted onto the white A4 canvas, as JPEG.
// A path as a file URL, every byte outside the unreserved ones escaped.
std::string FileURL(const stdfs::path& path) {
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += fmt::format("%{:02X}", c);
        }
    }
    return url;
}

std::vector<std::string> Pieces(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = text.find(sep); at != std::string_view::npos; at = text.find(sep, start)) {
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.emplace_back(text.substr(start));
    return out;
}

// The last non-empty line the office suite printed, for an error text.
std::string LastLine(const process::Output& out) {
    std::string text = out.Err + "\n" + out.Out;
    std::string last;
    for (const auto& line : Pieces(text, '\n')) {
        std::string t = strings::Trim(line);
        // A warning it prints on every run without Java.
        if (!t.empty() && t.find("javaldx") == std::string::npos) last = t;
    }
    return last;
}

}  // namespace

bool DocumentMeta::TurnedToPortrait(int i) const {
    const auto at = static_cast<size_t>(i);
    if (PreviewRotateToPortrait.size() == static_cast<size_t>(Pages)) {
        return at < PreviewRotateToPortrait.size() && PreviewRotateToPortrait[at];
    }
    bool landscape = at < Landscape.size() && Landscape[at];
    int rotate = at < PageRotate.size() ? PageRotate[at] : 0;
    return landscape && rotate % 180 == 0;
}

Result<DocumentMeta> ReadPDFMeta(const stdfs::path& pdf) {
    auto pages = pdflib::PageGeometries(pdf);
    if (!pages) return Fail(pages.error());
    DocumentMeta meta;
    meta.Pages = static_cast<int>(pages->size());
    for (const auto& g : *pages) {
        bool landscape = g.Width > g.Height;
        meta.PageSizes.push_back({g.Width, g.Height});
        meta.UILayout.push_back(landscape ? PageMeta{g.Height, g.Width}
                                          : PageMeta{g.Width, g.Height});
        meta.Landscape.push_back(landscape);
        meta.PageRotate.push_back(g.Rotate);
        meta.PreviewRotateToPortrait.push_back(landscape && g.Rotate % 180 == 0);
    }
    return meta;
}

void ForceA4PortraitMeta(DocumentMeta& meta) {
    const auto n = static_cast<size_t>(std::max(meta.Pages, 0));
    meta.PageSizes.assign(n, {kA4WidthPt, kA4HeightPt});
    meta.UILayout.assign(n, {kA4WidthPt, kA4HeightPt});
    meta.Landscape.assign(n, false);
    meta.PageRotate.assign(n, 0);
    meta.PreviewRotateToPortrait.assign(n, false);
}

bool NeedsNormalize(const DocumentMeta* meta) {
    if (meta == nullptr) return true;
    return !std::all_of(meta->PageSizes.begin(), meta->PageSizes.end(), IsA4Portrait);
}

int NormalizeDpi(double widthPt, double heightPt, bool turned) {
    if (turned) std::swap(widthPt, heightPt);
    double dpi = 200 * std::min(kA4WidthPt / widthPt, kA4HeightPt / heightPt);
    return static_cast<int>(std::lround(std::clamp(dpi, 72.0, 300.0)));
}

Status NormalizeFile(const stdfs::path& source, const stdfs::path& target) {
    auto meta = ReadPDFMeta(source);
    if (!meta) return Fail(meta.error());
    if (meta->Pages == 0) return Fail("в документе нет страниц");
    std::vector<bool> turn;
    for (int i = 0; i < meta->Pages; ++i) turn.push_back(meta->TurnedToPortrait(i));
    return pdflib::PlaceOnA4(source, turn, target);
}

Result<std::string> EnsurePDFA4Bytes(std::string bytes) {
    if (bytes.empty()) return bytes;
    auto in = fs::MakeTempFile("a4save_in_", ".pdf");
    if (!in) return Fail(in.error());
    fs::RemovedOnExit removeIn(*in);
    if (auto st = fs::WriteFileAtomic(*in, bytes, 0600); !st) return Fail(st.error());
    auto meta = ReadPDFMeta(*in);
    if (!meta || !NeedsNormalize(&*meta)) return bytes;
    auto out = fs::MakeTempFile("a4save_out_", ".pdf");
    if (!out) return Fail(out.error());
    fs::RemovedOnExit removeOut(*out);
    if (auto st = NormalizeFile(*in, *out); !st) return Fail(st.error());
    return fs::ReadFile(*out);
}

Result<std::string> PagePNGAtDPI(const stdfs::path& pdf, int n, int dpi) {
    if (dpi < 36 || dpi > 600) dpi = 200;
    auto page = pdfrender::RenderPageImage(pdf.string(), n - 1, dpi);
    if (!page) return Wrapped(fmt::format("страница {}", n), page.error());
    return image::EncodePNG(*page);
}

Result<std::string> PagePNGBase64(const stdfs::path& pdf, int n, bool turnToPortrait,
                                  int quarterTurns) {
    auto page = pdfrender::RenderPageImage(pdf.string(), n - 1, kPreviewDpi);
    if (!page) return Wrapped(fmt::format("страница {}", n), page.error());
    int turns = ((quarterTurns % 4) + 4) % 4 + (turnToPortrait ? 1 : 0);
    auto png = image::EncodePNG(turns % 4 == 0 ? *page : image::Rotate(*page, turns));
    if (!png) return Fail(png.error());
    return strings::Base64(*png);
}

// The two steps a failure names: reading the document, and the suite writing the PDF.
constexpr const char* kOpenStep = "не удалось открыть DOCX";
constexpr const char* kConvertStep = "не удалось преобразовать DOCX в PDF";

Status DocxToPDF(const stdfs::path& docx, const stdfs::path& pdf, const Converter& with) {
    std::error_code ec;
    stdfs::path source = stdfs::absolute(docx, ec);
    if (ec) source = docx;
    if (!fs::FileExists(source)) {
        return Fail(Error(fmt::format("{}: {}: файл не найден", kOpenStep, source.string()),
                          ErrorKind::NotFound)
                        .About(source.string()));
    }
    if (fs::IsSpecialFile(source)) {
        return Fail(Error(fmt::format("{}: {}: {}", kOpenStep, source.string(), fs::kNotAFile))
                        .About(source.string()));
    }
    if (auto st = fs::MakeDirs(pdf.parent_path().empty() ? "." : pdf.parent_path()); !st) {
        return st;
    }

    auto work = fs::MakeTempDir("orvek_lo_");
    if (!work) return Wrapped(kConvertStep, work.error());
    fs::RemovedOnExit removeWork(*work);
    // The suite names its output after its input: a fixed name keeps odd file names out of it.
    stdfs::path link = *work / "source.docx";
    stdfs::create_symlink(source, link, ec);
    if (ec) {
        return Fail(
            Error::FromErrno(fmt::format("{}: {}", kConvertStep, link.string()), ec.value()));
    }
    const stdfs::path outDir = *work / "out";

    auto run = process::Run(
        {with.Program, "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
         "-env:UserInstallation=" + FileURL(*work / "profile"), "--infilter=MS Word 2007 XML",
         "--convert-to", "pdf", "--outdir", outDir.string(), link.string()},
        {.Timeout = with.Timeout});
    if (!run) {
        // The spawn finds no such program, on PATH or at the path given.
        if (run.error().Is(ErrorKind::NotFound)) {
            return Fail(fmt::format(
                "word: офисный пакет не найден ({}): установите LibreOffice Writer", with.Program));
        }
        return Wrapped(kConvertStep, run.error());
    }
    const stdfs::path made = outDir / "source.pdf";
    if (!fs::FileExists(made) || stdfs::file_size(made, ec) == 0) {
        std::string said = LastLine(*run);
        if (said.find("could not be loaded") != std::string::npos) {
            return Fail(Error(fmt::format("{}: {}: файл повреждён, защищён паролем или это не DOCX",
                                          kOpenStep, source.string()))
                            .About(source.string()));
        }
        return Fail(fmt::format("{}: офисный пакет не создал PDF (код {}){}", kConvertStep,
                                run->ExitCode, said.empty() ? "" : ": " + said));
    }
    if (::rename(made.c_str(), pdf.c_str()) == 0) return {};
    if (auto st = fs::CopyFile(made, pdf); !st) return Wrapped(kConvertStep, st.error());
    return {};
}

}  // namespace orvek::workdoc
