/*
 * Checks that a path reaches the right extractor and that the result comes back unchanged. Small
 * PDF and DOCX files are made on the spot with known text, while the workbook is a fixture whose
 * result is compared with a direct call of the extractor. A table of paths covers the refusals
 * made before any extraction.
 */
#include "pdftools/textexport/textexport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/extract.h"
#include "support/testpdf.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::textexport {
namespace {

using test::TempDir;
using test::WriteText;

// Drops white space at both ends. The cast matters because isspace is undefined for negative
// values, which bytes of UTF-8 text can be where char is signed.
std::string Trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
    return s;
}

// Gives one piece more than there are form feeds, so a form feed after the last page would show up
// as an extra empty page.
std::vector<std::string> SplitPages(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) {
        out.push_back(Trimmed(text.substr(start, ff - start)));
    }
    out.push_back(Trimmed(text.substr(start)));
    return out;
}

TEST(TextExport, PdfPagesAreSeparatedByFormFeeds) {
    TempDir t;
    WriteText(t / "doc.Pdf", test::TextPdf({{"First page"}, {"Second page"}, {"Third"}}));
    auto text = ExtractText((t / "doc.Pdf").string());
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(SplitPages(*text), (std::vector<std::string>{"First page", "Second page", "Third"}));
}

TEST(TextExport, DocxWithACapitalisedExtension) {
    TempDir t;
    test::WriteDocx(t / "Letter.DOCX",
                    "<w:p><w:r><w:t>Первый абзац</w:t></w:r></w:p>"
                    "<w:p><w:r><w:t>Second</w:t></w:r></w:p>");
    // The blank before the path and the tab after it must be trimmed, or the extension would not
    // match.
    auto text = ExtractText(" " + (t / "Letter.DOCX").string() + "\t");
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, "Первый абзац\nSecond");
}

TEST(TextExport, XlsxGoesToTheWorkbookReader) {
    const std::string book = test::TestData("xlsx/AverageTaxRates.xlsx").string();
    auto want = extract::XlsxText(book);
    ASSERT_TRUE(want) << want.error().Text();
    // A tab in the text shows that the workbook gave at least one row with several cells, so the
    // comparison below is not between empty texts.
    ASSERT_NE(want->find('\t'), std::string::npos);
    auto text = ExtractText(book);
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, *want);
}

TEST(TextExport, RefusedPathsAndExtractionErrors) {
    TempDir t;
    // Real documents under names the export does not take.
    test::WriteDocx(t / "old.doc", "<w:p><w:r><w:t>x</w:t></w:r></w:p>");
    WriteText(t / "notes.txt", "plain");
    // The whole name is "docx": without a dot it is no extension.
    WriteText(t / "docx", "no dot");
    WriteText(t / "broken.docx", "not a zip");
    struct Case {
        std::string Path;
        std::string Text;
    };
    const Case cases[] = {
        {"", "файл не выбран"},
        {" \n", "файл не выбран"},
        {(t / "old.doc").string(), "формат не поддерживается"},
        {(t / "notes.txt").string(), "формат не поддерживается"},
        {(t / "docx").string(), "формат не поддерживается"},
        // The extension is taken from the base name only.
        {(t / "dir.pdf" / "x").string(), "формат не поддерживается"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto r = ExtractText(c.Path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), c.Text);
    }
    // The extraction's own error comes back as it is.
    auto broken = ExtractText((t / "broken.docx").string());
    ASSERT_FALSE(broken);
    // The same file is given to the extractor directly, so the test does not depend on the wording
    // of its message.
    EXPECT_EQ(broken.error().Text(),
              extract::DocxText((t / "broken.docx").string()).error().Text());
}

}  // namespace
}  // namespace orvek::textexport
