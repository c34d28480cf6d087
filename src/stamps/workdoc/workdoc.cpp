/*
 * Measures PDF pages, rebuilds documents that are not all A4 portrait, renders single pages as PNG
 * and turns DOCX into PDF through an external office suite. ReadPDFMeta fills parallel per-page
 * lists; NeedsNormalize and TurnedToPortrait decide from them, and NormalizeFile hands the
 * resulting turns to pdflib. DocxToPDF works in a temporary folder: it writes the suite's
 * settings, copies the document, cuts external links in the copy, runs the suite and moves the
 * result out, in that order. Failures come back as Status or Result values. The one state kept
 * between calls is the cached answer of NetworkIsolator.
 */
#include "stamps/workdoc/workdoc.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"

namespace orvek::workdoc {

namespace {

// In points, for width and height separately, and inclusive: 597 x 840 still counts as A4, a
// height of 845 does not.
constexpr double kA4Tolerance = 2;

bool IsA4Portrait(const PageMeta& p) {
    return std::abs(p.WidthPt - kA4WidthPt) <= kA4Tolerance &&
           std::abs(p.HeightPt - kA4HeightPt) <= kA4Tolerance;
}

// One page rendered and fitted onto the white A4 canvas, as JPEG.
// A path as a file URL, every byte outside the unreserved ones escaped.
std::string FileURL(const stdfs::path& path) {
    std::string url = "file://";
    // The bytes are taken as unsigned because std::isalnum is undefined for negative values, and
    // so that the escape has two digits: a space becomes %20.
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += fmt::format("%{:02X}", c);
        }
    }
    return url;
}

// Keeps empty pieces, so n separators give n + 1 pieces: "a::b" gives "a", "" and "b", and an
// empty text gives one empty piece. FindProgram relies on this for empty PATH entries.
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
    // Standard output goes last, so its final line wins over anything on standard error; the error
    // stream speaks only when the output has no usable line.
    std::string text = out.Err + "\n" + out.Out;
    std::string last;
    for (const auto& line : Pieces(text, '\n')) {
        std::string t = strings::Trim(line);
        // A warning it prints on every run without Java.
        if (!t.empty() && t.find("javaldx") == std::string::npos) last = t;
    }
    return last;
}

// The program's path: as given when it has a slash, else the first executable of that name in
// PATH.
std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is checked where it points and never searched for in PATH.
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    // An unset PATH is treated as an empty one, which yields a single empty entry and so a look in
    // the current directory.
    const char* path = std::getenv("PATH");
    for (const auto& dir : Pieces(path ? path : "", ':')) {
        // An empty PATH entry stands for the current directory, as in a shell.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// unshare(1) when it can give a child a network of its own (user namespaces may be off), found
// once a run.
const std::optional<std::string>& NetworkIsolator() {
    static std::optional<std::string> found;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for the one probe; later calls return the
    // stored answer without starting a process.
    std::call_once(once, [] {
        for (const char* p : {"/usr/bin/unshare", "/bin/unshare"}) {
            if (::access(p, X_OK) != 0) continue;
            // The probe uses the same flags as the real run, since an installed unshare may still
            // be refused by the kernel's settings. A timeout or a non-zero exit leaves the answer
            // empty, and the suite is then started without the wrapper.
            auto probe = process::Run({p, "--net", "--map-root-user", "/bin/true"},
                                      {.Timeout = std::chrono::seconds(5)});
            if (probe && probe->ExitCode == 0) found = p;
            // The first path that is executable settles the matter, even when its probe fails.
            return;
        }
    });
    return found;
}

// The suite's settings for documents from anywhere: no linked pictures or other external
// content loaded, links never updated, macros off.
constexpr std::string_view kLockedDownSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)";

// A relationship part is small; a larger one is not a document's.
constexpr zip_uint64_t kMaxRelsBytes = 8 << 20;

// Drops the archive handle without writing, so an early return leaves the copy on disk as it was.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The four white space characters of XML, independent of the locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Empties, in the copy at path, the targets of the document's external relationships other
// than hyperlinks: linked pictures, templates, frames and objects, all of which the suite
// would fetch. A file that is not a ZIP is left for the suite to refuse.
Status NeutraliseExternalLinks(const stdfs::path& docx) {
    int code = 0;
    std::unique_ptr<zip_t, ZipDiscard> z(zip_open(docx.c_str(), 0, &code));
    if (!z) return {};
    // A deque because push_back leaves the existing strings where they are. The zip sources hold
    // raw pointers into them, and a growing vector would move the strings and break those
    // pointers.
    std::deque<std::string> replaced;  // the archive reads them when it is closed
    const Error damaged("файл повреждён или это не DOCX", ErrorKind::Damaged);
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(z.get(), index, 0);
        // Relationship parts are found by extension anywhere in the archive, since the package,
        // the main document, headers and others each have one of their own.
        if (name == nullptr || !strings::EndsWithNoCase(name, ".rels")) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        // The size is checked before it is used to allocate the buffer below; an entry with no
        // known size or more than 8 MiB ends the conversion as damaged.
        if (zip_stat_index(z.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            st.size > kMaxRelsBytes) {
            return Fail(damaged);
        }
        std::string bytes(static_cast<size_t>(st.size), '\0');
        std::unique_ptr<zip_file_t, ZipFileClose> f(zip_fopen_index(z.get(), index, 0));
        // A short read counts as damage too: going on with it would scan a part padded with zero
        // bytes.
        if (!f || zip_fread(f.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            return Fail(damaged);
        }
        std::string safe = NeutraliseExternalTargets(bytes);
        // Unchanged parts are not replaced, so a document without external links is never
        // rewritten.
        if (safe == bytes) continue;
        replaced.push_back(std::move(safe));
        // The final 0 tells libzip not to free the buffer, which stays owned by the deque.
        zip_source_t* src =
            zip_source_buffer(z.get(), replaced.back().data(), replaced.back().size(), 0);
        // On success the archive takes over the source; on failure it still belongs to the caller
        // and has to be freed here.
        if (src == nullptr || zip_file_replace(z.get(), index, src, 0) != 0) {
            if (src) zip_source_free(src);
            return Fail(
                fmt::format("не удалось подготовить копию DOCX: {}", zip_strerror(z.get())));
        }
    }
    if (replaced.empty()) return {};
    // The replacements reach the disk only here. A successful zip_close frees the handle, so it is
    // released from the unique_ptr to avoid a second free; after a failed one the handle is still
    // alive and ZipDiscard disposes of it.
    if (zip_close(z.get()) != 0) {
        return Fail(fmt::format("не удалось подготовить копию DOCX: {}", zip_strerror(z.get())));
    }
    (void)z.release();
    return {};
}

}  // namespace

// Scans tag by tag instead of parsing XML, which is what keeps untouched text identical. At the
// top of each round, out holds everything before pos, already edited, and nothing after it.
std::string NeutraliseExternalTargets(std::string_view rels) {
    std::string out;
    out.reserve(rels.size());
    size_t pos = 0;
    while (pos < rels.size()) {
        size_t open = rels.find('<', pos);
        if (open == std::string_view::npos) break;
        // The tag's end: the first '>' outside a quoted value.
        size_t end = open + 1;
        char quote = 0;
        for (; end < rels.size(); ++end) {
            char c = rels[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // The tag never closes. pos still points before it, so the last append copies it as it
        // stands.
        if (end >= rels.size()) break;
        std::string_view tag = rels.substr(open, end - open + 1);
        out.append(rels.substr(pos, open - pos));
        pos = end + 1;

        // The search starts after '<'. In a closing tag it stops at once on '/', which gives an
        // empty name, and the tag is copied unchanged.
        size_t nameEnd = std::min(tag.find_first_of(" \t\r\n/>", 1), tag.size());
        std::string_view name = tag.substr(1, nameEnd - 1);
        // The namespace prefix may be anything, so pr:Relationship is treated like Relationship.
        if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
            name = name.substr(colon + 1);
        }
        if (name != "Relationship") {
            out.append(tag);
            continue;
        }
        // Its attributes, each with where its value starts and ends inside the tag.
        struct Attr {
            std::string_view Name;
            size_t From, To;
        };
        std::vector<Attr> attrs;
        size_t i = nameEnd;
        while (i < tag.size()) {
            while (i < tag.size() && IsSpace(tag[i])) ++i;
            size_t a = i;
            while (i < tag.size() && tag[i] != '=' && tag[i] != '>' && tag[i] != '/' &&
                   !IsSpace(tag[i])) {
                ++i;
            }
            std::string_view attr = tag.substr(a, i - a);
            while (i < tag.size() && IsSpace(tag[i])) ++i;
            // No name or no '=' here: this is the closing '/' or '>' or a word without a value.
            // Stepping one character on guarantees that the loop ends.
            if (attr.empty() || i >= tag.size() || tag[i] != '=') {
                ++i;
                continue;
            }
            ++i;
            while (i < tag.size() && IsSpace(tag[i])) ++i;
            // A value without quotes is not recorded; scanning resumes at it as if it were the
            // next name.
            if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
            size_t close = tag.find(tag[i], i + 1);
            if (close == std::string_view::npos) break;
            attrs.push_back({attr, i + 1, close});
            i = close + 1;
        }
        // Gives the first attribute of that name, trimmed, so that ' External ' compares equal to
        // External; nullopt means it is absent.
        auto value = [&](std::string_view n) -> std::optional<std::string> {
            for (const auto& a : attrs) {
                if (a.Name == n) return strings::Trim(tag.substr(a.From, a.To - a.From));
            }
            return std::nullopt;
        };
        auto mode = value("TargetMode");
        auto type = value("Type");
        // A link to follow on a click loads nothing.
        const bool hyperlink = type && EndsWith(*type, "/hyperlink");
        // Without a TargetMode the target is a part inside the package, which has to stay
        // reachable.
        if (!mode || *mode != "External" || hyperlink) {
            out.append(tag);
            continue;
        }
        std::string changed(tag);
        // Runs from last to first because erasing shifts what follows: the offsets of earlier
        // attributes stay right. Only the text between the quotes goes, leaving Target="".
        for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
            if (it->Name == "Target") changed.erase(it->From, it->To - it->From);
        }
        out.append(changed);
    }
    // Adds what follows the last complete tag, including an unfinished one.
    out.append(rels.substr(std::min(pos, rels.size())));
    return out;
}

bool DocumentMeta::TurnedToPortrait(int i) const {
    const auto at = static_cast<size_t>(i);
    // The stored list is used only when it covers all pages. Otherwise the answer is derived, with
    // missing entries read as not landscape and rotation 0.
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
        // Width and height are the shown ones, rotation already applied. A square page does not
        // count as landscape.
        bool landscape = g.Width > g.Height;
        meta.PageSizes.push_back({g.Width, g.Height});
        meta.UILayout.push_back(landscape ? PageMeta{g.Height, g.Width}
                                          : PageMeta{g.Width, g.Height});
        meta.Landscape.push_back(landscape);
        meta.PageRotate.push_back(g.Rotate);
        // Only pages that are landscape in their own space are turned. A 595 x 842 page with a
        // rotation of 90 is also shown as 842 x 595, but 90 % 180 is not 0, so it keeps its look.
        meta.PreviewRotateToPortrait.push_back(landscape && g.Rotate % 180 == 0);
    }
    return meta;
}

void ForceA4PortraitMeta(DocumentMeta& meta) {
    // A negative count becomes 0; cast directly to size_t it would turn into a huge list length.
    const auto n = static_cast<size_t>(std::max(meta.Pages, 0));
    meta.PageSizes.assign(n, {kA4WidthPt, kA4HeightPt});
    meta.UILayout.assign(n, {kA4WidthPt, kA4HeightPt});
    meta.Landscape.assign(n, false);
    meta.PageRotate.assign(n, 0);
    meta.PreviewRotateToPortrait.assign(n, false);
}

bool NeedsNormalize(const DocumentMeta* meta) {
    if (meta == nullptr) return true;
    // all_of is true for an empty list, so information with no pages asks for no rebuild.
    return !std::all_of(meta->PageSizes.begin(), meta->PageSizes.end(), IsA4Portrait);
}

int NormalizeDpi(double widthPt, double heightPt, bool turned) {
    if (turned) std::swap(widthPt, heightPt);
    // The smaller ratio makes the page fit in both directions. Letter, 612 x 792, gives 200 × 595
    // / 612 = 194.4, so 194; an unturned 842 x 595 page gives 141.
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
    // Empty input goes back before any temporary file is made.
    if (bytes.empty()) return bytes;
    auto in = fs::MakeTempFile("a4save_in_", ".pdf");
    if (!in) return Fail(in.error());
    // The guard is set before the write, so the file goes even when writing fails.
    fs::RemovedOnExit removeIn(*in);
    if (auto st = fs::WriteFileAtomic(*in, bytes, 0600); !st) return Fail(st.error());
    auto meta = ReadPDFMeta(*in);
    // An unreadable PDF is no error here, and the reason is dropped. Once a rebuild has begun,
    // though, its failures are returned.
    if (!meta || !NeedsNormalize(&*meta)) return bytes;
    auto out = fs::MakeTempFile("a4save_out_", ".pdf");
    if (!out) return Fail(out.error());
    fs::RemovedOnExit removeOut(*out);
    if (auto st = NormalizeFile(*in, *out); !st) return Fail(st.error());
    // The result is read into memory before the guards delete both files on leaving.
    return fs::ReadFile(*out);
}

Result<std::string> PagePNGAtDPI(const stdfs::path& pdf, int n, int dpi) {
    // A value out of range is replaced, not clamped: 1000 gives 200, not 600.
    if (dpi < 36 || dpi > 600) dpi = 200;
    // Callers count pages from 1, the renderer from 0.
    auto page = pdfrender::RenderPageImage(pdf.string(), n - 1, dpi);
    if (!page) return Wrapped(fmt::format("страница {}", n), page.error());
    return image::EncodePNG(*page);
}

Result<std::string> PagePNGBase64(const stdfs::path& pdf, int n, bool turnToPortrait,
                                  int quarterTurns) {
    auto page = pdfrender::RenderPageImage(pdf.string(), n - 1, kPreviewDpi);
    if (!page) return Wrapped(fmt::format("страница {}", n), page.error());
    // In C++ -1 % 4 is -1; adding 4 and taking the remainder again gives 3. With turnToPortrait
    // the sum can be 4, a full circle, which the next line treats as no turn.
    int turns = ((quarterTurns % 4) + 4) % 4 + (turnToPortrait ? 1 : 0);
    auto png = image::EncodePNG(turns % 4 == 0 ? *page : image::Rotate(*page, turns));
    if (!png) return Fail(png.error());
    return strings::Base64(*png);
}

// Enough for large documents; a document that needs more is hostile.
constexpr unsigned long long kOfficeAddressSpace = 2ULL << 30;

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
    // A bare file name has an empty parent path, which stands for the current directory.
    if (auto st = fs::MakeDirs(pdf.parent_path().empty() ? "." : pdf.parent_path()); !st) {
        return st;
    }

    // The suite is looked up here: behind the wrappers below, a missing one would only be an
    // exit code.
    auto program = FindProgram(with.Program);
    if (!program) {
        return Fail(fmt::format("word: офисный пакет не найден ({}): установите LibreOffice Writer",
                                with.Program));
    }

    auto work = fs::MakeTempDir("orvek_lo_");
    if (!work) return Wrapped(kConvertStep, work.error());
    fs::RemovedOnExit removeWork(*work);
    // Profile, temporary files and the document copy are the user's alone.
    ::chmod(work->c_str(), 0700);
    const stdfs::path tmp = *work / "tmp";
    // The profile folder given to the suite below must contain exactly this path, and the file
    // must be there before the start, as the suite reads its user settings from it.
    const stdfs::path settings = *work / "profile" / "user" / "registrymodifications.xcu";
    if (auto st = fs::MakeDirs(tmp); !st) return Wrapped(kConvertStep, st.error());
    if (auto st = fs::MakeDirs(settings.parent_path()); !st) {
        return Wrapped(kConvertStep, st.error());
    }
    if (auto st = fs::WriteFileAtomic(settings, kLockedDownSettings, 0600); !st) {
        return Wrapped(kConvertStep, st.error());
    }
    // A copy under a fixed name: the suite names its output after its input, and the copy's
    // external links can be cut without touching the user's file.
    stdfs::path copy = *work / "source.docx";
    if (auto st = fs::CopyFile(source, copy); !st) {
        return Fail(Error::Wrap(kOpenStep, st.error()).About(source.string()));
    }
    // The kind of the error is carried over, so a damaged document is still reported as Damaged
    // under the name of the user's file, not of the copy.
    if (auto st = NeutraliseExternalLinks(copy); !st) {
        return Fail(Error(fmt::format("{}: {}: {}", kOpenStep, source.string(), st.error().Text()),
                          st.error().Kind())
                        .About(source.string()));
    }
    const stdfs::path outDir = *work / "out";

    // No network (a namespace of its own where the system allows one) and a bounded address
    // space, so a hostile document can neither call out nor take the machine's memory.
    std::vector<std::string> argv;
    if (const auto& isolator = NetworkIsolator()) {
        argv = {*isolator, "--net", "--map-root-user"};
    }
    // ulimit -v counts in KiB: 2 GiB becomes 2097152.
    const std::string limitKiB = std::to_string(kOfficeAddressSpace / 1024);
    // The shell sets the limit and then replaces itself with the suite, which inherits it. The
    // program arrives as $0 and its arguments as "$@", so the shell never parses a path. The fixed
    // input filter stops the suite from guessing the format and importing plain text that is
    // merely named .docx.
    argv.insert(
        argv.end(),
        {"/bin/sh", "-c", "ulimit -v " + limitKiB + " 2>/dev/null; exec \"$0\" \"$@\"", *program,
         "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
         "-env:UserInstallation=" + FileURL(*work / "profile"), "--infilter=MS Word 2007 XML",
         "--convert-to", "pdf", "--outdir", outDir.string(), copy.string()});
    auto run = process::Run(argv, {.Env = {{"TMPDIR", tmp.string()}}, .Timeout = with.Timeout});
    if (!run) {
        if (run.error().Is(ErrorKind::NotFound)) {
            return Fail(fmt::format(
                "word: офисный пакет не найден ({}): установите LibreOffice Writer", with.Program));
        }
        return Wrapped(kConvertStep, run.error());
    }
    const stdfs::path made = outDir / "source.pdf";
    // Success is judged by the file produced, not by the exit code; an empty PDF counts as none.
    if (!fs::FileExists(made) || stdfs::file_size(made, ec) == 0) {
        std::string said = LastLine(*run);
        // The suite's own wording tells an unreadable document from a failed conversion.
        if (said.find("could not be loaded") != std::string::npos) {
            return Fail(Error(fmt::format("{}: {}: файл повреждён, защищён паролем или это не DOCX",
                                          kOpenStep, source.string()))
                            .About(source.string()));
        }
        return Fail(fmt::format("{}: офисный пакет не создал PDF (код {}){}", kConvertStep,
                                run->ExitCode, said.empty() ? "" : ": " + said));
    }
    // rename replaces an existing target in one step but fails across file systems, as when the
    // temporary folder is on another disk; then the bytes are copied and the leftover goes with
    // the work folder.
    if (::rename(made.c_str(), pdf.c_str()) == 0) return {};
    if (auto st = fs::CopyFile(made, pdf); !st) return Wrapped(kConvertStep, st.error());
    return {};
}

}  // namespace orvek::workdoc
