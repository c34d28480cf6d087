/*
 * Makes a PDF look like a scan: each page is rendered to a picture, given grain if asked, packed
 * as JPEG and put into a new PDF at its old page size. ParseOptions reads the settings from JSON,
 * and FromResultBytes serves callers that hold the PDF in memory by writing it to a temporary file
 * for PDFToScanPDF. Errors on a page carry its number, counted from 1.
 */
#include "stamps/scan/scan.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/image.h"
#include "imaging/imageutil/imageutil.h"
#include "imaging/scanflatten/scanflatten.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/jsontext/jsontext.h"
#include "shared/strings/strings.h"

namespace orvek::scan {

namespace {

using Json = nlohmann::json;

// An absent or null key leaves into untouched, so the default stays. A value of the wrong type,
// such as "150" in quotes for dpi, throws inside get and is turned into an error here.
template <typename T>
Status Take(const Json& j, const char* key, T& into) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    try {
        into = it->get<T>();
    } catch (const Json::exception& e) {
        return Fail(Error(fmt::format("неверные параметры сканирования: {}: {}", key, e.what())));
    }
    return {};
}

// 595.276 points become 595.28.
double Hundredths(double v) {
    return std::round(v * 100) / 100;
}

}  // namespace

Result<Options> ParseOptions(std::string_view json) {
    Options o;
    std::string text = strings::Trim(json);
    if (text.empty() || text == "{}") return o;
    auto parsed = jsontext::Parse(text);
    if (!parsed) return Wrapped("неверные параметры сканирования", parsed.error());
    const Json& j = *parsed;
    if (!j.is_object()) return Fail("неверные параметры сканирования: ожидается объект");
    // Read as doubles, so fractions are accepted and cut off: 150.7 gives 150, and 10 is raised to
    // 72.
    double dpi = o.Dpi, quality = o.JpegQuality;
    // All four are read before the first check; an error discards o, so half-filled options do not
    // get out.
    for (auto st : {Take(j, "dpi", dpi), Take(j, "jpegQuality", quality),
                    Take(j, "grayscale", o.Grayscale), Take(j, "lightNoise", o.LightNoise)}) {
        if (!st) return Fail(st.error());
    }
    // Clamped as numbers first, so a huge value cannot overflow on its way to an int.
    o.Dpi = static_cast<int>(std::clamp(std::trunc(dpi), 72.0, 400.0));
    o.JpegQuality = static_cast<int>(std::clamp(std::trunc(quality), 40.0, 100.0));
    return o;
}

Status PDFToScanPDF(const stdfs::path& pdf, const stdfs::path& out, const Options& options,
                    std::optional<uint64_t> seed) {
    auto doc = pdfrender::Open(pdf.string());
    if (!doc) return Fail(doc.error());
    if (doc->PageCount() == 0) return Fail("нет страниц");
    // One generator runs through all pages, so a given seed repeats the grain of the whole
    // document, not of a page taken alone.
    scanflatten::Random random(seed ? *seed : std::random_device{}());
    // Clamped again because Options can be filled in without ParseOptions.
    const int dpi = std::clamp(options.Dpi, 72, 400);
    const int quality = std::clamp(options.JpegQuality, 40, 100);
    std::vector<pdflib::JpegPage> pages;
    for (int i = 0; i < doc->PageCount(); ++i) {
        const std::string where = fmt::format("страница {}", i + 1);
        auto size = doc->PageSizePt(i);
        if (!size) return Wrapped(where, size.error());
        auto rendered = doc->RenderPage(i, dpi);
        if (!rendered) return Wrapped(where, rendered.error());
        image::Image picture = pdfrender::FlattenImageOnWhite(*rendered);
        // The render is no longer needed once flattened; dropping it keeps two full pictures from
        // staying in memory during encoding.
        rendered->Pix = {};
        // Pixels follow the resolution, points follow the source page, so the printed size stays
        // the same at any dpi.
        pdflib::JpegPage page{.Width = picture.Width,
                              .Height = picture.Height,
                              .Gray = options.Grayscale,
                              .PageWidthPt = Hundredths(size->Width),
                              .PageHeightPt = Hundredths(size->Height)};
        Result<std::string> jpeg;
        if (options.Grayscale) {
            image::GrayImage grey = imageutil::ToGrayscale(picture);
            // Grain goes in after the change to grey, on the picture that is encoded.
            if (options.LightNoise) scanflatten::AddGrain(grey, kNoise, random);
            jpeg = image::EncodeJPEG(grey, quality);
        } else {
            if (options.LightNoise) scanflatten::AddGrain(picture, kNoise, random);
            jpeg = image::EncodeJPEG(picture, quality);
        }
        if (!jpeg) return Wrapped(where + ": JPEG", jpeg.error());
        page.Bytes = std::move(*jpeg);
        pages.push_back(std::move(page));
    }
    doc->Close();
    // Reached once every page has succeeded, so a failed page leaves out unwritten.
    return pdflib::BuildFromJpegs(pages, out);
}

Status FromResultBytes(std::string_view pdf, const stdfs::path& out, const Options& options,
                       std::optional<uint64_t> seed) {
    auto src = fs::MakeTempFile("scan_src_", ".pdf");
    if (!src) return Fail(src.error());
    fs::RemovedOnExit remove(*src);
    // Mode 0600 lets the owner alone read the copy of the document.
    if (auto st = fs::WriteFileAtomic(*src, pdf, 0600); !st) return st;
    return PDFToScanPDF(*src, out, options, seed);
}

}  // namespace orvek::scan
