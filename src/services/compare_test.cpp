/*
 * Runs the comparison service end to end on small DOCX, PDF and XLSX files that the tests mostly
 * build themselves. Services are started on one temporary folder while the documents live in
 * another, and a shell with a queue of answers takes the place of the dialogs. Some calls go
 * straight to the service, others by name through the registry, which also tests the argument
 * checks and the JSON keys the page reads. Many tests end with the operation log: finished work
 * leaves an entry, while failed or cancelled work leaves none.
 */
#include "services/compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <regex>

#include <fmt/format.h>

#include "services/services.h"
#include "support/testpdf.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek {
namespace {

using compare::FmtRun;
using compare::Row;
using extract::Para;
using extract::Run;
using test::LinesPdf;
using test::ReadText;
using test::TempDir;
using test::WriteText;
using test::WriteZip;

// ---- fixtures -----------------------------------------------------------------------------

constexpr const char* kW =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// The one declaration covers each part by its .xml extension. These packages have no relationship
// parts, so the tests count on the reader finding word/document.xml by its path.
const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>)";

// Puts body and numbering into the XML as they are, so they must already be well formed. The
// numbering part is written only when given; paragraphs that use kNumbered need it to get their
// number.
void WriteDocx(const stdfs::path& path, const std::string& body,
               const std::string& numbering = "") {
    std::vector<test::ZipEntry> e = {
        {"[Content_Types].xml", kContentTypes},
        {"word/document.xml",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + kW + "><w:body>" +
             body + "</w:body></w:document>"}};
    if (!numbering.empty()) {
        e.push_back({"word/numbering.xml",
                     std::string("<w:numbering ") + kW + ">" + numbering + "</w:numbering>"});
    }
    WriteZip(path, e);
}

// Wraps runs in a paragraph. The properties, when given, come before the runs, where
// WordprocessingML expects them. An empty inner text makes an empty paragraph.
std::string P(const std::string& inner, const std::string& props = "") {
    return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + inner + "</w:p>";
}
// Wraps text in a run. The space attribute keeps blanks at the ends of the text, which could
// otherwise be dropped. The text is not escaped, so it must not contain "<" or "&".
std::string R(const std::string& text, const std::string& props = "") {
    return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// Starts a new line without ending the paragraph, so one paragraph gives two rows.
const std::string kBreak = "<w:r><w:br/></w:r>";
// The same element with type "page" starts a new page instead, and the row that follows carries
// the page mark.
const std::string kPageBreakRun = R"(<w:r><w:br w:type="page"/></w:r>)";

// One decimal level that starts at 1 with the pattern "%1.", so the first paragraph in the list is
// numbered "1.". List 1 refers to definition 0.
const std::string kDecimalList =
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
// Puts a paragraph at level 0 of list 1, which is defined in kDecimalList.
const std::string kNumbered = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";

// A document whose first paragraph holds a soft line break, followed by paragraphs with
// formatting of their own: the rows after the break must still get their own paragraph's.
std::string ContractBody(const std::string& centred) {
    // Gives eight rows: two from the first paragraph with its break, one each for the heading and
    // the centred paragraph, two from the numbered one, one after the page break, and one for the
    // table row, whose two cells share a row. The tests below rely on this count and order.
    return P(R("Первая строка") + kBreak + R("вторая строка")) +
           P(R("Заголовок", "<w:b/>"), R"(<w:pStyle w:val="Heading1"/>)") +
           P(R(centred, "<w:i/>"), R"(<w:jc w:val="center"/>)") +
           P(R("Пункт") + kBreak + R("продолжение пункта", "<w:u/>"), kNumbered) +
           P(kPageBreakRun + R("Новая страница")) + "<w:tbl><w:tr><w:tc>" + P(R("Ячейка 1")) +
           "</w:tc><w:tc>" + P(R("Ячейка 2")) + "</w:tc></w:tr></w:tbl>";
}

// ---- a shell whose dialogs answer from a queue ---------------------------------------------

struct DialogShell : bridge::Shell {
    // One answer is used up per dialog, from the front. As each is a Result, a test can queue a
    // failing dialog too.
    std::deque<Result<std::string>> Answers;
    std::vector<std::pair<std::string, bridge::DialogOptions>> Asked;  // kind, options

    // Records the request before it looks for an answer, so Asked also counts dialogs that are
    // cancelled or fail. An empty queue answers with an empty path, which the service takes as
    // cancelled.
    Result<std::string> Next(const char* kind, const bridge::DialogOptions& o) {
        Asked.emplace_back(kind, o);
        if (Answers.empty()) return std::string();
        auto a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void Emit(std::string_view, const nlohmann::json&) override {}
    Result<std::string> OpenFile(const bridge::DialogOptions& o) override {
        return Next("open", o);
    }
    // Neither recorded nor answered from the queue, unlike the dialogs for a single path.
    Result<std::vector<std::string>> OpenFiles(const bridge::DialogOptions&) override {
        return std::vector<std::string>{};
    }
    Result<std::string> PickFolder(const bridge::DialogOptions& o) override {
        return Next("folder", o);
    }
    Result<std::string> SaveFile(const bridge::DialogOptions& o) override {
        return Next("save", o);
    }
    // With no screens, start-up has nothing to size the window to.
    Result<std::vector<bridge::Screen>> Screens() override { return std::vector<bridge::Screen>{}; }
    void SetSize(int, int) override {}
    void Center() override {}
    void Unminimise() override {}
    void Show() override {}
    void OnFileDrop(bridge::DropHandler) override {}
};

// The i-th dialog asked was a save dialog as the comparison's saves open it: in the Downloads
// folder, one filter, new folders allowed.
void ExpectSaveDialog(const DialogShell& shell, size_t i, const std::string& title,
                      const std::string& name, const bridge::FileFilter& filter) {
    // Keeps the next line from reading past the end. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    ASSERT_LT(i, shell.Asked.size());
    const auto& [kind, o] = shell.Asked[i];
    EXPECT_EQ(kind, "save");
    EXPECT_EQ(o.Title, title);
    EXPECT_EQ(o.DefaultName, name);
    // The folder depends on the machine's home, so here it only has to be set;
    // SaveDialogStartsInDownloads checks which one it is.
    EXPECT_FALSE(o.DefaultDir.empty());
    ASSERT_EQ(o.Filters.size(), 1u);
    EXPECT_EQ(o.Filters[0].DisplayName, filter.DisplayName);
    EXPECT_EQ(o.Filters[0].Pattern, filter.Pattern);
    EXPECT_TRUE(o.CanCreateDirs);
}

// The order of the members matters. The services hold pointers to the shell and the resource tree,
// and the registry is bound to the services; as members are destroyed from the last to the first,
// each user goes before what it uses.
class CompareServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppConfig c;
        c.Resources = &noResources;
        services = Services::Create(paths::Locations(exeDir.Path()), c);
        // Opens the log, so it must come before any call whose entry a test looks for.
        services.Startup(&shell);
        services.Bind(registry);
    }
    void TearDown() override { services.Shutdown(); }

    Compare& svc() { return *services.CompareService; }
    // The newest entry comes first. The Result is taken without a check, so this is for use while
    // the services are running.
    std::vector<oplog::Entry> Log() { return *services.AppService->ListOperations(0); }
    std::string Path(const std::string& name) { return (dir / name).string(); }

    // Holds the program's own files, apart from dir, so that a test can compare the full listing
    // of dir with the documents it expects there.
    TempDir exeDir;
    TempDir dir;
    resources::Tree noResources;
    DialogShell shell;
    Services services;
    bridge::Registry registry;
};

// ---- document comparison -------------------------------------------------------------------

TEST_F(CompareServiceTest, DocumentErrorsAreReportedAndNotLogged) {
    WriteText(dir / "отчёт.txt", "текст");
    WriteDocx(dir / "a.docx", P(R("x")));
    WriteText(dir / "broken.docx", "not a zip");
    // A folder with a .docx name must be reported as not found, because only a file counts as a
    // document.
    stdfs::create_directory(dir / "папка.docx");
    // The order of the checks shows in the answers: blank paths first, then whether the file
    // exists, then its format. So "a", which neither exists nor has an extension, is reported as
    // not found and not as unsupported. Either side can be the one at fault.
    struct {
        std::string left, right, error;
    } cases[] = {
        {"", Path("a.docx"), "выберите оба документа для сравнения"},
        {Path("a.docx"), "   ", "выберите оба документа для сравнения"},
        {Path("нет.docx"), Path("a.docx"), "файл не найден: нет.docx"},
        {Path("a.docx"), Path("папка.docx"), "файл не найден: папка.docx"},
        {Path("a.docx"), Path("отчёт.txt"), "отчёт.txt: формат не поддерживается: .txt"},
        {Path("отчёт.txt"), Path("a.docx"), "отчёт.txt: формат не поддерживается: .txt"},
        {Path("a.docx"), Path("a"), "файл не найден: a"},
    };
    for (const auto& c : cases) {
        auto r = svc().CompareDocuments(c.left, c.right);
        ASSERT_FALSE(r) << c.left << " | " << c.right;
        EXPECT_EQ(r.error().Text(), c.error);
    }
    // A damaged DOCX: the reader's error behind the file's name.
    auto r = svc().CompareDocuments(Path("a.docx"), Path("broken.docx"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Text().starts_with("broken.docx: ")) << r.error().Text();
    // The seven cases and the damaged file all failed, and none of them left an entry.
    EXPECT_TRUE(Log().empty());
}

TEST_F(CompareServiceTest, SameDocumentGivesEqualRowsWithTheirFormatting) {
    WriteDocx(dir / "договор.docx", ContractBody("По центру"), kDecimalList);
    // Blanks and line ends round a path are trimmed; the log further down shows the same path
    // twice without them.
    auto r = svc().CompareDocuments("  " + Path("договор.docx") + "\n", Path("договор.docx"));
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->NameA, "договор.docx");
    EXPECT_EQ(r->NameB, "договор.docx");
    // Counts are not negative, so a sum of zero means that each of them is zero.
    EXPECT_EQ(r->Stats.Added + r->Stats.Removed + r->Stats.Changed, 0);
    ASSERT_EQ(r->Rows.size(), 8u);
    for (const Row& row : r->Rows) {
        EXPECT_EQ(row.LeftType, "equal");
        // The same file is on both sides, so whatever formatting the reader finds must match,
        // whether it is present or absent.
        EXPECT_EQ(row.LeftRuns, row.RightRuns);
        EXPECT_EQ(row.LeftAlign, row.RightAlign);
        EXPECT_EQ(row.LeftBold, row.RightBold);
        EXPECT_EQ(row.LeftHeading, row.RightHeading);
        EXPECT_EQ(row.LeftNum, row.RightNum);
        EXPECT_EQ(row.LeftCells, row.RightCells);
    }
    // Row 6 is the paragraph that starts with the page break: rows 0 and 1 come from the first
    // paragraph, 2 and 3 from the next two, 4 and 5 from the numbered one.
    EXPECT_TRUE(r->Rows[6].PageBreak);

    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Module, "compare");
    EXPECT_EQ(log[0].Operation, "compare");
    EXPECT_EQ(log[0].Sources,
              (std::vector<std::string>{Path("договор.docx"), Path("договор.docx")}));
    EXPECT_EQ(log[0].Output, "");
    EXPECT_EQ(log[0].Status, "ok");
    EXPECT_EQ(log[0].Note, "");
}

// Rows count lines; a paragraph with a line break spans two of them. Every row must carry the
// formatting of the paragraph its own line came from.
TEST_F(CompareServiceTest, FormattingFollowsTheParagraphOfEachLine) {
    // The two documents differ only in the centred paragraph, so exactly one row, number 3, may be
    // a change.
    WriteDocx(dir / "old.docx", ContractBody("По центру"), kDecimalList);
    WriteDocx(dir / "new.docx", ContractBody("По центру листа"), kDecimalList);
    auto r = svc().CompareDocuments(Path("old.docx"), Path("new.docx"));
    ASSERT_TRUE(r) << r.error().Text();
    const auto& rows = r->Rows;
    ASSERT_EQ(rows.size(), 8u);

    // What the left side of each row must carry. The flags of a run are bold, italic and
    // underline, in that order and false when left out. The number "1." stands only on the first
    // line of its paragraph: row 5 continues the same paragraph and has none. Row 5 is also
    // underlined while row 4 is not, since their runs differ.
    struct {
        std::string text, type;
        std::vector<FmtRun> runs;
        std::string align;
        bool bold;
        int heading;
        std::string num;
        bool pageBreak;
    } want[] = {
        {"Первая строка", "equal", {{"Первая строка"}}, "", false, 0, "", false},
        {"вторая строка", "equal", {{"вторая строка"}}, "", false, 0, "", false},
        {"Заголовок", "equal", {{"Заголовок", true}}, "", true, 1, "", false},
        {"По центру", "change", {{"По центру", false, true}}, "center", false, 0, "", false},
        {"Пункт", "equal", {{"Пункт"}}, "", false, 0, "1.", false},
        {"продолжение пункта",
         "equal",
         {{"продолжение пункта", false, false, true}},
         "",
         false,
         0,
         "",
         false},
        {"Новая страница", "equal", {{"Новая страница"}}, "", false, 0, "", true},
        {"Ячейка 1\tЯчейка 2", "equal", {}, "", false, 0, "", false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        const auto& w = want[i];
        EXPECT_EQ(row.LeftText, w.text);
        EXPECT_EQ(row.LeftType, w.type);
        // No row here is an addition, so the left line numbers run along with the rows.
        EXPECT_EQ(row.SrcA, static_cast<int>(i));
        EXPECT_EQ(row.LeftAlign, w.align);
        EXPECT_EQ(row.LeftBold, w.bold);
        EXPECT_EQ(row.LeftHeading, w.heading);
        EXPECT_EQ(row.LeftNum, w.num);
        EXPECT_EQ(row.LeftNumLevel, 0);
        EXPECT_EQ(row.PageBreak, w.pageBreak);
        // Only the table row has no runs listed. Its text is carried as cells, which are checked
        // after the loop, and its runs must be absent rather than an empty list.
        if (w.runs.empty()) {
            EXPECT_FALSE(row.LeftRuns);
        } else {
            ASSERT_TRUE(row.LeftRuns);
            // Empty runs (such as the page-break run) may come along; the texts must not.
            std::vector<FmtRun> texts;
            for (const auto& run : *row.LeftRuns) {
                if (!run.Text.empty()) texts.push_back(run);
            }
            EXPECT_EQ(texts, w.runs);
        }
        // Both sides line up one to one here.
        EXPECT_EQ(row.RightAlign, row.LeftAlign);
        EXPECT_EQ(row.RightHeading, row.LeftHeading);
        EXPECT_EQ(row.RightNum, row.LeftNum);
    }
    EXPECT_EQ(rows[3].RightText, "По центру листа");
    ASSERT_TRUE(rows[3].RightRuns);
    // A changed row still carries the right side's own text and formatting, here italic.
    EXPECT_EQ(rows[3].RightRuns->at(0), (FmtRun{"По центру листа", false, true, false}));
    // The row's text joins the cells with a tab; this list keeps them apart.
    EXPECT_EQ(rows[7].LeftCells, (std::vector<std::string>{"Ячейка 1", "Ячейка 2"}));
    EXPECT_EQ(r->Stats.Changed, 1);
}

TEST_F(CompareServiceTest, LastEmptyParagraphGivesNoRowAndWorkbookComparesAsText) {
    // Three paragraphs, the last without text, give two rows.
    WriteDocx(dir / "a.docx", P(R("один")) + P(R("два")) + P(""));
    auto r = svc().CompareDocuments(Path("a.docx"), Path("a.docx"));
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_EQ(r->Rows.size(), 2u);
    EXPECT_EQ(r->Rows[1].LeftText, "два");
}

TEST_F(CompareServiceTest, DocumentComparisonThroughTheBridge) {
    WriteDocx(dir / "a.docx", P(R("Договор № 15 от 01.02")));
    WriteDocx(dir / "b.docx", P(R("Договор № 16 от 01.02")) + P(R("Новый пункт")));
    auto reply = registry.CallNow("Compare", "CompareDocuments",
                                  nlohmann::json::array({Path("a.docx"), Path("b.docx")}));
    ASSERT_TRUE(reply.Ok) << reply.ErrorText;
    // Refers into reply, which is assigned again near the end of the test; j, changed and added
    // must not be used after that.
    const auto& j = *reply.Value;
    EXPECT_EQ(j["nameA"], "a.docx");
    // The first paragraph changed and the second exists only on the right, so one change and one
    // addition.
    EXPECT_EQ(j["stats"], (nlohmann::json{{"added", 1}, {"removed", 0}, {"changed", 1}}));
    ASSERT_EQ(j["rows"].size(), 2u);
    const auto& changed = j["rows"][0];
    // The difference is taken by character, not by word: of "15" and "16" the "1" stays in the
    // common part, then "5" is deleted and "6" inserted. The common end follows once.
    EXPECT_EQ(changed["segs"], nlohmann::json::parse(R"([
        {"text":"Договор № 1","op":"eq"},{"text":"5","op":"del"},
        {"text":"6","op":"ins"},{"text":" от 01.02","op":"eq"}])"));
    const auto& added = j["rows"][1];
    // Looks at the added row, where the left side is missing: its keys must be there all the same.
    for (const char* key :
         {"leftText",      "rightText",    "leftType",   "rightType", "leftSegs",
          "rightSegs",     "segs",         "srcA",       "srcB",      "leftAlign",
          "leftBold",      "leftRuns",     "rightAlign", "rightBold", "rightRuns",
          "leftHeading",   "rightHeading", "leftNum",    "rightNum",  "leftNumLevel",
          "rightNumLevel", "leftCells",    "rightCells", "pageBreak"}) {
        EXPECT_TRUE(added.contains(key)) << key;
    }
    // Together with the loop above, which names 24 keys, this rules out any key beyond them.
    EXPECT_EQ(added.size(), 24u);
    // Absent values are sent as null and not left out.
    EXPECT_TRUE(added["segs"].is_null());
    EXPECT_TRUE(added["leftRuns"].is_null());
    EXPECT_TRUE(added["leftCells"].is_null());
    // The row has no line on the left, which is given as -1.
    EXPECT_EQ(added["srcA"], -1);
    EXPECT_EQ(added["rightRuns"],
              nlohmann::json::parse(
                  R"([{"text":"Новый пункт","bold":false,"italic":false,"underline":false}])"));

    reply = registry.CallNow("Compare", "CompareDocuments", nlohmann::json::array({"", ""}));
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.ErrorText, "выберите оба документа для сравнения");
}

TEST_F(CompareServiceTest, OptionsThroughTheBridgeLeaveDifferencesOutButNotTheTexts) {
    const std::string left = "«Цена» — 10 000 руб., всё включено";
    // Differs from left in the quotes, the dash, the no-break space inside the number, and "е" for
    // "ё". The escape takes exactly four hex digits, so the three zeros after it are text. The
    // dash has no option of its own among the three used here, yet with all three on no change is
    // left.
    const std::string right = "\"Цена\" - 10\u00a0000 руб., все включено";
    WriteDocx(dir / "a.docx", P(R("Договор")) + P(R(left)));
    WriteDocx(dir / "b.docx", P(R("Договор")) + P(R(right)));
    // Compares the same two files each time; only the options vary.
    auto call = [&](const nlohmann::json& options) {
        return registry.CallNow("Compare", "CompareDocumentsWith",
                                nlohmann::json::array({Path("a.docx"), Path("b.docx"), options}));
    };
    const nlohmann::json noChange{{"added", 0}, {"removed", 0}, {"changed", 0}};

    auto all = call({{"ignoreQuotes", true}, {"ignoreYo", true}, {"ignoreSpaces", true}});
    ASSERT_TRUE(all.Ok) << all.ErrorText;
    EXPECT_EQ((*all.Value)["stats"], noChange);
    // Row 0 is the word that both documents share; row 1 holds the differing line.
    const auto& row = (*all.Value)["rows"][1];
    EXPECT_EQ(row["leftType"], "equal");
    // Ignored differences affect only the verdict: both sides keep their texts as written, in the
    // rows and in the runs.
    EXPECT_EQ(row["leftText"], left);
    EXPECT_EQ(row["rightText"], right);
    EXPECT_EQ(row["rightRuns"][0]["text"], right);

    // Each option alone leaves the other differences; none at all is the plain comparison.
    for (const char* key : {"ignoreQuotes", "ignoreYo", "ignoreSpaces"}) {
        SCOPED_TRACE(key);
        auto one = call({{key, true}});
        ASSERT_TRUE(one.Ok) << one.ErrorText;
        // Still a change, because each option covers only part of what differs in the line.
        EXPECT_EQ((*one.Value)["stats"]["changed"], 1);
    }
    auto none = call(nlohmann::json::object());
    auto plain = registry.CallNow("Compare", "CompareDocuments",
                                  nlohmann::json::array({Path("a.docx"), Path("b.docx")}));
    ASSERT_TRUE(none.Ok && plain.Ok);
    // An empty options object gives the very same answer, rows included, as the call without
    // options.
    EXPECT_EQ(*none.Value, *plain.Value);
    EXPECT_EQ((*plain.Value)["stats"]["changed"], 1);

    // A text where a true or false is expected is refused and not converted. The message names the
    // method, the argument and the field, so the page's author can find it.
    auto bad = call({{"ignoreYo", "да"}});
    EXPECT_FALSE(bad.Ok);
    EXPECT_EQ(bad.ErrorText,
              "Compare.CompareDocumentsWith: аргумент «options»: поле «ignoreYo»: ожидалось "
              "логическое значение, получен текст");
    EXPECT_EQ(bad.Kind, "invalid-argument");
}

TEST_F(CompareServiceTest, PdfLinesComparedWithAlignmentAndPageMarks) {
    // Two pages of two lines each, given as x, y and text. Only the number on the first line
    // depends on the argument. "Centred" starts at 260 where the others start at 72, which is what
    // the reader takes its alignment from.
    auto doc = [](const std::string& number) {
        return LinesPdf({{{72, 760, "Contract No " + number}, {260, 700, "Centred"}},
                         {{72, 760, "Second page"}, {72, 740, "Signatures"}}});
    };
    WriteText(dir / "old.pdf", doc("15"));
    WriteText(dir / "new.pdf", doc("16"));
    auto r = svc().CompareDocuments(Path("old.pdf"), Path("new.pdf"));
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_EQ(r->Rows.size(), 4u);
    const auto& rows = r->Rows;
    EXPECT_EQ(rows[0].LeftType, "change");
    // As in the DOCX test, the shared "1" belongs to the common part and only the last digit is
    // replaced.
    EXPECT_EQ(*rows[0].Segs,
              (std::vector<compare::Seg>{{"Contract No 1", "eq"}, {"5", "del"}, {"6", "ins"}}));
    EXPECT_EQ(rows[1].LeftText, "Centred");
    EXPECT_EQ(rows[1].LeftAlign, "center");
    EXPECT_EQ(rows[1].RightAlign, "center");
    EXPECT_FALSE(rows[1].PageBreak);
    EXPECT_EQ(rows[2].LeftText, "Second page");
    // The mark is on the first line of the new page, not on the last line of the page before, and
    // the line after it has none.
    EXPECT_TRUE(rows[2].PageBreak);
    EXPECT_FALSE(rows[3].PageBreak);
    ASSERT_TRUE(rows[3].RightRuns);
    EXPECT_EQ(rows[3].RightRuns->at(0).Text, "Signatures");
    EXPECT_EQ(r->Stats.Changed, 1);

    // A control code 12 inside a line's text is not a page boundary: no page mark, and the
    // code does not reach the page.
    WriteText(dir / "stray.pdf", LinesPdf({{{72, 760, "Line one"}, {72, 740, "Line\\014two"}}}));
    auto s = svc().CompareDocuments(Path("stray.pdf"), Path("stray.pdf"));
    ASSERT_TRUE(s) << s.error().Text();
    ASSERT_EQ(s->Rows.size(), 2u);
    // In the PDF string the octal escape 014 is code 12. It is dropped from the row's text as well
    // as from its runs, so "Line" and "two" meet, and the line is not split in two.
    EXPECT_EQ(s->Rows[1].LeftText, "Linetwo");
    ASSERT_TRUE(s->Rows[1].LeftRuns);
    EXPECT_EQ(s->Rows[1].LeftRuns->at(0).Text, "Linetwo");
    EXPECT_FALSE(s->Rows[1].PageBreak);

    // A file that is not a PDF at all: the reader's error behind the name.
    WriteText(dir / "fake.pdf", "not a pdf");
    auto bad = svc().CompareDocuments(Path("fake.pdf"), Path("new.pdf"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().Text().starts_with("fake.pdf: ")) << bad.error().Text();
    // The comparison of old and new and the one of stray.pdf with itself; the file that was not a
    // PDF added nothing.
    EXPECT_EQ(Log().size(), 2u);
}

// ---- dialogs and saving --------------------------------------------------------------------

TEST_F(CompareServiceTest, OpenDialogOptionsAndAnswers) {
    // One path, one cancelled dialog and one failing dialog, used up in this order by the three
    // calls below.
    shell.Answers = {std::string("/docs/a.pdf"), std::string(""),
                     Result<std::string>(std::unexpected(Error("сбой диалога")))};
    auto a = svc().DialogOpenCompareDoc();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, "/docs/a.pdf");
    auto cancelled = svc().DialogOpenCompareDoc();
    // Cancelling is a success with an empty path, so the page can tell it from the failure that
    // follows.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
    auto failed = svc().DialogOpenCompareDoc();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), "сбой диалога");

    ASSERT_EQ(shell.Asked.size(), 3u);
    const auto& [kind, o] = shell.Asked[0];
    EXPECT_EQ(kind, "open");
    EXPECT_EQ(o.Title, "Выберите документ для сравнения");
    // The open dialog names no folder to start in, whereas the save dialogs do.
    EXPECT_EQ(o.DefaultDir, "");
    EXPECT_EQ(o.DefaultName, "");
    // Must hold before the loop, which reads four filters by index.
    ASSERT_EQ(o.Filters.size(), 4u);
    std::pair<std::string, std::string> filters[] = {{"Документы", "*.pdf;*.docx;*.xlsx"},
                                                     {"PDF", "*.pdf"},
                                                     {"Word (DOCX)", "*.docx"},
                                                     {"Excel (XLSX)", "*.xlsx"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(o.Filters[i].DisplayName, filters[i].first);
        EXPECT_EQ(o.Filters[i].Pattern, filters[i].second);
    }
    // Choosing a file is not an operation, so none of the three calls is logged.
    EXPECT_TRUE(Log().empty());
}

TEST_F(CompareServiceTest, SaveTextAddsExtensionWritesAndLogs) {
    // Line ends and a form feed must reach the file byte for byte.
    std::string text = "Итог\nстрока 2\f\n";
    // In the order of the calls below: a name without extension, one with the extension in
    // capitals, a blank answer, a path in a folder that does not exist, and a dialog that fails.
    shell.Answers = {Path("итог"), Path("итог.TXT"), std::string("   "), Path("нет/папки/x.txt"),
                     Result<std::string>(std::unexpected(Error("сбой")))};

    auto saved = svc().SaveText(text);
    ASSERT_TRUE(saved) << saved.error().Text();
    // The missing extension is added, and the returned path is the one really written.
    EXPECT_EQ(*saved, Path("итог.txt"));
    EXPECT_EQ(ReadText(*saved), text);
    EXPECT_EQ(test::ModeOf(*saved), 0644u);

    saved = svc().SaveText("второй");
    ASSERT_TRUE(saved);
    // An extension in other letter case counts as present, so this does not become "итог.TXT.txt".
    EXPECT_EQ(*saved, Path("итог.TXT"));
    EXPECT_EQ(ReadText(*saved), "второй");

    saved = svc().SaveText("отмена");  // blank answer: cancelled
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, "");

    EXPECT_FALSE(svc().SaveText("x"));  // a folder that does not exist
    auto failed = svc().SaveText("x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), "сбой");

    // Request 0 belongs to the first save. The default name ends in .txt already, although the
    // answer given to it did not.
    ExpectSaveDialog(shell, 0, "Сохранить текст", "compare.txt", {"Текст", "*.txt"});

    auto log = Log();
    ASSERT_EQ(log.size(), 2u);  // the two saves, newest first
    EXPECT_EQ(log[0].Operation, "save-text");
    EXPECT_EQ(log[0].Output, Path("итог.TXT"));
    EXPECT_EQ(log[1].Output, Path("итог.txt"));
    // The text comes from the page and not from a file, so the entry has no source list at all,
    // which differs from an empty one.
    EXPECT_FALSE(log[1].Sources.has_value());
    EXPECT_EQ(log[1].Module, "compare");
}

TEST_F(CompareServiceTest, SaveDialogStartsInDownloads) {
    TempDir home;
    // The folder must exist before the call, in the home directory the test is about to set.
    stdfs::create_directory(home / "Downloads");
    const char* oldHome = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may not outlive the setenv below.
    std::string keep = oldHome ? oldHome : "";
    setenv("HOME", home.Path().c_str(), 1);
    const char* oldXdg = std::getenv("XDG_DOWNLOAD_DIR");
    std::string keepXdg = oldXdg ? oldXdg : "";
    // This variable could name another folder, so it is taken away for the call.
    unsetenv("XDG_DOWNLOAD_DIR");
    (void)svc().SaveText("x");
    // The environment belongs to the whole process and is put back before the first ASSERT: a
    // failed one returns at once and would leave the later tests with the temporary home. A
    // variable that was not set before is removed again instead of being set to empty.
    if (oldHome) {
        setenv("HOME", keep.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    if (oldXdg) setenv("XDG_DOWNLOAD_DIR", keepXdg.c_str(), 1);
    // No answer was queued, so the dialog counts as cancelled and nothing is written; the request
    // itself is all that is tested.
    ASSERT_EQ(shell.Asked.size(), 1u);
    EXPECT_EQ(shell.Asked[0].second.DefaultDir, (home / "Downloads").string());
}

// ---- workbooks -----------------------------------------------------------------------------

struct XCellSpec {
    // Ref is the cell's address, such as "B1"; Value goes into the XML unescaped.
    std::string Ref, Value;
    // An index into the cell formats written by WriteXlsx, which has 0 and 1; 0 is plain and
    // leaves the attribute out.
    int Style = 0;
};

// A workbook with inline-string cells; style 1 is bold with a solid red fill, centred.
void WriteXlsx(const stdfs::path& path,
               const std::vector<std::pair<std::string, std::vector<XCellSpec>>>& sheets) {
    // The workbook, its relationships and the content types grow side by side in the loop below,
    // because each sheet has to be named in all three for a reader to find it.
    std::string wb =
        R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
    std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    std::vector<test::ZipEntry> entries;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // Sheets are numbered from 1: the first one gets sheetId 1, the relationship rId1 and the
        // part sheet1.xml.
        std::string n = std::to_string(i + 1);
        wb +=
            "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        std::string data;
        std::string row;
        for (const auto& c : sheets[i].second) {
            // The row is the address from its first digit on, so "B12" belongs to row "12". A row
            // element is opened whenever this changes, which means that the cells of one row must
            // stand together in the list; coming back to an earlier row would write that row
            // twice.
            std::string r = c.Ref.substr(c.Ref.find_first_of("0123456789"));
            if (r != row) {
                if (!row.empty()) data += "</row>";
                data += "<row r=\"" + r + "\">";
                row = r;
            }
            // The text sits in the cell itself, so no shared string table is needed. Blanks are
            // kept, which matters for the test with a cell of one space.
            data += "<c r=\"" + c.Ref + "\" t=\"inlineStr\"" +
                    (c.Style ? " s=\"" + std::to_string(c.Style) + "\"" : std::string()) +
                    "><is><t xml:space=\"preserve\">" + c.Value + "</t></is></c>";
        }
        // Closes the last row; a sheet without cells opened none.
        if (!row.empty()) data += "</row>";
        entries.push_back(
            {"xl/worksheets/sheet" + n + ".xml",
             R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                 data + "</sheetData></worksheet>"});
    }
    wb += "</sheets></workbook>";
    // The styles relationship has an id that does not end in a number, so it cannot clash with
    // those of the sheets.
    rels +=
        "<Relationship Id=\"rIdS\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    types += "</Types>";
    entries.push_back({"[Content_Types].xml", types});
    entries.push_back(
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
    entries.push_back({"xl/workbook.xml", wb});
    entries.push_back({"xl/_rels/workbook.xml.rels", rels});
    // Format 1 combines font 1, which is bold, with fill 2, solid red, and centres the text. The
    // two fills before it are the none and gray125 patterns that spreadsheet programs expect in
    // the first two places. The colour has the opacity in front, FFFF0000, and the comparison
    // reports it as "#FF0000".
    entries.push_back(
        {"xl/styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts><fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/><bgColor indexed="64"/></patternFill></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="center"/></xf></cellXfs></styleSheet>)"});
    WriteZip(path, entries);
}

TEST_F(CompareServiceTest, WorkbookErrors) {
    WriteXlsx(dir / "a.xlsx", {{"Лист1", {{"A1", "1"}}}});
    WriteText(dir / "broken.xlsx", "not a zip");
    WriteText(dir / "b.xls", "old format");
    stdfs::create_directory(dir / "x.xlsx");
    // Here the format is checked before the file: a.docx does not exist, yet the answer is about
    // the format. For documents it is the other way round. The folder named x.xlsx passes the
    // format check and is then reported as not found.
    struct {
        std::string left, right, error;
    } cases[] = {
        {" ", Path("a.xlsx"), "выберите оба документа для сравнения"},
        {Path("a.xlsx"), Path("b.xls"), "оба файла должны быть в формате .xlsx"},
        {Path("a.docx"), Path("a.xlsx"), "оба файла должны быть в формате .xlsx"},
        {Path("x.xlsx"), Path("a.xlsx"), "файл не найден: x.xlsx"},
        {Path("a.xlsx"), Path("нет.xlsx"), "файл не найден: нет.xlsx"},
    };
    for (const auto& c : cases) {
        auto r = svc().CompareExcel(c.left, c.right);
        ASSERT_FALSE(r) << c.left << " | " << c.right;
        EXPECT_EQ(r.error().Text(), c.error);
    }
    auto r = svc().CompareExcel(Path("broken.xlsx"), Path("a.xlsx"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Text().starts_with("broken.xlsx: ")) << r.error().Text();
    // Neither the refused pairs nor the damaged workbook leave an entry.
    EXPECT_TRUE(Log().empty());
}

TEST_F(CompareServiceTest, WorkbooksComparedCellByCell) {
    // The sheets stand in a different order in the two books, and the new one has a sheet more. B1
    // changes from 10 to 12, and the cell with one space is gone from the new book.
    WriteXlsx(dir / "old.xlsx", {{"Лист1", {{"A1", "Сумма"}, {"B1", "10", 1}, {"A2", " "}}},
                                 {"Итоги", {{"A1", "x"}}}});
    WriteXlsx(dir / "new.XLSX", {{"Итоги", {{"A1", "x"}}},
                                 {"Лист1", {{"A1", "Сумма"}, {"B1", "12", 1}}},
                                 {"Лист2", {{"B2", "новое"}}}});
    // The blank after the first path is trimmed, and the extension of the second is accepted in
    // capitals.
    auto r = svc().CompareExcel(Path("old.xlsx") + " ", Path("new.XLSX"));
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->NameA, "old.xlsx");
    EXPECT_EQ(r->NameB, "new.XLSX");
    ASSERT_EQ(r->Sheets.size(), 3u);
    // Sheets are paired by name, not by place. They come in the order of the first book, and a
    // sheet found only in the second follows at the end.
    EXPECT_EQ(r->Sheets[0].Name, "Лист1");
    EXPECT_EQ(r->Sheets[1].Name, "Итоги");
    EXPECT_EQ(r->Sheets[2].Name, "Лист2");
    const auto& s = r->Sheets[0];
    ASSERT_GE(s.Rows.size(), 2u);
    // Row 0, column 1 is the cell B1. A changed cell shows the new value, with the former one in
    // Old.
    const auto& b1 = s.Rows[0].at(1);
    EXPECT_EQ(b1.Type, "change");
    EXPECT_EQ(b1.Value, "12");
    EXPECT_EQ(b1.Old, "10");
    EXPECT_TRUE(b1.Bold);
    EXPECT_EQ(b1.Align, "center");
    EXPECT_EQ(b1.Fill, "#FF0000");
    EXPECT_EQ(s.Rows[1].at(0).Type, "del");  // a single space is a value
    EXPECT_EQ(s.Rows[1].at(0).Value, " ");
    // Totals over all sheets: B1 changed, A2 removed, and B2 on the new sheet added.
    EXPECT_EQ(r->Stats.Changed, 1);
    EXPECT_EQ(r->Stats.Removed, 1);
    EXPECT_EQ(r->Stats.Added, 1);

    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Operation, "compare-excel");
    // The paths are logged trimmed, the first one without its blank.
    EXPECT_EQ(log[0].Sources, (std::vector<std::string>{Path("old.xlsx"), Path("new.XLSX")}));

    // Through the bridge: the page's keys.
    auto reply = registry.CallNow("Compare", "CompareExcel",
                                  nlohmann::json::array({Path("old.xlsx"), Path("old.xlsx")}));
    ASSERT_TRUE(reply.Ok) << reply.ErrorText;
    const auto& j = *reply.Value;
    EXPECT_EQ(j["stats"], (nlohmann::json{{"added", 0}, {"removed", 0}, {"changed", 0}}));
    EXPECT_EQ(j["sheets"][0]["name"], "Лист1");
    // Columns A and B are in use, so the width is 2.
    EXPECT_EQ(j["sheets"][0]["cols"], 2);
    // For an equal cell "old" stays empty and does not repeat the value.
    EXPECT_EQ(j["sheets"][0]["rows"][0][1],
              nlohmann::json::parse(R"({"value":"10","old":"","type":"equal","bold":true,
                  "italic":false,"align":"center","fill":"#FF0000"})"));
}

TEST_F(CompareServiceTest, WorkbookComparisonExportedAsXlsx) {
    WriteXlsx(dir / "old.xlsx", {{"Лист1", {{"A1", "Сумма"}, {"B1", "10", 1}}}});
    WriteXlsx(dir / "new.xlsx", {{"Лист1", {{"A1", "Сумма"}, {"B1", "12", 1}, {"A2", "новое"}}}});
    // An unrelated file already stands where the export will go.
    WriteText(dir / "отчёт.xlsx", "старое содержимое");
    // For the two rounds of the loop, then a cancelled dialog and a failing one.
    shell.Answers = {Path("отчёт"), Path("отчёт.xlsx"), std::string(" "),
                     Result<std::string>(std::unexpected(Error("сбой")))};

    // "отчёт" gets the extension; either way the file there is replaced whole.
    for (int i = 0; i < 2; ++i) {
        auto saved = svc().ExportExcelComparison(Path("old.xlsx"), Path("new.xlsx") + " ");
        ASSERT_TRUE(saved) << saved.error().Text();
        EXPECT_EQ(*saved, Path("отчёт.xlsx"));
        // Read back with the program's own reader, which shows that the report is a workbook it
        // can open and that nothing of the earlier content is left.
        auto book = extract::XlsxGrid(*saved);
        ASSERT_TRUE(book) << book.error().Text();
        // A summary sheet first, then the one compared sheet.
        ASSERT_EQ(book->size(), 2u);
        EXPECT_EQ((*book)[0].Name, "Сводка");
        const auto& b1 = (*book)[1].Rows.at(0).at(1);
        EXPECT_EQ(b1.Value, "12");
        EXPECT_TRUE(b1.Bold);
        // The mark for a change takes the place of the cell's own red fill, while the bold type is
        // kept.
        EXPECT_EQ(b1.Fill, "#FFEB9C");
        EXPECT_EQ(test::ModeOf(*saved), 0644u);
    }
    // The full listing shows that saving left no temporary file beside the report.
    EXPECT_EQ(test::Names(dir.Path()),
              (std::vector<std::string>{"new.xlsx", "old.xlsx", "отчёт.xlsx"}));

    auto cancelled = svc().ExportExcelComparison(Path("old.xlsx"), Path("new.xlsx"));
    // Cancelled is a success with an empty path; the failing dialog after it is an error with the
    // dialog's text.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
    auto failed = svc().ExportExcelComparison(Path("old.xlsx"), Path("new.xlsx"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), "сбой");

    // A comparison that fails asks nothing.
    size_t asked = shell.Asked.size();
    auto missing = svc().ExportExcelComparison(Path("old.xlsx"), Path("нет.xlsx"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Text(), "файл не найден: нет.xlsx");
    // The comparison is built before the dialog opens, so its failure must not add a request.
    EXPECT_EQ(shell.Asked.size(), asked);

    ExpectSaveDialog(shell, 0, "Экспорт сравнения в Excel", "сравнение.xlsx",
                     {"Excel (XLSX)", "*.xlsx"});

    auto log = Log();
    ASSERT_EQ(log.size(), 2u);  // the two exports, newest first
    // Only the exports are listed: comparing again on the way to an export does not add a
    // "compare-excel" entry.
    EXPECT_EQ(log[0].Operation, "export-excel");
    EXPECT_EQ(log[0].Output, Path("отчёт.xlsx"));
    EXPECT_EQ(log[1].Sources, (std::vector<std::string>{Path("old.xlsx"), Path("new.xlsx")}));

    auto reply = registry.CallNow("Compare", "ExportExcelComparison",
                                  nlohmann::json::array({Path("old.xlsx"), Path("new.xlsx")}));
    ASSERT_TRUE(reply.Ok) << reply.ErrorText;
    EXPECT_EQ(*reply.Value, "");  // no answers left: cancelled
}

// ---- Word exports --------------------------------------------------------------------------

TEST_F(CompareServiceTest, DocumentComparisonExportedToWord) {
    const std::string a = test::TestData("compare/contract_a.docx").string();
    const std::string b = test::TestData("compare/contract_b.docx").string();
    // For the four exports below: a name without extension, one with the extension in capitals, a
    // cancelled dialog and a failing one.
    shell.Answers = {Path("правки"), Path("протокол.DOCX"), std::string(" "),
                     Result<std::string>(std::unexpected(Error("сбой")))};
    // Gives the main part of a saved DOCX. A file without that part makes at() throw, which fails
    // the test.
    auto documentXml = [](const std::string& path) {
        return test::ReadZip(path).at("word/document.xml");
    };

    // The blank before the first path must be trimmed; the log at the end shows the path without
    // it.
    auto changes = svc().ExportComparisonDOCX(" " + a, b, {}, "changes");
    ASSERT_TRUE(changes) << changes.error().Text();
    EXPECT_EQ(*changes, Path("правки.docx"));
    EXPECT_EQ(test::ModeOf(*changes), 0644u);
    std::string xml = documentXml(*changes);
    // The id and the time differ from run to run, so a pattern is used: a numeric id, the fixed
    // author, and a time ending in "Z".
    EXPECT_TRUE(std::regex_search(
        xml,
        std::regex(
            R"re(<w:del w:id="\d+" w:author="Orvek Toolkit" w:date="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ">)re")));
    // A paragraph missing from the second document must still be in the file, because a tracked
    // deletion keeps the text it deletes.
    EXPECT_NE(xml.find("Этот абзац в новой редакции исключён."), std::string::npos);

    auto table = svc().ExportComparisonDOCX(a, b, {}, "table");
    ASSERT_TRUE(table) << table.error().Text();
    EXPECT_EQ(*table, Path("протокол.DOCX"));
    xml = documentXml(*table);
    // The table names both compared files, so it can be read without them.
    for (const char* piece :
         {"Протокол разногласий", "contract_a.docx", "contract_b.docx", "Стало (документ B)"}) {
        EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    }
    // Just the two saved files: the sources lie elsewhere and no temporary file is left.
    EXPECT_EQ(test::Names(dir.Path()), (std::vector<std::string>{"правки.docx", "протокол.DOCX"}));

    auto cancelled = svc().ExportComparisonDOCX(a, b, {}, "table");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
    auto failed = svc().ExportComparisonDOCX(a, b, {}, "changes");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), "сбой");

    // A wrong kind or a failing comparison asks nothing.
    struct {
        std::string left, kind, error;
    } refused[] = {
        {a, "pdf", "неизвестный вид выгрузки в Word: pdf"},
        {Path("нет.docx"), "changes", "файл не найден: нет.docx"},
        {"", "table", "выберите оба документа для сравнения"},
    };
    // The second document is valid in each case, so the error comes from the kind or from the
    // first path. An unknown kind is refused before any file is read.
    for (const auto& r : refused) {
        auto got = svc().ExportComparisonDOCX(r.left, b, {}, r.kind);
        ASSERT_FALSE(got) << r.kind;
        EXPECT_EQ(got.error().Text(), r.error);
    }
    // Two saved, one cancelled and one failed; the three refused calls never reached the dialog.
    ASSERT_EQ(shell.Asked.size(), 4u);

    const bridge::FileFilter word{"Word (DOCX)", "*.docx"};
    ExpectSaveDialog(shell, 0, "Сохранить сравнение с исправлениями", "сравнение_правки.docx",
                     word);
    ExpectSaveDialog(shell, 1, "Сохранить таблицу различий", "протокол_разногласий.docx", word);

    auto log = Log();
    ASSERT_EQ(log.size(), 2u);  // the two saved files, newest first
    EXPECT_EQ(log[0].Operation, "export-docx");
    // The note tells the two kinds apart, as both are logged under the same operation.
    EXPECT_EQ(log[0].Note, "table");
    EXPECT_EQ(log[0].Output, Path("протокол.DOCX"));
    EXPECT_EQ(log[1].Note, "changes");
    EXPECT_EQ(log[1].Sources, (std::vector<std::string>{a, b}));
}

TEST_F(CompareServiceTest, WordExportThroughTheBridgeHonoursTheOptions) {
    const std::string a = test::TestData("compare/typography_a.docx").string();
    const std::string b = test::TestData("compare/typography_b.docx").string();
    // Exports under the given name and counts the tracked deletions. It replaces the whole queue
    // with one answer, so each call stands alone. It returns a number, so it can only use EXPECT:
    // an ASSERT needs a function without a result.
    auto revisions = [&](const nlohmann::json& options, const std::string& name) {
        shell.Answers = {Path(name)};
        auto reply = registry.CallNow("Compare", "ExportComparisonDOCX",
                                      nlohmann::json::array({a, b, options, "changes"}));
        EXPECT_TRUE(reply.Ok) << reply.ErrorText;
        EXPECT_EQ(*reply.Value, Path(name + ".docx"));
        std::string xml = test::ReadZip(Path(name + ".docx")).at("word/document.xml");
        size_t n = 0;
        // The blank in the searched text matters: without it the "<w:delText" elements inside the
        // deletions would be counted too.
        for (size_t at = xml.find("<w:del "); at != std::string::npos;
             at = xml.find("<w:del ", at + 1))
            ++n;
        return n;
    };
    // Left out of account, only the year is a change.
    EXPECT_EQ(revisions({{"ignoreQuotes", true}, {"ignoreYo", true}, {"ignoreSpaces", true}},
                        "без_мелочей"),
              1u);
    // With no options the typographic differences count as well, so there must be more deletions
    // than the single one above.
    EXPECT_GT(revisions(nlohmann::json::object(), "все"), 1u);

    // The options are left out, which makes three arguments where four are expected. The call is
    // refused; "changes" is not taken for the options.
    auto wrongCount = registry.CallNow("Compare", "ExportComparisonDOCX",
                                       nlohmann::json::array({a, b, "changes"}));
    EXPECT_FALSE(wrongCount.Ok);
}

}  // namespace
}  // namespace orvek
