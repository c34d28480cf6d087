#include "ocr/ocr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <tuple>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";
// More engines at once than this only add memory: a page run is already CPU-bound.
constexpr int kMaxParallelRuns = 4;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A whole field as an integer, 0 when it is not one.
int ToInt(std::string_view field) {
    std::string s = strings::Trim(field);
    std::string_view v = s;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return 0;
    return n;
}

// A decimal number with its fraction cut off, 0 when it is not one.
int ToTruncated(std::string_view field) {
    std::string s = strings::Trim(field);
    if (s.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || d != d) return 0;
    if (d > 2e9 || d < -2e9) return 0;
    return static_cast<int>(d);
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Removes a temporary folder when the operation that made it ends, whichever way.
class TempDirGuard {
  public:
    explicit TempDirGuard(stdfs::path dir) : dir_(std::move(dir)) {}
    TempDirGuard(const TempDirGuard&) = delete;
    TempDirGuard& operator=(const TempDirGuard&) = delete;
    ~TempDirGuard() {
        if (!dir_.empty()) (void)fs::RemoveAll(dir_);
    }
    // The folder outlives the guard: its owner removes it.
    void Release() { dir_.clear(); }

  private:
    stdfs::path dir_;
};

std::string PageError(int page, const Error& e) {
    return "страница " + std::to_string(page) + ": " + e.Text();
}

Status WriteImageList(const stdfs::path& list, const std::vector<std::string>& images) {
    std::string body;
    for (const auto& img : images) body += img + "\n";
    return fs::WriteFileAtomic(list, body, 0644);
}

bool NonEmptyFile(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::vector<std::string> PDFArgs(std::string input, const stdfs::path& base,
                                 const std::string& langs, int dpi) {
    std::vector<std::string> args = {std::move(input), base.string(), "-l", langs};
    if (dpi > 0) {
        args.push_back("--dpi");
        args.push_back(std::to_string(dpi));
    }
    args.push_back("pdf");
    return args;
}

}  // namespace

std::string EngineLanguages(std::string_view langs) {
    std::string l = strings::Trim(langs);
    return l.empty() ? "rus+eng" : l;
}

Status ValidateEngine(const Engine& engine) {
    if (strings::Trim(engine.Exe).empty())
        return Fail("Tesseract недоступен: путь к tesseract.exe не задан");
    if (!Exists(engine.Exe)) return Fail("Tesseract недоступен: " + engine.Exe + " не найден");
    if (strings::Trim(engine.Tessdata).empty())
        return Fail("Tesseract недоступен: каталог tessdata не задан");
    if (!IsDir(engine.Tessdata)) {
        return Fail("Tesseract недоступен: каталог tessdata не найден: " + engine.Tessdata);
    }
    return {};
}

Result<std::string> RunEngine(const Engine& engine, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(engine.Exe);
    argv.insert(argv.end(), args.begin(), args.end());

    process::Options opts;
    opts.Env["TESSDATA_PREFIX"] = engine.Tessdata;
    // The engine's own libraries sit beside it and come first.
    std::string libs = stdfs::path(engine.Exe).parent_path().string();
    if (const char* inherited = std::getenv("LD_LIBRARY_PATH"); inherited && *inherited) {
        libs += ":";
        libs += inherited;
    }
    opts.Env["LD_LIBRARY_PATH"] = libs;
    // One thread per engine, so that recognitions running side by side share the cores.
    opts.Env["OMP_THREAD_LIMIT"] = "1";

    auto r = process::Run(argv, opts);
    if (!r) return Fail("tesseract: " + r.error().Text() + ": ");
    if (r->ExitCode != 0) {
        std::string why = r->ExitCode > 128 ? "signal " + std::to_string(r->ExitCode - 128)
                                            : "exit status " + std::to_string(r->ExitCode);
        return Fail("tesseract: " + why + ": " + strings::Trim(r->Err));
    }
    return std::move(r->Out);
}

namespace {

Result<std::string> CheckedImage(const Engine& engine, std::string_view image) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    std::string path = strings::Trim(image);
    if (path.empty()) return Fail("файл не выбран");
    if (!Exists(path)) return Fail("изображение не найдено: " + path);
    return path;
}

}  // namespace

Result<std::string> RecognizeImage(const Engine& engine, std::string_view image,
                                   std::string_view langs) {
    auto path = CheckedImage(engine, image);
    if (!path) return Fail(path.error());
    return RunEngine(engine, {*path, "stdout", "-l", EngineLanguages(langs)});
}

Result<PageWords> RecognizeImageTSV(const Engine& engine, std::string_view image,
                                    std::string_view langs) {
    auto path = CheckedImage(engine, image);
    if (!path) return Fail(path.error());
    auto out = RunEngine(engine, {*path, "stdout", "-l", EngineLanguages(langs), "tsv"});
    if (!out) return Fail(out.error());
    return ParseTSV(*out);
}

PageWords ParseTSV(std::string_view tsv) {
    PageWords page;
    page.Words.reserve(64);
    using Key = std::tuple<int, int, int>;
    std::map<Key, size_t> lineOf;            // line key -> index in lines
    std::vector<std::vector<size_t>> lines;  // word indices per line, keys in first-seen order
    bool first = true;
    size_t pos = 0;
    while (pos <= tsv.size()) {
        size_t nl = tsv.find('\n', pos);
        if (nl == std::string_view::npos) nl = tsv.size();
        std::string_view line = tsv.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        bool isFirst = first;
        first = false;
        auto f = SplitTabs(line);
        if (f.size() < 12) continue;
        if (isFirst && f[0] == "level") continue;
        if (ToInt(f[0]) != 5) continue;
        std::string text = strings::Trim(f[11]);
        if (text.empty()) continue;
        Word w;
        w.X = ToInt(f[6]);
        w.Y = ToInt(f[7]);
        w.W = ToInt(f[8]);
        w.H = ToInt(f[9]);
        w.Conf = ToTruncated(f[10]);
        w.Text = std::move(text);
        Key key{ToInt(f[2]), ToInt(f[3]), ToInt(f[4])};
        auto [it, added] = lineOf.try_emplace(key, lines.size());
        if (added) lines.emplace_back();
        lines[it->second].push_back(page.Words.size());
        page.Words.push_back(std::move(w));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) page.Text += '\n';
        for (size_t j = 0; j < lines[i].size(); ++j) {
            if (j > 0) page.Text += ' ';
            page.Text += page.Words[lines[i][j]].Text;
        }
    }
    return page;
}

Result<Raster> Rasterize(std::string_view pdf, int dpi, std::string_view format) {
    std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    if (dpi <= 0) dpi = 300;
    auto dir = fs::MakeTempDir("ocr_rast_");
    if (!dir) return Fail(dir.error());
    auto fail = [&](const Error& e) -> Result<Raster> {
        (void)fs::RemoveAll(*dir);
        return Fail(e);
    };
    // Consecutive page ranges render side by side, each in its own engine instance.
    int parts = std::min(static_cast<int>(std::thread::hardware_concurrency()), kMaxParallelRuns);
    int count = 0;
    if (parts > 1) {
        auto n = pdfrender::PageCount(path);
        if (!n) return fail(n.error());
        count = *n;
        parts = std::min(parts, count);
    }
    std::vector<std::string> images;
    if (parts <= 1) {
        auto files = pdfrender::ExportPagesRange(path, dir->string(), format, dpi, 0, 0);
        if (!files) return fail(files.error());
        images = std::move(*files);
    } else {
        std::vector<Result<std::vector<std::string>>> done(static_cast<size_t>(parts));
        auto render = [&](int k) {
            const int first = k * count / parts + 1, last = (k + 1) * count / parts;
            done[static_cast<size_t>(k)] =
                pdfrender::ExportPagesRange(path, dir->string(), format, dpi, first, last);
        };
        {
            std::vector<std::jthread> others;
            for (int k = 1; k < parts; ++k) others.emplace_back(render, k);
            render(0);
        }
        for (auto& d : done) {
            if (!d) return fail(d.error());
            images.insert(images.end(), d->begin(), d->end());
        }
    }
    std::sort(images.begin(), images.end());
    return Raster{*dir, std::move(images)};
}

namespace {

// The pages' texts in order, a blank line between them; the page pictures are removed however
// recognition ends.
Result<std::string> RecognizePages(const Engine& engine, Result<Raster> raster,
                                   std::string_view langs, const Progress& progress) {
    if (!raster) return Fail(raster.error());
    TempDirGuard guard(raster->Dir);
    const int total = static_cast<int>(raster->Images.size());
    std::string text;
    for (int i = 0; i < total; ++i) {
        auto page = RecognizeImage(engine, raster->Images[static_cast<size_t>(i)], langs);
        if (!page) return Fail(PageError(i + 1, page.error()));
        if (i > 0) text += "\n\n";
        text += *page;
        if (progress) progress(i + 1, total);
    }
    return text;
}

}  // namespace

Result<std::string> RecognizePDF(const Engine& engine, std::string_view pdf, std::string_view langs,
                                 int dpi, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    return RecognizePages(engine, Rasterize(pdf, dpi), langs, progress);
}

Status SearchablePDF(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                     std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    if (dpi <= 0) dpi = 300;
    // The page pictures become the pages of the result. As JPEG the engine embeds them as
    // they are instead of recompressing every pixel of a lossless picture: the result stays
    // about as small as the scan it comes from, in about half the time.
    auto raster = Rasterize(pdf, dpi, "jpeg");
    if (!raster) return Fail(raster.error());
    TempDirGuard guard(raster->Dir);
    return BuildSearchablePDF(engine, raster->Images, out, langs, progress, dpi);
}

namespace {

constexpr const char* kNotScan =
    "не удалось прочитать изображение: файл повреждён или это не TIFF и не BMP";

Result<std::string> ReadScan(std::string_view pathIn) {
    std::string path = strings::Trim(pathIn);
    if (path.empty()) return Fail("файл не выбран");
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    if (!image::IsTIFF(*bytes) && !image::IsBMP(*bytes)) return Fail(kNotScan);
    return std::move(*bytes);
}

Result<int> PagesOf(std::string_view bytes) {
    if (image::IsBMP(bytes)) return 1;
    auto n = image::TIFFPageCount(bytes);
    if (!n) return Wrapped("не удалось прочитать изображение", n.error());
    return *n;
}

Result<std::string> PagePNG(std::string_view bytes, int index) {
    auto page = image::IsBMP(bytes) ? image::DecodeBMP(bytes) : image::DecodeTIFFPage(bytes, index);
    if (!page) return Wrapped("не удалось прочитать изображение", page.error());
    if (page->Gray) {
        // A grey page stays grey and a bilevel one bilevel: the searchable PDF then stores it
        // as compactly as the scan did.
        const image::Image& rgba = page->Picture;
        image::GrayImage gray{rgba.Width, rgba.Height, {}};
        gray.Pix.resize(static_cast<size_t>(rgba.Width) * rgba.Height);
        for (size_t i = 0; i < gray.Pix.size(); ++i) gray.Pix[i] = rgba.Pix[i * 4];
        return page->Bilevel ? image::EncodeBilevelPNG(gray, 6, page->DPI)
                             : image::EncodePNG(gray, 6, page->DPI);
    }
    return image::EncodePNG(page->Picture, 6, page->DPI);
}

// A failure to read the scan names the file apart from its text, so the page can say which.
std::unexpected<Error> ScanFailure(std::string_view path, Error e) {
    return std::unexpected<Error>(std::move(e).About(strings::Trim(path)));
}

}  // namespace

Result<int> ScanPageCount(std::string_view path) {
    auto bytes = ReadScan(path);
    if (!bytes) return ScanFailure(path, bytes.error());
    auto count = PagesOf(*bytes);
    if (!count) return ScanFailure(path, count.error());
    return *count;
}

Result<Raster> RasterizeScan(std::string_view path, std::string_view prefix) {
    auto bytes = ReadScan(path);
    if (!bytes) return ScanFailure(path, bytes.error());
    auto count = PagesOf(*bytes);
    if (!count) return ScanFailure(path, count.error());
    auto dir = fs::MakeTempDir(std::string(prefix));
    if (!dir) return Fail(dir.error());
    Raster raster{*dir, {}};
    TempDirGuard guard(*dir);
    // One page decoded at a time: a long scan never sits in memory whole.
    for (int i = 0; i < *count; ++i) {
        auto png = PagePNG(*bytes, i);
        if (!png) {
            return ScanFailure(
                path, *count > 1 ? Error::Wrap("страница " + std::to_string(i + 1), png.error())
                                 : png.error());
        }
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", i + 1);
        auto file = *dir / name;
        if (auto st = fs::WriteFileAtomic(file, *png, 0644); !st) return Fail(st.error());
        raster.Images.push_back(file.string());
    }
    raster.Dir = *dir;
    guard.Release();
    return raster;
}

Result<std::string> RecognizeScan(const Engine& engine, std::string_view path,
                                  std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    return RecognizePages(engine, RasterizeScan(path), langs, progress);
}

Status SearchableScan(const Engine& engine, std::string_view path, std::string_view out,
                      std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    auto raster = RasterizeScan(path);
    if (!raster) return Fail(raster.error());
    TempDirGuard guard(raster->Dir);
    // No resolution passed: each page's PNG carries its own, so mixed pages keep their size.
    return BuildSearchablePDF(engine, raster->Images, out, langs, progress, 0);
}

Status SearchablePDFFromImages(const Engine& engine, const std::vector<std::string>& images,
                               std::string_view out, std::string_view langs) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (images.empty()) return Fail("не выбраны изображения");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    return BuildSearchablePDF(engine, images, out, langs, nullptr);
}

std::string WithPDFExtension(std::string_view out) {
    return strings::WithEnding(strings::Trim(out), ".pdf");
}

Status BuildSearchablePDF(const Engine& engine, const std::vector<std::string>& images,
                          std::string_view outPath, std::string_view langsIn,
                          const Progress& progress, int dpi, int parallel) {
    if (images.empty()) return Fail("нет изображений для распознавания");
    const std::string out = WithPDFExtension(outPath);
    const std::string langs = EngineLanguages(langsIn);
    if (auto parent = stdfs::path(out).parent_path(); !parent.empty()) {
        if (auto st = fs::MakeDirs(parent); !st) return st;
    }
    auto tmp = fs::MakeTempDir("ocr_pdf_");
    if (!tmp) return Fail(tmp.error());
    TempDirGuard guard(*tmp);
    const int total = static_cast<int>(images.size());

    // All pages at once: one engine process per share of consecutive pages, the shares side
    // by side on the cores (each engine is single-threaded), each writing one multi-page PDF.
    int runs = parallel > 0 ? parallel : static_cast<int>(std::thread::hardware_concurrency());
    runs = std::clamp(runs, 1, std::min(total, kMaxParallelRuns));
    std::vector<stdfs::path> shares(static_cast<size_t>(runs));
    std::vector<char> ok(static_cast<size_t>(runs), 0);
    auto runShare = [&](int k) {
        const size_t from = static_cast<size_t>(k) * images.size() / static_cast<size_t>(runs);
        const size_t to = static_cast<size_t>(k + 1) * images.size() / static_cast<size_t>(runs);
        const std::string suffix = runs == 1 ? "" : "-" + std::to_string(k + 1);
        const stdfs::path list = *tmp / ("images" + suffix + ".txt");
        if (!WriteImageList(list, {images.begin() + static_cast<std::ptrdiff_t>(from),
                                   images.begin() + static_cast<std::ptrdiff_t>(to)})) {
            return;
        }
        const stdfs::path base = *tmp / ("combined" + suffix);
        auto run = RunEngine(engine, PDFArgs(list.string(), base, langs, dpi));
        stdfs::path result = base;
        result += ".pdf";
        if (run && NonEmptyFile(result)) {
            shares[static_cast<size_t>(k)] = result;
            ok[static_cast<size_t>(k)] = 1;
        }
    };
    {
        std::vector<std::jthread> others;
        for (int k = 1; k < runs; ++k) others.emplace_back(runShare, k);
        runShare(0);
    }
    if (std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) {
        if (shares.size() == 1) {
            if (progress) progress(total, total);
            return MoveFile(shares.front(), out);
        }
        const stdfs::path merged = *tmp / "merged.pdf";
        if (pdflib::MergeFiles(shares, merged)) {
            if (progress) progress(total, total);
            return MoveFile(merged, out);
        }
    }

    // One run per page; why the single run failed is not reported.
    std::vector<stdfs::path> pages;
    for (int i = 0; i < total; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page_%04d", i);
        const stdfs::path base = *tmp / name;
        auto run = RunEngine(engine, PDFArgs(images[static_cast<size_t>(i)], base, langs, dpi));
        if (!run) return Fail(PageError(i + 1, run.error()));
        stdfs::path result = base;
        result += ".pdf";
        if (!NonEmptyFile(result)) {
            return Fail("страница " + std::to_string(i + 1) + ": tesseract не создал PDF");
        }
        pages.push_back(result);
        if (progress) progress(i + 1, total);
    }
    if (pages.size() == 1) return MoveFile(pages.front(), out);
    const stdfs::path merged = *tmp / "merged.pdf";
    if (auto st = pdflib::MergeFiles(pages, merged); !st) {
        return Wrapped("объединение страниц", st.error());
    }
    return MoveFile(merged, out);
}

Status MoveFile(const stdfs::path& src, const stdfs::path& dst) {
    if (::rename(src.c_str(), dst.c_str()) == 0) return {};
    if (auto st = fs::CopyFile(src, dst); !st) return st;
    (void)::unlink(src.c_str());
    return {};
}

}  // namespace orvek::ocr
