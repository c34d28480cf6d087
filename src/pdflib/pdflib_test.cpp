#include "pdflib/pdflib.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <set>

#include "support/testutil.h"

namespace orvek::pdflib {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;

JpegPage Jpeg(const char* name, int w, int h) {
    return JpegPage{ReadText(TestData(std::string("images/") + name)), w, h, false};
}

struct Page {
    std::string mediaBox;
    std::string imageObj;
    long long width, height;
    std::string filter, colorSpace;
};

std::vector<Page> ReadPages(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<Page> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto im = p.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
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
    ASSERT_TRUE(BuildFromJpegs(
        {Jpeg("tjs_simple-90.jpg", 180, 320), Jpeg("tjs_simple-180.jpg", 320, 180)}, out));
    auto pages = ReadPages(out);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].mediaBox, "[ 0 0 180 320 ]");
    EXPECT_EQ(pages[1].mediaBox, "[ 0 0 320 180 ]");
    EXPECT_EQ(pages[1].width, 320);
    EXPECT_EQ(pages[0].filter, "/DCTDecode");
    EXPECT_EQ(pages[0].colorSpace, "/DeviceRGB");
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
    auto raw = im.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
              ReadText(TestData("images/tjs_simple-90.jpg")));
}

TEST(Pdflib, OptimizeSharesIdenticalPicturesAndKeepsPages) {
    TempDir t;
    auto src = t / "src.pdf";
    auto a = Jpeg("tjs_simple-90.jpg", 180, 320);
    auto b = Jpeg("tjs_simple-180.jpg", 320, 180);
    ASSERT_TRUE(BuildFromJpegs({a, b, a, a}, src));
    auto before = ReadPages(src);
    std::set<std::string> distinctBefore;
    for (auto& p : before) distinctBefore.insert(p.imageObj);
    EXPECT_EQ(distinctBefore.size(), 4u);

    auto out = t / "opt.pdf";
    ASSERT_TRUE(Optimize(src, out));
    auto after = ReadPages(out);
    ASSERT_EQ(after.size(), 4u);
    std::set<std::string> distinctAfter;
    for (auto& p : after) distinctAfter.insert(p.imageObj);
    EXPECT_EQ(distinctAfter.size(), 2u);
    EXPECT_EQ(after[2].imageObj, after[0].imageObj);
    EXPECT_EQ(after[1].mediaBox, "[ 0 0 320 180 ]");
    EXPECT_LT(stdfs::file_size(out), stdfs::file_size(src));
}

// A file whose pages are told apart by their widths in points.
stdfs::path Marked(const TempDir& t, const std::string& name, std::vector<int> widths) {
    std::vector<JpegPage> pages;
    for (int w : widths) pages.push_back(Jpeg("tjs_simple-90.jpg", w, 100));
    auto path = t / name;
    EXPECT_TRUE(BuildFromJpegs(pages, path));
    return path;
}

std::vector<int> Widths(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<int> out;
    for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        out.push_back(p.getObjectHandle().getKey("/MediaBox").getArrayItem(2).getIntValue());
    }
    return out;
}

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
    ASSERT_TRUE(MergeFiles({b, a, b}, out));
    EXPECT_EQ(Widths(out), (std::vector<int>{201, 101, 102, 103, 201}));
    // Pages of encrypted sources that open without a password come out readable.
    auto enc = t / "enc.pdf";
    ASSERT_TRUE(MergeFiles({a, TestData("pdf/empty_protected.pdf")}, enc));
    EXPECT_EQ(*PageCount(enc), 4);
    QPDF check;
    check.processFile(enc.c_str());
    EXPECT_FALSE(check.isEncrypted());
}

TEST(Pdflib, MergeOfBadSourcesFailsClearlyAndWritesNothing) {
    TempDir t;
    auto a = Marked(t, "a.pdf", {101});
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nthis is not a pdf at all");
    auto out = t / "out.pdf";
    struct Case {
        stdfs::path bad;
        std::string text;
        ErrorKind kind;
    } cases[] = {
        {t / "missing.pdf", "файл не найден: " + (t / "missing.pdf").string(), ErrorKind::NotFound},
        {t / "junk.pdf", (t / "junk.pdf").string() + ": файл повреждён или это не PDF",
         ErrorKind::Other},
        {TestData("pdf/encrypted-attachment.pdf"),
         TestData("pdf/encrypted-attachment.pdf").string() + ": файл защищён паролем",
         ErrorKind::WrongPassword},
    };
    for (const auto& c : cases) {
        auto r = MergeFiles({a, c.bad}, out);
        ASSERT_FALSE(r) << c.bad;
        EXPECT_TRUE(r.error().Text().starts_with(c.text)) << r.error().Text();
        EXPECT_TRUE(r.error().Is(c.kind)) << r.error().Text();
    }
    EXPECT_FALSE(stdfs::exists(out));
    EXPECT_EQ(FilesIn(t.Path()), 2);
    EXPECT_FALSE(MergeFiles({}, out));
}

TEST(Pdflib, DamagedOrMissingInputIsAnErrorAndLeavesNoOutput) {
    TempDir t;
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nthis is not a pdf at all");
    auto out = t / "out.pdf";
    for (auto in : {t / "junk.pdf", t / "missing.pdf"}) {
        EXPECT_FALSE(PageCount(in)) << in;
        EXPECT_FALSE(Optimize(in, out)) << in;
    }
    EXPECT_FALSE(stdfs::exists(out));
    EXPECT_FALSE(BuildFromJpegs({JpegPage{"x", 0, 10}}, out));
    EXPECT_FALSE(BuildFromJpegs({Jpeg("tjs_simple-90.jpg", 180, 320)}, t / "no" / "dir" / "o.pdf"));
    // Only the output is there, no leftovers from writing.
    int files = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(t.Path())) ++files;
    EXPECT_EQ(files, 1);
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
        w.setObjectStreamMode(qpdf_o_disable);
        w.write();
    }
    // Break the cross-reference offsets: the file must still open by reconstruction.
    std::string bytes = ReadText(good);
    auto pos = bytes.rfind("startxref");
    ASSERT_NE(pos, std::string::npos);
    bytes.replace(pos, std::string::npos, "startxref\n999999\n%%EOF\n");
    test::WriteText(t / "broken.pdf", bytes);
    auto n = PageCount(t / "broken.pdf");
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(*n, 1);
}

}  // namespace
}  // namespace orvek::pdflib
