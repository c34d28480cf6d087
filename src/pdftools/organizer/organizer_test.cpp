/*
 * Exercises the organiser on small PDFs built in a temporary folder, whose page texts and sizes
 * are known in advance. Thumbnails are unpacked from their data URLs by ThumbImage and checked as
 * pictures, and the one-page and whole-file functions are held against each other. Merges are read
 * back as a list of page texts, which shows order and repeats at once. Error tests compare the
 * start of the message, since the user sees that text and its end may come from a library.
 */
#include "pdftools/organizer/organizer.h"

#include <gtest/gtest.h>

#include "image/image.h"
#include "pdfrender/pdfrender.h"
#include "support/testpdf.h"
#include "support/testutil.h"

namespace orvek::organizer {
namespace {

using test::TempDir;
using test::TestData;

using test::PageTexts;
using test::TextPage;

stdfs::path TextPdf(const TempDir& t, const std::string& name, const std::vector<TextPage>& pages) {
    auto path = t / name;
    test::WriteText(path, test::TextPdf(pages));
    return path;
}

// A small decoder that keeps the tests independent of the encoder under test. It stops at the
// first character outside the alphabet, which includes the "=" padding.
std::string Unbase64(std::string_view s) {
    std::string out;
    int bits = 0;
    uint32_t acc = 0;
    for (char c : s) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. For "TWE=", T and
        // W give 12 bits and the byte "M", E brings the 4 left over to 10 and gives "a", and the
        // last 2 bits are dropped. Old bits shifting out of acc do no harm, as only the waiting
        // ones are read.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

image::Image ThumbImage(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_TRUE(url.starts_with(prefix));
    std::string b64 = url.substr(prefix.size());
    // Checked here because Unbase64 would accept text with its padding missing.
    EXPECT_EQ(b64.size() % 4, 0u);
    std::string jpeg = Unbase64(b64);
    EXPECT_EQ(image::Sniff(jpeg), image::Format::JPEG);
    auto img = image::Decode(jpeg);
    // An undecodable picture becomes an empty image, so the caller's size checks fail too.
    return img ? *img : image::Image{};
}

TEST(Organizer, GroupColoursComeFromTheSeventeenEntryPalette) {
    // 17 wraps to entry 0, and 36 = 2 * 17 + 2 to entry 2. Groups 6 and 16 share a colour.
    struct Case {
        int Group;
        const char* Color;
    } cases[] = {{0, "#2563eb"},  {1, "#16a34a"},  {2, "#dc2626"},  {6, "#ea580c"},
                 {15, "#c026d3"}, {16, "#ea580c"}, {17, "#2563eb"}, {36, "#dc2626"}};
    for (const auto& c : cases) EXPECT_EQ(GroupColor(c.Group), c.Color) << c.Group;
}

TEST(Organizer, ThumbnailsShrinkToTwoHundredPixelsWideOnly) {
    TempDir t;
    auto pdf =
        TextPdf(t, "sizes.pdf", {{"wide", 1000, 500}, {"narrow", 150, 300}, {"odd", 601, 301}});
    // Only width decides: the 150 x 300 page keeps its size although it is taller than 200. For
    // the 601 x 301 page the height is 301 * 200 / 601 = 100.17, cut to 100.
    struct Case {
        int Index, Width, Height;
    } cases[] = {{0, 200, 100}, {1, 150, 300}, {2, 200, 100}};
    auto all = FileThumbs(pdf.string());
    ASSERT_TRUE(all) << all.error().Cause.Text();
    ASSERT_EQ(all->size(), 3u);
    for (const auto& c : cases) {
        auto url = ThumbDataURL(pdf.string(), c.Index);
        ASSERT_TRUE(url) << url.error().Text();
        // The one-page and the whole-file paths make the same picture.
        EXPECT_EQ(*url, (*all)[static_cast<size_t>(c.Index)]);
        auto img = ThumbImage(*url);
        EXPECT_EQ(img.Width, c.Width) << c.Index;
        EXPECT_EQ(img.Height, c.Height) << c.Index;
    }
    // Flattened onto white: the corner of a text page is white, not black.
    auto img = ThumbImage((*all)[1]);
    const uint8_t* px = img.At(img.Width - 1, 0);
    // The limits stay below 255 because JPEG does not keep colours exactly.
    EXPECT_GT(px[0], 240);
    EXPECT_GT(px[1], 240);
    EXPECT_GT(px[2], 240);
}

TEST(Organizer, ThumbnailsOfBadFilesAreErrors) {
    TempDir t;
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nnot a pdf");
    for (auto p : {t / "junk.pdf", t / "missing.pdf"}) {
        auto all = FileThumbs(p.string());
        ASSERT_FALSE(all);
        // Page 0 means the file itself failed, before any page was tried.
        EXPECT_EQ(all.error().Page, 0);
        EXPECT_FALSE(all.error().Cause.Text().empty());
        EXPECT_FALSE(ThumbDataURL(p.string(), 0));
    }
    auto pdf = TextPdf(t, "one.pdf", {{"one"}});
    // Indexes are 0-based, so 1 is already past the end of a one-page file.
    EXPECT_FALSE(ThumbDataURL(pdf.string(), 1));
}

TEST(Organizer, MergeKeepsOrderAndRepeatsAcrossFiles) {
    TempDir t;
    auto a = TextPdf(t, "a.pdf", {{"Alpha one"}, {"Alpha two"}, {"Alpha three"}});
    auto b = TextPdf(t, "b.pdf", {{"Beta one"}, {"Beta two"}});
    auto out = t / "out.pdf";
    // Neither level exists yet, so the merge has to create the parent folder as well.
    auto work = t / "work" / "export_batch";
    // The first page of a.pdf is asked for three times, twice in a row and once after a page of
    // the other file, so both kinds of repeat must survive. Sources alternate, which would expose
    // any grouping by file.
    std::vector<PageRef> refs = {{a.string(), 2, 0, "#2563eb"}, {b.string(), 0, 1, "#16a34a"},
                                 {a.string(), 0, 0, "#2563eb"}, {a.string(), 0, 0, "#2563eb"},
                                 {b.string(), 1, 1, "#16a34a"}, {a.string(), 0, 0, "#2563eb"}};
    ASSERT_TRUE(MergeToFile(refs, out, work));
    EXPECT_EQ(PageTexts(out), (std::vector<std::string>{"Alpha three", "Beta one", "Alpha one",
                                                        "Alpha one", "Beta two", "Alpha one"}));
    EXPECT_TRUE(stdfs::is_directory(work));
    EXPECT_TRUE(stdfs::is_empty(work));
}

TEST(Organizer, MergeErrorsNameThePageAndWriteNothing) {
    TempDir t;
    auto a = TextPdf(t, "a.pdf", {{"Alpha one"}, {"Alpha two"}});
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nnot a pdf");
    auto locked = TestData("pdf/encrypted-attachment.pdf").string();
    auto out = t / "out.pdf";
    auto work = t / "work";
    // Messages count pages from 1, so index 2 is reported as page 3 and index -1 as page 0. Where
    // a good reference precedes the bad one, the message must name the second, not the first.
    struct Case {
        std::vector<PageRef> Refs;
        std::string ErrorText;
    } cases[] = {
        {{}, "не выбрано ни одной страницы"},
        {{{a.string(), 0}, {a.string(), 2}},
         "не удалось взять страницу 3 из " + a.string() + ": нет страницы 3 (всего страниц: 2)"},
        {{{a.string(), -1}}, "не удалось взять страницу 0 из " + a.string() + ": нет страницы 0"},
        {{{a.string(), 1}, {(t / "none.pdf").string(), 0}},
         "не удалось взять страницу 1 из " + (t / "none.pdf").string() + ": файл не найден"},
        {{{locked, 0}}, "не удалось взять страницу 1 из " + locked + ": файл защищён паролем"},
        {{{(t / "junk.pdf").string(), 0}},
         "не удалось взять страницу 1 из " + (t / "junk.pdf").string() +
             ": файл повреждён или это не PDF: "},
    };
    for (const auto& c : cases) {
        auto r = MergeToFile(c.Refs, out, work);
        ASSERT_FALSE(r) << c.ErrorText;
        // Only the beginning is compared; for the damaged file the expected text ends at the
        // colon, before the details.
        EXPECT_TRUE(r.error().Text().starts_with(c.ErrorText)) << r.error().Text();
    }
    // The target's folder does not exist: the writing fails.
    auto r = MergeToFile({{a.string(), 0}}, t / "no" / "dir" / "out.pdf", work);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Text().starts_with("не удалось собрать страницы в один PDF: "))
        << r.error().Text();
    // All the cases in the loop share this target, so one check at the end covers them, including
    // those that failed after a good first page.
    EXPECT_FALSE(stdfs::exists(out));
}

TEST(Organizer, RemoveWorkDirPartsTakesOnlyPartFolders) {
    TempDir t;
    // "part_" alone is enough to match, while "part" lacks the underscore and stays. The inner
    // folder shows that contents go too, and part_file.pdf below has the right prefix but is not a
    // folder.
    for (auto d : {"part_00000", "part_00001/inner", "part_", "other", "part"}) {
        stdfs::create_directories(t / d);
    }
    test::WriteText(t / "part_file.pdf", "x");
    test::WriteText(t / "part_00000" / "page.pdf", "x");
    RemoveWorkDirParts(t.Path());
    std::vector<std::string> left;
    for (auto& e : stdfs::directory_iterator(t.Path()))
        left.push_back(e.path().filename().string());
    // Directory listing has no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other", "part", "part_file.pdf"}));
    RemoveWorkDirParts(t / "missing");  // nothing to do, no failure
}

}  // namespace
}  // namespace orvek::organizer
