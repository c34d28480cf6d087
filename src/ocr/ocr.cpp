/*
 * Turns images, PDFs and scans into plain text or searchable PDFs by running the Tesseract program
 * on page pictures. Multi-page jobs keep pictures and engine output in a temporary folder, spread
 * the work over at most four threads, and join the results in page order. RecognizePage reads one
 * page and tries again with the picture turned when the first reading looks doubtful. Threads
 * write results into slots indexed by page or share; only counters and the pool of open documents
 * need a lock. The temporary folder has one owner at a time, which removes it when the job ends.
 */
#include "ocr/ocr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "imaging/imgpdf/imgpdf.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";
// More engines at once than this only add memory: a page run is already CPU-bound.
constexpr int kMaxParallelRuns = 4;

// True for folders and special files as well as regular ones. A path that cannot be examined, for
// example for lack of permission on a parent folder, counts as absent.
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
    // Surrounding blanks are tolerated, but the rest must be a number to its last character: " 42
    // " gives 42, while "42px", an empty field and a value too large for int all give 0. Callers
    // therefore cannot tell a bad field from a real zero.
    std::string s = strings::Trim(field);
    std::string_view v = s;
    // from_chars accepts a minus sign but no leading plus, so the plus is taken off by hand.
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
    // Rejects trailing characters, values outside the range of double, and NaN, which is the one
    // value unequal to itself.
    if (end != s.c_str() + s.size() || errno == ERANGE || d != d) return 0;
    // Converting a double that does not fit into int is undefined, so anything beyond two billion
    // either way becomes 0 before the cast. Within the range the fraction is dropped towards zero:
    // "96.4" gives 96.
    if (d > 2e9 || d < -2e9) return 0;
    return static_cast<int>(d);
}

// Keeps empty fields, so n tabs give n + 1 fields and a column stays at its index even when its
// neighbours are blank. The views point into line and are valid only as long as its text is.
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
    // Takes over the folder: from here on it is removed on every return path unless Release is
    // called. Copying is disabled because two guards would each remove the same folder.
    explicit TempDirGuard(stdfs::path dir) : dir_(std::move(dir)) {}
    TempDirGuard(const TempDirGuard&) = delete;
    TempDirGuard& operator=(const TempDirGuard&) = delete;
    ~TempDirGuard() {
        // An empty path means the folder was released. A failed removal is ignored, since a
        // destructor has nowhere to report it.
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

// Writes the engine's list input: one picture path per line, in the order the pages are to have in
// the resulting PDF.
Status WriteImageList(const stdfs::path& list, const std::vector<std::string>& images) {
    std::string body;
    for (const auto& img : images) body += img + "\n";
    return fs::WriteFileAtomic(list, body, 0644);
}

bool NonEmptyFile(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Builds the arguments for one run that writes base.pdf with the pictures in it. The input may be
// a picture or a list of pictures. The output format comes after the options, and without a
// positive dpi the engine is left to find the resolution itself.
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

// Blank input means Russian plus English. Applying it to its own result changes nothing, so
// callers at different levels may each call it.
std::string EngineLanguages(std::string_view langs) {
    std::string l = strings::Trim(langs);
    return l.empty() ? "rus+eng" : l;
}

// Only looks at the file system and does not start the engine: the program must exist and the
// language data must be a folder. The public operations call it first, so a bad setup is reported
// before any temporary folder is made.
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

// Runs the engine once and returns what it wrote to standard output. Runs that write files are
// judged by their callers, because a zero exit code alone does not show that the expected file
// exists.
Result<std::string> RunEngine(const Engine& engine, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(engine.Exe);
    argv.insert(argv.end(), args.begin(), args.end());

    process::Options opts;
    opts.Env["TESSDATA_PREFIX"] = engine.Tessdata;
    // The engine's own libraries sit beside it and come first.
    std::string libs = stdfs::path(engine.Exe).parent_path().string();
    // An empty inherited value is skipped: it would leave a trailing colon, which the loader reads
    // as the current folder.
    if (const char* inherited = std::getenv("LD_LIBRARY_PATH"); inherited && *inherited) {
        libs += ":";
        libs += inherited;
    }
    opts.Env["LD_LIBRARY_PATH"] = libs;
    // One thread per engine, so that recognitions running side by side share the cores.
    opts.Env["OMP_THREAD_LIMIT"] = "1";
    opts.Stop = engine.Stop;

    auto r = process::Run(argv, opts);
    // A cancellation passes through unchanged, without the "tesseract: " prefix, because callers
    // test its kind to tell a stopped job from a failed page.
    if (!r && r.error().Is(ErrorKind::Cancelled)) return Fail(r.error());
    if (!r) return Fail("tesseract: " + r.error().Text() + ": ");
    if (r->ExitCode != 0) {
        // Exit codes above 128 follow the shell convention for death by signal: 137 is reported as
        // "signal 9", while 1 is reported as "exit status 1".
        std::string why = r->ExitCode > 128 ? "signal " + std::to_string(r->ExitCode - 128)
                                            : "exit status " + std::to_string(r->ExitCode);
        return Fail("tesseract: " + why + ": " + strings::Trim(r->Err));
    }
    return std::move(r->Out);
}

namespace {

// Shared checks for the single-picture calls. Returns the trimmed path, and that is the one to
// hand to the engine.
Result<std::string> CheckedImage(const Engine& engine, std::string_view image) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    std::string path = strings::Trim(image);
    if (path.empty()) return Fail("файл не выбран");
    if (!Exists(path)) return Fail("изображение не найдено: " + path);
    return path;
}

}  // namespace

// "stdout" stands where an output base name would go, so the text comes back through the pipe and
// no temporary file is needed.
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

// Keeps the word rows of the engine's table and rebuilds the text from them. Words stay in the
// order of the rows, while Text groups them by line. Rows that are too short, are not words or
// have blank text are skipped without an error, so unusable input gives an empty page.
PageWords ParseTSV(std::string_view tsv) {
    PageWords page;
    page.Words.reserve(64);
    using Key = std::tuple<int, int, int>;
    std::map<Key, size_t> lineOf;            // line key -> index in lines
    std::vector<std::vector<size_t>> lines;  // word indices per line, keys in first-seen order
    bool first = true;
    size_t pos = 0;
    // The condition includes pos == size, which at worst yields one empty last line that is
    // skipped. Setting nl to the size when no newline is left makes pos pass the end and stops the
    // loop.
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
        // The table also has rows for the page, blocks, paragraphs and lines; level 5 marks a
        // word.
        if (ToInt(f[0]) != 5) continue;
        std::string text = strings::Trim(f[11]);
        if (text.empty()) continue;
        Word w;
        w.X = ToInt(f[6]);
        w.Y = ToInt(f[7]);
        w.W = ToInt(f[8]);
        w.H = ToInt(f[9]);
        // Confidence may carry a fraction, which ToInt would turn into 0, hence the truncating
        // parser.
        w.Conf = ToTruncated(f[10]);
        w.Text = std::move(text);
        // Block, paragraph and line number together identify a line, since line numbers start
        // again in each paragraph.
        Key key{ToInt(f[2]), ToInt(f[3]), ToInt(f[4])};
        // The index offered is the one a new line would get, and try_emplace ignores it when the
        // key is known. Rows "a", "b", "c" with line numbers 1, 2, 1 in one paragraph give the
        // lines {a, c} and {b}, so Text becomes "a c", a newline and "b".
        auto [it, added] = lineOf.try_emplace(key, lines.size());
        if (added) lines.emplace_back();
        // Stores the index the word is about to get, so it has to run before the push_back below.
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

namespace {

// A page read with less confidence than this may be lying on its side.
constexpr int kDoubtfulConfidence = 65;
// The orientation pass is guessing below this.
constexpr double kSureOrientation = 2.0;
// Fewer characters than this say nothing about how well a page was read.
constexpr int kCharactersToJudge = 20;

Error Cancelled() {
    return Error("отменено", ErrorKind::Cancelled);
}

// Zero padding makes the names sort in page order for up to 9999 pages.
std::string PageName(std::string_view prefix, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%.*s%04d", static_cast<int>(prefix.size()), prefix.data(),
                  index);
    return name;
}

// Appends instead of replacing an extension, so a dot within the base name does no harm.
std::string WithExt(const stdfs::path& base, std::string_view ext) {
    return base.string() + std::string(ext);
}

// What RecognizePage needs to judge a reading. Confidence runs from 0 to 100, or is -1 when there
// was too little text to judge; Words tells whether any word was found at all.
struct Reading {
    int Confidence = -1;
    bool Words = false;
    // Most words stand taller than wide: the engine read the lines up or down the page,
    // which it can do well enough on a page lying on its side.
    bool Sideways = false;
};

// Compares the boxes of words of three bytes or more, as very short words are often taller than
// wide even on an upright page. With too little text, or on a tie, the page counts as upright, so
// a nearly blank page does not set off the orientation pass.
bool MostlyUpright(const PageWords& page) {
    int tall = 0, wide = 0, chars = 0;
    for (const auto& w : page.Words) {
        if (w.Text.size() < 3) continue;
        (w.H > w.W ? tall : wide)++;
        chars += static_cast<int>(w.Text.size());
    }
    return chars < kCharactersToJudge || tall <= wide;
}

// One engine run that writes the requested outputs beside base, followed by a judgement of how
// well it went. A missing output is an error even when the engine reported success.
Result<Reading> ReadInto(const Engine& engine, const std::string& image, const stdfs::path& base,
                         std::string_view langs, int dpi, PageOutputs outputs) {
    std::vector<std::string> args = {image, base.string(), "-l", std::string(langs)};
    if (dpi > 0) {
        args.push_back("--dpi");
        args.push_back(std::to_string(dpi));
    }
    // The text-only layer takes precedence if both kinds of PDF are asked for, because both would
    // be written to the same base.pdf. The setting has to stand before the output names, which end
    // the command line.
    if (outputs.TextLayerPDF) {
        args.insert(args.end(), {"-c", "textonly_pdf=1", "pdf"});
    } else if (outputs.PicturePDF) {
        args.push_back("pdf");
    }
    if (outputs.Text) args.push_back("txt");
    // The word table is requested whatever the caller wants, since confidence and direction are
    // computed from it.
    args.push_back("tsv");
    auto run = RunEngine(engine, args);
    if (!run) return Fail(run.error());
    if ((outputs.TextLayerPDF || outputs.PicturePDF) && !NonEmptyFile(WithExt(base, ".pdf"))) {
        return Fail("tesseract не создал PDF");
    }
    // Checks only that the text file exists, because a blank page rightly gives an empty one; a
    // PDF, in contrast, must have content.
    if (outputs.Text && !Exists(WithExt(base, ".txt"))) return Fail("tesseract не создал текст");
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
    // Without a given resolution the one stated in the source picture is carried over, so the
    // turned page keeps its physical size.
    if (dpi <= 0) dpi = image::StatedDPI(*bytes);
    // Rotate counts quarter turns: 90, 180 and 270 degrees become 1, 2 and 3.
    image::Image turned = image::Rotate(*picture, degrees / 90);
    picture->Pix.clear();
    image::GrayImage gray{turned.Width, turned.Height, {}};
    gray.Pix.reserve(static_cast<size_t>(turned.Width) * turned.Height);
    for (size_t i = 0; i < turned.Pix.size(); i += 4) {
        const uint8_t* p = &turned.Pix[i];
        // The first coloured or not fully opaque pixel ends the attempt. From then on an empty
        // gray.Pix is the sign that the picture must be written in colour.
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

// Mean word confidence weighted by length, so that stray one-letter words hardly count. Ten bytes
// at 90 and twenty at 60 give (900 + 1200) / 30 = 70. Returns -1 for less than kCharactersToJudge,
// which also keeps the division away from zero.
int ReadingConfidence(const PageWords& page) {
    long long weighted = 0, chars = 0;
    for (const auto& w : page.Words) {
        const long long n = static_cast<long long>(w.Text.size());
        // Clamping keeps a negative confidence from pulling the mean below 0, where it could be
        // mistaken for the -1 result.
        weighted += n * std::clamp(w.Conf, 0, 100);
        chars += n;
    }
    // Sizes are in bytes: a Cyrillic letter counts twice, which only weights the mean.
    if (chars < kCharactersToJudge) return -1;
    return static_cast<int>(weighted / chars);
}

// Reads the "Key: value" lines of the orientation pass. Unknown lines and unusable values leave
// the defaults of Orientation in place, and a repeated key overrides the earlier one.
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
            // ToInt gives 0 for garbage too, so zero is accepted only when the text is literally
            // "0". Angles other than quarter turns are ignored.
            if ((r == 0 && *v == "0") || r == 90 || r == 180 || r == 270) o.Rotate = r;
        } else if (auto c = value("Orientation confidence:")) {
            char* end = nullptr;
            double d = std::strtod(c->c_str(), &end);
            if (end != c->c_str() && d == d) o.Confidence = d;
        }
    }
    return o;
}

// Reads the page as it is and, if the result is poor or runs sideways, once more with the picture
// turned as the orientation pass advises. Whichever reading wins, its files end up under base, so
// callers need not know about the second one. Extra files named after base with "-turned" stay
// behind; base should therefore lie in a folder that is removed later.
Result<PageRun> RecognizePage(const Engine& engine, const std::string& image,
                              const stdfs::path& base, std::string_view langs, int dpi,
                              PageOutputs outputs) {
    auto first = ReadInto(engine, image, base, langs, dpi, outputs);
    if (!first) return Fail(first.error());
    PageRun run{0, first->Words};
    // A confidence of -1 means too little text to judge, not a bad reading, and does not lead to a
    // second attempt.
    const bool doubtful = first->Confidence >= 0 && first->Confidence < kDoubtfulConfidence;
    if (!doubtful && !first->Sideways) return run;

    // Read poorly or across: perhaps the page lies on its side or upside down. Whatever goes wrong
    // from here on, the first reading stands, unless the job was stopped.
    auto keepFirst = [&](const Error& e) -> Result<PageRun> {
        if (e.Is(ErrorKind::Cancelled)) return Fail(e);
        return run;
    };
    // Page segmentation mode 0 only detects orientation and script and recognizes no text.
    auto osd = RunEngine(engine, {image, "stdout", "--psm", "0"});
    if (!osd) return keepFirst(osd.error());
    Orientation o = ParseOrientation(*osd);
    // A turn of 0 would merely repeat the first reading, and an unsure guess is not worth a second
    // full run.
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
    // Replaces the first reading's files by those of the second, skipping kinds that were not
    // requested.
    for (std::string_view ext : {".pdf", ".txt", ".tsv"}) {
        if (Exists(WithExt(turnedBase, ext))) {
            if (auto st = MoveFile(WithExt(turnedBase, ext), WithExt(base, ext)); !st) {
                // Unlike the failures above, this one cannot fall back to the first reading: some
                // of its files may already have been replaced.
                return Fail(st.error());
            }
        }
    }
    return PageRun{o.Rotate, second->Words};
}

// Calls work(0) to work(count - 1) on several threads, the calling one included, and returns when
// all have finished. work must therefore be able to run for different pages at once. Progress
// counts finished pages, not page numbers, because pages may finish out of order.
Status ForEachPage(int count, int parallel, const std::stop_token& stop,
                   const std::function<Status(int)>& work, const Progress& progress) {
    // Beyond having nothing to do, an empty job must not reach the clamp below, whose upper bound
    // would be less than its lower one.
    if (count <= 0) return {};
    int workers = parallel > 0 ? parallel : static_cast<int>(std::thread::hardware_concurrency());
    // Raises an unknown core count, reported as 0, to one worker, and starts no more workers than
    // there are pages.
    workers = std::clamp(workers, 1, std::min(count, kMaxParallelRuns));
    std::mutex mu;
    int next = 0, done = 0, failedPage = INT_MAX;
    Error failure;
    auto loop = [&] {
        for (;;) {
            int page = 0;
            {
                std::lock_guard lock(mu);
                // After a failure or a stop no new page is handed out, but pages already begun run
                // to their end.
                if (failedPage != INT_MAX || next >= count || stop.stop_requested()) return;
                page = next++;
            }
            Status st = work(page);
            std::lock_guard lock(mu);
            if (!st) {
                // Pages are handed out in ascending order, so all pages before a failed one have
                // been started and will finish. Keeping the smallest index thus names the same
                // page whatever the timing: if pages 3 and 5 both fail, page 3 is reported.
                if (page < failedPage) {
                    failedPage = page;
                    failure = st.error();
                }
                continue;
            }
            ++done;
            // Called with the lock held, so calls never overlap and done rises by one each time. A
            // slow callback holds up the other workers.
            if (progress) progress(done, count);
        }
    };
    {
        std::vector<std::jthread> others;
        for (int k = 1; k < workers; ++k) others.emplace_back(loop);
        // The calling thread works too, hence the loop above starts at 1. The jthreads join at the
        // end of the block, before the shared variables are read without the lock.
        loop();
    }
    // A stop takes precedence over a page error, because stopped engines can make pages fail as a
    // consequence.
    if (stop.stop_requested()) return Fail(Cancelled());
    if (failedPage != INT_MAX) {
        if (failure.Is(ErrorKind::Cancelled)) return Fail(failure);
        return Fail(PageError(failedPage + 1, failure));
    }
    return {};
}

namespace {

// What one thread renders pages with: a document and a grey picture reused page after page.
struct RenderSlot {
    pdfrender::Doc Doc;
    image::GrayImage Grey;
};

// One page (1-based) as a grey PNG in dir: the engine reads grey, and a grey picture with
// light compression costs a fraction of a colour one to write. The page's rows are made grey
// as they come, so no colour picture of the page is held. Transparent parts count as white
// paper.
Result<std::string> RenderGreyPage(RenderSlot& slot, int page, int dpi, const stdfs::path& dir) {
    auto size = slot.Doc.PageSizePt(page - 1);
    if (!size) return Fail(size.error());
    // Points to pixels, rounded up so no part of the page is cut off: 595.276 pt at 300 dpi is
    // 2480.3 and gives 2481. The small subtraction keeps rounding noise from turning an exact 2550
    // into 2551. The result is at least one pixel.
    const int w = std::max(1, static_cast<int>(std::ceil(size->Width * dpi / 72.0 - 1e-6)));
    const int h = std::max(1, static_cast<int>(std::ceil(size->Height * dpi / 72.0 - 1e-6)));
    image::GrayImage& grey = slot.Grey;
    grey.Width = w;
    grey.Height = h;
    // The slot's buffer keeps its capacity from page to page, so pages of similar size cause no
    // new allocation.
    grey.Pix.resize(static_cast<size_t>(w) * h);
    auto st = slot.Doc.RenderPageRowsAt(page - 1, w, h, [&](const pdfrender::Rows& band) {
        const uint8_t* p = band.Pix;
        // Each band says at which row it starts, so its pixels go to their own place in the grey
        // picture.
        uint8_t* v = grey.Pix.data() + static_cast<size_t>(band.Top) * w;
        for (size_t n = static_cast<size_t>(band.Count) * w; n > 0; --n, p += 4) {
            // The weights add up to 256, so the shift by 8 maps white to exactly 255; pure red
            // gives 76. The next statement blends with white by alpha: alpha 0 gives 255 and alpha
            // 255 leaves the grey value unchanged.
            const unsigned lum = (p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8;
            *v++ = static_cast<uint8_t>((lum * p[3] + 255u * (255u - p[3])) / 255u);
        }
        return Status{};
    });
    if (!st) return Fail(st.error());
    auto png = image::EncodePNG(grey, 1, dpi);
    if (!png) return Fail(png.error());
    const stdfs::path file = dir / (PageName("page-", page) + ".png");
    if (auto st = fs::WriteFileAtomic(file, *png, 0644); !st) return Fail(st.error());
    return file.string();
}

// A PDF's pages rendered for the engine when a page is taken up, so that rendering overlaps
// recognition; each thread renders on a document and buffers of its own, kept for its next
// page.
class PDFPages {
  public:
    PDFPages(std::string pdf, stdfs::path dir, int dpi)
        : pdf_(std::move(pdf)), dir_(std::move(dir)), dpi_(dpi) {}

    // Must succeed before the first Render and is not locked, so it belongs before the threads
    // start. The document opened for counting goes into the pool and serves the first page
    // rendered.
    Result<int> Open() {
        auto doc = pdfrender::Open(pdf_);
        if (!doc) return Fail(doc.error());
        const int count = doc->PageCount();
        if (count <= 0) return Fail("не удалось отрисовать страницы");
        idle_.push_back(std::make_unique<RenderSlot>(RenderSlot{std::move(*doc), {}}));
        return count;
    }

    // The picture of page index (0-based), removed by the caller when done with.
    Result<std::string> Render(int index) {
        std::unique_ptr<RenderSlot> slot;
        {
            // The lock covers only taking a slot and giving it back. Opening and rendering happen
            // outside it, otherwise the threads would wait for one another.
            std::lock_guard lock(mu_);
            if (!idle_.empty()) {
                slot = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        // No idle slot means that all existing ones are in use, so another document is opened. The
        // pool thus grows no larger than the number of threads rendering at once.
        if (!slot) {
            auto opened = pdfrender::Open(pdf_);
            if (!opened) return Fail(opened.error());
            slot = std::make_unique<RenderSlot>(RenderSlot{std::move(*opened), {}});
        }
        auto file = RenderGreyPage(*slot, index + 1, dpi_, dir_);
        std::lock_guard lock(mu_);
        // The slot goes back even when rendering the page failed; only a failed opening adds none.
        idle_.push_back(std::move(slot));
        return file;
    }

  private:
    std::string pdf_;
    stdfs::path dir_;
    int dpi_;
    std::mutex mu_;
    std::vector<std::unique_ptr<RenderSlot>> idle_;
};

}  // namespace

// Renders all pages into a new temporary folder. On success that folder belongs to the caller, who
// must remove it; on failure it is removed here.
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
        // No more parts than pages, so each range below holds at least one page. The count is
        // needed only for splitting and is not fetched when there is one part.
        parts = std::min(parts, count);
    }
    auto render = [&](int first, int last) {
        return pdfrender::ExportPagesRange(path, dir->string(), format, dpi, first, last);
    };
    std::vector<std::string> images;
    if (parts <= 1) {
        // The single-part call passes 0, 0 in place of a page range, and its result is taken as
        // the full list of pages.
        auto files = render(0, 0);
        if (!files) return fail(files.error());
        images = std::move(*files);
    } else {
        std::vector<Result<std::vector<std::string>>> done(static_cast<size_t>(parts));
        auto share = [&](int k) {
            // Bounds are 1-based and inclusive, and the ranges meet without gap or overlap: 10
            // pages in 4 parts give 1-2, 3-5, 6-7 and 8-10.
            const int first = k * count / parts + 1, last = (k + 1) * count / parts;
            done[static_cast<size_t>(k)] = render(first, last);
        };
        {
            std::vector<std::jthread> others;
            for (int k = 1; k < parts; ++k) others.emplace_back(share, k);
            share(0);
        }
        for (auto& d : done) {
            if (!d) return fail(d.error());
            images.insert(images.end(), d->begin(), d->end());
        }
    }
    // Callers take the position in Images as the page number, so the file names have to sort in
    // page order.
    std::sort(images.begin(), images.end());
    return Raster{*dir, std::move(images)};
}

namespace {

// The pages' texts in order, a blank line between them, read side by side; picture(i) gives
// page i's picture in dir, which is removed however recognition ends.
Result<std::string> RecognizePages(const Engine& engine, int total,
                                   const std::function<Result<std::string>(int)>& picture,
                                   const stdfs::path& dir, std::string_view langsIn, int dpi,
                                   const Progress& progress) {
    // Takes over dir from the caller, who must not remove it as well. The texts are in memory by
    // the time the guard deletes the files.
    TempDirGuard guard(dir);
    const std::string langs = EngineLanguages(langsIn);
    std::vector<std::string> texts(static_cast<size_t>(total));
    auto st = ForEachPage(
        total, 0, engine.Stop,
        [&](int i) -> Status {
            auto image = picture(i);
            if (!image) return Fail(image.error());
            const stdfs::path base = dir / PageName("text-", i + 1);
            auto run = RecognizePage(engine, *image, base, langs, dpi, {.Text = true});
            if (!run) return Fail(run.error());
            auto text = fs::ReadFile(WithExt(base, ".txt"));
            if (!text) return Fail(text.error());
            // Each page writes only its own element of a vector that is never resized, so no lock
            // is needed.
            texts[static_cast<size_t>(i)] = std::move(*text);
            return {};
        },
        progress);
    if (!st) return Fail(st.error());
    std::string text;
    for (int i = 0; i < total; ++i) {
        if (i > 0) text += "\n\n";
        text += texts[static_cast<size_t>(i)];
    }
    return text;
}

// Accepts the raster as a Result so that a failed rasterization can be passed straight in. The
// raster's folder is handed on to RecognizePages, which removes it.
Result<std::string> RecognizeRaster(const Engine& engine, Result<Raster> raster,
                                    std::string_view langs, int dpi, const Progress& progress) {
    if (!raster) return Fail(raster.error());
    const int total = static_cast<int>(raster->Images.size());
    return RecognizePages(
        engine, total,
        [&](int i) -> Result<std::string> { return raster->Images[static_cast<size_t>(i)]; },
        raster->Dir, langs, dpi, progress);
}

}  // namespace

Result<std::string> RecognizePDF(const Engine& engine, std::string_view pdf, std::string_view langs,
                                 int dpi, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    if (dpi <= 0) dpi = 300;
    const std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    auto dir = fs::MakeTempDir("ocr_rast_");
    if (!dir) return Fail(dir.error());
    // Covers the time until the pages are open; after that the folder changes hands.
    TempDirGuard guard(*dir);
    PDFPages pages(path, *dir, dpi);
    auto count = pages.Open();
    if (!count) return Fail(count.error());
    guard.Release();  // RecognizePages removes it
    return RecognizePages(
        engine, *count, [&](int i) { return pages.Render(i); }, *dir, langs, dpi, progress);
}

namespace {

// The text layer over a PDF's pages; overlayFailed tells the caller that recognition went
// well and only laying the layers over the pages did not.
Status LayerPages(const Engine& engine, const std::string& pdf, std::string_view outPath, int dpi,
                  std::string_view langsIn, const Progress& progress, int parallel,
                  bool& overlayFailed) {
    // Set to true once all pages are recognized and left so, even on success. The caller has to
    // look at the returned status first.
    overlayFailed = false;
    if (strings::Trim(outPath).empty()) return Fail("путь не задан");
    if (dpi <= 0) dpi = 300;
    const std::string out = WithPDFExtension(outPath);
    const std::string langs = EngineLanguages(langsIn);
    auto tmp = fs::MakeTempDir("ocr_pdf_");
    if (!tmp) return Fail(tmp.error());
    TempDirGuard guard(*tmp);
    PDFPages pictures(pdf, *tmp, dpi);
    auto count = pictures.Open();
    if (!count) return Fail(count.error());
    const int total = *count;
    std::vector<PageRun> runs(static_cast<size_t>(total));
    // Based on page_0000 for the first page, while the rendered pictures are named from page-0001,
    // so the two sets share the folder without clashing.
    auto base = [&](int i) { return *tmp / PageName("page_", i); };
    auto st = ForEachPage(
        total, parallel, engine.Stop,
        [&](int i) -> Status {
            auto image = pictures.Render(i);
            if (!image) return Fail(image.error());
            auto run = RecognizePage(engine, *image, base(i), langs, dpi, {.TextLayerPDF = true});
            (void)::unlink(image->c_str());
            if (!run) return Fail(run.error());
            runs[static_cast<size_t>(i)] = *run;
            return {};
        },
        progress);
    if (!st) return st;

    overlayFailed = true;
    auto pages = pdflib::PageGeometries(pdf);
    if (!pages) return Fail(pages.error());
    // The geometry comes from a second reading of the PDF, and the loop below indexes it by the
    // page count of the first.
    if (static_cast<int>(pages->size()) != total) return Fail("число страниц изменилось");
    std::map<int, int> turns;
    std::map<int, std::vector<pdflib::Mark>> marks;
    for (int i = 0; i < total; ++i) {
        const PageRun& run = runs[static_cast<size_t>(i)];
        // Page numbers in turns and marks count from 1. A page without words is still turned but
        // gets no layer.
        if (run.Turn != 0) turns[i + 1] = run.Turn;
        if (!run.Words) continue;
        auto layer = std::make_shared<const stdfs::path>(WithExt(base(i), ".pdf"));
        auto form = pdflib::PageGeometries(*layer);
        if (!form || form->empty() || form->front().Width <= 0) {
            return Fail("страница " + std::to_string(i + 1) +
                        ": не удалось прочитать текстовый слой");
        }
        // The layer was read from the page as shown, turned upright: it covers that page.
        const pdflib::PageGeometry& g = (*pages)[static_cast<size_t>(i)];
        // A quarter turn swaps the sides: a page of 612 by 792 pt turned by 90 degrees is shown
        // 792 pt wide.
        const double shownWidth = run.Turn % 180 == 0 ? g.Width : g.Height;
        marks[i + 1].push_back(
            pdflib::Mark{.Form = layer, .Scale = shownWidth / form->front().Width});
    }
    const stdfs::path layered = *tmp / "layered.pdf";
    if (auto stamped = pdflib::StampPages(pdf, turns, marks, layered); !stamped) {
        return Fail(stamped.error());
    }
    // A bare file name has an empty parent, for which there is no folder to make.
    if (auto parent = stdfs::path(out).parent_path(); !parent.empty()) {
        if (auto made = fs::MakeDirs(parent); !made) return made;
    }
    return MoveFile(layered, out);
}

}  // namespace

// Keeps the original pages and adds text over them. There is no fallback: if the layers cannot be
// laid over the pages, the error is returned.
Status AddTextLayer(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                    std::string_view langs, const Progress& progress, int parallel) {
    if (auto st = ValidateEngine(engine); !st) return st;
    const std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    bool overlayFailed = false;
    return LayerPages(engine, path, out, dpi, langs, progress, parallel, overlayFailed);
}

// Tries first to keep the original pages with a text layer. If only the overlay fails, the pages
// are rendered as pictures and a new PDF is built from them, which means recognizing everything
// again.
Status SearchablePDF(const Engine& engine, std::string_view pdf, std::string_view out, int dpi,
                     std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    const std::string path = strings::Trim(pdf);
    if (path.empty()) return Fail("файл не выбран");
    if (dpi <= 0) dpi = 300;
    bool overlayFailed = false;
    auto layered = LayerPages(engine, path, out, dpi, langs, progress, 0, overlayFailed);
    // Errors from before the overlay, a stop among them, are final, as the fallback would need the
    // same recognition to work.
    if (layered || !overlayFailed) return layered;
    // The page pictures become the pages of the result. As JPEG the engine embeds them as
    // they are instead of recompressing every pixel of a lossless picture.
    auto raster = Rasterize(path, dpi, "jpeg");
    if (!raster) return Fail(raster.error());
    TempDirGuard guard(raster->Dir);
    return BuildSearchablePDF(engine, raster->Images, out, langs, progress, dpi);
}

// Wraps the picture into a one-page PDF and has LayerPages add the text. The page size is derived
// from the same dpi used for rendering, so the engine gets the picture at its own pixel size.
Status SearchableImage(const Engine& engine, std::string_view imageIn, std::string_view out,
                       std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    const std::string path = strings::Trim(imageIn);
    if (path.empty()) return Fail("файл не выбран");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    // Has to be read before the bytes are moved into PictureOf below.
    int dpi = image::StatedDPI(*bytes);
    // Screens state 72 or 96, phones 72; below 50 or above 1200 it is not a real resolution.
    if (dpi < 50 || dpi > 1200) dpi = 300;
    auto picture = imgpdf::PictureOf(std::move(*bytes));
    if (!picture) return Wrapped("не удалось прочитать изображение", picture.error());
    // Orientations 5 to 8 include a quarter turn, so width and height change places. A picture of
    // 4000 by 3000 pixels with orientation 6 at 300 dpi is shown 3000 wide and gives a page of 720
    // by 960 pt.
    const bool across = picture->Orientation >= 5 && picture->Orientation <= 8;
    const int shownW = across ? picture->Height : picture->Width;
    const int shownH = across ? picture->Width : picture->Height;
    picture->PageWidthPt = shownW * 72.0 / dpi;
    picture->PageHeightPt = shownH * 72.0 / dpi;
    auto tmp = fs::MakeTempDir("ocr_pdf_");
    if (!tmp) return Fail(tmp.error());
    TempDirGuard guard(*tmp);
    const stdfs::path page = *tmp / "picture.pdf";
    if (auto st = pdflib::BuildFromPictures({std::move(*picture)}, page); !st) return st;
    bool overlayFailed = false;
    // There is one page, so one worker is enough.
    return LayerPages(engine, page.string(), out, dpi, langs, progress, 1, overlayFailed);
}

namespace {

constexpr const char* kNotScan =
    "не удалось прочитать изображение: файл повреждён или это не TIFF и не BMP";

// Returns the raw bytes of the whole file once they are recognized as TIFF or BMP. The content
// decides, not the extension.
Result<std::string> ReadScan(std::string_view pathIn) {
    std::string path = strings::Trim(pathIn);
    if (path.empty()) return Fail("файл не выбран");
    auto bytes = fs::ReadFile(path);
    if (!bytes) return Wrapped("не удалось прочитать изображение", bytes.error());
    if (!image::IsTIFF(*bytes) && !image::IsBMP(*bytes)) return Fail(kNotScan);
    return std::move(*bytes);
}

// A BMP holds a single picture, so only a TIFF has to be asked for its page count.
Result<int> PagesOf(std::string_view bytes) {
    if (image::IsBMP(bytes)) return 1;
    auto n = image::TIFFPageCount(bytes);
    if (!n) return Wrapped("не удалось прочитать изображение", n.error());
    return *n;
}

// Decodes one page and encodes it as PNG with the page's own resolution, which later engine runs
// rely on. The index counts from 0 and has no effect for a BMP.
Result<std::string> PagePNG(std::string_view bytes, int index) {
    auto page = image::IsBMP(bytes) ? image::DecodeBMP(bytes) : image::DecodeTIFFPage(bytes, index);
    if (!page) return Wrapped("не удалось прочитать изображение", page.error());
    if (page->Gray) {
        // A grey page stays grey and a bilevel one bilevel: the searchable PDF then stores it
        // as compactly as the scan did.
        const image::Image& rgba = page->Picture;
        image::GrayImage gray{rgba.Width, rgba.Height, {}};
        gray.Pix.resize(static_cast<size_t>(rgba.Width) * rgba.Height);
        // In a grey page the colour channels are equal, so the first of each four bytes is enough.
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

// Writes each page as a PNG into a new folder whose name starts with prefix. On success the caller
// owns the folder named in Dir. Scan errors carry the file's path, while failures to make the
// folder or write into it do not.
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
    // Disarmed only now that all pages are written; any earlier return removes the folder with the
    // pages written so far.
    guard.Release();
    return raster;
}

Result<std::string> RecognizeScan(const Engine& engine, std::string_view path,
                                  std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    // The PNG pages carry their own resolution.
    return RecognizeRaster(engine, RasterizeScan(path), langs, 0, progress);
}

// Recognizes each page into a PDF of its own that includes the picture, then merges these in page
// order. The result reaches its destination only in the last step, so a failed page leaves an
// existing output file untouched.
Status SearchableScan(const Engine& engine, std::string_view path, std::string_view out,
                      std::string_view langs, const Progress& progress) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    auto raster = RasterizeScan(path);
    if (!raster) return Fail(raster.error());
    TempDirGuard guard(raster->Dir);
    const std::string langList = EngineLanguages(langs);
    const int total = static_cast<int>(raster->Images.size());
    std::vector<stdfs::path> pages(static_cast<size_t>(total));
    // No resolution passed: each page's PNG carries its own, so mixed pages keep their size.
    auto st = ForEachPage(
        total, 0, engine.Stop,
        [&](int i) -> Status {
            const stdfs::path base = raster->Dir / PageName("page_", i);
            auto run = RecognizePage(engine, raster->Images[static_cast<size_t>(i)], base, langList,
                                     0, {.PicturePDF = true});
            if (!run) return Fail(run.error());
            pages[static_cast<size_t>(i)] = WithExt(base, ".pdf");
            return {};
        },
        progress);
    if (!st) return st;
    const std::string target = WithPDFExtension(out);
    if (auto parent = stdfs::path(target).parent_path(); !parent.empty()) {
        if (auto made = fs::MakeDirs(parent); !made) return made;
    }
    // A single page needs no merging and is moved as it is.
    if (pages.size() == 1) return MoveFile(pages.front(), target);
    const stdfs::path merged = raster->Dir / "merged.pdf";
    if (auto m = pdflib::MergeFiles(pages, merged); !m) {
        return Wrapped("объединение страниц", m.error());
    }
    return MoveFile(merged, target);
}

Status SearchablePDFFromImages(const Engine& engine, const std::vector<std::string>& images,
                               std::string_view out, std::string_view langs) {
    if (auto st = ValidateEngine(engine); !st) return st;
    if (images.empty()) return Fail("не выбраны изображения");
    if (strings::Trim(out).empty()) return Fail("путь не задан");
    // No progress is reported; the null callback is tested before each use.
    return BuildSearchablePDF(engine, images, out, langs, nullptr);
}

std::string WithPDFExtension(std::string_view out) {
    return strings::WithEnding(strings::Trim(out), ".pdf");
}

// First tries a few engine runs over whole shares of pages, which saves starting the engine for
// each page. If a share or the merge fails, it starts over with one run per page, slower but able
// to name the page at fault. The images stay the caller's and are not removed.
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
    // Flags are char because vector<bool> packs several flags into one byte, and threads writing
    // neighbouring ones would race.
    std::vector<char> ok(static_cast<size_t>(runs), 0);
    auto runShare = [&](int k) {
        // Half-open ranges that cover every image once: 10 images in 4 runs give 0-2, 2-5, 5-7 and
        // 7-10, the end not included. With no more runs than images, none is empty.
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
        // A share that fails just leaves its flag at 0. Its error is dropped because the
        // page-by-page pass finds the cause again.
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
    // Checked before the fallback, since stopped shares look like failed ones and would otherwise
    // start the slow pass.
    if (engine.Stop.stop_requested()) return Fail(Cancelled());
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
    // Runs one page after another, so the first error belongs to the earliest failing page and
    // progress rises page by page.
    for (int i = 0; i < total; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page_%04d", i);
        const stdfs::path base = *tmp / name;
        auto run = RunEngine(engine, PDFArgs(images[static_cast<size_t>(i)], base, langs, dpi));
        // A cancellation goes back without a page number, so it still reads as a stop and not as a
        // fault of that page.
        if (!run && run.error().Is(ErrorKind::Cancelled)) return Fail(run.error());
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

// Moves by rename where possible, replacing an existing file in one step. Rename fails between
// file systems, which is common for a temporary folder, and then the file is copied. The source is
// deleted only after a complete copy, and failing to delete it does not count as an error.
Status MoveFile(const stdfs::path& src, const stdfs::path& dst) {
    if (::rename(src.c_str(), dst.c_str()) == 0) return {};
    if (auto st = fs::CopyFile(src, dst); !st) return st;
    (void)::unlink(src.c_str());
    return {};
}

}  // namespace orvek::ocr
