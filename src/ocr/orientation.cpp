// One page read into files, and read again turned upright when it seems to lie on its side or
// upside down.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "image/image.h"
#include "ocr/internal.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

// A page read with less confidence than this may be lying on its side.
constexpr int kDoubtfulConfidence = 65;
// The orientation pass is guessing below this.
constexpr double kSureOrientation = 2.0;

struct Reading {
    int Confidence = -1;
    bool Words = false;
    // Most words stand taller than wide: the engine read the lines up or down the page,
    // which it can do well enough on a page lying on its side.
    bool Sideways = false;
};

bool MostlyUpright(const PageWords& page) {
    int tall = 0, wide = 0, chars = 0;
    for (const auto& w : page.Words) {
        if (w.Text.size() < 3) continue;
        (w.H > w.W ? tall : wide)++;
        chars += static_cast<int>(w.Text.size());
    }
    return chars < kCharactersToJudge || tall <= wide;
}

Result<Reading> ReadInto(const Engine& engine, const std::string& image, const stdfs::path& base,
                         std::string_view langs, int dpi, PageOutputs outputs) {
    std::vector<std::string> args = {image, base.string(), "-l", std::string(langs)};
    if (dpi > 0) {
        args.push_back("--dpi");
        args.push_back(std::to_string(dpi));
    }
    if (outputs.TextLayerPDF) {
        args.insert(args.end(), {"-c", "textonly_pdf=1", "pdf"});
    } else if (outputs.PicturePDF) {
        args.push_back("pdf");
    }
    if (outputs.Text) args.push_back("txt");
    args.push_back("tsv");
    auto run = RunEngine(engine, args);
    if (!run) return Fail(run.error());
    if ((outputs.TextLayerPDF || outputs.PicturePDF) && !NonEmptyFile(WithExt(base, ".pdf"))) {
        return Fail("tesseract не создал PDF");
    }
    if (outputs.Text && !fs::FileExists(WithExt(base, ".txt"))) {
        return Fail("tesseract не создал текст");
    }
    auto tsv = fs::ReadFile(WithExt(base, ".tsv"));
    if (!tsv) return Fail("tesseract не создал таблицу слов");
    PageWords words = ParseTSV(*tsv);
    return Reading{ReadingConfidence(words), !words.Words.empty(), !MostlyUpright(words)};
}

// The picture turned clockwise by degrees, as a PNG at dpi; grey stays grey and black and
// white stays one bit a pixel.
Status WriteTurned(const std::string& image, int degrees, int dpi, const stdfs::path& out) {
    auto bytes = fs::ReadFile(image);
    if (!bytes) return Fail(bytes.error());
    auto picture = image::Decode(*bytes);
    if (!picture) return Fail(picture.error());
    if (dpi <= 0) dpi = image::StatedDPI(*bytes);
    image::Image turned = image::Rotate(*picture, degrees / 90);
    picture->Pix.clear();
    image::GrayImage gray{turned.Width, turned.Height, {}};
    gray.Pix.reserve(static_cast<size_t>(turned.Width) * turned.Height);
    for (size_t i = 0; i < turned.Pix.size(); i += 4) {
        const uint8_t* p = &turned.Pix[i];
        if (p[0] != p[1] || p[1] != p[2] || p[3] != 255) {
            gray.Pix.clear();
            break;
        }
        gray.Pix.push_back(p[0]);
    }
    const bool bilevel =
        !gray.Pix.empty() &&
        std::all_of(gray.Pix.begin(), gray.Pix.end(), [](uint8_t v) { return v == 0 || v == 255; });
    auto png = gray.Pix.empty() ? image::EncodePNG(turned, 1, dpi)
               : bilevel        ? image::EncodeBilevelPNG(gray, 1, dpi)
                                : image::EncodePNG(gray, 1, dpi);
    if (!png) return Fail(png.error());
    return fs::WriteFileAtomic(out, *png, 0644);
}

}  // namespace

Orientation ParseOrientation(std::string_view osd) {
    Orientation o;
    size_t pos = 0;
    while (pos < osd.size()) {
        size_t nl = osd.find('\n', pos);
        if (nl == std::string_view::npos) nl = osd.size();
        std::string_view line = osd.substr(pos, nl - pos);
        pos = nl + 1;
        auto value = [&](std::string_view key) -> std::optional<std::string> {
            if (!line.starts_with(key)) return std::nullopt;
            return strings::Trim(line.substr(key.size()));
        };
        if (auto v = value("Rotate:")) {
            int r = ToInt(*v);
            if ((r == 0 && *v == "0") || r == 90 || r == 180 || r == 270) o.Rotate = r;
        } else if (auto c = value("Orientation confidence:")) {
            char* end = nullptr;
            double d = std::strtod(c->c_str(), &end);
            if (end != c->c_str() && d == d) o.Confidence = d;
        }
    }
    return o;
}

Result<PageRun> RecognizePage(const Engine& engine, const std::string& image,
                              const stdfs::path& base, std::string_view langs, int dpi,
                              PageOutputs outputs) {
    auto first = ReadInto(engine, image, base, langs, dpi, outputs);
    if (!first) return Fail(first.error());
    PageRun run{0, first->Words};
    const bool doubtful = first->Confidence >= 0 && first->Confidence < kDoubtfulConfidence;
    if (!doubtful && !first->Sideways) return run;

    // Read poorly or across: perhaps the page lies on its side or upside down. Whatever goes wrong
    // from here on, the first reading stands, unless the job was stopped.
    auto keepFirst = [&](const Error& e) -> Result<PageRun> {
        if (e.Is(ErrorKind::Cancelled)) return Fail(e);
        return run;
    };
    auto osd = RunEngine(engine, {image, "stdout", "--psm", "0"});
    if (!osd) return keepFirst(osd.error());
    Orientation o = ParseOrientation(*osd);
    if (o.Rotate <= 0 || o.Confidence < kSureOrientation) return run;
    const stdfs::path turnedBase = base.string() + "-turned";
    const std::string turned = WithExt(turnedBase, ".png");
    if (auto st = WriteTurned(image, o.Rotate, dpi, turned); !st) return keepFirst(st.error());
    auto second = ReadInto(engine, turned, turnedBase, langs, dpi, outputs);
    if (!second) return keepFirst(second.error());
    // A page read across is turned when the upright reading is about as good; otherwise
    // the turned reading has to be better.
    const bool better =
        second->Confidence > first->Confidence ||
        (first->Sideways && !second->Sideways && second->Confidence >= first->Confidence - 5);
    if (!better) return run;
    for (std::string_view ext : {".pdf", ".txt", ".tsv"}) {
        if (fs::FileExists(WithExt(turnedBase, ext))) {
            if (auto st = fs::MoveFile(WithExt(turnedBase, ext), WithExt(base, ext)); !st) {
                return Fail(st.error());
            }
        }
    }
    return PageRun{o.Rotate, second->Words};
}

}  // namespace orvek::ocr
