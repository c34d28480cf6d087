/*
 * Drives the stamping service both by typed calls and by name through the bridge registry, where
 * JSON arguments, error kinds and encoded values are checked as well. The usual path loads a
 * generated PDF, puts a mark into the library, applies a placement payload and saves it, with
 * answers queued in a fake shell serving as the user's choice in the dialog. What was saved is
 * then read back as text, page sizes or rendered pixels. Temporary files go to a folder of the
 * fixture's own, so copies left behind can be found by their name prefixes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "services/services.h"
#include "services/stamper.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"
#include "stamps/marks/marks.h"
#include "support/services_harness.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// Every name the working document may leave in the temporary folder.
const std::vector<std::string> kOurTemps = {"docx_",    "stamper_a4_", "a4save_",
                                            "stamped_", "scan_src_",   "orvek_lo_"};

// GoogleTest builds a new fixture for each test, so the exact counts of log entries, dialogs and
// temporary files below start from nothing.
class StamperDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services = test::StartServices(dataDir, empty, shell);
        services.Bind(registry);
    }
    // Some tests have already called Shutdown themselves, so it has to bear being called twice.
    void TearDown() override { services.StamperService->Shutdown(); }

    Stamper& stamper() { return *services.StamperService; }
    // The arguments are a positional JSON array. A reply carries either a value or an error text
    // with its kind, so a test can check what the page would receive.
    bridge::Reply Call(const std::string& method, const json& args = json::array()) {
        return registry.CallNow("Stamper", method, args);
    }
    // Inputs go to the work folder and not to tmp, so they are not mistaken for leftovers by
    // Temps.
    std::string File(const std::string& name, const std::string& bytes) {
        WriteText(work / name, bytes);
        return (work / name).string();
    }
    // Only the prefixes in kOurTemps are looked for. A new kind of temporary file needs its prefix
    // added there, or a forgotten copy would pass unnoticed.
    std::vector<std::string> Temps() {
        std::vector<std::string> out;
        for (const auto& p : kOurTemps) {
            for (auto& n : test::Names(tmp.Path(), p)) out.push_back(n);
        }
        return out;
    }
    // A red seal in the library's «Печать» section; returns its item id.
    int64_t AddSeal() {
        // Opaque pure red lets a rendered page be tested by one pixel: high red with low green is
        // the seal, while white paper has both high.
        auto png = image::EncodePNG(image::Image::Filled(300, 300, 255, 0, 0, 255));
        auto sections = stamper().ListSections();
        EXPECT_TRUE(sections);
        // Relies on the library listing its picture section first.
        int64_t section = (*sections)[0].ID;
        EXPECT_TRUE(stamper().AddSectionItem(section, "Круглая", File("seal.png", *png)));
        auto items = stamper().ListSectionItems(section);
        EXPECT_TRUE(items && !items->empty());
        return items->back().ID;
    }
    // The payload placing one seal, as the page sends it.
    static json SealAt(int64_t id, double x, double y, int page = 0) {
        // The brace depth matters to the JSON library: a list of name and value pairs becomes an
        // object, so the single page and the single item each need one more level to be an array
        // of one object.
        return json{{"pages",
                     {{{"pageIndex", page},
                       {"items",
                        {{{"kind", "stamp"},
                          {"id", id},
                          {"xUi", x},
                          {"yUi", y},
                          {"rotationUi", 0},
                          {"previewW", 0},
                          {"previewH", 0}}}}}}},
                    {"pageViewRotationDeg", json::array()}};
    }
    // The payload may be an object or the same JSON as text. The explicit array keeps it a single
    // argument; bare braces round one JSON value may be taken as a copy of that value.
    bridge::Reply Apply(const json& payload) {
        return Call("ApplyDocument", json::array({payload}));
    }

    // Members are built in this order and destroyed in reverse: the folders exist before anything
    // uses them, and the registry and services go before the shell, the resources and the folders
    // they were given.
    TempDir dataDir, work, tmp;
    // As a member initializer this takes effect before SetUp starts the services.
    test::ScopedEnv tmpEnv{"TMPDIR", tmp.Path().string()};
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    bridge::Registry registry;
};

// The number of temporary files tells which way a load went: none for a PDF used in place, one for
// a document rebuilt on A4.
TEST_F(StamperDocumentTest, LoadsPdfsAsTheyAreOrRebuiltOnA4) {
    EXPECT_EQ(Call("GetDocumentMeta").Value, json(nullptr));
    // None of these files exists, so the refusal rests on the name alone. The last one has ".pdf"
    // only in a folder name, which must not count as the extension.
    for (std::string name : {"scan.jpg", "noext", "dir.pdf/x"}) {
        auto r = stamper().LoadDocument((work / name).string());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().Text(), "поддерживаются только PDF и DOCX");
    }

    // An A4 PDF (upper-case extension) is used in place: no temporary copy.
    auto a4 = File("Contract.PDF", test::LinesPdf({{{72, 700, "one"}}, {{72, 700, "two"}}}));
    auto r = Call("LoadDocument", {a4});
    ASSERT_TRUE(r.Ok) << r.ErrorText;
    // The whole object is compared, so a field added to or dropped from the metadata the page
    // receives fails here.
    EXPECT_EQ(*r.Value, (json{{"pages", 2},
                              {"pageSizes", json::array({{{"widthPt", 595}, {"heightPt", 842}},
                                                         {{"widthPt", 595}, {"heightPt", 842}}})},
                              {"uiLayout", json::array({{{"widthPt", 595}, {"heightPt", 842}},
                                                        {{"widthPt", 595}, {"heightPt", 842}}})},
                              {"landscape", {false, false}},
                              {"pageRotate", {0, 0}},
                              {"previewRotateToPortrait", {false, false}}}));
    EXPECT_EQ(Call("GetDocumentMeta").Value, r.Value);
    EXPECT_TRUE(Temps().empty());

    // A landscape page makes the whole document an A4 copy, reported as A4 portrait.
    auto wide = File("wide.pdf", test::TextPdf({{"landscape", 842, 595}}));
    auto meta = stamper().LoadDocument(wide);
    ASSERT_TRUE(meta) << meta.error().Text();
    // The source page is 842 by 595, so a width of 595 shows that the metadata describes the copy
    // and not the opened file.
    EXPECT_EQ(meta->PageSizes[0].WidthPt, 595);
    EXPECT_FALSE(meta->Landscape[0]);
    EXPECT_EQ(Temps().size(), 1u);
    auto preview = Call("PagePreviewBase64", {0, 0});
    ASSERT_TRUE(preview.Ok) << preview.ErrorText;
    auto png = image::DecodePNG(*strings::FromBase64(preview.Value->get<std::string>()));
    ASSERT_TRUE(png);
    // 595 × 96 / 72 is 793.33 and 842 × 96 / 72 is 1122.67; the expected 794 and 1123 count a
    // started pixel as a whole one.
    EXPECT_EQ(png->Width, 794);  // 595 points at 96 dpi
    EXPECT_EQ(png->Height, 1123);

    // Loading the next file removes the copy; Shutdown removes the rest.
    ASSERT_TRUE(stamper().LoadDocument(a4));
    EXPECT_TRUE(Temps().empty());
    ASSERT_TRUE(stamper().LoadDocument(wide));
    stamper().Shutdown();
    EXPECT_TRUE(Temps().empty());
    // Shutdown forgets the document as well as its files, so a later call cannot name a deleted
    // copy.
    EXPECT_EQ(Call("GetDocumentMeta").Value, json(nullptr));
}

TEST_F(StamperDocumentTest, AFailedLoadKeepsThePreviousDocumentWhole) {
    // Landscape pages give the first document a temporary copy, and the apply below gives it a
    // result: both are things a failed load could lose.
    auto wide = File("wide.pdf", test::TextPdf({{"landscape", 842, 595}, {"two", 842, 595}}));
    auto before = stamper().LoadDocument(wide);
    ASSERT_TRUE(before);
    auto seal = AddSeal();
    ASSERT_TRUE(Apply(SealAt(seal, 100, 100)).Ok);
    // Comparing the full list at the end catches a working copy that was deleted as well as one
    // left by a failed load.
    auto temps = Temps();

    auto broken = stamper().LoadDocument(File("broken.pdf", "%PDF-1.7 this is not it"));
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().Text().find("broken.pdf"), std::string::npos);
    {
        // No office suite: "word: …" and no converted file left.
        test::ScopedEnv path("PATH", (work / "none").string());
        // Two bytes are enough because the extension makes it a DOCX, and the conversion cannot
        // start with PATH pointing at a missing folder. The block's end restores PATH for the
        // checks after it.
        auto docx = stamper().LoadDocument(File("letter.docx", "PK"));
        ASSERT_FALSE(docx);
        EXPECT_EQ(docx.error().Text().rfind("word: ", 0), 0u) << docx.error().Text();
    }
    auto meta = stamper().GetDocumentMeta();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->Pages, 2);
    EXPECT_TRUE(stamper().HasResult());
    // Rendering the second page proves that the earlier copy is still on disk and readable, not
    // just remembered.
    EXPECT_TRUE(stamper().PagePreviewBase64(1, 0));
    EXPECT_EQ(Temps(), temps);
}

// Runs the real office suite, so it has to be installed where the tests run.
TEST_F(StamperDocumentTest, DocxIsConvertedByTheOfficeSuite) {
    auto docx = File("Договор.docx", ReadText(test::TestData("docx/Docx4j_Russian.docx")));
    auto meta = stamper().LoadDocument(docx);
    ASSERT_TRUE(meta) << meta.error().Text();
    // The number of pages depends on the suite's layout and fonts, so only a lower bound is
    // certain.
    EXPECT_GE(meta->Pages, 1);
    // Whatever the conversion gave, the document reported back needs no further A4 rebuild.
    EXPECT_FALSE(workdoc::NeedsNormalize(&*meta));
    ASSERT_EQ(test::Names(tmp.Path(), "docx_").size(), 1u);
    EXPECT_TRUE(stamper().PagePreviewBase64(0, 0));
    stamper().Shutdown();
    EXPECT_TRUE(Temps().empty());
}

TEST_F(StamperDocumentTest, PreviewAndApplyNeedADocument) {
    struct Case {
        const char* Method;
        json Args;
        const char* Error;
    };
    // The arguments themselves can be read, "{}" as a payload and "" as scan options, so each
    // refusal comes from the missing document or result and not from parsing.
    for (const auto& c : std::vector<Case>{
             {"PagePreviewBase64", {0, 0}, "документ не открыт"},
             {"ApplyDocument", {"{}"}, "сначала откройте документ"},
             {"SaveResult", {"", "", false}, "сначала примените изменения к документу"}}) {
        auto r = Call(c.Method, c.Args);
        EXPECT_FALSE(r.Ok) << c.Method;
        EXPECT_EQ(r.ErrorText, c.Error);
    }
    ASSERT_TRUE(stamper().LoadDocument(File("a4.pdf", test::LinesPdf({{{72, 700, "x"}}}))));
    // With one page only index 0 is valid; these are its two neighbours.
    for (int index : {-1, 1}) {
        auto r = stamper().PagePreviewBase64(index, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "неверный номер страницы");
    }
    // Quarter turns reach the renderer: a turned A4 preview lies on its side.
    auto turned = stamper().PagePreviewBase64(0, -1);
    ASSERT_TRUE(turned);
    auto size = image::DecodeSize(*strings::FromBase64(*turned));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->Width, 1123);
    // The refused SaveResult must not have bothered the user with a dialog.
    EXPECT_TRUE(shell.AskedDialogs.empty());
}

TEST_F(StamperDocumentTest, ApplyThenSaveNormallyAndAsScan) {
    auto src = File("contract.pdf", test::LinesPdf({{{72, 700, "Contract"}}, {{72, 700, "Two"}}}));
    ASSERT_TRUE(stamper().LoadDocument(src));
    auto seal = AddSeal();

    // A box size that is not whole, as a record or as the text older callers send.
    for (const json& bad :
         {json::parse(R"({"pages":[{"pageIndex":0,"items":[{"previewW":1.5}]}]})"),
          json(R"({"pages":[{"pageIndex":0,"items":[{"previewW":1.5}]}]})")}) {
        // The same faulty payload comes first as an object and then as text; both ways must name
        // the field and give the same error kind.
        auto r = Apply(bad);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.ErrorText.find("previewW"), std::string::npos) << r.ErrorText;
        EXPECT_EQ(r.Kind, "invalid-argument");
    }
    // The document has two pages, so index 7 places nothing. That is an error rather than a result
    // without marks.
    auto none = Apply(SealAt(seal, 100, 100, 7));
    ASSERT_FALSE(none.Ok);
    EXPECT_EQ(none.ErrorText, "на страницах нет размещённых отметок");
    // The id must be one no section item has: Picture looks there first and reaches the check of
    // the kind only after a miss.
    auto unknownKind = Apply(
        json::parse(R"({"pages":[{"pageIndex":0,"items":[{"kind":"sticker","id":424242}]}]})"));
    ASSERT_FALSE(unknownKind.Ok);
    EXPECT_EQ(unknownKind.ErrorText, "неизвестный тип sticker");
    EXPECT_FALSE(stamper().HasResult());

    // 297.5 and 421 are half of 595 and 842, the centre of the page. This payload goes as text,
    // the one in the next check as an object.
    auto r = Apply(SealAt(seal, 297.5, 421).dump());
    ASSERT_TRUE(r.Ok) << r.ErrorText;
    EXPECT_EQ(Call("HasResult").Value, json(true));
    // A failed apply keeps the result.
    EXPECT_FALSE(Apply(SealAt(seal + 1000, 10, 10)).Ok);
    EXPECT_TRUE(stamper().HasResult());
    // Options that cannot be read are refused before the save dialog is shown.
    auto unreadable = Call("SaveResult", {"scan", "{bad", false});
    ASSERT_FALSE(unreadable.Ok);
    EXPECT_EQ(unreadable.Kind, "invalid-argument");
    EXPECT_TRUE(shell.AskedDialogs.empty());

    // Normal, with the mode in another case and spaces round it.
    auto normal = work / "stamped.pdf";
    // Each dialog takes one queued answer, so it has to be pushed before the call that asks.
    shell.Answers.push_back({normal.string()});
    auto written = stamper().SaveResult(" Normal ", {}, false);
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_EQ(written->Output, normal.string());
    ASSERT_EQ(shell.AskedDialogs.size(), 1u);
    EXPECT_EQ(shell.AskedDialogs[0].Options.Title, "Сохранить PDF");
    // Offered beside the document, named after it.
    EXPECT_EQ(shell.AskedDialogs[0].Options.DefaultName, "contract_stamped.pdf");
    EXPECT_EQ(shell.AskedDialogs[0].Options.DefaultDir,
              std::filesystem::path(src).parent_path().string());
    // The saved file has an ordinary document's permissions, readable by everyone and writable by
    // its owner.
    EXPECT_EQ(test::ModeOf(normal), 0644u);
    // At 72 dpi a pixel is one point, so page coordinates can be used as pixel coordinates.
    auto page = pdfrender::RenderPageImage(normal.string(), 0, 72);
    ASSERT_TRUE(page);
    const uint8_t* centre = page->At(297, 421);
    EXPECT_TRUE(centre[0] > 200 && centre[1] < 50) << int(centre[0]) << "," << int(centre[1]);
    // Still text underneath: an all-A4 result is saved as applied, not as pictures.
    EXPECT_EQ(test::PageTexts(normal), (std::vector<std::string>{"Contract", "Two"}));

    // Scan: pictures only, page size kept.
    auto scanned = work / "scanned.pdf";
    shell.Answers.push_back({scanned.string()});
    ASSERT_TRUE(Call("SaveResult", {"scan", R"({"dpi":1000,"grayscale":true})", false}).Ok);
    // No text on either page shows that the words have become part of a picture.
    EXPECT_EQ(test::PageTexts(scanned), (std::vector<std::string>{"", ""}));
    auto sizes = pdflib::PageGeometries(scanned);
    ASSERT_TRUE(sizes);
    EXPECT_EQ((*sizes)[0].Width, 595);

    // Cancelled: nothing written, no error. Unknown mode: asked first, then refused.
    shell.Answers.push_back({});
    // An empty answer is a cancelled dialog, which counts as success.
    EXPECT_TRUE(stamper().SaveResult("scan", {}, false));
    shell.Answers.push_back({(work / "other.pdf").string()});
    auto weird = stamper().SaveResult("Fancy", {}, false);
    ASSERT_FALSE(weird);
    EXPECT_EQ(weird.error().Text(), "неизвестный режим сохранения: Fancy");
    // The normal save, the scan, the cancelled save and the unknown mode each asked once; the
    // unreadable options did not ask at all.
    EXPECT_EQ(shell.AskedDialogs.size(), 4u);
    EXPECT_FALSE(fs::FileExists(work / "other.pdf"));

    auto log = test::LogEntries(*services.AppService);
    // Only the two completed saves are logged, newest first, so the scan precedes the normal save.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["operation"], "stamp");
    EXPECT_EQ(log[0]["module"], "stamps");
    EXPECT_EQ(log[0]["sources"], json::array({src}));
    EXPECT_EQ(log[0]["output"], scanned.string());
    EXPECT_EQ(log[0]["note"], "scan");
    EXPECT_EQ(log[1]["note"], "normal");

    stamper().Shutdown();
    EXPECT_TRUE(Temps().empty());
}

TEST_F(StamperDocumentTest, AStampAndSaveWritesOnlyTheTarget) {
    auto src = File("two.pdf", test::LinesPdf({{{72, 700, "One"}}, {{72, 700, "Two"}}}));
    // Loading comes before the temporary folder is taken away. This PDF is already A4, so the
    // source itself is the active PDF and no copy is needed later.
    ASSERT_TRUE(stamper().LoadDocument(src));
    auto seal = AddSeal();
    // With no temporary folder to write into, applying and saving still work: the result is
    // kept in memory and written once, beside the target.
    test::ScopedEnv noTemp{"TMPDIR", (work / "no such folder").string()};
    ASSERT_TRUE(Apply(SealAt(seal, 297.5, 421, 1)).Ok);
    auto out = work / "saved" / "stamped.pdf";
    // The target gets a new folder of its own, so listing it shows everything the save left there.
    ASSERT_TRUE(fs::MakeDirs(out.parent_path()));
    shell.Answers.push_back({out.string()});
    ASSERT_TRUE(stamper().SaveResult("normal", {}, false));
    EXPECT_EQ(test::Names(out.parent_path()), std::vector<std::string>{"stamped.pdf"});
    EXPECT_EQ(test::ModeOf(out), 0644u);

    // Read by another tool: two A4 pages.
    auto info = process::Run({"pdfinfo", out.string()});
    // Needs the pdfinfo program. The runs of spaces in the expected text are its column padding
    // and must match exactly.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ExitCode, 0) << info->Err;
    EXPECT_NE(info->Out.find("Pages:           2\n"), std::string::npos) << info->Out;
    EXPECT_NE(info->Out.find("Page size:       595 x 842 pts (A4)"), std::string::npos)
        << info->Out;
    // The text stays, the seal is at the centre of page 2 only.
    EXPECT_EQ(test::PageTexts(out), (std::vector<std::string>{"One", "Two"}));
    // Page 0 is the control: the same point must stay free of red there.
    for (int page : {0, 1}) {
        auto image = pdfrender::RenderPageImage(out.string(), page, 72);
        ASSERT_TRUE(image);
        const uint8_t* centre = image->At(297, 421);
        bool red = centre[0] > 200 && centre[1] < 50;
        EXPECT_EQ(red, page == 1) << page << ": " << int(centre[0]) << "," << int(centre[1]);
    }
    // The source is left as it was.
    EXPECT_EQ(ReadText(src), test::LinesPdf({{{72, 700, "One"}}, {{72, 700, "Two"}}}));
}

TEST_F(StamperDocumentTest, ANonA4ResultIsSavedOnA4) {
    // A Letter document is worked on as its A4 copy; the saved file is A4 too.
    ASSERT_TRUE(stamper().LoadDocument(File("letter.pdf", test::TextPdf({{"Letter", 612, 792}}))));
    auto seal = AddSeal();
    // The point is the centre of the A4 copy, not of the Letter page, whose centre would be 306 by
    // 396: placement works in the coordinates of the active PDF.
    ASSERT_TRUE(Apply(SealAt(seal, 297.5, 421)).Ok);
    auto out = work / "out.pdf";
    shell.Answers.push_back({out.string()});
    // An empty mode has to behave as "normal".
    ASSERT_TRUE(stamper().SaveResult("", {}, false));
    auto sizes = pdflib::PageGeometries(out);
    ASSERT_TRUE(sizes);
    ASSERT_EQ(sizes->size(), 1u);
    EXPECT_EQ((*sizes)[0].Width, 595);
    EXPECT_EQ((*sizes)[0].Height, 842);
    EXPECT_TRUE(Temps().size() == 1u);  // only the working copy
}

// ---- office marks -----------------------------------------------------------------------------

TEST_F(StamperDocumentTest, OfficeMarksAreDrawnStoredAndBurnedInAsText) {
    auto sections = Call("ListSections");
    ASSERT_TRUE(sections.Ok);
    // The marks section comes last in the list. This is a reference into the reply, so sections
    // has to outlive it.
    const json& marks = sections.Value->back();
    EXPECT_EQ(marks["name"], "Отметки");
    EXPECT_EQ(marks["builtin"], true);

    // The forms: today's date everywhere, the sheet count once a document is open.
    auto sheets = [&]() -> json {
        // The forms are fetched anew on each call, so the checks below run both without a document
        // and with one.
        auto r = Call("MarkTemplates");
        EXPECT_TRUE(r.Ok) << r.ErrorText;
        std::vector<std::string> kinds;
        // Stays null if no form has a "sheets" field, which neither expected string would equal.
        json count;
        for (const auto& t : *r.Value) {
            kinds.push_back(t["kind"]);
            for (const auto& f : t["fields"]) {
                if (f["name"] == "date") {
                    EXPECT_EQ(f["value"], marks::Today());
                    EXPECT_EQ(f["label"], "Дата");
                }
                if (f["name"] == "sheets") count = f["value"];
            }
        }
        EXPECT_EQ(kinds,
                  (std::vector<std::string>{"copy", "bound", "incoming", "agreed", "approved"}));
        EXPECT_EQ((*r.Value)[0]["title"], "Копия верна");
        return count;
    };
    // With no document the count is blank, not "0", leaving it for the user to fill in.
    EXPECT_EQ(sheets(), "");
    auto src = File(
        "act.pdf",
        test::LinesPdf({{{72, 700, "Act one"}}, {{72, 700, "Act two"}}, {{72, 700, "Act three"}}}));
    ASSERT_TRUE(stamper().LoadDocument(src));
    EXPECT_EQ(sheets(), "3");

    auto made =
        Call("CreateMark",
             {"copy", R"({"position":"Инспектор","name":"О. Н. Ёжикова","date":"07.03.2025"})"});
    ASSERT_TRUE(made.Ok) << made.ErrorText;
    const json& mark = *made.Value;
    // The item's name joins the mark's title and the name typed into the form.
    EXPECT_EQ(mark["name"], "Копия верна — О. Н. Ёжикова");
    EXPECT_EQ(mark["sectionId"], marks["id"]);
    auto items = Call("ListSectionItems", json::array({mark["sectionId"]}));
    ASSERT_TRUE(items.Ok);
    // The kind "mark" sets a drawn item apart from an uploaded picture in the listing.
    EXPECT_EQ(*items.Value,
              json::array({{{"id", mark["id"]}, {"name", mark["name"]}, {"kind", "mark"}}}));
    auto picture = Call("SectionItemImageBase64", json::array({mark["id"]}));
    ASSERT_TRUE(picture.Ok);
    EXPECT_TRUE(image::DecodePNG(*strings::FromBase64(picture.Value->get<std::string>())));
    // The name of this mark is made from the sheet count instead of the person, with the Russian
    // noun in the form that 3 calls for.
    auto bound = stamper().CreateMark("bound", {{"sheets", "3"}, {"name", "О. Н. Ёжикова"}});
    ASSERT_TRUE(bound) << bound.error().Text();
    EXPECT_EQ(bound->Name, "Прошито и пронумеровано — 3 листа");
    auto log = test::LogEntries(*services.AppService);
    // Each drawn mark is logged once; with the newest first, the second entry is the "copy" mark
    // made earlier.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["operation"], "mark");
    EXPECT_EQ(log[1]["note"], "Копия верна — О. Н. Ёжикова");

    // Placed like a signature on page 3 and saved: the words are text on the page.
    json payload = {{"pages",
                     {{{"pageIndex", 2},
                       {"items",
                        {{{"kind", "signature"},
                          {"id", mark["id"]},
                          {"xUi", 400},
                          {"yUi", 150},
                          {"rotationUi", 0},
                          {"previewW", 340},
                          {"previewH", 113}}}}}}}};
    // The payload leaves out pageViewRotationDeg, so that field is optional. Its kind is
    // "signature", yet the id leads Picture to the section item and its vector form, which is why
    // the words can be read as text below.
    ASSERT_TRUE(Apply(payload).Ok);
    auto out = work / "certified.pdf";
    shell.Answers.push_back({out.string()});
    ASSERT_TRUE(stamper().SaveResult("normal", {}, false));
    auto texts = test::PageTexts(out);
    ASSERT_EQ(texts.size(), 3u);
    // Exact equality shows that nothing was drawn on the first page; page 3 is only searched,
    // since it holds its own text and the mark's.
    EXPECT_EQ(texts[0], "Act one");
    for (const char* w : {"Act three", "Копия верна", "Инспектор", "О. Н. Ёжикова", "07.03.2025"}) {
        EXPECT_NE(texts[2].find(w), std::string::npos) << w << "\n" << texts[2];
    }

    // Errors beginning with "Stamper." come from reading the arguments: their number, or a form
    // that is not an object. The others come from the mark itself; 31.04.2025, for one, is well
    // formed, but April has 30 days.
    struct {
        const char* method;
        json args;
        std::string error;
    } refused[] = {
        {"CreateMark", {"stamp", "{}"}, "неизвестный вид отметки \"stamp\""},
        {"CreateMark",
         {"copy", "[1]"},
         "Stamper.CreateMark: аргумент «form»: неверные данные формы: ожидается объект, а не "
         "array"},
        {"CreateMark",
         {"copy", R"({"date":"31.04.2025"})"},
         "дата: введите её в виде ДД.ММ.ГГГГ, например 05.03.2025"},
        {"CreateMark",
         {"bound", R"({"sheets":""})"},
         "количество листов: введите целое число от 1 до 9999"},
        {"CreateMark", {"copy"}, "Stamper.CreateMark: ожидается аргументов: 2, получено: 1"},
        {"MarkTemplates", {1}, "Stamper.MarkTemplates: ожидается аргументов: 0, получено: 1"},
    };
    for (const auto& c : refused) {
        auto r = Call(c.method, c.args);
        EXPECT_FALSE(r.Ok) << c.method;
        EXPECT_EQ(r.ErrorText, c.error);
    }
    // Two marks and one save make three entries; the refused calls have added none.
    EXPECT_EQ(test::LogEntries(*services.AppService).size(), 3u);  // the save only
}

}  // namespace
}  // namespace orvek
