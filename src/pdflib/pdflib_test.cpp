/*
 * Exercises the PDF page operations (build, merge, select, split, rotate, optimise) on small files
 * in temporary directories and reads the results back, mostly through QPDF itself rather than
 * through the library under test. Marked gives pages chosen widths and Widths reads them back, so
 * a list of integers shows which pages came out and in what order. Image object ids show whether
 * pictures are shared, and bookmarks are read by running the qpdf program as a separate process.
 * Failure tests compare the message or error kind and also check that neither an output nor a
 * temporary file stays behind. The full-disk tests need a small file system and are skipped where
 * none can be had.
 */
#include "pdflib/pdflib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "support/smalldisk.h"
#include "support/testutil.h"

namespace orvek::pdflib {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;

// The size comes from the caller and is not read from the picture, which lets Marked give one and
// the same picture any page width it likes.
JpegPage Jpeg(const char* name, int w, int h) {
    return JpegPage{ReadText(TestData(std::string("images/") + name)), w, h, false};
}

// What ReadPages keeps of a page. The strings are PDF syntax as QPDF unparses it, such as
// "/DCTDecode" with its slash. ImageObj is the object and generation number, so two pages with
// equal values draw the very same stream.
struct Page {
    std::string MediaBox;
    std::string ImageObj;
    long long Width, Height;
    std::string Filter, ColorSpace;
};

// Works only on pages laid out as the builder makes them, with the picture under the name /Im0 in
// resources held by the page's own dictionary. Everything is copied into strings and numbers
// because the object handles depend on the QPDF object, which ends with this function.
std::vector<Page> ReadPages(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<Page> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto im = p.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        // The image is a stream object, so its width, height, filter and colour space have to be
        // read from the stream's dictionary.
        auto d = im.getDict();
        out.push_back({p.getObjectHandle().getKey("/MediaBox").unparse(), im.getObjGen().unparse(),
                       d.getKey("/Width").getIntValue(), d.getKey("/Height").getIntValue(),
                       d.getKey("/Filter").unparse(), d.getKey("/ColorSpace").unparse()});
    }
    return out;
}

TEST(Pdflib, PagesFromJpegsTakeThePictureSizeInPoints) {
    TempDir t;
    auto out = t / "out.pdf";
    // One upright and one wide picture, so that width and height taken in the wrong order would
    // show in the page boxes.
    ASSERT_TRUE(BuildFromJpegs(
        {Jpeg("tjs_simple-90.jpg", 180, 320), Jpeg("tjs_simple-180.jpg", 320, 180)}, out));
    auto pages = ReadPages(out);
    // The size is asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].MediaBox, "[ 0 0 180 320 ]");
    EXPECT_EQ(pages[1].MediaBox, "[ 0 0 320 180 ]");
    EXPECT_EQ(pages[1].Width, 320);
    EXPECT_EQ(pages[0].Filter, "/DCTDecode");
    EXPECT_EQ(pages[0].ColorSpace, "/DeviceRGB");
    EXPECT_EQ(*PageCount(out), 2);
    // The picture's bytes go in untouched.
    QPDF pdf;
    pdf.processFile(out.c_str());
    auto im = QPDFPageDocumentHelper(pdf)
                  .getAllPages()[0]
                  .getObjectHandle()
                  .getKey("/Resources")
                  .getKey("/XObject")
                  .getKey("/Im0");
    // The raw data is the stream before its filter is undone. For /DCTDecode that is the JPEG file
    // itself, so it can be compared byte for byte with the picture on disk.
    auto raw = im.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
              ReadText(TestData("images/tjs_simple-90.jpg")));
}

TEST(Pdflib, OptimizeSharesIdenticalPicturesAndKeepsPages) {
    TempDir t;
    auto src = t / "src.pdf";
    auto a = Jpeg("tjs_simple-90.jpg", 180, 320);
    auto b = Jpeg("tjs_simple-180.jpg", 320, 180);
    // Picture a is used three times and b once: four pages, but only two different pictures.
    ASSERT_TRUE(BuildFromJpegs({a, b, a, a}, src));
    auto before = ReadPages(src);
    std::set<std::string> distinctBefore;
    for (auto& p : before) distinctBefore.insert(p.ImageObj);
    // The builder writes one image object per page even for equal pictures. This has to hold for
    // the drop from 4 to 2 below to be the work of Optimize.
    EXPECT_EQ(distinctBefore.size(), 4u);

    auto out = t / "opt.pdf";
    ASSERT_TRUE(Optimize(src, out));
    auto after = ReadPages(out);
    ASSERT_EQ(after.size(), 4u);
    std::set<std::string> distinctAfter;
    for (auto& p : after) distinctAfter.insert(p.ImageObj);
    EXPECT_EQ(distinctAfter.size(), 2u);
    // The count alone could hide a wrong pairing, so the third page is checked to draw the same
    // object as the first, and the second page to have kept its wide box.
    EXPECT_EQ(after[2].ImageObj, after[0].ImageObj);
    EXPECT_EQ(after[1].MediaBox, "[ 0 0 320 180 ]");
    // Two of the three copies of a are gone, which must outweigh whatever the rewriting adds.
    EXPECT_LT(stdfs::file_size(out), stdfs::file_size(src));
}

// A file whose pages are told apart by their widths in points.
stdfs::path Marked(const TempDir& t, const std::string& name, std::vector<int> widths) {
    std::vector<JpegPage> pages;
    // Picture and height are the same for all pages; only the stated width differs, and it ends up
    // in the page's MediaBox where Widths finds it.
    for (int w : widths) pages.push_back(Jpeg("tjs_simple-90.jpg", w, 100));
    auto path = t / name;
    EXPECT_TRUE(BuildFromJpegs(pages, path));
    return path;
}

// The counterpart of Marked. A box is written as [ 0 0 width height ], so with the lower left
// corner at zero the element at index 2 is the width.
std::vector<int> Widths(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<int> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        out.push_back(p.getObjectHandle().getKey("/MediaBox").getArrayItem(2).getIntValue());
    }
    return out;
}

// Counts the direct entries of dir whatever their type, so a temporary file left by a failed write
// changes the number.
int FilesIn(const stdfs::path& dir) {
    int n = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(dir)) ++n;
    return n;
}

TEST(Pdflib, MergeFilesKeepsFileAndPageOrder) {
    TempDir t;
    auto a = Marked(t, "a.pdf", {101, 102, 103});
    auto b = Marked(t, "b.pdf", {201});
    auto out = t / "out.pdf";
    // A source named twice gives its pages twice: b, a, b comes out as 201, then 101 to 103, then
    // 201 again.
    ASSERT_TRUE(MergeFiles({b, a, b}, out));
    EXPECT_EQ(Widths(out), (std::vector<int>{201, 101, 102, 103, 201}));
    // Pages of encrypted sources that open without a password come out readable.
    auto enc = t / "enc.pdf";
    ASSERT_TRUE(MergeFiles({a, TestData("pdf/empty_protected.pdf")}, enc));
    // Three pages from a and one from the encrypted source.
    EXPECT_EQ(*PageCount(enc), 4);
    QPDF check;
    check.processFile(enc.c_str());
    EXPECT_FALSE(check.isEncrypted());
}

TEST(Pdflib, MergeOfBadSourcesFailsClearlyAndWritesNothing) {
    TempDir t;
    auto a = Marked(t, "a.pdf", {101});
    // The text begins with a PDF header but holds no objects, so even an attempt at repair finds
    // nothing to build a document from.
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nthis is not a pdf at all");
    auto out = t / "out.pdf";
    // Text is only the start of the expected message, since a damaged file's message goes on with
    // the details of what went wrong.
    struct Case {
        stdfs::path Bad;
        std::string Text;
        ErrorKind Kind;
    } cases[] = {
        {t / "missing.pdf", (t / "missing.pdf").string() + ": файл не найден", ErrorKind::NotFound},
        {t / "junk.pdf", (t / "junk.pdf").string() + ": файл повреждён или это не PDF",
         ErrorKind::Other},
        {TestData("pdf/encrypted-attachment.pdf"),
         TestData("pdf/encrypted-attachment.pdf").string() + ": файл защищён паролем",
         ErrorKind::WrongPassword},
    };
    for (const auto& c : cases) {
        // The bad source comes second, so the failure happens although a good source stands before
        // it.
        auto r = MergeFiles({a, c.Bad}, out);
        ASSERT_FALSE(r) << c.Bad;
        EXPECT_TRUE(r.error().Text().starts_with(c.Text)) << r.error().Text();
        EXPECT_TRUE(r.error().Is(c.Kind)) << r.error().Text();
    }
    EXPECT_FALSE(stdfs::exists(out));
    // The two files are a.pdf and junk.pdf. The missing one was never made and the encrypted one
    // lives with the test data, so a third entry would be a leftover.
    EXPECT_EQ(FilesIn(t.Path()), 2);
    // Merging nothing is an error and not an empty document.
    EXPECT_FALSE(MergeFiles({}, out));
}

TEST(Pdflib, MergePagesKeepsOrderAndRepeatsAcrossSources) {
    TempDir t;
    auto a = Marked(t, "a.pdf", {101, 102, 103});
    auto b = Marked(t, "b.pdf", {201, 202});
    auto out = t / "out.pdf";
    // Page numbers count from 1 and the references may jump between sources and repeat: page 3 of
    // a is asked for three times and must appear as 103 at the first, fourth and sixth place.
    ASSERT_TRUE(MergePages({{a, 3}, {b, 1}, {a, 1}, {a, 3}, {b, 1}, {a, 3}}, out));
    EXPECT_EQ(Widths(out), (std::vector<int>{103, 201, 101, 103, 201, 103}));
    // Each occurrence is a page object of its own.
    QPDF pdf;
    pdf.processFile(out.c_str());
    // Object ids in a set fold together where pages share an object. Six references must leave six
    // ids, otherwise a later change to one copy of a page would show in the others.
    std::set<QPDFObjGen> objs;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages())
        objs.insert(p.getObjectHandle().getObjGen());
    EXPECT_EQ(objs.size(), 6u);
}

TEST(Pdflib, MergePagesNamesTheFaultyReference) {
    TempDir t;
    auto a = Marked(t, "a.pdf", {101, 102});
    auto out = t / "out.pdf";
    // Failed is the position in Refs counted from 0, while page numbers count from 1. In the first
    // case page 3 of a two-page file is the second reference, so Failed is 1.
    struct Case {
        std::vector<PageRef> Refs;
        std::size_t Failed;
        std::string Text;
    } cases[] = {
        {{{a, 1}, {a, 3}}, 1, a.string() + ": нет страницы 3 (всего страниц: 2)"},
        {{{a, 1}, {a, 2}, {a, 0}}, 2, a.string() + ": нет страницы 0"},
        {{{a, 2}, {t / "none.pdf", 1}}, 1, (t / "none.pdf").string() + ": файл не найден"},
    };
    for (const auto& c : cases) {
        // No case has a reference 99, so the check below also fails if MergePages leaves the
        // position unset.
        std::size_t failed = 99;
        auto r = MergePages(c.Refs, out, &failed);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), c.Text);
        EXPECT_EQ(failed, c.Failed) << c.Text;
        ASSERT_NE(r.error().Inner(), nullptr);
    }
    EXPECT_FALSE(stdfs::exists(out));
    // As with MergeFiles, an empty list of pages is refused.
    EXPECT_FALSE(MergePages({}, out));
}

// Full names of the form's terminal fields, page by page.
std::vector<std::set<std::string>> FieldsByPage(const stdfs::path& path, int* total = nullptr) {
    // Starts from the widgets drawn on each page and looks up the field behind each one. A field
    // with several widgets on a page, such as a group of radio buttons, appears once because the
    // names go into a set.
    QPDF pdf;
    pdf.processFile(path.c_str());
    QPDFAcroFormDocumentHelper form(pdf);
    std::vector<std::set<std::string>> out;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        std::set<std::string> names;
        for (auto& w : form.getWidgetAnnotationsForPage(page)) {
            names.insert(form.getFieldForAnnotation(w).getFullyQualifiedName());
        }
        out.push_back(names);
    }
    // Counted over the whole form and not summed over the pages, so a field whose widgets lie on
    // several pages counts once.
    if (total) *total = static_cast<int>(form.getFormFields().size());
    return out;
}

TEST(Pdflib, FormFieldsSurviveAMergeAndRepeatsGetTheirOwnNames) {
    TempDir t;
    auto form = TestData("pdf/field-types.pdf");
    int sourceFields = 0;
    auto source = FieldsByPage(form, &sourceFields);
    // Without fields on the source page the comparisons below would hold for empty sets and prove
    // nothing.
    ASSERT_FALSE(source[0].empty());
    auto plain = Marked(t, "plain.pdf", {300});
    auto out = t / "out.pdf";
    // The plain page in front checks that fields land on the page they belong to; the form page is
    // then taken twice to make its names collide.
    ASSERT_TRUE(MergePages({{plain, 1}, {form, 1}, {form, 1}}, out));
    int fields = 0;
    auto merged = FieldsByPage(out, &fields);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_TRUE(merged[0].empty());
    EXPECT_EQ(merged[1], source[0]);
    EXPECT_EQ(merged[2].size(), source[0].size());
    // In a PDF form equal full names mean one field with one value, so filling in one copy would
    // fill in the other. The second copy must therefore share no name with the first.
    for (const auto& name : merged[2]) EXPECT_FALSE(merged[1].count(name)) << name;
    ASSERT_EQ(*PageCount(form), 1);
    // The form's own list of fields must hold both copies; widgets on the pages alone would not
    // show that.
    EXPECT_EQ(fields, 2 * sourceFields);
}

TEST(Pdflib, SelectPagesReadsNumbersAndRanges) {
    // All cases select from a document of 5 pages. Order and repeats are kept, a range may run
    // backwards and blanks are ignored, so " 5 - 4 " gives 5, 4. "-1" is read as the page number
    // -1 and reported as outside the document, while "1-" and "1,2" are reported as malformed.
    struct Case {
        std::vector<std::string> Sel;
        std::vector<int> Pages;
        std::string ErrorText;
    } cases[] = {
        {{"3", "1-2", " 5 - 4 ", "3"}, {3, 1, 2, 5, 4, 3}, ""},
        {{}, {}, ""},
        {{"2-2"}, {2}, ""},
        {{"6"}, {}, "страница 6 вне документа (всего страниц: 5)"},
        {{"0-2"}, {}, "страница 0 вне документа (всего страниц: 5)"},
        {{"-1"}, {}, "страница -1 вне документа (всего страниц: 5)"},
        {{"a"}, {}, "неверный выбор страниц: \"a\""},
        {{"1,2"}, {}, "неверный выбор страниц: \"1,2\""},
        {{"1-"}, {}, "неверный выбор страниц: \"1-\""},
        {{""}, {}, "неверный выбор страниц: \"\""},
    };
    for (const auto& c : cases) {
        auto r = SelectPages(c.Sel, 5);
        // An empty ErrorText marks a case that must succeed. An empty selection is such a case: it
        // gives an empty list, and the caller decides what that means. CollectPages refuses it,
        // RotatePages turns the whole document.
        if (c.ErrorText.empty()) {
            ASSERT_TRUE(r) << r.error().Text();
            EXPECT_EQ(*r, c.Pages);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().Text(), c.ErrorText);
        }
    }
}

TEST(Pdflib, CollectAndSplitWriteTheChosenPagesInOrder) {
    TempDir t;
    auto a = Marked(t, "a.pdf", {101, 102, 103, 104, 105});
    auto out = t / "out.pdf";
    // The selections are expanded in the order given, so "3-1" adds pages 3, 2, 1 after the
    // repeated page 5.
    ASSERT_TRUE(CollectPages(a, {"5", "2", "5", "3-1"}, out));
    EXPECT_EQ(Widths(out), (std::vector<int>{105, 102, 105, 103, 102, 101}));
    EXPECT_FALSE(CollectPages(a, {}, t / "none.pdf"));
    EXPECT_FALSE(CollectPages(a, {"9"}, t / "none.pdf"));
    EXPECT_FALSE(stdfs::exists(t / "none.pdf"));

    // Each piece pairs a list of page numbers with the file to write, and the pieces are written
    // in turn.
    ASSERT_TRUE(
        SplitInto(a, {{{1, 2}, t / "p1.pdf"}, {{3}, t / "p2.pdf"}, {{4, 5}, t / "p3.pdf"}}));
    EXPECT_EQ(Widths(t / "p1.pdf"), (std::vector<int>{101, 102}));
    EXPECT_EQ(Widths(t / "p2.pdf"), (std::vector<int>{103}));
    EXPECT_EQ(Widths(t / "p3.pdf"), (std::vector<int>{104, 105}));
    // Pieces before a faulty one stay.
    auto r = SplitInto(a, {{{1}, t / "q1.pdf"}, {{6}, t / "q2.pdf"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), a.string() + ": нет страницы 6 (всего страниц: 5)");
    EXPECT_TRUE(stdfs::exists(t / "q1.pdf"));
    EXPECT_FALSE(stdfs::exists(t / "q2.pdf"));
}

// Gives the file at path bookmarks: "Начало" → page 1 with "Деталь" → page 3 (through a named
// destination) under it, and "Конец" → the last page.
void AddBookmarks(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // Builds an explicit destination, the page object followed by /Fit. The index counts from 0,
    // unlike the page numbers elsewhere in these tests.
    auto dest = [&](size_t i) {
        auto d = QPDFObjectHandle::newArray();
        d.appendItem(pages[i].getObjectHandle());
        d.appendItem(QPDFObjectHandle::newName("/Fit"));
        return d;
    };
    // The items must be indirect objects because parents, children and neighbours refer to each
    // other in cycles. /Parent is set here; the links downwards and sideways follow once all items
    // exist.
    auto item = [&](const std::string& title, QPDFObjectHandle parent) {
        auto o = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        o.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
        o.replaceKey("/Parent", parent);
        return o;
    };
    auto root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    auto start = item("Начало", root), detail = item("Деталь", start), end = item("Конец", root);
    start.replaceKey("/Dest", dest(0));
    // A string in place of an array is the name of a destination. A reader has to look it up in
    // the name tree made below, which tests that the library follows names as well as direct page
    // references.
    detail.replaceKey("/Dest", QPDFObjectHandle::newString("detail"));
    end.replaceKey("/Dest", dest(pages.size() - 1));
    start.replaceKey("/Next", end);
    end.replaceKey("/Prev", start);
    start.replaceKey("/First", detail);
    start.replaceKey("/Last", detail);
    // A positive count means the item is open and gives the number of entries visible below it.
    // The root therefore counts 3: two items at the top and one under the first.
    start.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    root.replaceKey("/First", start);
    root.replaceKey("/Last", end);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(3));
    // A name tree leaf lists keys and values in turn, here the one name "detail" and its
    // destination, page 3. The file needs at least three pages for this.
    auto names = QPDFObjectHandle::newArray();
    names.appendItem(QPDFObjectHandle::newString("detail"));
    names.appendItem(dest(2));
    auto dests = QPDFObjectHandle::newDictionary();
    dests.replaceKey("/Names", names);
    auto tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Dests", dests);
    pdf.getRoot().replaceKey("/Names", tree);
    pdf.getRoot().replaceKey("/Outlines", root);
    // QPDF reads objects from the source file while the writer runs, so the output goes to a
    // second file first and replaces the source only when it is complete.
    QPDFWriter w(pdf, (path.string() + ".tmp").c_str());
    w.write();
    stdfs::rename(path.string() + ".tmp", path);
}

// The bookmarks as another tool reads them: "title page", nested ones indented.
std::vector<std::string> Bookmarks(const stdfs::path& path) {
    // Needs the qpdf program to be installed. If it can't run or reports a failure the result is
    // {"error"}, which matches none of the expected lists and so fails the comparison.
    auto r = process::Run({"qpdf", "--json", "--json-key=outlines", path.string()});
    if (!r || r->ExitCode != 0) return {"error"};
    std::vector<std::string> out;
    // A std::function rather than auto, because the lambda has to call itself for the nested
    // items.
    std::function<void(const nlohmann::json&, std::string)> walk = [&](const nlohmann::json& list,
                                                                       std::string indent) {
        for (const auto& o : list) {
            out.push_back(indent + o["title"].get<std::string>() + " " +
                          o["destpageposfrom1"].dump());
            walk(o["kids"], indent + "  ");
        }
    };
    walk(nlohmann::json::parse(r->Out)["outlines"], "");
    return out;
}

// Bookmarks go with the pages they point at: a merge puts each file's under its name, a split
// or an extract keeps those of the pages kept (a heading whose page went stays for what it
// holds), pointing at the new page numbers; a page-for-page rebuild gets them all.
TEST(Pdflib, BookmarksFollowTheirPages) {
    TempDir t;
    auto a = Marked(t, "отчёт.pdf", {101, 102, 103, 104});
    auto b = Marked(t, "b.pdf", {201, 202, 203});
    AddBookmarks(a);
    AddBookmarks(b);
    // Checks the two helpers against each other before the library is involved, so a mistake in
    // them is not taken for one in the operations below.
    ASSERT_EQ(Bookmarks(a), (std::vector<std::string>{"Начало 1", "  Деталь 3", "Конец 4"}));

    // The pages of b follow the four of a, so its bookmarks move by 4: page 1 becomes 5 and page 3
    // becomes 7. Each file gets a heading named after it without the extension, pointing at its
    // first page.
    ASSERT_TRUE(MergeFiles({a, b}, t / "merged.pdf"));
    EXPECT_EQ(Bookmarks(t / "merged.pdf"),
              (std::vector<std::string>{"отчёт 1", "  Начало 1", "    Деталь 3", "  Конец 4", "b 5",
                                        "  Начало 5", "    Деталь 7", "  Конец 7"}));

    // Pages 3 and 4 become 1 and 2. The first heading pointed at page 1, which is not taken; it
    // stays because its child on page 3 does, and then points at page 1 of the result like the
    // child.
    ASSERT_TRUE(CollectPages(a, {"3", "4"}, t / "extract.pdf"));
    EXPECT_EQ(Bookmarks(t / "extract.pdf"),
              (std::vector<std::string>{"Начало 1", "  Деталь 1", "Конец 2"}));

    ASSERT_TRUE(SplitInto(a, {{{1, 2}, t / "p1.pdf"}, {{3, 4}, t / "p2.pdf"}}));
    // Only page 1 of the bookmarked pages is in this piece, so the heading remains but loses its
    // child, and the last bookmark goes.
    EXPECT_EQ(Bookmarks(t / "p1.pdf"), (std::vector<std::string>{"Начало 1"}));
    EXPECT_EQ(Bookmarks(t / "p2.pdf"),
              (std::vector<std::string>{"Начало 1", "  Деталь 1", "Конец 2"}));

    // A rebuild made page for page (as compression renders pages) gets the source's.
    auto rebuilt = Marked(t, "rebuilt.pdf", {11, 12, 13, 14});
    // The third argument names the file whose bookmarks are taken over. The pages still come from
    // the rebuilt file, which the widths 11 to 14 prove.
    ASSERT_TRUE(Optimize(rebuilt, t / "optimised.pdf", a));
    EXPECT_EQ(Bookmarks(t / "optimised.pdf"),
              (std::vector<std::string>{"Начало 1", "  Деталь 3", "Конец 4"}));
    EXPECT_EQ(Widths(t / "optimised.pdf"), (std::vector<int>{11, 12, 13, 14}));

    // A file without bookmarks gets none.
    auto plain = Marked(t, "plain.pdf", {301, 302});
    ASSERT_TRUE(CollectPages(plain, {"2"}, t / "plain-out.pdf"));
    EXPECT_EQ(Bookmarks(t / "plain-out.pdf"), std::vector<std::string>{});
}

// getAttribute also finds a rotation inherited from the page tree, which a look at the page's own
// dictionary would miss. The false asks QPDF not to copy an inherited value into the page. A page
// without any rotation counts as 0.
std::vector<int> Rotations(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<int> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto r = p.getAttribute("/Rotate", false);
        out.push_back(r.isInteger() ? r.getIntValueAsInt() : 0);
    }
    return out;
}

TEST(Pdflib, RotationAddsToThePresentRotation) {
    TempDir t;
    auto out = t / "out.pdf";
    auto rotation = TestData("pdf/rotation.pdf");  // pages at 0 and 90
    auto inherited = TestData("pdf/inherited-rotate.pdf");
    auto before = Rotations(inherited);
    ASSERT_EQ(Rotations(rotation), (std::vector<int>{0, 90}));
    // The angle is added to what the page has, and the sum is brought into 0 to 270. On pages at 0
    // and 90, turning by -90 gives 270 and 0, and 270 on page 2 gives 360, so 0. An empty
    // selection means all pages, and a page named twice is turned once: {"1", "1"} with 180 gives
    // 180, not 360.
    struct Case {
        stdfs::path In;
        int Angle;
        std::vector<std::string> Sel;
        std::vector<int> Want;
    } cases[] = {
        {rotation, 90, {}, {90, 180}},        {rotation, -90, {}, {270, 0}},
        {rotation, 270, {"2"}, {0, 0}},       {rotation, 180, {"1", "1"}, {180, 90}},
        {rotation, -270, {"2-1"}, {90, 180}}, {inherited, 90, {"1"}, {(before[0] + 90) % 360}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RotatePages(c.In, c.Angle, c.Sel, out));
        EXPECT_EQ(Rotations(out), c.Want) << c.In << " " << c.Angle;
    }
    // This overload takes an angle for each page number, counted from 1: 0 + 270 and 90 + 180 both
    // come to 270.
    ASSERT_TRUE(RotatePages(rotation, std::map<int, int>{{1, 270}, {2, 180}}, out));
    EXPECT_EQ(Rotations(out), (std::vector<int>{270, 270}));
    // Owner-password files can be turned too.
    ASSERT_TRUE(RotatePages(TestData("pdf/empty_protected.pdf"), 90, {}, out));
    EXPECT_EQ(Rotations(out), (std::vector<int>{90}));
}

TEST(Pdflib, RotationRefusesBadAnglesPagesAndSourcesWithoutOutput) {
    TempDir t;
    auto out = t / "out.pdf";
    auto rotation = TestData("pdf/rotation.pdf");
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nthis is not a pdf at all");
    // Only multiples of 90 are valid page rotations in PDF.
    EXPECT_EQ(RotatePages(rotation, 45, {}, out).error().Text(), "недопустимый угол: 45");
    EXPECT_EQ(RotatePages(rotation, 90, {"3"}, out).error().Text(),
              "страница 3 вне документа (всего страниц: 2)");
    // The two overloads word a missing page differently: the selection speaks of the document
    // alone, the map names the file.
    EXPECT_EQ(RotatePages(rotation, std::map<int, int>{{3, 90}}, out).error().Text(),
              rotation.string() + ": нет страницы 3 (всего страниц: 2)");
    EXPECT_TRUE(RotatePages(TestData("pdf/encrypted-attachment.pdf"), 90, {}, out)
                    .error()
                    .Is(ErrorKind::WrongPassword));
    EXPECT_FALSE(RotatePages(t / "junk.pdf", 90, {}, out));
    EXPECT_FALSE(stdfs::exists(out));
    EXPECT_EQ(FilesIn(t.Path()), 1);
}

TEST(Pdflib, DamagedOrMissingInputIsAnErrorAndLeavesNoOutput) {
    TempDir t;
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nthis is not a pdf at all");
    // A pipe would make the library wait for a writer for ever.
    ASSERT_EQ(::mkfifo((t / "pipe.pdf").c_str(), 0600), 0);
    auto out = t / "out.pdf";
    for (auto in : {t / "junk.pdf", t / "missing.pdf", t / "pipe.pdf"}) {
        // The three inputs are a damaged file, a missing one and a pipe. None may yield a page
        // count or an output.
        EXPECT_FALSE(PageCount(in)) << in;
        EXPECT_FALSE(Optimize(in, out)) << in;
    }
    EXPECT_FALSE(stdfs::exists(out));
    // Every reader opens the same way: a pipe is refused before it can block, a missing file
    // is told apart from a damaged one.
    auto pipe = t / "pipe.pdf";
    EXPECT_EQ(Optimize(pipe, out).error().Text(),
              pipe.string() + ": файл повреждён или это не PDF: " + fs::kNotAFile);
    // Comparing the texts of two functions shows that they share the same way of opening a file,
    // without spelling the message out again.
    EXPECT_EQ(ShrinkImages(pipe, out, {}).error().Text(), PageCount(pipe).error().Text());
    EXPECT_TRUE(Optimize(t / "missing.pdf", out).error().Is(ErrorKind::NotFound));
    EXPECT_TRUE(ShrinkImages(t / "missing.pdf", out, {}).error().Is(ErrorKind::NotFound));
    EXPECT_FALSE(BuildFromJpegs({JpegPage{"x", 0, 10}}, out));
    // The target's directory is not created on the way; a missing one is an error.
    EXPECT_FALSE(BuildFromJpegs({Jpeg("tjs_simple-90.jpg", 180, 320)}, t / "no" / "dir" / "o.pdf"));
    // Only the inputs are there, no leftovers from writing.
    int files = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(t.Path())) ++files;
    // The damaged file and the pipe.
    EXPECT_EQ(files, 2);
}

// A file of pages whose pictures are random bytes: writers copy them as they are and nothing
// shrinks them, so the output is about as large as the pages.
stdfs::path Bulky(const stdfs::path& path, int pages) {
    std::vector<JpegPage> jpegs;
    // The contents are not real JPEG data, which works because the builder stores the bytes
    // without decoding them. Being random, no two pages are alike, so Optimize finds nothing to
    // share.
    for (int i = 0; i < pages; ++i) jpegs.push_back({fs::RandomHex(20000), 100, 100, false});
    EXPECT_TRUE(BuildFromJpegs(jpegs, path));
    return path;
}

TEST(Pdflib, AFullDiskIsReportedAndLeavesNoFileBehind) {
    // 2 << 20 bytes, which is 2 MiB.
    test::SmallDisk disk(2 << 20);
    if (!disk.Ready()) GTEST_SKIP() << "no small file system for this test: " << disk.Why();
    TempDir t;
    auto src = Bulky(t / "src.pdf", 12);
    auto bytes = ReadText(src);
    std::vector<JpegPage> jpegs{{bytes.substr(0, 300000), 100, 100, false}};
    // Wraps each operation as a function of its output path alone, so the same loop can run it
    // once with room to spare and once without.
    struct Case {
        const char* Name;
        std::function<Status(const stdfs::path&)> Write;
    } cases[] = {
        {"BuildFromJpegs", [&](const auto& out) { return BuildFromJpegs(jpegs, out); }},
        {"Optimize", [&](const auto& out) { return Optimize(src, out); }},
        {"MergeFiles",
         [&](const auto& out) {
             return MergeFiles({src, src}, out);
         }},
        {"MergePages",
         [&](const auto& out) {
             return MergePages({{src, 3}, {src, 1}}, out);
         }},
        {"CollectPages", [&](const auto& out) { return CollectPages(src, {"12-1"}, out); }},
        {"SplitInto",
         [&](const auto& out) {
             return SplitInto(src, {{{1, 2, 3, 4}, out}});
         }},
        {"RotatePages", [&](const auto& out) { return RotatePages(src, 90, {}, out); }},
    };
    for (const auto& c : cases) {
        // Room for all but the last part of the output: only the final flush can fail.
        ASSERT_TRUE(c.Write(t / "whole.pdf")) << c.Name;
        // The first run on the ordinary disk measures how long the output is. This relies on the
        // operation writing the same length when it is run again on the small disk.
        auto size = stdfs::file_size(t / "whole.pdf");
        disk.FillLeaving(size - 1);
        auto st = c.Write(disk / "out.pdf");
        ASSERT_FALSE(st) << c.Name;
        EXPECT_THAT(st.error().Text(), testing::HasSubstr("на диске не хватает места")) << c.Name;
        // Only the file that takes up the space may remain, so both the output and any temporary
        // file beside it must have been removed.
        EXPECT_EQ(test::Names(disk.Path()), std::vector<std::string>{"filler"}) << c.Name;
    }
}

TEST(Pdflib, TurningAFileIntoItselfOnAFullDiskKeepsTheSource) {
    test::SmallDisk disk(2 << 20);
    if (!disk.Ready()) GTEST_SKIP() << "no small file system for this test: " << disk.Why();
    auto src = Bulky(disk / "src.pdf", 12);
    auto before = ReadText(src);
    // The source stays on the disk while its replacement is written, and a third of its size is
    // too little for the new copy.
    disk.FillLeaving(before.size() / 3);
    auto st = RotatePages(src, 90, {}, src);
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Text(), testing::HasSubstr("на диске не хватает места"));
    // The bytes are compared and not just the size: the source must not be touched until a
    // complete replacement exists.
    EXPECT_EQ(ReadText(src), before);
    EXPECT_EQ(test::Names(disk.Path()), (std::vector<std::string>{"filler", "src.pdf"}));
}

TEST(Pdflib, RepairsADamagedXrefWhereItCan) {
    TempDir t;
    auto built = t / "built.pdf";
    ASSERT_TRUE(BuildFromJpegs({Jpeg("tjs_simple-90.jpg", 180, 320)}, built));
    // A classic file with a cross-reference table, as most damaged files in the wild are.
    auto good = t / "good.pdf";
    {
        QPDF pdf;
        pdf.processFile(built.c_str());
        QPDFWriter w(pdf, good.c_str());
        // Without object streams the writer emits a plain cross-reference table instead of a
        // cross-reference stream.
        w.setObjectStreamMode(qpdf_o_disable);
        w.write();
    }
    // Break the cross-reference offsets: the file must still open by reconstruction.
    std::string bytes = ReadText(good);
    // Searches from the end, because a PDF reader takes the last startxref in the file.
    auto pos = bytes.rfind("startxref");
    ASSERT_NE(pos, std::string::npos);
    // Replaces everything from there to the end of the file. The objects stay as they were, so
    // they can be found again by scanning the file.
    bytes.replace(pos, std::string::npos, "startxref\n999999\n%%EOF\n");
    test::WriteText(t / "broken.pdf", bytes);
    auto n = PageCount(t / "broken.pdf");
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(*n, 1);
}

}  // namespace
}  // namespace orvek::pdflib
