// The stamps module's working document: page information, the A4 portrait rebuild of pages
// that are not A4 portrait, page previews, and DOCX files turned into PDF by the office suite.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::workdoc {

namespace stdfs = std::filesystem;

struct PageMeta {
    double WidthPt = 0;
    double HeightPt = 0;
};

// Page information of a PDF, every list with one entry per page in order.
struct DocumentMeta {
    int Pages = 0;
    std::vector<PageMeta> PageSizes;  // as shown: the visible box, turned by the page's rotation
    std::vector<PageMeta> UILayout;   // the same turned portrait
    std::vector<bool> Landscape;      // shown wider than high
    std::vector<int> PageRotate;      // the page's own rotation, 0..359
    // Landscape with a rotation that is a multiple of 180: its preview turns a quarter turn
    // clockwise to stand portrait.
    std::vector<bool> PreviewRotateToPortrait;

    // PreviewRotateToPortrait of page i, worked out from the other lists when that one does
    // not have an entry per page.
    bool TurnedToPortrait(int i) const;
};

inline constexpr double kA4WidthPt = 595;
inline constexpr double kA4HeightPt = 842;
// A4 at 200 dots per inch: the picture every rebuilt page gets.
inline constexpr int kCanvasWidth = 1653;
inline constexpr int kCanvasHeight = 2339;
inline constexpr int kCanvasJpegQuality = 95;
// Previews are drawn at this resolution, so one point is 4/3 pixel.
inline constexpr int kPreviewDpi = 96;

// Reads the page information. Errors of the PDF library pass through.
Result<DocumentMeta> ReadPDFMeta(const stdfs::path& pdf);

// Every page becomes 595 x 842, portrait, unturned.
void ForceA4PortraitMeta(DocumentMeta& meta);

// Some page is more than 2 points away from 595 x 842 as shown (true without information).
bool NeedsNormalize(const DocumentMeta* meta);

// The resolution that renders a page of w x h points as shown (turned portrait when turned)
// close to the canvas size: 200 × min(595 / w, 842 / h), 72..300, rounded half away from zero.
int NormalizeDpi(double widthPt, double heightPt, bool turned);

// Writes the A4 portrait copy of source to target, kept vector (text stays text): each page
// that is not A4 portrait drawn as shown, landscape pages turned a quarter turn clockwise,
// fitted and centred. Errors: "в документе нет страниц", and those of the PDF library.
Status NormalizeFile(const stdfs::path& source, const stdfs::path& target);

// The bytes unchanged when they are not a readable PDF or all its pages are A4 portrait, else
// those of the rebuild.
Result<std::string> EnsurePDFA4Bytes(std::string bytes);

// PNG of page n (from 1) at dpi (200 outside 36..600). Errors: "страница N: …".
Result<std::string> PagePNGAtDPI(const stdfs::path& pdf, int n, int dpi);

// Base64 of a PNG of page n (from 1) at 96 dpi, turned a quarter turn clockwise when
// turnToPortrait, then by quarterTurns clockwise (-1 is three).
Result<std::string> PagePNGBase64(const stdfs::path& pdf, int n, bool turnToPortrait,
                                  int quarterTurns);

// How DOCX files are turned into PDF.
struct Converter {
    std::string Program = "soffice";  // the office suite, looked up in PATH
    std::chrono::seconds Timeout{120};
};

// Converts a DOCX file into pdf with the office suite, in a private profile of its own so it
// neither waits for nor disturbs an office suite the user has open. The suite reads a copy
// whose external links are cut (NeutraliseExternalTargets), with settings that load nothing
// from outside and run no macros, without network where the system allows a namespace of its
// own, with its address space bounded and its temporary files in the private folder, which
// goes whatever happens. Errors: "word: …" when
// the suite cannot be started, "open docx: …" when it cannot read the file, "save as pdf: …"
// when it fails otherwise or runs out of time (it is then stopped).
// A relationships part with the target of every external relationship emptied, except those
// of hyperlinks (which load nothing); everything else is kept byte for byte.
std::string NeutraliseExternalTargets(std::string_view rels);

Status DocxToPDF(const stdfs::path& docx, const stdfs::path& pdf, const Converter& with = {});

}  // namespace orvek::workdoc
