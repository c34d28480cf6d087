/*
 * Tests the compression from its arithmetic up to whole files on disk. The first tests pin the
 * level, resolution and picture size rules to worked numbers; later ones build PDFs with pdflib or
 * take sample files, compress them and read the results back with qpdf, the renderer or
 * command-line tools. Helpers make a heavy source, add a bookmark, and read page sizes, form
 * fields and ZIP records. Several tests list the whole directory afterwards, so a leftover
 * intermediate fails them. The last test covers the ZIP writer, checked from its raw bytes and
 * with separate unpacking tools.
 */
#include "pdftools/compress/compress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstring>
#include <random>

#include "imaging/imageutil/imageutil.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "support/smalldisk.h"
#include "support/testutil.h"

namespace orvek::compress {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;

// Each row runs the two steps a caller combines: free text to an exact name, then the name to its
// limits. Extreme rows check both changes, such as 1400 * 0.8 = 1120 and 55 - 15 = 40.
TEST(Compress, LevelsAndExtremeMode) {
    struct {
        const char* text;
        const char* normal;
        bool extreme;
        int side, quality;
    } cases[] = {
        {"recommended", "recommended", false, 1920, 75},
        {"recommended", "recommended", true, 1536, 60},
        {"balanced", "balanced", false, 1600, 65},
        {"balanced", "balanced", true, 1280, 50},
        {"maximum", "maximum", false, 1400, 55},
        {"maximum", "maximum", true, 1120, 40},
        {"Very MAXIMUM please", "maximum", false, 1400, 55},
        {"", "balanced", false, 1600, 65},
        {"ultra", "balanced", true, 1280, 50},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        std::string normal = NormalizeLevel(c.text);
        EXPECT_EQ(normal, c.normal);
        Level lv = LevelFor(normal, c.extreme);
        EXPECT_EQ(lv.LongestSide, c.side);
        EXPECT_EQ(lv.Quality, c.quality);
    }
    // Unnormalised text is matched exactly by the rasteriser.
    EXPECT_EQ(LevelFor("MAXIMUM", false).LongestSide, 1600);
}

// The raw values behind the rows are 1600 * 72 / 842 = 136.8, 1920 * 72 / 842 = 164.2, 1382.4 cut
// to 240, and 16.1 raised to 72. The last row needs no rounding.
TEST(Compress, DpiFollowsThePageAndStaysInRange) {
    EXPECT_EQ(DpiFor(595, 842, 1600), 137);   // A4 at balanced
    EXPECT_EQ(DpiFor(842, 595, 1920), 164);   // A4 landscape at recommended
    EXPECT_EQ(DpiFor(100, 100, 1920), 240);   // tiny page: capped
    EXPECT_EQ(DpiFor(5000, 3000, 1120), 72);  // huge page: floor
    EXPECT_EQ(DpiFor(0, 0, 1400), 240);       // no size counts as 1 point
    EXPECT_EQ(DpiFor(1000, 720, 1500), 108);  // 108.0 exactly
}

// A PDF of pictures that compress well: smooth noise saved at the highest JPEG quality.
stdfs::path HeavyPdf(const TempDir& t, int pages) {
    // The fixed seed gives the same picture on each run, so the sizes compared by the tests do not
    // vary with chance.
    std::mt19937 rng(7);
    image::Image img = image::Image::Filled(1240, 1754, 255, 255, 255, 255);
    for (int y = 0; y < img.Height; ++y) {
        for (int x = 0; x < img.Width; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>((x * 7 + y) % 256);
            // One random channel between two regular patterns is costly to store at quality 100,
            // which leaves lower qualities much to save.
            p[1] = static_cast<uint8_t>(rng() % 256);
            p[2] = static_cast<uint8_t>((y * 3) % 256);
        }
    }
    auto jpeg = image::EncodeJPEG(img, 100);
    EXPECT_TRUE(jpeg);
    std::vector<pdflib::JpegPage> list;
    for (int i = 0; i < pages; ++i) list.push_back({*jpeg, 1240, 1754, false, 595, 842});
    // Pages of 595 x 842 points carrying a 1240 x 1754 picture scaled down.
    auto path = t / "heavy.pdf";
    // EXPECT rather than ASSERT, since gtest's fatal checks return without a value and cannot be
    // used in a function that returns a path.
    EXPECT_TRUE(pdflib::BuildFromJpegs(list, path));
    return path;
}

// Letter shows the rounding up: 1600 * 72 / 792 gives 145 dpi, 612 * 145 / 72 is 1232.5, so the
// width is 1233. A0 is held at 72 dpi, which makes 2384 x 3371, and is then reduced to 990 x 1400.
TEST(Compress, PictureSizeIsTheRasterOfTheLevelsResolutionShrunkToTheLimit) {
    struct Case {
        double W, H;
        int L;
        PixelSize Want;
    } cases[] = {
        // A4 at 137 dpi is 1133 x 1602: the picture is 1600 high, drawn at that size.
        {595.276, 841.89, 1600, {1131, 1600}},
        // Letter at 145 dpi is 1233 x 1595, within the limit as it is.
        {612, 792, 1600, {1233, 1595}},
        {841.89, 595.276, 1920, {1918, 1356}},  // landscape A4 at 164 dpi
        {100, 100, 1920, {334, 334}},           // 240 dpi at most, never enlarged
        {2383.94, 3370.39, 1400, {990, 1400}},  // A0 at 72 dpi at least, then shrunk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " L " + std::to_string(c.L));
        PixelSize got = PictureSize(c.W, c.H, c.L);
        EXPECT_EQ(got, c.Want);
        // The same as rendering at the level's resolution and shrinking the raster.
        int dpi = DpiFor(c.W, c.H, c.L);
        int rw = static_cast<int>(std::ceil(c.W * dpi / 72)),
            rh = static_cast<int>(std::ceil(c.H * dpi / 72));
        // A plain image is enough, because only the dimensions chosen by the real resizer are
        // compared. If its rounding changes, PictureSize has to follow.
        auto shrunk = imageutil::ResizeLongestSide(image::Image::Filled(rw, rh, 0, 0, 0, 255), c.L);
        EXPECT_EQ(got, (PixelSize{shrunk.Width, shrunk.Height}));
    }
}

// Width and height of each page's box and of its picture, read back with the PDF library.
struct RasterPage {
    // The page sides are in points and the picture sides in pixels.
    double PageW, PageH;
    int ImageW, ImageH;
};

// Shares its name with the rasteriser's own function; both sit in unnamed namespaces of separate
// source files, so they do not clash. It expects each page's picture under the resource name /Im0.
std::vector<RasterPage> RasterPages(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<RasterPage> out;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // The MediaBox may be inherited from a parent node, which getAttribute resolves. The sides
        // are differences of corners, because a box need not start at zero.
        auto box = page.getAttribute("/MediaBox", false).getArrayAsRectangle();
        auto im = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        out.push_back({box.urx - box.llx, box.ury - box.lly,
                       im.getDict().getKey("/Width").getIntValueAsInt(),
                       im.getDict().getKey("/Height").getIntValueAsInt()});
    }
    return out;
}

// The source pictures are only 300 x 400, so matching sizes in the output prove that the page size
// and the level decide the pixels, not the embedded picture.
TEST(Compress, RasterPagesKeepTheirSizeInPointsAtEveryLevel) {
    TempDir t;
    auto jpeg = image::EncodeJPEG(image::Image::Filled(300, 400, 200, 30, 30, 255), 90);
    ASSERT_TRUE(jpeg);
    // A4, Letter and a landscape A4 page.
    std::vector<pdflib::JpegPage> pages = {{*jpeg, 300, 400, false, 595.276, 841.89},
                                           {*jpeg, 300, 400, false, 612, 792},
                                           {*jpeg, 300, 400, false, 841.89, 595.276}};
    auto src = t / "sizes.pdf";
    ASSERT_TRUE(pdflib::BuildFromJpegs(pages, src));
    for (auto level : {"balanced", "recommended", "maximum"}) {
        for (bool extreme : {false, true}) {
            SCOPED_TRACE(std::string(level) + (extreme ? " extreme" : ""));
            // The same name is used in each round, so the call also has to replace an earlier
            // result.
            auto dst = t / "raster.pdf";
            ASSERT_TRUE(RasterCompressPDF(src, dst, level, extreme));
            auto got = RasterPages(dst);
            ASSERT_EQ(got.size(), pages.size());
            int longest = LevelFor(level, extreme).LongestSide;
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_NEAR(got[i].PageW, pages[i].PageWidthPt, 0.01) << i;
                EXPECT_NEAR(got[i].PageH, pages[i].PageHeightPt, 0.01) << i;
                // The picture is the page rendered for the level, in the page's orientation.
                EXPECT_LE(std::max(got[i].ImageW, got[i].ImageH), longest) << i;
                // The lower bound catches pages drawn too small: at a limit of 1600 the longer
                // side must be at least 1440. It suits these page sizes, where the 240 dpi cap
                // does not apply.
                EXPECT_GE(std::max(got[i].ImageW, got[i].ImageH), longest * 9 / 10) << i;
                EXPECT_EQ(got[i].ImageW > got[i].ImageH,
                          pages[i].PageWidthPt > pages[i].PageHeightPt);
                // Exactly the size the rule gives: the level's resolution, then shrunk.
                auto want = PictureSize(pages[i].PageWidthPt, pages[i].PageHeightPt, longest);
                EXPECT_EQ(got[i].ImageW, want.Width) << i;
                EXPECT_EQ(got[i].ImageH, want.Height) << i;
            }
        }
    }
}

// Gives the file one bookmark, "Глава" → page 2.
void BookmarkSecondPage(const stdfs::path& path) {
    // The file needs at least two pages, as the page at index 1 is taken without a check.
    QPDF pdf;
    pdf.processFile(path.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages()[1].getObjectHandle();
    // Root and item are indirect objects because they refer to each other: the root through /First
    // and /Last, the item through /Parent.
    auto root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    auto item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Глава"));
    item.replaceKey("/Parent", root);
    auto dest = QPDFObjectHandle::newArray();
    // The destination is an array of the page reference and /Fit, which shows the whole page.
    dest.appendItem(page);
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    item.replaceKey("/Dest", dest);
    root.replaceKey("/First", item);
    root.replaceKey("/Last", item);
    pdf.getRoot().replaceKey("/Outlines", root);
    // Written to another name first, because QPDF reads objects from the input file as they are
    // needed and overwriting it would destroy data still to be read.
    QPDFWriter w(pdf, (path.string() + ".tmp").c_str());
    w.write();
    stdfs::rename(path.string() + ".tmp", path);
}

// Covers both outcomes of the size comparison: a noisy file that shrinks well at the strongest
// level, and a small one whose rendering saves too little.
TEST(Compress, OptimizeFileShrinksOrReturnsTheSourceItself) {
    TempDir t;
    auto heavy = HeavyPdf(t, 3);
    BookmarkSecondPage(heavy);
    auto out = t / "compressed_heavy.pdf";
    auto r = OptimizeFile(heavy, out, "maximum", true);
    ASSERT_FALSE(r.Failure) << r.Failure->Text();
    EXPECT_EQ(r.SourceSize, static_cast<int64_t>(stdfs::file_size(heavy)));
    EXPECT_EQ(r.FinalSize, static_cast<int64_t>(stdfs::file_size(out)));
    // Asking for less than half also rules out that the source was simply copied.
    EXPECT_LT(r.FinalSize, r.SourceSize / 2);
    EXPECT_FALSE(stdfs::exists(out.string() + ".raster.pdf"));
    EXPECT_EQ(*pdflib::PageCount(out), 3);
    // The rendered pages keep the source's bookmark, read back by another tool.
    auto outline = process::Run({"qpdf", "--json", "--json-key=outlines", out.string()});
    ASSERT_TRUE(outline && outline->ExitCode == 0);
    // The tool counts pages from 1, so 2 is the page BookmarkSecondPage took at index 1.
    EXPECT_NE(outline->Out.find("\"destpageposfrom1\": 2"), std::string::npos) << outline->Out;
    EXPECT_NE(outline->Out.find("\"title\": \"Глава\""), std::string::npos) << outline->Out;

    // A small text page grows as a picture: the result is the source, byte for byte.
    auto text = TestData("pdf/rotation.pdf");
    auto out2 = t / "compressed_rotation.pdf";
    auto r2 = OptimizeFile(text, out2, "recommended", false);
    ASSERT_FALSE(r2.Failure) << r2.Failure->Text();
    EXPECT_EQ(r2.FinalSize, r2.SourceSize);
    EXPECT_TRUE(r2.Unchanged);
    EXPECT_FALSE(r.Unchanged);
    // Equal sizes alone would not prove a copy, so the contents are compared too.
    EXPECT_EQ(ReadText(out2), ReadText(text));
    EXPECT_FALSE(stdfs::exists(out2.string() + ".raster.pdf"));
}

int FieldCount(const stdfs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    return static_cast<int>(QPDFAcroFormDocumentHelper(pdf).getFormFields().size());
}

// Fields, text and progress are checked on the result of the text-keeping mode, then the picture
// mode runs on the same file for contrast.
TEST(Compress, KeepTextModeKeepsTextAndFieldsAndShrinksPictures) {
    TempDir t;
    auto src = TestData("pdf/field-types.pdf");
    ASSERT_GT(FieldCount(src), 0);
    std::vector<std::pair<int, int>> steps;
    auto r = CompressFile(src, t / "kept.pdf", {.Level = "balanced", .KeepText = true},
                          [&](int page, int total) { steps.emplace_back(page, total); });
    ASSERT_FALSE(r.Failure) << r.Failure->Text();
    EXPECT_FALSE(r.Unchanged);
    // The same 5 % margin CompressFile applies, so this agrees with Unchanged being false.
    EXPECT_LT(r.FinalSize, r.SourceSize * 95 / 100);
    EXPECT_EQ(FieldCount(t / "kept.pdf"), FieldCount(src));
    auto before = pdfrender::PlainText(src.string());
    auto after = pdfrender::PlainText((t / "kept.pdf").string());
    ASSERT_TRUE(before && after);
    // Without this, two empty texts would compare equal and prove nothing.
    EXPECT_FALSE(before->empty());
    EXPECT_EQ(*after, *before);
    ASSERT_FALSE(steps.empty());
    // The last report must be page n of n, so a caller's progress display ends complete.
    EXPECT_EQ(steps.back().first, steps.back().second);

    // The picture mode on the same file keeps neither: its pages become pictures.
    auto raster = CompressFile(src, t / "raster.pdf", {.Level = "balanced"});
    ASSERT_FALSE(raster.Failure);
    // If the rendering saved too little, the result is the source with its fields still in it, so
    // the count is checked only for a real rendering.
    if (!raster.Unchanged) {
        EXPECT_EQ(FieldCount(t / "raster.pdf"), 0);
    }
    // An exact listing, so a leftover working or raster file would show up here.
    EXPECT_EQ(test::Names(t.Path()), (std::vector<std::string>{"kept.pdf", "raster.pdf"}));
}

// The weakest and strongest level are measured first, which lets the target follow the encoder's
// real output instead of a fixed byte count.
TEST(Compress, TargetSizeStepsDownUntilTheFileFits) {
    TempDir t;
    auto heavy = HeavyPdf(t, 2);
    auto soft = CompressFile(heavy, t / "soft.pdf", {.Level = "recommended"});
    auto hard = CompressFile(heavy, t / "hard.pdf", {.Level = "maximum", .Extreme = true});
    ASSERT_FALSE(soft.Failure || hard.Failure);
    // Makes the midpoint meaningful: with sizes of 1000 and 400 the target is 700, which
    // "recommended" misses and extreme maximum meets.
    ASSERT_LT(hard.FinalSize, soft.FinalSize);

    // Room between the strongest level and the softest: a stronger level is reached and fits.
    int64_t target = (soft.FinalSize + hard.FinalSize) / 2;
    auto fits = CompressToSize(heavy, t / "fits.pdf", {.Level = "recommended"}, target);
    ASSERT_FALSE(fits.Failure) << fits.Failure->Text();
    EXPECT_TRUE(fits.Fits);
    EXPECT_LE(fits.FinalSize, target);
    EXPECT_EQ(fits.FinalSize, static_cast<int64_t>(stdfs::file_size(t / "fits.pdf")));
    ASSERT_TRUE(fits.Reached);
    EXPECT_NE(fits.Reached->Level, "recommended");

    // One byte cannot be reached: the search ends at the lowest setting and says so.
    auto never = CompressToSize(heavy, t / "never.pdf", {.Level = "balanced"}, 1);
    // Missing the target is not a failure: the last result stays in place and only Fits is false.
    ASSERT_FALSE(never.Failure);
    EXPECT_FALSE(never.Fits);
    ASSERT_TRUE(never.Reached);
    // From "balanced" the qualities run 65, 55, 40, 30, 20 and 15, where the search has nothing
    // stronger left.
    EXPECT_EQ(LevelOf(*never.Reached).Quality, 15);
    EXPECT_EQ(SettingsText(*never.Reached), "«Максимальный» + экстремальный, качество 15");
    // Quality 15 must beat the 40 of extreme maximum, which shows that the quality steps after the
    // last level really took effect.
    EXPECT_LT(never.FinalSize, hard.FinalSize);
    EXPECT_TRUE(stdfs::exists(t / "never.pdf"));
    EXPECT_EQ(test::Names(t.Path(), "never"), std::vector<std::string>{"never.pdf"});
}

TEST(Compress, FailuresAreWrappedAndLeaveNoIntermediate) {
    TempDir t;
    // A well-formed document with no pages.
    std::string body = "%PDF-1.4\n";
    // The cross-reference table needs the byte offset of each object, so the length is noted just
    // before each one is appended.
    size_t o1 = body.size();
    body += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    size_t o2 = body.size();
    body += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    size_t xref = body.size();
    char line[64];
    body += "xref\n0 3\n0000000000 65535 f \n";
    // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter, and a
    // two-character line end made of space and newline. Two entries and the terminator take 41 of
    // the 64 bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n%010zu 00000 n \n", o1, o2);
    body += line;
    body += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    test::WriteText(t / "empty.pdf", body);
    test::WriteText(t / "junk.pdf", "%PDF-1.7\n\x01\x02 garbage");

    auto r = OptimizeFile(t / "empty.pdf", t / "o1.pdf", "balanced", false);
    ASSERT_TRUE(r.Failure);
    EXPECT_EQ(r.Failure->Text(),
              "не удалось перевести страницы в изображения: в документе нет страниц");
    // The source is measured before any work, so its size is known even though compression failed,
    // while FinalSize keeps its initial 0.
    EXPECT_EQ(r.SourceSize, static_cast<int64_t>(body.size()));
    EXPECT_EQ(r.FinalSize, 0);

    auto j = OptimizeFile(t / "junk.pdf", t / "o2.pdf", "balanced", false);
    ASSERT_TRUE(j.Failure);
    // Only the start is compared, since the rest of the text comes from the PDF engine.
    EXPECT_TRUE(j.Failure->Text().starts_with(
        "не удалось перевести страницы в изображения: не удалось открыть PDF: "))
        << j.Failure->Text();

    auto m = OptimizeFile(t / "missing.pdf", t / "o3.pdf", "balanced", false);
    ASSERT_TRUE(m.Failure);
    // Here the size query itself fails, so no source size is known either.
    EXPECT_EQ(m.SourceSize, 0);

    // A pipe or a device would block or never end: refused before reading.
    ASSERT_EQ(::mkfifo((t / "pipe.pdf").c_str(), 0600), 0);
    for (stdfs::path special : {t / "pipe.pdf", stdfs::path("/dev/zero")}) {
        auto s = OptimizeFile(special, t / "o4.pdf", "balanced", false);
        ASSERT_TRUE(s.Failure) << special;
        EXPECT_EQ(
            s.Failure->Text(),
            std::string("не удалось перевести страницы в изображения: не удалось открыть PDF: ") +
                fs::kNotAFile);
    }
    // Nothing but the inputs is left: no intermediate, no result.
    EXPECT_EQ(test::Names(t.Path()),
              (std::vector<std::string>{"empty.pdf", "junk.pdf", "pipe.pdf"}));
}

// Runs on a 4 MiB file system and is skipped where one cannot be set up.
TEST(Compress, AFullDiskFailsTheFileAndLeavesNothingOnIt) {
    test::SmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << "no small file system for this test: " << disk.Why();
    TempDir t;
    auto heavy = HeavyPdf(t, 3);
    // The same job first succeeds with enough room, which shows that the later failures come from
    // the disk; its result also gives the size for the second amount of free space.
    ASSERT_FALSE(OptimizeFile(heavy, t / "whole.pdf", "maximum", true).Failure);
    // Too little room for the raster pages, then room for them but not for the result.
    for (auto keep : {std::size_t{4096}, 2 * stdfs::file_size(t / "whole.pdf")}) {
        disk.FillLeaving(keep);
        auto r = OptimizeFile(heavy, disk / "out.pdf", "maximum", true);
        ASSERT_TRUE(r.Failure) << keep;
        EXPECT_NE(r.Failure->Text().find("на диске не хватает места"), std::string::npos)
            << r.Failure->Text();
        // Only the file that takes up the space may remain: no raster, no working file and no
        // partial out.pdf.
        EXPECT_EQ(test::Names(disk.Path()), std::vector<std::string>{"filler"});
    }
}

// Central-directory records of an archive, read straight from its bytes.
struct CentralEntry {
    // The order matters, because ReadCentral fills the fields by position.
    std::string Name;
    uint16_t Flags, Method, Time, Date;
};

// Finds records by searching for their signature instead of following the end record, which suits
// the small archives made here. Within a record the flags are at offset 8, method at 10, time at
// 12, date at 14, name length at 28 and the name itself at 46.
std::vector<CentralEntry> ReadCentral(const std::string& zip) {
    std::vector<CentralEntry> out;
    for (size_t p = zip.find("PK\x01\x02"); p != std::string::npos;
         p = zip.find("PK\x01\x02", p + 4)) {
        auto u16 = [&](size_t off) {
            uint16_t v;
            // Copied with memcpy because the offset may be unaligned. ZIP numbers are
            // little-endian, so this reads them correctly on a little-endian machine.
            std::memcpy(&v, zip.data() + p + off, 2);
            return v;
        };
        CentralEntry e{zip.substr(p + 46, u16(28)), u16(8), u16(10), u16(12), u16(14)};
        out.push_back(e);
    }
    return out;
}

TEST(Compress, ZipArchiveNamesFlagsAndDates) {
    TempDir t;
    test::WriteText(t / "a.pdf", std::string(5000, 'a'));
    test::WriteText(t / "b.pdf", "bbb");
    // The odd second is deliberate: ZIP stores 31 / 2 = 15, which reads back as 30.
    ASSERT_EQ(
        process::Run({"touch", "-d", "2026-03-15 10:20:31", (t / "a.pdf").string()})->ExitCode, 0);
    // Of the five paths only the first and last are files; the empty path, the missing file and
    // the directory must be skipped without an error.
    std::vector<std::string> files = {(t / "a.pdf").string(), "", (t / "gone.pdf").string(),
                                      t.Path().string(), (t / "b.pdf").string()};
    // One name for five paths: the first file gets it and b.pdf falls back to its own file name.
    // The ending in capitals must count as present, so no second one is added.
    ASSERT_TRUE(WriteZipArchive(files, {"Сжатый договор.pdf"}, (t / "out.ZIP").string()));
    EXPECT_FALSE(stdfs::exists(t / "out.ZIP.zip"));
    auto entries = ReadCentral(ReadText(t / "out.ZIP"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "Сжатый договор.pdf");
    EXPECT_EQ(entries[1].Name, "b.pdf");
    // Bit 11 of the flags tells readers that the name is UTF-8.
    EXPECT_NE(entries[0].Flags & 0x800, 0) << "UTF-8 name not flagged";
    EXPECT_EQ(entries[1].Flags & 0x800, 0) << "plain ASCII name flagged";
    for (auto& e : entries) {
        EXPECT_EQ(e.Method, 8) << e.Name;  // Deflate
        EXPECT_NE(e.Date, 0) << e.Name;    // a real date, not "1980-00-00"
    }
    // Dated as the file, read by another tool (two-second steps).
    auto listed = process::Run({"zipinfo", "-T", (t / "out.ZIP").string()});
    ASSERT_TRUE(listed && listed->ExitCode == 0);
    EXPECT_NE(listed->Out.find("20260315.102030"), std::string::npos) << listed->Out;

    // Another reader takes it apart again.
    auto tested = process::Run({"unzip", "-tq", (t / "out.ZIP").string()});
    ASSERT_TRUE(tested);
    // The tool checks the stored checksums while unpacking, so exit code 0 covers the data as well
    // as the structure.
    EXPECT_EQ(tested->ExitCode, 0) << tested->Out << tested->Err;
    auto data = process::Run({"unzip", "-p", (t / "out.ZIP").string(), "Сжатый договор.pdf"});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Out, std::string(5000, 'a'));

    ASSERT_TRUE(WriteZipArchive({(t / "b.pdf").string()}, {}, (t / "plain").string()));
    EXPECT_TRUE(stdfs::exists(t / "plain.zip"));
    ASSERT_TRUE(WriteZipArchive({}, {}, (t / "empty.zip").string()));
    // An archive without entries is just the end record: a 4-byte signature, four 2-byte fields,
    // two 4-byte fields and a 2-byte comment length make 22.
    EXPECT_EQ(stdfs::file_size(t / "empty.zip"), 22u);
    // The empty path is refused before the ending is added; otherwise a file named just ".zip"
    // would be written.
    EXPECT_EQ(WriteZipArchive({}, {}, "").error().Text(), "путь к архиву пуст");
    // Missing directories are not created, so the write has to report an error.
    EXPECT_FALSE(WriteZipArchive({(t / "b.pdf").string()}, {}, (t / "no/such/dir/x.zip").string()));
}

}  // namespace
}  // namespace orvek::compress
