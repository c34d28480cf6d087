/*
 * Runs the operations on small PDFs made on the spot and judges the results with outside tools:
 * pdfinfo, pdftotext, pdfimages and qpdf must be on the path. Each test works in its own temporary
 * folder. Where the log matters, LoggedJob supplies a job with a fresh database to read back. The
 * tests cover stopping, results and their records, progress, kinds of error, stamping, and what
 * becomes of a source's encryption. The last one also uses the password store shared by the
 * process, which it clears before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "operations/compare.h"
#include "operations/pdf.h"
#include "operations/stamp.h"
#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"
#include "shared/passwords/passwords.h"
#include "shared/process/process.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::ops {
namespace {

using test::TempDir;

std::string Png(int w, int h) {
    return *image::EncodePNG(image::Image::Filled(w, h, 0, 0, 0, 255));
}

// Drops the value and keeps the error, so operations with different result types fit one table of
// cases.
template <typename T>
Status Outcome(const Result<T>& r) {
    if (!r) return Fail(r.error());
    return {};
}

// The number follows "Pages:", which is 6 characters long; std::stoi skips the spaces before it
// and stops at the line's end. -1 means pdfinfo failed or gave no count, which no expected value
// equals.
int Pages(const stdfs::path& pdf) {
    auto info = process::Run({"pdfinfo", pdf.string()});
    if (!info || info->ExitCode != 0) return -1;
    auto at = info->Out.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info->Out.substr(at + 6));
}

// qpdf exits with 0 only when it finds neither errors nor warnings, so a file it merely repairs
// fails here too.
bool QpdfAccepts(const stdfs::path& pdf) {
    auto r = process::Run({"qpdf", "--check", pdf.string()});
    return r && r->ExitCode == 0;
}

// A job whose log is a fresh database in dir, so a test can read back what it recorded.
struct LoggedJob {
    // The constructor uses EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit LoggedJob(const TempDir& dir) {
        auto log = oplog::Log::Open((dir / "log.db").string());
        EXPECT_TRUE(log) << log.error().Text();
        job.Log = std::make_shared<oplog::Log>(std::move(*log));
    }
    // Reads up to 100 entries, far more than a test here makes. A log that cannot be listed looks
    // empty.
    std::vector<oplog::Entry> Entries() const {
        auto list = job.Log->List(100);
        return list ? *list : std::vector<oplog::Entry>{};
    }
    Job job;
};

// Every operation asked to run with its job already stopped says so as a cancellation,
// records nothing and leaves the output as it was.
TEST(Operations, StoppedJobChangesNothing) {
    TempDir dir;
    const auto a = dir / "a.pdf", b = dir / "b.pdf", pic = dir / "p.png", out = dir / "out.pdf";
    // The inputs are real documents, so a bad file is not what makes an operation fail.
    test::WriteText(a, test::TextPdf({{"first"}, {"second"}}));
    test::WriteText(b, test::TextPdf({{"third"}}));
    test::WriteText(pic, Png(20, 10));
    // Known text in the output's place shows both an overwrite and a removal.
    test::WriteText(out, "earlier result");
    LoggedJob logged(dir);
    std::stop_source stop;
    // The stop is asked before any operation starts, so each has to notice it by itself at its
    // first check.
    stop.request_stop();
    logged.job.Stop = stop.get_token();
    const Job& job = logged.job;

    const std::vector<std::pair<const char*, std::function<Status()>>> cases = {
        {"merge",
         [&] {
             return Outcome(Merge({.Pages = {{a.string(), 0}}, .Output = out}, job));
         }},
        {"split",
         [&] { return Outcome(Split({.Input = a, .Folder = dir / "pieces", .Every = 1}, job)); }},
        {"extract",
         [&] { return Outcome(Extract({.Input = a, .Output = out, .Selection = {"1"}}, job)); }},
        {"rotate",
         [&] {
             return Outcome(Rotate({.Input = a, .Output = out, .Angles = {{1, 90}}}, job));
         }},
        {"protect",
         [&] { return Outcome(Protect({.Input = a, .Output = out, .UserPassword = "x"}, job)); }},
        {"unprotect",
         [&] { return Outcome(Unprotect({.Input = a, .Output = out, .Password = "x"}, job)); }},
        {"crop",
         [&] {
             return Outcome(CropPDF({.Input = a, .Output = out, .Rect = {0, 0, 100, 100}}, job));
         }},
        {"images", [&] { return Outcome(ImagesToPDF({.Inputs = {pic}, .Output = out}, job)); }},
        {"scan", [&] { return Outcome(ScanLook({.Input = a, .Output = out}, job)); }},
        {"text", [&] { return Outcome(ExtractText(a, job)); }},
        {"compare", [&] { return Outcome(CompareDocuments({.A = a, .B = b}, job)); }},
        {"export",
         [&] {
             return Outcome(ExportComparison(
                 {.Compare = {.A = a, .B = b}, .Kind = "table", .Output = out}, job));
         }},
        {"stamp", [&] { return Outcome(Stamp({.Input = a, .Output = out}, job)); }},
        {"watermark",
         [&] { return Outcome(Watermark({.Input = a, .Output = out, .Text = "КОПИЯ"}, job)); }},
        {"compress",
         [&] {
             // Compress returns an outcome with an optional Failure instead of a Result, so it is
             // turned into a Status by hand.
             auto o = Compress({.Input = a, .Output = out}, job);
             return o.Failure ? Status(Fail(*o.Failure)) : Status();
         }},
    };
    for (const auto& [name, run] : cases) {
        Status st = run();
        // This has to be an ASSERT: the next line reads the error, which exists only on failure.
        ASSERT_FALSE(st) << name;
        EXPECT_TRUE(st.error().Is(ErrorKind::Cancelled)) << name << ": " << st.error().Text();
        EXPECT_EQ(test::ReadText(out), "earlier result") << name;
    }
    // Split writes to a folder and not to out, so the loop's check of out says nothing about it.
    EXPECT_FALSE(stdfs::exists(dir / "pieces"));
    EXPECT_TRUE(logged.Entries().empty());
}

// The main paths, their results read back with the poppler and qpdf tools, each recorded once.
TEST(Operations, ResultsAreWholeAndRecorded) {
    TempDir dir;
    const auto a = dir / "a.pdf", b = dir / "b.pdf";
    test::WriteText(a, test::TextPdf({{"first"}, {"second"}, {"third"}}));
    test::WriteText(b, test::TextPdf({{"fourth"}}));
    LoggedJob logged(dir);
    const Job& job = logged.job;

    // Page indices in Merge count from 0: index 2 of a is "third", then the only page of b, then
    // "first". The output is given without an extension to see ".pdf" added.
    auto merged = Merge({.Pages = {{a.string(), 2}, {b.string(), 0}, {a.string(), 0}},
                         .Output = (dir / "merged").string()},
                        job);
    ASSERT_TRUE(merged) << merged.error().Text();
    EXPECT_EQ(merged->Output, (dir / "merged.pdf").string());
    EXPECT_EQ(merged->Protection, pdflib::Protection::None);
    EXPECT_EQ(test::PageTexts(merged->Output),
              (std::vector<std::string>{"third", "fourth", "first"}));
    EXPECT_TRUE(QpdfAccepts(merged->Output));

    // Three pages in twos give a piece of 2 and a last piece of the 1 left over.
    auto pieces = Split({.Input = a, .Folder = dir / "every2", .Every = 2}, job);
    ASSERT_TRUE(pieces) << pieces.error().Text();
    ASSERT_EQ(pieces->Pieces.size(), 2u);
    EXPECT_EQ(Pages(pieces->Pieces[0]), 2);
    EXPECT_EQ(Pages(pieces->Pieces[1]), 1);

    // A cut point of 1 falls after page 1, so the second piece starts with "second".
    auto cut = Split({.Input = a, .Folder = dir / "cut", .Points = {1}}, job);
    ASSERT_TRUE(cut) << cut.error().Text();
    ASSERT_EQ(cut->Pieces.size(), 2u);
    EXPECT_EQ(test::PageTexts(cut->Pieces[1]), (std::vector<std::string>{"second", "third"}));

    // Written over its own input: the source is read whole before it is replaced.
    const auto copy = dir / "copy.pdf";
    stdfs::copy_file(a, copy);
    // Rotate's angles name pages from 1, unlike Merge's indices: {2, 90} turns the second page.
    auto rotated = Rotate({.Input = copy, .Output = copy, .Angles = {{2, 90}}}, job);
    ASSERT_TRUE(rotated) << rotated.error().Text();
    // With a page range pdfinfo prints a rotation line for each page, so the untouched page 1 can
    // be checked beside the turned page 2.
    auto info = process::Run({"pdfinfo", "-f", "1", "-l", "3", copy.string()});
    ASSERT_TRUE(info && info->ExitCode == 0);
    EXPECT_NE(info->Out.find("Page    1 rot:   0\n"), std::string::npos) << info->Out;
    EXPECT_NE(info->Out.find("Page    2 rot:   90\n"), std::string::npos) << info->Out;
    EXPECT_EQ(Pages(copy), 3);

    auto text = ExtractText(b.string(), job);
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_NE(text->find("fourth"), std::string::npos);

    std::vector<std::string> logged_ops;
    for (const auto& e : logged.Entries()) logged_ops.push_back(e.Operation + ":" + e.Status);
    // Sorting leaves the order in which the log lists its entries out of the test. Both splits
    // must still appear, as each call makes its own entry.
    std::sort(logged_ops.begin(), logged_ops.end());
    EXPECT_EQ(logged_ops, (std::vector<std::string>{"extract-text:ok", "merge:ok", "rotate:ok",
                                                    "split:ok", "split:ok"}));
}

// Progress comes through the one callback, page by page, ending at the total.
TEST(Operations, CompressReportsEachPage) {
    TempDir dir;
    const auto a = dir / "a.pdf";
    test::WriteText(a, test::TextPdf({{"one"}, {"two"}, {"three"}}));
    std::vector<std::pair<int, int>> seen;
    Job job{.OnProgress = [&](const Progress& p) { seen.emplace_back(p.Done, p.Total); }};
    auto outcome = Compress({.Input = a, .Output = dir / "small.pdf"}, job);
    ASSERT_FALSE(outcome.Failure) << outcome.Failure->Text();
    ASSERT_FALSE(seen.empty());
    // The last report must be 3 of 3.
    EXPECT_EQ(seen.back(), std::make_pair(3, 3));
    // The count may stay the same from one report to the next but must not go back.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
    EXPECT_TRUE(QpdfAccepts(dir / "small.pdf"));
}

// A failed file still gives its output, the source byte for byte; a failure tells its kind.
TEST(Operations, FailuresKeepTheirKind) {
    TempDir dir;
    const auto bad = dir / "bad.pdf";
    // The content is plain text under a PDF name, so the file is there but cannot be read as a
    // PDF.
    test::WriteText(bad, "not a pdf at all");
    auto outcome = Compress({.Input = bad, .Output = dir / "out.pdf"}, Job{});
    ASSERT_TRUE(outcome.Failure);
    // The failure is reported and the output is still there, holding the source's text unchanged.
    EXPECT_EQ(test::ReadText(dir / "out.pdf"), "not a pdf at all");

    auto missing =
        Rotate({.Input = dir / "none.pdf", .Output = dir / "r.pdf", .Angles = {{1, 90}}}, Job{});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound)) << missing.error().Text();
    // A source that does not exist gives no output, unlike one that exists but cannot be
    // compressed.
    EXPECT_FALSE(stdfs::exists(dir / "r.pdf"));

    // Both sides are the unreadable file, yet the error must be about the kind, as BuildComparison
    // rejects "pdf" before it opens anything.
    auto kind =
        ExportComparison({.Compare = {.A = bad, .B = bad}, .Kind = "pdf", .Output = "x"}, Job{});
    ASSERT_FALSE(kind);
    EXPECT_TRUE(kind.error().Is(ErrorKind::BadArgument));
}

// Text export writes page by page into the output and can be stopped between pages: a
// stopped export leaves no output and no half-written file beside it.
TEST(Operations, TextExportStreamsAndStops) {
    TempDir dir;
    const auto a = dir / "a.pdf";
    test::WriteText(a, test::TextPdf({{"alpha"}, {"beta"}, {"gamma"}}));
    std::vector<int> pages;
    Job job{.OnProgress = [&](const Progress& p) { pages.push_back(p.Done); }};
    auto out = ExportText({.Input = a, .Output = dir / "text"}, job);
    ASSERT_TRUE(out) << out.error().Text();
    EXPECT_EQ(*out, (dir / "text.txt").string());
    const std::string text = test::ReadText(*out);
    // Form feeds stand between pages, so three pages have two.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << text;
    for (const char* w : {"alpha", "beta", "gamma"}) EXPECT_NE(text.find(w), std::string::npos);
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
    // pdftotext ends every page with a form feed, the last one too, so its count is one higher
    // than that of the export.
    auto poppler = process::Run({"pdftotext", a.string(), "-"});
    ASSERT_TRUE(poppler && poppler->ExitCode == 0);
    EXPECT_EQ(std::count(poppler->Out.begin(), poppler->Out.end(), '\f'), 3);  // one after each

    std::stop_source stop;
    Job stopping{.OnProgress =
                     [&](const Progress& p) {
                         // The stop is asked from inside the progress report of page 1, so the
                         // export has to notice it before it finishes the remaining pages.
                         if (p.Done == 1) stop.request_stop();
                     },
                 .Stop = stop.get_token()};
    auto stopped = ExportText({.Input = a, .Output = dir / "stopped.txt"}, stopping);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().Is(ErrorKind::Cancelled));
    // The whole folder is compared, so a leftover under any name would show, not only
    // "stopped.txt".
    EXPECT_EQ(test::Names(dir.Path()), (std::vector<std::string>{"a.pdf", "text.txt"}));
}

// Stamping in one go, as a script would: a picture placed on page 2 of a Letter document,
// saved once as a plain PDF that qpdf accepts, with the picture on the page it was put on.
TEST(Operations, StampInOneGo) {
    TempDir dir;
    stdfs::create_directory(dir / "tmp");
    // Temporary files go to a folder of the test's own, so anything left behind can be seen at the
    // end. The folder has to exist first.
    test::ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
    const auto doc = dir / "letter.pdf", out = dir / "stamped.pdf";
    // 612 x 792 points is Letter: 8.5 x 11 inches at 72 points an inch.
    test::WriteText(doc, test::pdf::HelveticaPages({{612, 792, {{72, 700, "page one"}}},
                                                    {612, 792, {{72, 700, "page two"}}}}));
    LoggedJob logged(dir);
    const std::string png = Png(60, 30);
    // PageIndex counts from 0, so 1 is the second page, which pdfimages lists as 2. The picture is
    // named only by its ID, and its bytes are asked for through Pictures.
    auto done = Stamp({.Input = doc,
                       .Output = out,
                       .Placements = {.Pages = {{.PageIndex = 1,
                                                 .Items = {{.Kind = "otherstamp",
                                                            .ID = 7,
                                                            .XUi = 300,
                                                            .YUi = 400,
                                                            .PreviewW = 120,
                                                            .PreviewH = 60}}}}},
                       .Pictures = [&](std::string_view, int64_t id) -> Result<std::string> {
                           // Only the ID used in the placement is answered, so a request for
                           // another one would come back as an error.
                           if (id != 7) return Fail("нет такой картинки", ErrorKind::NotFound);
                           return png;
                       }},
                      logged.job);
    ASSERT_TRUE(done) << done.error().Text();
    EXPECT_TRUE(QpdfAccepts(out));
    EXPECT_EQ(Pages(out), 2);
    auto images = process::Run({"pdfimages", "-list", out.string()});
    ASSERT_TRUE(images && images->ExitCode == 0);
    std::vector<int> pagesWithPicture;  // pages holding a 60 x 30 picture
    std::istringstream lines(images->Out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cols(line);
        std::string page, num, type, width, height;
        // The columns are read as text, so the table's heading and ruler simply do not match "60"
        // and "30" and are passed over.
        if (cols >> page >> num >> type >> width >> height && width == "60" && height == "30") {
            pagesWithPicture.push_back(std::stoi(page));
        }
    }
    // The list must be exactly {2}: a picture on page 1 or a second copy on page 2 would both make
    // it differ.
    EXPECT_EQ(pagesWithPicture, std::vector<int>{2}) << images->Out;
    auto entries = logged.Entries();
    // One entry for the whole run: the steps inside Stamp must not log themselves.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Operation, "stamp");
    EXPECT_EQ(entries[0].Output, out.string());
    // The working copies made on the way are gone.
    EXPECT_TRUE(test::Names(dir / "tmp").empty());
}

// ---- protection of results ----

// What qpdf shows of a file's encryption opened with password; "" when qpdf fails.
std::string ShownEncryption(const stdfs::path& pdf, const std::string& password) {
    auto r = process::Run({"qpdf", "--show-encryption", "--password=" + password, pdf.string()});
    // The exit code comes first, so a caller searching the text finds nothing when qpdf fails, and
    // its check fails as well.
    if (!r || r->ExitCode != 0) return {};
    return r->Out;
}

// The permission lines of that ("print low resolution: allowed", …), accessibility left out:
// revision 6 always allows it.
std::vector<std::string> PermissionLines(const std::string& shown) {
    std::vector<std::string> out;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
        // Both endings are needed, since ": not allowed" does not end with ": allowed". The lines
        // keep qpdf's order, so two lists can be compared directly.
        if ((line.ends_with(": allowed") || line.ends_with(": not allowed")) &&
            !line.starts_with("extract for accessibility")) {
            out.push_back(line);
        }
    }
    return out;
}

// The password is given as the user password. A failed run gives an empty text, in which no
// expected words are found.
std::string TextWith(const stdfs::path& pdf, const std::string& password) {
    auto r = process::Run({"pdftotext", "-upw", password, pdf.string(), "-"});
    return r && r->ExitCode == 0 ? r->Out : std::string();
}

// A page of text and a page holding a large lossless picture of noise, so that both kinds
// of compression make it smaller; encrypted by qpdf with the arguments of --encrypt.
stdfs::path ProtectedFixture(const TempDir& dir, const std::string& name,
                             const std::vector<std::string>& encrypt) {
    // The fixture's name is part of each helper file's name, so several fixtures can share one
    // folder.
    const auto text = dir / ("text-" + name), picture = dir / ("picture-" + name),
               plain = dir / ("plain-" + name);
    test::WriteText(text, test::TextPdf({{"alpha words"}}));
    // 900 pixels across 300 points is 216 pixels an inch, and 600 down 200 points is the same.
    pdflib::PicturePage noise{.Width = 900, .Height = 600, .PageWidthPt = 300, .PageHeightPt = 200};
    // A fixed seed gives the same noise on every run with the same C library. Three bytes a pixel
    // make 1,620,000 bytes, and noise hardly shrinks without loss.
    std::srand(7);
    noise.Color.resize(900 * 600 * 3);
    for (auto& c : noise.Color) c = static_cast<char>(std::rand());
    EXPECT_TRUE(pdflib::BuildFromPictures({noise}, picture));
    EXPECT_TRUE(pdflib::MergeFiles({text, picture}, plain));
    // qpdf refuses to write RC4 encryption unless weak algorithms are allowed; for the AES
    // fixtures the option changes nothing.
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt"};
    argv.insert(argv.end(), encrypt.begin(), encrypt.end());
    // The "--" closes the options of --encrypt; without it qpdf would take the file names as part
    // of them.
    argv.insert(argv.end(), {"--", plain.string(), (dir / name).string()});
    auto r = process::Run(argv);
    EXPECT_TRUE(r && r->ExitCode == 0) << (r ? r->Err : r.error().Text());
    return dir / name;
}

// Every tool that writes a result from a protected PDF gives it the source's encryption and
// permissions, opened by both passwords, text intact; or, asked to, none.
TEST(Operations, ProtectedSourcesGiveProtectedResults) {
    TempDir dir;
    stdfs::create_directory(dir / "tmp");
    test::ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
    // Remembered passwords live as long as the process, so any left by another test are dropped
    // first.
    passwords::ForgetAll();
    // The arguments are the user password, the owner password and the key length, then the limits.
    // Forbidding print gives the permissions something to lose.
    const auto aes = ProtectedFixture(dir, "aes.pdf", {"U", "O", "256", "--print=none"});
    // Same user password as aes.pdf but another owner password; merging the two is still expected
    // to keep the protection.
    const auto sameUser = ProtectedFixture(dir, "same.pdf", {"U", "O2", "256", "--print=none"});
    // Nothing in common with aes.pdf, which makes the merge of the two the Mixed case.
    const auto other = ProtectedFixture(dir, "other.pdf", {"V", "V", "256"});
    // RC4 opened with its owner password: written as AES-256 with both passwords.
    const auto rc4 = ProtectedFixture(
        dir, "rc4.pdf", {"U", "O", "128", "--use-aes=n", "--print=low", "--extract=n"});
    // The requests below carry no password: the operations find it here by the file's path. This
    // one is the user password, yet results must also open with "O".
    passwords::Remember(aes.string(), "U");
    passwords::Remember(sameUser.string(), "U");
    passwords::Remember(other.string(), "V");
    passwords::Remember(rc4.string(), "O");
    const std::string png = Png(60, 30);
    const Job job;

    using Run = std::function<Result<pdflib::Protection>(const stdfs::path& out, bool remove)>;
    auto compress = [&](const stdfs::path& source, bool keepText) -> Run {
        // source and keepText are copied because they are parameters of the outer lambda, gone by
        // the time the inner one runs. What is taken by reference belongs to the test and outlives
        // the rows.
        return [&, source, keepText](const stdfs::path& out, bool remove) {
            auto o = Compress({.Input = source,
                               .Output = out,
                               .Settings = {.KeepText = keepText},
                               .RemoveProtection = remove},
                              job);
            if (o.Failure) return Result<pdflib::Protection>(Fail(*o.Failure));
            // An output that was not made smaller would not show what compression does to the
            // encryption.
            EXPECT_FALSE(o.Unchanged) << "the fixture is to be made smaller";
            return Result<pdflib::Protection>(o.Protection);
        };
    };
    auto saved = [](const Result<Saved>& r) -> Result<pdflib::Protection> {
        if (!r) return Fail(r.error());
        return r->Protection;
    };
    auto merge = [&](const stdfs::path& second) -> Run {
        // second is copied for the same reason as source in compress.
        return [&, second](const stdfs::path& out, bool remove) {
            return saved(Merge({.Pages = {{aes.string(), 0}, {second.string(), 0}},
                                .Output = out,
                                .RemoveProtection = remove},
                               job));
        };
    };
    struct Row {
        const char* Name;
        stdfs::path Source;
        Run Write;
        // False only for compression that turns pages into pictures, where no text is left to
        // extract.
        bool Words;               // the text survives
        pdflib::Protection Kept;  // without RemoveProtection
    };
    const std::vector<Row> rows = {
        {"compress, pages as pictures", aes, compress(aes, false), false, pdflib::Protection::Kept},
        {"compress, text kept", aes, compress(aes, true), true, pdflib::Protection::Kept},
        {"compress rc4", rc4, compress(rc4, true), true, pdflib::Protection::Kept},
        {"rotate", aes,
         [&](const stdfs::path& out, bool remove) {
             return saved(Rotate(
                 {.Input = aes, .Output = out, .Angle = 90, .RemoveProtection = remove}, job));
         },
         true, pdflib::Protection::Kept},
        {"rotate rc4", rc4,
         [&](const stdfs::path& out, bool remove) {
             return saved(Rotate(
                 {.Input = rc4, .Output = out, .Angles = {{1, 180}}, .RemoveProtection = remove},
                 job));
         },
         true, pdflib::Protection::Kept},
        {"split", aes,
         [&](const stdfs::path& out, bool remove) -> Result<pdflib::Protection> {
             const auto folder = dir / "pieces";
             // Each row is written twice, with protection and without. An emptied folder keeps the
             // pieces of the first run out of the second.
             stdfs::remove_all(folder);
             auto r = Split(
                 {.Input = aes, .Folder = folder, .Every = 1, .RemoveProtection = remove}, job);
             if (!r) return Fail(r.error());
             // The fixture has a text page and a picture page, so Every = 1 gives two pieces. The
             // first holds "alpha words", which the loop looks for.
             EXPECT_EQ(r->Pieces.size(), 2u);
             // The first piece is the one looked at.
             stdfs::copy_file(r->Pieces.at(0), out, stdfs::copy_options::overwrite_existing);
             return r->Protection;
         },
         true, pdflib::Protection::Kept},
        {"extract", aes,
         [&](const stdfs::path& out, bool remove) {
             return saved(Extract(
                 {.Input = aes, .Output = out, .Selection = {"1"}, .RemoveProtection = remove},
                 job));
         },
         true, pdflib::Protection::Kept},
        {"merge, one password", aes, merge(sameUser), true, pdflib::Protection::Kept},
        {"merge, two passwords", aes, merge(other), true, pdflib::Protection::Mixed},
        {"stamps", aes,
         [&](const stdfs::path& out, bool remove) {
             return saved(Stamp(
                 {.Input = aes,
                  .Output = out,
                  .Placements = {.Pages = {{.PageIndex = 0,
                                            .Items = {{.Kind = "otherstamp",
                                                       .ID = 7,
                                                       .XUi = 300,
                                                       .YUi = 400,
                                                       .PreviewW = 120,
                                                       .PreviewH = 60}}}}},
                  .Pictures = [&](std::string_view, int64_t) -> Result<std::string> { return png; },
                  .RemoveProtection = remove},
                 job));
         },
         true, pdflib::Protection::Kept},
        {"watermark", aes,
         [&](const stdfs::path& out, bool remove) {
             return saved(Watermark({.Input = aes,
                                     .Output = out,
                                     .Text = "КОПИЯ",
                                     .FontDir = (dir / "fonts").string(),
                                     .RemoveProtection = remove},
                                    job));
         },
         true, pdflib::Protection::Kept},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const auto out = dir / "result.pdf";
        // The first pass keeps protection, the second removes it. Both check the returned value
        // and the file itself, since either could be wrong alone.
        auto kept = row.Write(out, false);
        ASSERT_TRUE(kept) << kept.error().Text();
        EXPECT_EQ(*kept, row.Kept);
        const std::string shown = ShownEncryption(out, "U");
        if (row.Kept == pdflib::Protection::Kept) {
            // Revision 6 with AESv3 is AES-256. The same is expected of the RC4 source, so keeping
            // protection means keeping passwords and permissions, not the old cipher.
            EXPECT_NE(shown.find("R = 6\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find("stream encryption method: AESv3"), std::string::npos) << shown;
            // The expected permissions are read from the source itself, so rows with different
            // limits share one check.
            EXPECT_EQ(PermissionLines(shown), PermissionLines(ShownEncryption(row.Source, "U")));
            EXPECT_NE(ShownEncryption(out, "O").find("Supplied password is owner password"),
                      std::string::npos);
            // ShownEncryption returns text only when qpdf exits with 0, so this also relies on
            // qpdf reporting a wrong password that way.
            EXPECT_TRUE(ShownEncryption(out, "wrong").starts_with("Incorrect password supplied"));
        } else {
            // Reached only by the Mixed row: with no password common to the sources, the merged
            // file is left open.
            EXPECT_NE(shown.find("File is not encrypted"), std::string::npos) << shown;
        }
        if (row.Words) {
            EXPECT_NE(TextWith(out, "U").find("alpha words"), std::string::npos);
        }

        // Deleted so that the second pass cannot be judged by the file of the first.
        stdfs::remove(out);
        auto removed = row.Write(out, true);
        ASSERT_TRUE(removed) << removed.error().Text();
        // Removed is expected of the two-password merge too, although its result is unencrypted
        // either way: the value tells what was asked for.
        EXPECT_EQ(*removed, pdflib::Protection::Removed);
        // An empty password must be enough now, both here and for the text below.
        EXPECT_NE(ShownEncryption(out, "").find("File is not encrypted"), std::string::npos);
        if (row.Words) {
            EXPECT_NE(TextWith(out, "").find("alpha words"), std::string::npos);
        }
        stdfs::remove(out);
    }
    // Nothing unprotected is left behind in the temporary folder.
    EXPECT_TRUE(test::Names(dir / "tmp").empty());
    // The passwords belong to files of this test's folder, so they are cleared for tests that run
    // later in the process.
    passwords::ForgetAll();
}

}  // namespace
}  // namespace orvek::ops
