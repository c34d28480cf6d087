/*
 * Checks the PDF page tools end to end on real files: page cards and thumbnails, merging,
 * splitting, rotating and the file dialogs. A test writes small PDFs or takes stored ones, calls
 * the service directly or with JSON arguments, then reads the results back and looks at the names
 * left on disk and the history rows. The fixture points TMPDIR at a folder of its own, so
 * temporary results can be found by name prefix. Refused calls are expected to leave neither
 * output files nor history rows. The service is started before a test and shut down after it,
 * while its folders still exist.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "pdfrender/pdfrender.h"
#include "services/pdftools.h"
#include "support/services_harness.h"
#include "support/testpdf.h"

namespace orvek {
namespace {

using nlohmann::json;
using organizer::PageRef;
using test::ReadText;
using test::TempDir;
using test::TestData;

class OrganizerServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { services = test::StartServices(dataDir, empty, shell); }
    // One test shuts the service down itself and then merges again, so this call must also work as
    // a second shut-down.
    void TearDown() override { services.PDFToolsService->Shutdown(); }

    PDFTools& tools() { return *services.PDFToolsService; }
    // The harness lists the newest entry first. Reversing it lets a test index rows in the order
    // of its own calls, so log[0] is the first operation that was logged.
    std::vector<json> Log() {
        auto out = test::LogEntries(*services.AppService);
        std::reverse(out.begin(), out.end());  // oldest first
        return out;
    }
    // Writes a PDF with one page per list entry into the work folder and returns its full path,
    // the form in which the tools take and report files.
    std::string Pdf(const std::string& name, const std::vector<test::TextPage>& pages) {
        auto path = work / name;
        test::WriteText(path, test::TextPdf(pages));
        return path.string();
    }
    // A PDFTools method called as the page calls it; a text answer or the rejection's text.
    Result<std::string> Bound(const std::string& method, const json& args) {
        // Going through the binding adds the conversion of JSON arguments, so a wrong argument
        // type comes back here as ErrorText, a case the typed C++ calls can't produce.
        auto r = test::CallBound(services, "PDFTools", method, args);
        if (!r.Ok) return Fail(r.ErrorText);
        // A file written where the user chose comes back with what became of its protection.
        if (r.Value->is_object()) return r.Value->at("output").get<std::string>();
        // Any other answer must be a JSON string; nlohmann::json throws on get when the type
        // differs, which fails the test.
        return r.Value->get<std::string>();
    }
    // Reduces a saved result to its path so that calls returning ops::Saved can stand in one table
    // with calls returning plain text. The error is passed on unchanged.
    static Result<std::string> OutputOf(const Result<ops::Saved>& r) {
        if (!r) return Fail(r.error());
        return r->Output;
    }
    // Names in the temporary folder starting with prefix.
    std::vector<std::string> TempNames(const std::string& prefix) {
        return test::Names(tmp.Path(), prefix);
    }

    // Members are built in declaration order and destroyed in reverse: tmp must precede tmpEnv,
    // which reads its path, and services comes last so that it goes before the folders and the
    // shell it was started with.
    TempDir dataDir, work, tmp;
    // Temporary results land in a folder of the test's own.
    test::ScopedEnv tmpEnv{"TMPDIR", tmp.Path().string()};
    resources::Tree empty;
    test::FakeShell shell;
    // Filled by SetUp; the helpers above dereference its service pointers, so they can't be used
    // before that.
    Services services;
};

using test::Names;
using test::PageTexts;

// Follows the group counter through several loads. A group belongs to one entry of the file list,
// not to a page, and the count runs on between calls until it is reset.
TEST_F(OrganizerServiceTest, ColourGroupsAcrossLoadsAndAfterReset) {
    auto two = Pdf("two.pdf", {{"A1"}, {"A2"}});
    auto one = Pdf("one.pdf", {{"B1"}});
    auto cards = tools().LoadPagesForOrganizer({two, one});
    ASSERT_TRUE(cards) << cards.error().Text();
    ASSERT_EQ(cards->size(), 3u);
    // Converting to JSON checks the key names the page receives as well as the values.
    json j = *cards;
    EXPECT_EQ(j[0]["pdfPath"], two);
    EXPECT_EQ(j[1]["pageIndex"], 1);
    // Page index 1 is the second page of the first file, so it keeps group 0; the next file starts
    // group 1.
    EXPECT_EQ(j[1]["groupId"], 0);
    EXPECT_EQ(j[1]["color"], "#2563eb");
    EXPECT_EQ(j[2]["groupId"], 1);
    EXPECT_EQ(j[2]["color"], "#16a34a");
    EXPECT_TRUE(j[2]["thumb"].get<std::string>().starts_with("data:image/jpeg;base64,"));

    auto more = tools().LoadPagesForOrganizer({one});
    ASSERT_TRUE(more);
    // The first load used groups 0 and 1, so the same file loaded again gets 2: a path seen before
    // doesn't get its old group back.
    EXPECT_EQ((*more)[0].GroupID, 2);
    EXPECT_EQ((*more)[0].Color, "#dc2626");

    // A file that cannot be opened takes no group; the error names it as given.
    auto bad = tools().LoadPagesForOrganizer({one, (work / "none.pdf").string()});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().Text().starts_with((work / "none.pdf").string() + ": "))
        << bad.error().Text();
    // In the failed load the first file had already taken group 3 and the missing one took none,
    // so the next number is 4.
    EXPECT_EQ((*tools().LoadPagesForOrganizer({one}))[0].GroupID, 4);

    tools().ResetOrganizerColorCounter();
    // The same path eighteen times over gives eighteen groups, since repeated entries aren't
    // joined.
    std::vector<std::string> eighteen(18, one);
    auto all = tools().LoadPagesForOrganizer(eighteen);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 18u);
    EXPECT_EQ((*all)[0].GroupID, 0);
    EXPECT_EQ((*all)[0].Color, "#2563eb");
    EXPECT_EQ((*all)[6].Color, "#ea580c");
    // Groups 6 and 16 share a colour, yet the first colour is back at 17 and not at a multiple of
    // ten. A palette cycle of ten would not meet both checks.
    EXPECT_EQ((*all)[16].Color, "#ea580c");
    EXPECT_EQ((*all)[17].GroupID, 17);
    EXPECT_EQ((*all)[17].Color, "#2563eb");
}

// A file that opens but has a page that won't render still uses up its group, unlike a file that
// can't be opened.
TEST_F(OrganizerServiceTest, AThumbnailThatFailsNamesFileAndPageAndTakesAGroup) {
    // The second page is too large to render at all.
    auto pdf = Pdf("huge.pdf", {{"small"}, {"huge", 20000, 20000}});
    auto cards = tools().LoadPagesForOrganizer({pdf});
    ASSERT_FALSE(cards);
    // Calling the renderer directly supplies the inner error text, so the checks below pin just
    // the prefix each method puts before it.
    auto direct = organizer::ThumbDataURL(pdf, 1);
    ASSERT_FALSE(direct);
    // Page index 1 is shown as page 2. Loading several files adds the bare file name, while the
    // thumbnails of a single file need the page number alone.
    EXPECT_EQ(cards.error().Text(), "huge.pdf стр.2: " + direct.error().Text());
    auto thumbs = tools().LoadPageThumbnails(pdf);
    ASSERT_FALSE(thumbs);
    EXPECT_EQ(thumbs.error().Text(), "стр.2: " + direct.error().Text());
    auto next = tools().LoadPagesForOrganizer({Pdf("one.pdf", {{"one"}})});
    ASSERT_TRUE(next);
    // Group 0 went to the file that failed, so the first good one gets 1.
    EXPECT_EQ((*next)[0].GroupID, 1);
}

// Output pages follow the list, whatever file or group they come from, and a page may appear more
// than once.
TEST_F(OrganizerServiceTest, MergeWritesPagesInOrderAndLogs) {
    auto a = Pdf("a.pdf", {{"Alpha one"}, {"Alpha two"}});
    auto b = Pdf("b.pdf", {{"Beta one"}});
    // As the page sends them.
    auto refs = json::parse(R"([{"pdfPath": ")" + b +
                            R"(", "pageIndex": 0, "groupId": 1, "color": "#16a34a"},
        {"pdfPath": ")" + a +
                            R"(", "pageIndex": 1.0, "groupId": 0, "color": "#2563eb"},
        {"pdfPath": ")" + b +
                            R"(", "pageIndex": 0, "groupId": 1, "color": "#16a34a"},
        {"pdfPath": ")" + a +
                            R"(", "pageIndex": 0, "groupId": 0, "color": "#2563eb"}])")
                    .get<std::vector<PageRef>>();
    // A target without an extension gets ".pdf" added, so the file is looked for as merged.pdf.
    ASSERT_TRUE(tools().ExportMergedPDF(refs, (work / "merged").string(), false));
    auto out = (work / "merged.pdf").string();
    EXPECT_EQ(PageTexts(out),
              (std::vector<std::string>{"Beta one", "Alpha two", "Beta one", "Alpha one"}));
    ASSERT_TRUE(
        tools().ExportMergedPDF({{a, 0}, {a, 0}, {a, 0}}, (work / "THREE.PDF").string(), false));
    // An upper-case extension already counts as one, so the name stays as given.
    EXPECT_EQ(PageTexts((work / "THREE.PDF").string()),
              (std::vector<std::string>{"Alpha one", "Alpha one", "Alpha one"}));
    EXPECT_FALSE(stdfs::exists(work / "THREE.PDF.pdf"));

    // The merge's working folder goes with it.
    EXPECT_TRUE(TempNames("pdforg_batch_").empty());

    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["module"], "pdftools");
    EXPECT_EQ(log[0]["operation"], "merge");
    // Sources are listed once each in order of first use: pages taken from b, a, b, a give b, a.
    EXPECT_EQ(log[0]["sources"], json({b, a}));
    EXPECT_EQ(log[0]["output"], out);
    EXPECT_EQ(log[0]["status"], "ok");
    EXPECT_EQ(log[0]["note"], "");
    // Three pages of one file still make a single source.
    EXPECT_EQ(log[1]["sources"], json({a}));
}

// Covers refused arguments as well as merges that fail on a source page; neither may leave a file
// or a history row.
TEST_F(OrganizerServiceTest, MergeRefusalsAndFailuresLeaveNothing) {
    auto a = Pdf("a.pdf", {{"Alpha one"}});
    auto target = (work / "out.pdf").string();
    struct Case {
        // The pages to merge, in output order, with zero-based page indexes. Messages count from
        // one: index 4 is reported as page 5, and the blank path in third place as page 3.
        std::vector<PageRef> Refs;
        std::string Out;
        std::string ErrorText;
    } cases[] = {
        {{{a, 0}}, "", "путь не задан"},
        {{{a, 0}, {a, 0}, {"  ", 0}}, target, "страница 3: не указан путь к исходному PDF"},
        {{}, target, "не выбрано ни одной страницы"},
        {{{a, 0}, {a, 4}},
         target,
         "не удалось взять страницу 5 из " + a + ": нет страницы 5 (всего страниц: 1)"},
        {{{TestData("pdf/encrypted-attachment.pdf").string(), 0}},
         target,
         "не удалось взять страницу 1 из " + TestData("pdf/encrypted-attachment.pdf").string() +
             ": файл защищён паролем"},
    };
    // The cases that name a target share one path, and the folder is checked after the loop, so a
    // file left by any of them would show.
    for (const auto& c : cases) {
        auto r = tools().ExportMergedPDF(c.Refs, c.Out, false);
        ASSERT_FALSE(r) << c.ErrorText;
        EXPECT_EQ(r.error().Text(), c.ErrorText);
    }
    EXPECT_EQ(Names(work.Path()), (std::vector<std::string>{"a.pdf"}));
    EXPECT_TRUE(Log().empty());

    // The temporary merge has its own wording for an empty list, different from that of the merge
    // to a chosen file.
    EXPECT_EQ(tools().ExportMergedPDFToTemp({}).error().Text(), "нет страниц для сборки");
    // Index 3 lies outside the one-page source; the next check makes sure the failure left no
    // temporary file.
    EXPECT_FALSE(tools().ExportMergedPDFToTemp({{a, 3}}));
    EXPECT_TRUE(TempNames("pdfcomp_merged_").empty());
    auto tmpOut = tools().ExportMergedPDFToTemp({{a, 0}, {a, 0}});
    ASSERT_TRUE(tmpOut);
    // Lies directly in TMPDIR, not in a subfolder.
    EXPECT_EQ(stdfs::path(*tmpOut).parent_path(), tmp.Path());
    EXPECT_TRUE(stdfs::path(*tmpOut).filename().string().starts_with("pdfcomp_merged_"));
    EXPECT_EQ(PageTexts(*tmpOut), (std::vector<std::string>{"Alpha one", "Alpha one"}));
    // The tools' own copy is no merge of the user's: no history row.
    EXPECT_TRUE(Log().empty());

    // The merged copy handed to the page goes at shut-down; a later merge still works.
    tools().Shutdown();
    // tmpOut still holds the path as text; what shut-down removes is the file behind it.
    EXPECT_FALSE(stdfs::exists(*tmpOut));
    ASSERT_TRUE(tools().ExportMergedPDF({{a, 0}}, (work / "again.pdf").string(), false));
    EXPECT_EQ(PageTexts((work / "again.pdf").string()), (std::vector<std::string>{"Alpha one"}));
}

// Runs the split entry points on one ten-page file, whose page texts carry their numbers so that
// the pieces show what they hold.
TEST_F(OrganizerServiceTest, SplitModesNamesAndLogs) {
    std::vector<test::TextPage> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back({"Page " + std::to_string(i)});
    auto src = Pdf("doc.pdf", ten);

    auto dir = tools().SplitPDF(src, "everyN", 3, "");
    ASSERT_TRUE(dir) << dir.error().Text();
    EXPECT_TRUE(stdfs::path(*dir).filename().string().starts_with("pdf_split_"));
    // Ten pages by three give 1-3, 4-6, 7-9 and a last piece of one page, named by the single
    // number 10. The list is in text order, which puts 10 before 4-6.
    EXPECT_EQ(Names(*dir), (std::vector<std::string>{"doc_стр_1-3.pdf", "doc_стр_10.pdf",
                                                     "doc_стр_4-6.pdf", "doc_стр_7-9.pdf"}));
    EXPECT_EQ(PageTexts((stdfs::path(*dir) / "doc_стр_4-6.pdf").string()),
              (std::vector<std::string>{"Page 4", "Page 5", "Page 6"}));

    // Spaces and empty entries in the page list are skipped, while order and repeats are kept: the
    // text gives pages 5, 2, 5. The count of 0 doesn't matter in this mode.
    auto file = tools().SplitPDF(src, "extract", 0, " 5, 2 ,,5 ");
    ASSERT_TRUE(file) << file.error().Text();
    EXPECT_EQ(PageTexts(*file), (std::vector<std::string>{"Page 5", "Page 2", "Page 5"}));

    // Neither level of this folder exists yet; the split has to create both.
    auto into = work / "pieces" / "deeper";
    // A point is the last page of a piece. Of 3, 3, 7, 10, 0 the repeat, the end of the document
    // and the zero add no cut, so cuts after 3 and 7 leave 1-3, 4-7 and 8-10.
    auto pts = OutputOf(tools().SplitAtPointsInto(src, {3, 3, 7, 10, 0}, into.string(), false));
    ASSERT_TRUE(pts) << pts.error().Text();
    EXPECT_EQ(*pts, into.string());
    EXPECT_EQ(Names(into),
              (std::vector<std::string>{"doc_стр_1-3.pdf", "doc_стр_4-7.pdf", "doc_стр_8-10.pdf"}));
    // With no points the whole document comes out as one piece.
    auto tmpPts = tools().SplitAtPoints(src, {});
    ASSERT_TRUE(tmpPts);
    EXPECT_TRUE(stdfs::path(*tmpPts).filename().string().starts_with("pdf_split_pts_"));
    EXPECT_EQ(Names(*tmpPts), (std::vector<std::string>{"doc_стр_1-10.pdf"}));

    auto ex =
        OutputOf(tools().ExtractSelectedInto(src, {5, 2, 5}, (work / "picked").string(), false));
    ASSERT_TRUE(ex);
    EXPECT_EQ(*ex, (work / "picked.pdf").string());
    EXPECT_EQ(PageTexts(*ex), (std::vector<std::string>{"Page 5", "Page 2", "Page 5"}));

    auto log = Log();
    // One row for each of the five calls, the temporary results included, unlike the temporary
    // merge, which isn't logged.
    ASSERT_EQ(log.size(), 5u);
    std::vector<std::string> notes;
    for (auto& e : log) {
        EXPECT_EQ(e["operation"], "split");
        EXPECT_EQ(e["sources"], json({src}));
        notes.push_back(e["note"]);
    }
    // The extraction note repeats the page list exactly as typed, hence the two spaces after the
    // word.
    EXPECT_EQ(notes, (std::vector<std::string>{"по 3 стр.", "извлечение  5, 2 ,,5 ", "по разрезам",
                                               "по разрезам", "извлечение выбранных"}));
    EXPECT_EQ(log[0]["output"], *dir);
    EXPECT_EQ(log[2]["output"], into.string());
}

// The calls run while the table is being built, so by the time the loop starts any stray files
// would already be on disk.
TEST_F(OrganizerServiceTest, SplitRefusals) {
    auto src = Pdf("doc.pdf", {{"Page 1"}, {"Page 2"}});
    test::WriteText(work / "junk.pdf", "%PDF-1.4\nnot a pdf");
    auto junk = (work / "junk.pdf").string();
    struct Case {
        Result<std::string> Got;
        std::string ErrorText;
    } cases[] = {
        {tools().SplitPDF("  ", "everyN", 2, ""), "файл не выбран"},
        {tools().SplitPDF(src, "EveryN", 2, ""), "неизвестный режим: EveryN"},
        {tools().SplitPDF(src, "everyN", 0, ""), "число страниц должно быть >= 1"},
        {tools().SplitPDF(src, "extract", 0, " , ,"), "укажите страницы для извлечения"},
        {tools().SplitPDF(src, "extract", 0, "3"), "страница 3 вне документа (всего страниц: 2)"},
        {tools().SplitAtPoints("", {1}), "файл не выбран"},
        {OutputOf(tools().SplitAtPointsInto(src, {1}, " ", false)), "папка не выбрана"},
        {OutputOf(tools().ExtractSelectedInto(src, {1}, "", false)), "путь не задан"},
        {OutputOf(tools().ExtractSelectedInto(src, {}, (work / "x").string(), false)),
         "укажите страницы для извлечения"},
        {OutputOf(tools().ExtractSelectedInto(src, {0}, (work / "x").string(), false)),
         "страница 0 вне документа (всего страниц: 2)"},
        {OutputOf(tools().SplitAtPointsInto(junk, {1}, (work / "into").string(), false)),
         junk + ": файл повреждён"},
        {tools().SplitPDF(junk, "everyN", 1, ""), junk + ": файл повреждён"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.Got) << c.ErrorText;
        // Looks for the text inside the message, so wording around it may vary.
        EXPECT_NE(c.Got.error().Text().find(c.ErrorText), std::string::npos)
            << c.Got.error().Text();
    }
    // Nothing half-written: no pieces, no output files, no temporary folders or files left.
    EXPECT_EQ(Names(work.Path()), (std::vector<std::string>{"doc.pdf", "into", "junk.pdf"}));
    EXPECT_TRUE(stdfs::is_empty(work / "into"));
    // Without a trailing underscore the prefix matches both kinds of split folder, pdf_split_ and
    // pdf_split_pts_.
    EXPECT_TRUE(TempNames("pdf_split").empty());
    EXPECT_TRUE(TempNames("pdf_extract_").empty());
    EXPECT_TRUE(Log().empty());
}

// Angles are added to the rotation a page already has, so results are judged by the page size as
// displayed: a quarter turn swaps width and height.
TEST_F(OrganizerServiceTest, RotationResultsAndLogs) {
    auto src = TestData("pdf/rotation.pdf").string();
    auto r = tools().RotatePDF(src, -90, "2");
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_TRUE(stdfs::path(*r).filename().string().starts_with("pdf_rotate_"));
    // Cuts the sizes to whole points so that they compare as exact pairs. A file that doesn't open
    // gives an empty list.
    auto sizes = [](const std::string& pdf) {
        auto doc = pdfrender::Open(pdf);
        std::vector<std::pair<int, int>> out;
        for (int i = 0; doc && i < doc->PageCount(); ++i) {
            auto s = doc->PageSizePt(i);
            out.emplace_back(static_cast<int>(s->Width), static_cast<int>(s->Height));
        }
        return out;
    };
    auto before = sizes(src);
    ASSERT_EQ(before.size(), 2u);
    // Page 2 stood at 90; turned back to 0 its box is upright again.
    auto after = sizes(*r);
    // Page 1 wasn't in the selection "2" and keeps its size.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], std::make_pair(before[1].second, before[1].first));

    // The angles as the text older callers send; the keys may carry spaces.
    auto per = Bound("RotatePerPage", {src, R"({" 1 ": 450, "2": -90})"});
    ASSERT_TRUE(per) << per.error().Text();
    after = sizes(*per);
    EXPECT_EQ(after[0], std::make_pair(before[0].second, before[0].first));
    EXPECT_EQ(after[1], std::make_pair(before[1].second, before[1].first));

    auto copy = OutputOf(
        tools().RotatePerPageInto(src, {{1, 0}, {2, 360}}, (work / "same").string(), false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, (work / "same.pdf").string());
    // Turns of 0 and 360 change nothing, and the output is then a byte-for-byte copy of the source
    // instead of a rewritten PDF.
    EXPECT_EQ(ReadText(*copy), ReadText(src));
    // The text "null" is accepted as no angles at all and still produces the output file.
    auto nullCopy = Bound("RotatePerPageInto", {src, "null", (work / "null.Pdf").string(), false});
    ASSERT_TRUE(nullCopy);
    EXPECT_EQ(*nullCopy, (work / "null.Pdf").string());

    auto log = Log();
    // Copies without any turn count as operations too, which makes four rows.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["operation"], "rotate");
    EXPECT_EQ(log[0]["note"], "-90°");
    // Per-page turns have no single angle to show, so the note is empty.
    EXPECT_EQ(log[1]["note"], "");
    EXPECT_EQ(log[2]["output"], *copy);
    EXPECT_EQ(log[3]["sources"], json({src}));
}

// An angle must be a multiple of 90, and RotatePDF refuses 0 too, although the per-page call
// accepts it. Angles sent as text and as a JSON object are read by different steps, which is why
// similar mistakes give different messages.
TEST_F(OrganizerServiceTest, RotationRefusalsLeaveNothing) {
    auto src = TestData("pdf/rotation.pdf").string();
    auto locked = TestData("pdf/encrypted-attachment.pdf").string();
    auto out = (work / "out.pdf").string();
    struct Case {
        Result<std::string> Got;
        std::string ErrorText;
    } cases[] = {
        {tools().RotatePDF(" ", 90, ""), "файл не выбран"},
        {tools().RotatePDF(src, 45, ""), "недопустимый угол: 45"},
        {tools().RotatePDF(src, 0, ""), "недопустимый угол: 0"},
        {tools().RotatePDF(src, 90, "1, x"), "неверный выбор страниц: \"x\""},
        {Bound("RotatePerPage", {src, ""}), "аргумент «angles»: неверный формат углов: "},
        {tools().RotatePerPage(src, {{1, 100}}), "недопустимый угол для стр.1: 100"},
        {Bound("RotatePerPage", {src, R"({"1": 100})"}), "недопустимый угол для стр.1: 100"},
        {Bound("RotatePerPage", {src, R"({"один": 90})"}), "неверный номер страницы \"один\": "},
        {Bound("RotatePerPage", {src, {{"один", 90}}}),
         "аргумент «angles»: ключ «один»: ожидалось целое число"},
        {Bound("RotatePerPage", {src, {{"1", "90"}}}),
         "аргумент «angles»: поле «1»: ожидалось целое число, получен текст"},
        {OutputOf(tools().RotatePerPageInto(src, {}, "  ", false)), "путь не задан"},
        {Bound("RotatePerPageInto", {src, "[1]", out, false}), "неверный формат углов: "},
        {Bound("RotatePerPageInto", {src, json::array({1}), out, false}),
         "аргумент «angles»: ожидался объект, получен список"},
        {OutputOf(tools().RotatePerPageInto(locked, {{1, 90}}, out, false)),
         locked + ": файл защищён паролем"},
        {tools().RotatePDF(locked, 90, ""), locked + ": файл защищён паролем"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.Got) << c.ErrorText;
        // Several expected texts end in a colon; the detail that follows them isn't pinned here.
        EXPECT_NE(c.Got.error().Text().find(c.ErrorText), std::string::npos)
            << c.Got.error().Text();
    }
    // The sources come from the stored test data, so nothing at all should appear in the work
    // folder.
    EXPECT_TRUE(stdfs::is_empty(work.Path()));
    EXPECT_TRUE(TempNames("pdf_rotate_").empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(OrganizerServiceTest, PageThumbnails) {
    auto src = Pdf("doc.pdf", {{"Page 1", 1000, 500}, {"Page 2", 150, 300}});
    auto thumbs = tools().LoadPageThumbnails(src);
    ASSERT_TRUE(thumbs) << thumbs.error().Text();
    json j = *thumbs;
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[1]["pageIndex"], 1);
    // The second card must carry the image of index 1, so a mix-up between pages would show.
    EXPECT_EQ(j[1]["thumb"], *organizer::ThumbDataURL(src, 1));
    EXPECT_EQ(tools().LoadPageThumbnails(" ").error().Text(), "файл не выбран");
    auto missing = (work / "none.pdf").string();
    // The message for a missing file is the renderer's own, with nothing added.
    EXPECT_EQ(tools().LoadPageThumbnails(missing).error().Text(),
              pdfrender::PageCount(missing).error().Text());
}

TEST_F(OrganizerServiceTest, SaveDialog) {
    // The dialogs take these answers in order; the empty one stands for a cancelled dialog, which
    // gives an empty path and no error.
    shell.Answers = {{"/x/m.pdf"}, {}, {"/a.pdf", "/b.pdf"}};
    EXPECT_EQ(*tools().DialogSavePDF(""), "/x/m.pdf");
    EXPECT_EQ(*tools().DialogSavePDF("scan.pdf"), "");
    EXPECT_EQ(*tools().DialogOpenPDFsOrganizer(), (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
    auto& a = shell.AskedDialogs;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].Kind, "saveFile");
    EXPECT_EQ(a[0].Options.Title, "Сохранить PDF");
    // An empty suggestion falls back to merged.pdf, while a given name is passed on as it is.
    EXPECT_EQ(a[0].Options.DefaultName, "merged.pdf");
    EXPECT_TRUE(a[0].Options.DefaultDir.empty());
    EXPECT_EQ(a[0].Options.Filters[0].DisplayName, "PDF");
    EXPECT_EQ(a[0].Options.Filters[0].Pattern, "*.pdf");
    EXPECT_TRUE(a[0].Options.CanCreateDirs);
    EXPECT_EQ(a[1].Options.DefaultName, "scan.pdf");
    EXPECT_EQ(a[2].Kind, "openFiles");
    EXPECT_EQ(a[2].Options.Title, "Выберите PDF-файлы");
}

}  // namespace
}  // namespace orvek
