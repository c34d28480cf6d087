// The engine as a child process: its checks, its environment and plain runs on one picture.
#include <cstdlib>
#include <system_error>

#include "ocr/internal.h"
#include "ocr/ocr.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

// Blank input falls back to Russian plus English; other text is passed on trimmed but unchecked,
// so an unknown language shows up only as a failed run.
std::string EngineLanguages(std::string_view langs) {
    std::string l = strings::Trim(langs);
    return l.empty() ? "rus+eng" : l;
}

// Trimming serves only the test for blank settings; the paths themselves are used as given.
Status ValidateEngine(const Engine& engine) {
    if (strings::Trim(engine.Exe).empty())
        return Fail("Tesseract недоступен: путь к tesseract.exe не задан");
    // Anything at the path passes here; what cannot be started fails when it is run.
    std::error_code ec;
    // With an error code the check does not throw: a path that cannot be examined is reported as
    // not found.
    if (!stdfs::exists(engine.Exe, ec)) {
        return Fail("Tesseract недоступен: " + engine.Exe + " не найден");
    }
    if (strings::Trim(engine.Tessdata).empty())
        return Fail("Tesseract недоступен: каталог tessdata не задан");
    if (!stdfs::is_directory(engine.Tessdata, ec)) {
        return Fail("Tesseract недоступен: каталог tessdata не найден: " + engine.Tessdata);
    }
    return {};
}

// Returns the engine's standard output. It does not check the paths itself; the callers in this
// file go through CheckedImage first.
Result<std::string> RunEngine(const Engine& engine, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(engine.Exe);
    argv.insert(argv.end(), args.begin(), args.end());

    process::Options opts;
    opts.Env["TESSDATA_PREFIX"] = engine.Tessdata;
    // The engine's own libraries sit beside it and come first.
    std::string libs = stdfs::path(engine.Exe).parent_path().string();
    // An empty value is skipped, because a trailing colon would make the loader search the current
    // directory. With the engine in /opt/t and /usr/lib inherited, the result is
    // "/opt/t:/usr/lib".
    if (const char* inherited = std::getenv("LD_LIBRARY_PATH"); inherited && *inherited) {
        libs += ":";
        libs += inherited;
    }
    opts.Env["LD_LIBRARY_PATH"] = libs;
    // One thread per engine, so that recognitions running side by side share the cores.
    opts.Env["OMP_THREAD_LIMIT"] = "1";
    opts.Stop = engine.Stop;

    auto r = process::Run(argv, opts);
    // Cancellation is passed on without the "tesseract: " prefix, so that it is not taken for an
    // engine failure.
    if (!r && r.error().Is(ErrorKind::Cancelled)) return Fail(r.error());
    if (!r) return Fail("tesseract: " + r.error().Text() + ": ");
    if (r->ExitCode != 0) {
        // Codes above 128 are read as 128 plus a signal number: 137 becomes "signal 9", while 128
        // itself stays "exit status 128".
        std::string why = r->ExitCode > 128 ? "signal " + std::to_string(r->ExitCode - 128)
                                            : "exit status " + std::to_string(r->ExitCode);
        return Fail("tesseract: " + why + ": " + strings::Trim(r->Err));
    }
    return std::move(r->Out);
}

namespace {

// The engine is checked before the image, so a broken setup is reported first even when no file is
// chosen.
Result<std::string> CheckedImage(const Engine& engine, std::string_view image) {
    if (auto st = ValidateEngine(engine); !st) return Fail(st.error());
    std::string path = strings::Trim(image);
    if (path.empty()) return Fail("файл не выбран");
    std::error_code ec;
    if (!stdfs::exists(path, ec)) return Fail("изображение не найдено: " + path);
    return path;
}

}  // namespace

Result<std::string> RecognizeImage(const Engine& engine, std::string_view image,
                                   std::string_view langs) {
    auto path = CheckedImage(engine, image);
    if (!path) return Fail(path.error());
    // "stdout" in place of an output name makes Tesseract print the text, which RunEngine
    // collects.
    return RunEngine(engine, {*path, "stdout", "-l", EngineLanguages(langs)});
}

Result<PageWords> RecognizeImageTSV(const Engine& engine, std::string_view image,
                                    std::string_view langs) {
    auto path = CheckedImage(engine, image);
    if (!path) return Fail(path.error());
    // "tsv" names an output configuration, and Tesseract expects those after the options, so it
    // must stay last.
    auto out = RunEngine(engine, {*path, "stdout", "-l", EngineLanguages(langs), "tsv"});
    if (!out) return Fail(out.error());
    return ParseTSV(*out);
}

}  // namespace orvek::ocr
