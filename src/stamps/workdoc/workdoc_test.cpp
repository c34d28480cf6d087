/*
 * Tests page information, the A4 rebuild, previews and the DOCX conversion against real files in a
 * temporary folder. PDFs are built in memory with a red square in one corner, so a few pixels of a
 * rendered page show how it was turned, scaled and placed. Several tests point TMPDIR at their own
 * folder and then list it, which shows whether a function left temporary files behind. The
 * conversion tests start either the installed office suite or small shell scripts in its place,
 * and a loopback listener counts connections made during a conversion.
 */
#include "stamps/workdoc/workdoc.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "pdfrender/pdfrender.h"
#include "shared/fs/fs.h"
#include "shared/process/process.h"
#include "shared/strings/strings.h"
#include "support/testpdf.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::workdoc {
namespace {

using test::TempDir;

// One page of a test PDF: its media box size, its own /Rotate (none when 0), and a red
// rectangle in its own space.
struct TestPage {
    double W = 595, H = 842;
    int Rotate = 0;
    std::string Extra;  // more keys of the page dictionary
};

// Pages whose Pages node may carry an inherited attribute; each page draws a red rectangle
// over its own top-left 100 x 100 points and fills the rest light grey.
std::string PagesPdf(const std::vector<TestPage>& pages, const std::string& inherited = "") {
    // Object numbers are index + 1: the catalog is 1, and slot 2 is held empty for the Pages node,
    // which can only be written once its children are known.
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& p : pages) {
        // The next free object number. Each page takes two: the first page is object 3 with its
        // contents in 4, the second 5 and 6.
        int page = static_cast<int>(objs.size()) + 1;
        kids += fmt::format("{} 0 R ", page);
        // Written only when not 0, because a /Rotate on the page itself would override the
        // inherited one under test.
        std::string rotate = p.Rotate != 0 ? fmt::format(" /Rotate {}", p.Rotate) : "";
        objs.push_back(fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}]{}{} /Contents {} 0 R >>", p.W, p.H,
            rotate, p.Extra, page + 1));
        // PDF space starts at the bottom left, so the square begins at H - 100 to touch the top
        // edge: 742 for a height of 842. The grey fill is painted first, or it would cover the
        // square.
        objs.push_back(test::pdf::Stream(fmt::format(
            "0.9 g 0 0 {0} {1} re f 1 0 0 rg 0 {2} 100 100 re f", p.W, p.H, p.H - 100)));
    }
    objs[1] =
        fmt::format("<< /Type /Pages /Kids [{}] /Count {}{} >>", kids, pages.size(), inherited);
    return test::pdf::Build(objs);
}

// Overwrites a file of the same name, so a loop over cases can reuse one.
stdfs::path Write(const TempDir& dir, const std::string& name, const std::string& bytes) {
    test::WriteText(dir / name, bytes);
    return dir / name;
}

// The thresholds leave room for blending at edges and for colour conversion.
bool IsRed(const image::Image& img, int x, int y) {
    const uint8_t* p = img.At(x, y);
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

// The limit of 245 lies above the pages' grey, 0.9 × 255 or about 230, so the bare sheet can be
// told from a page drawn on it.
bool IsWhite(const image::Image& img, int x, int y) {
    const uint8_t* p = img.At(x, y);
    return p[0] > 245 && p[1] > 245 && p[2] > 245;
}

// Each case is a one-page PDF with the values ReadPDFMeta must give for it and the verdict of
// NeedsNormalize. The cases pair page shapes with rotations, because being shown landscape and
// being turned to portrait are separate answers.
TEST(WorkdocMeta, ReadsShownSizesRotationsAndTheA4Test) {
    struct Case {
        const char* Name;
        TestPage Page;
        std::string Inherited;
        PageMeta Shown;
        PageMeta Layout;
        bool Landscape;
        int Rotate;
        bool TurnToPortrait;
        bool Normalize;
    };
    // 597 x 840 is exactly 2 points off in both directions and passes; 845 is 3 off and does not.
    // The two landscape cases with rotation 0 and 180 are to be turned, while the portrait page
    // rotated by 90 is shown landscape but left alone. An inherited -90 has to come out as 270.
    const std::vector<Case> cases = {
        {"A4 within tolerance",
         {595.3, 841.9},
         "",
         {595.3, 841.9},
         {595.3, 841.9},
         false,
         0,
         false,
         false},
        {"A4 edge of tolerance", {597, 840}, "", {597, 840}, {597, 840}, false, 0, false, false},
        {"three points too high", {595, 845}, "", {595, 845}, {595, 845}, false, 0, false, true},
        {"landscape A4", {842, 595}, "", {842, 595}, {595, 842}, true, 0, true, true},
        {"portrait shown landscape",
         {595, 842, 90},
         "",
         {842, 595},
         {595, 842},
         true,
         90,
         false,
         true},
        {"landscape shown portrait",
         {842, 595, 90},
         "",
         {595, 842},
         {595, 842},
         false,
         90,
         false,
         false},
        {"inherited -90",
         {842, 595},
         " /Rotate -90",
         {595, 842},
         {595, 842},
         false,
         270,
         false,
         false},
        {"upside down landscape",
         {842, 595, 180},
         "",
         {842, 595},
         {595, 842},
         true,
         180,
         true,
         true},
        {"Letter", {612, 792}, "", {612, 792}, {612, 792}, false, 0, false, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto meta = ReadPDFMeta(Write(dir, "m.pdf", PagesPdf({c.Page}, c.Inherited)));
        ASSERT_TRUE(meta) << meta.error().Text();
        ASSERT_EQ(meta->Pages, 1);
        // The sizes pass through text and floating point, so they are compared with a tiny margin.
        EXPECT_NEAR(meta->PageSizes[0].WidthPt, c.Shown.WidthPt, 1e-9);
        EXPECT_NEAR(meta->PageSizes[0].HeightPt, c.Shown.HeightPt, 1e-9);
        EXPECT_NEAR(meta->UILayout[0].WidthPt, c.Layout.WidthPt, 1e-9);
        EXPECT_NEAR(meta->UILayout[0].HeightPt, c.Layout.HeightPt, 1e-9);
        EXPECT_EQ(meta->Landscape[0], c.Landscape);
        EXPECT_EQ(meta->PageRotate[0], c.Rotate);
        EXPECT_EQ(meta->PreviewRotateToPortrait[0], c.TurnToPortrait);
        EXPECT_EQ(NeedsNormalize(&*meta), c.Normalize);
    }
    // With no information at all, a rebuild is the answer.
    EXPECT_TRUE(NeedsNormalize(nullptr));
}

TEST(WorkdocMeta, MixedSizesAndForcedA4) {
    TempDir dir;
    auto meta =
        ReadPDFMeta(Write(dir, "mixed.pdf", PagesPdf({{595, 842}, {842, 595}, {612, 792}})));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->Pages, 3);
    // One page that is not A4 portrait is enough for the whole document.
    EXPECT_TRUE(NeedsNormalize(&*meta));
    // Rewrites only the lists in memory; the file on disk still has its mixed sizes.
    ForceA4PortraitMeta(*meta);
    EXPECT_FALSE(NeedsNormalize(&*meta));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(meta->PageSizes[i].WidthPt, 595);
        EXPECT_EQ(meta->UILayout[i].HeightPt, 842);
        EXPECT_FALSE(meta->Landscape[i]);
        EXPECT_EQ(meta->PageRotate[i], 0);
        EXPECT_FALSE(meta->TurnedToPortrait(i));
    }

    // Without a per-page flag list, a landscape page turned by a multiple of 180 still counts.
    DocumentMeta partial{.Pages = 2, .Landscape = {true, true}, .PageRotate = {180, 90}};
    // The missing flag list has size 0 against 2 pages, so the fallback decides: 180 % 180 is 0
    // and the page turns, 90 % 180 is 90 and it does not.
    EXPECT_TRUE(partial.TurnedToPortrait(0));
    EXPECT_FALSE(partial.TurnedToPortrait(1));

    auto broken = ReadPDFMeta(Write(dir, "broken.pdf", "%PDF-1.7 nothing here"));
    ASSERT_FALSE(broken);
    // The error has to name the file that could not be read.
    EXPECT_NE(broken.error().Text().find("broken.pdf"), std::string::npos);
}

TEST(WorkdocNormalize, ResolutionFitsTheCanvas) {
    struct Case {
        double W, H;
        bool Turned;
        int Dpi;
    };
    for (auto c : std::vector<Case>{{842, 595, true, 200},   // landscape turned: fits exactly
                                    {842, 595, false, 141},  // shown landscape, not turned
                                    {612, 792, false, 194},  // Letter
                                    {595, 842, false, 200},
                                    {100, 100, false, 300},      // small pages stop at 300
                                    {5000, 5000, false, 72}}) {  // large ones at 72
        EXPECT_EQ(NormalizeDpi(c.W, c.H, c.Turned), c.Dpi) << c.W << "x" << c.H;
    }
}

TEST(WorkdocNormalize, EveryPageGoesOntoA4TurnedPortraitAndStaysDrawn) {
    TempDir dir;
    // Temporary files now land in this folder, where the check near the end would find any left
    // behind.
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    // A4 portrait, landscape A4 (turned a quarter clockwise), and a portrait page shown
    // landscape by its own rotation (drawn as a band, not turned).
    auto src = Write(dir, "mixed.pdf", PagesPdf({{595, 842}, {842, 595}, {595, 842, 90}}));
    auto out = dir / "a4.pdf";
    ASSERT_TRUE(NormalizeFile(src, out));

    auto meta = ReadPDFMeta(out);
    ASSERT_TRUE(meta);
    ASSERT_EQ(meta->Pages, 3);
    EXPECT_FALSE(NeedsNormalize(&*meta));
    // Drawn, not photographed: the copy holds no picture.
    auto images = process::Run({"pdfimages", "-list", out.string()});
    ASSERT_TRUE(images && images->ExitCode == 0);
    // pdfimages prints two heading lines before its entries, so exactly two line breaks mean that
    // the list is empty.
    EXPECT_EQ(std::count(images->Out.begin(), images->Out.end(), '\n'), 2) << images->Out;

    auto doc = pdfrender::Open(out.string());
    ASSERT_TRUE(doc);
    // 72 dpi: one pixel a point, 595 x 842.
    auto first = doc->RenderPage(0, 72);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->Width, 595);
    // The square covers pixels 0 to 100 in both directions. The second point is its mirror image,
    // which rules out a page that was flipped or turned.
    EXPECT_TRUE(IsRed(*first, 50, 50));
    EXPECT_FALSE(IsRed(*first, 545, 50));

    // The landscape page's top-left corner is at the top right once turned clockwise, and
    // the turned page fills the sheet.
    auto second = doc->RenderPage(1, 72);
    ASSERT_TRUE(second);
    EXPECT_TRUE(IsRed(*second, 545, 50));
    EXPECT_FALSE(IsRed(*second, 50, 50));
    // Near the bottom edge the page's grey has to show; white there would mean the page was fitted
    // without being turned.
    EXPECT_FALSE(IsWhite(*second, 300, 830));

    // The page shown landscape keeps its look: a band across the middle, white above and
    // below; its red corner (user space top left) is at the shown top right.
    auto third = doc->RenderPage(2, 72);
    ASSERT_TRUE(third);
    // Scaled by 595 / 842, the 595 points of height become about 420, which leaves 211 pixels of
    // white above and below. The band thus runs from about 211 to 631, and the samples at 191 and
    // 651 lie just outside it.
    int bandTop = (842 - 420) / 2;  // 595 * 595 / 842 points high, centred
    EXPECT_TRUE(IsWhite(*third, 300, bandTop - 20));
    EXPECT_TRUE(IsWhite(*third, 300, 842 - bandTop + 20));
    EXPECT_FALSE(IsWhite(*third, 300, 421));
    // The square shrinks to about 71 pixels, covering x from 524 to 595 and y from 211 to 282; the
    // sample at 585, 231 lies inside.
    EXPECT_TRUE(IsRed(*third, 585, bandTop + 20));
    doc->Close();

    EXPECT_EQ(test::Names(dir.Path(), "orvek"), std::vector<std::string>{});

    // The source cannot be read, so the function has to fail before it creates the target.
    auto empty = NormalizeFile(Write(dir, "bad.pdf", "not a pdf"), dir / "x.pdf");
    ASSERT_FALSE(empty);
    EXPECT_FALSE(fs::FileExists(dir / "x.pdf"));
}

TEST(WorkdocNormalize, BytesStayWhenA4AndAreRebuiltOtherwise) {
    TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    // The second page is off by half a point and by one point, within tolerance, so the document
    // must come back byte for byte.
    std::string a4 = PagesPdf({{595, 842}, {595.5, 841}});
    auto kept = EnsurePDFA4Bytes(a4);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, a4);

    auto none = EnsurePDFA4Bytes("");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
    // Bytes that are no PDF are passed through as a success, not reported as an error.
    auto junk = EnsurePDFA4Bytes("not a pdf at all");
    ASSERT_TRUE(junk);
    EXPECT_EQ(*junk, "not a pdf at all");

    // A single Letter page triggers the rebuild, and the page count has to survive it.
    auto rebuilt = EnsurePDFA4Bytes(PagesPdf({{595, 842}, {612, 792}}));
    ASSERT_TRUE(rebuilt) << rebuilt.error().Text();
    auto meta = ReadPDFMeta(Write(dir, "rebuilt.pdf", *rebuilt));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->Pages, 2);
    EXPECT_FALSE(NeedsNormalize(&*meta));
    // Both temporary names, for the input and for the output, begin with this prefix.
    EXPECT_EQ(test::Names(dir.Path(), "a4save"), std::vector<std::string>{});
}

// Checks direction as well as size, since a turn the wrong way gives the same dimensions. The flag
// and the turn count add up, so the flag alone equals one clockwise turn.
TEST(WorkdocPreview, TurnsByQuarterTurns) {
    TempDir dir;
    // 100 x 200 points: 134 x 267 pixels at 96 dpi, red at the top left.
    auto src = Write(dir, "tall.pdf", PagesPdf({{100, 200}}));
    struct Case {
        bool ToPortrait;
        int Turns;
        int W, H;
        int RedX, RedY;  // a pixel inside the red square after turning
    };
    // The red pixel is 10, 10 followed through the turns. Clockwise it moves to 267 - 1 - 10 =
    // 256, 10; counterclockwise to 10, 134 - 1 - 10 = 123; after a half turn to 123, 256. Four
    // turns change nothing.
    for (auto c : std::vector<Case>{{false, 0, 134, 267, 10, 10},
                                    {false, 4, 134, 267, 10, 10},
                                    {false, 1, 267, 134, 256, 10},
                                    {false, -1, 267, 134, 10, 123},
                                    {true, 0, 267, 134, 256, 10},
                                    {true, 1, 134, 267, 123, 256}}) {
        SCOPED_TRACE(fmt::format("portrait {} turns {}", c.ToPortrait, c.Turns));
        auto b64 = PagePNGBase64(src, 1, c.ToPortrait, c.Turns);
        ASSERT_TRUE(b64) << b64.error().Text();
        auto bytes = *strings::FromBase64(*b64);
        auto img = image::DecodePNG(bytes);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->Width, c.W);
        EXPECT_EQ(img->Height, c.H);
        EXPECT_TRUE(IsRed(*img, c.RedX, c.RedY));
    }
    auto png = PagePNGAtDPI(src, 1, 1000);  // outside 36..600: 200 dpi
    ASSERT_TRUE(png);
    auto size = image::DecodeSize(*png);
    ASSERT_TRUE(size);
    // 100 points at 200 dpi are 277.8 pixels, rounded up. At the requested 1000 the picture would
    // be 1389 wide, and at a clamped 600 it would be 834.
    EXPECT_EQ(size->Width, 278);
    auto missing = PagePNGAtDPI(src, 2, 96);
    ASSERT_FALSE(missing);
    // The document has one page. The message must carry the caller's number, counted from 1, not
    // the renderer's index.
    EXPECT_EQ(missing.error().Text().rfind("страница 2: ", 0), 0u) << missing.error().Text();
}

// ---- DOCX through the office suite ----

TEST(WorkdocDocx, ConvertsARealDocument) {
    TempDir dir;
    // The private work folder is created under here, so the last check can look for it by its
    // prefix.
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    auto out = dir / "docx_out.pdf";
    auto st = DocxToPDF(test::TestData("docx/Docx4j_Russian.docx"), out);
    ASSERT_TRUE(st) << st.error().Text();
    auto pages = pdfrender::PageCount(out.string());
    ASSERT_TRUE(pages) << pages.error().Text();
    // The exact count depends on the fonts installed, so only a lower bound is tested.
    EXPECT_GE(*pages, 1);
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text);
    // Finding the sentence shows both that the right document was converted and that its text
    // stayed text.
    EXPECT_NE(text->find("Введение в docx4j"), std::string::npos) << text->substr(0, 200);
    // The private profile and work folder are gone.
    EXPECT_EQ(test::Names(dir.Path(), "orvek_lo_"), std::vector<std::string>{});
}

TEST(WorkdocDocx, FailuresNameTheirStepAndLeaveNothing) {
    TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    auto out = dir / "out.pdf";
    auto docx = test::TestData("docx/Docx4j_Russian.docx");
    {
        // The office suite hidden from PATH.
        test::ScopedEnv path("PATH", (dir / "nothing-here").string());
        // PATH holds one folder that does not exist, so the lookup fails before a work folder is
        // made or a process started.
        auto st = DocxToPDF(docx, out);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().rfind("word: ", 0), 0u) << st.error().Text();
    }
    {
        // The source file is checked before the program is looked up, so the failure names the
        // opening step.
        auto st = DocxToPDF(dir / "gone.docx", out);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().rfind("не удалось открыть DOCX: ", 0), 0u) << st.error().Text();
    }
    {
        // Not a DOCX inside: the suite must not read it as plain text.
        auto fake = Write(dir, "fake.docx", "just some text, not a document");
        auto st = DocxToPDF(fake, out);
        ASSERT_FALSE(st);
        // The suite itself refuses this file; its message is what places the failure in the
        // opening step instead of the conversion.
        EXPECT_EQ(st.error().Text().rfind("не удалось открыть DOCX: ", 0), 0u) << st.error().Text();
    }
    {
        // A suite that hangs is stopped at the time limit.
        auto slow = Write(dir, "slow-office", "#!/bin/sh\nsleep 30\n");
        // The program lookup accepts only executable files. The script's path contains a slash, so
        // it is used as given and not searched for in PATH.
        stdfs::permissions(slow, stdfs::perms::owner_all);
        auto started = std::chrono::steady_clock::now();
        auto st =
            DocxToPDF(docx, out, {.Program = slow.string(), .Timeout = std::chrono::seconds(1)});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().rfind("не удалось преобразовать DOCX в PDF: ", 0), 0u)
            << st.error().Text();
        // The script would sleep for 30 seconds. The bound of 20 leaves room for a slow machine
        // and for the network probe, which may take up to 5, and still proves that the script was
        // stopped.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    {
        // One that exits without writing anything.
        auto silent = Write(dir, "silent-office", "#!/bin/sh\necho broken >&2\nexit 3\n");
        stdfs::permissions(silent, stdfs::perms::owner_all);
        // The script writes to standard error and produces no PDF. The text is compared in full to
        // show that the exit code and the last printed line both reach the user.
        auto st = DocxToPDF(docx, out, {.Program = silent.string()});
        ASSERT_FALSE(st);
        EXPECT_EQ(
            st.error().Text(),
            "не удалось преобразовать DOCX в PDF: офисный пакет не создал PDF (код 3): broken");
    }
    // Checked once after all the failures: none of them may have created the target or left a work
    // folder.
    EXPECT_FALSE(fs::FileExists(out));
    EXPECT_EQ(test::Names(dir.Path(), "orvek_lo_"), std::vector<std::string>{});
}

// Every pair is compared as a whole string, so any change outside the emptied value fails, down to
// spacing and quote style.
TEST(WorkdocDocx, ExternalTargetsAreEmptiedAndEverythingElseKept) {
    // An unfinished tag on purpose: each case that uses it appends its own remaining attributes
    // and the end of the tag.
    const std::string pic =
        R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" )";
    struct Case {
        const char* Name;
        std::string In, Out;
    };
    // The single-quoted case has a '>' inside the value, spaces around the equals signs and a
    // padded External; all of it must be understood yet left as written. The hyperlink is external
    // as well but stays, and the tag without an end is returned whole.
    const Case cases[] = {
        {"linked picture", pic + R"(Target="http://10.0.0.1/a.png" TargetMode="External"/>)",
         pic + R"(Target="" TargetMode="External"/>)"},
        {"single quotes, spaces and a '>' in a value",
         R"(<Relationship TargetMode = ' External ' Target='smb://host/x>y' Id='r'/>)",
         R"(<Relationship TargetMode = ' External ' Target='' Id='r'/>)"},
        {"prefixed element, attached template",
         R"(<pr:Relationship Type="http://x/attachedTemplate" Target="file:///srv/t.dotm" TargetMode="External"/>)",
         R"(<pr:Relationship Type="http://x/attachedTemplate" Target="" TargetMode="External"/>)"},
        {"hyperlink kept",
         R"(<Relationship Type="http://x/relationships/hyperlink" Target="https://a.b/" TargetMode="External"/>)",
         R"(<Relationship Type="http://x/relationships/hyperlink" Target="https://a.b/" TargetMode="External"/>)"},
        {"internal part kept", pic + R"(Target="media/image1.png"/>)",
         pic + R"(Target="media/image1.png"/>)"},
        {"text around and between kept",
         "<?xml version=\"1.0\"?>\n<Relationships>" + pic +
             R"(Target="http://x/" TargetMode="External"></Relationship></Relationships>)",
         "<?xml version=\"1.0\"?>\n<Relationships>" + pic +
             R"(Target="" TargetMode="External"></Relationship></Relationships>)"},
        {"unfinished tag kept", "<Relationship Target=\"http://x/\" TargetMode=\"External\"",
         "<Relationship Target=\"http://x/\" TargetMode=\"External\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(NeutraliseExternalTargets(c.In), c.Out);
    }
}

// Counts the connections made to a loopback port while it lives.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address is zeroed, so the port is 0 and the system picks a free one; parallel runs
        // cannot collide on a fixed number.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // getsockname overwrites addr with the address really bound, which is where the port comes
        // from.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("listener");
        }
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket and the port are set and the thread cannot see them half
        // ready.
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // Waits at most 50 ms at a time, so the loop soon notices stop_. A timeout or an
                // error just leads to another look at the flag.
                if (::poll(&p, 1, 50) <= 0) continue;
                int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    ++connections_;
                    ::close(c);
                }
            }
        });
    }
    ~Listener() {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // socket closed, so the thread never polls a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Shared between the test and the listener thread, hence atomic, like the counter.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// End to end: the document asks for a picture from a port that this test listens on, so a suite
// that followed the link would be counted.
TEST(WorkdocDocx, ADocumentWithALinkedPictureCallsNobody) {
    TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    Listener listener;
    const std::string url = fmt::format("http://127.0.0.1:{}/pic.png", listener.Port());
    // The relationship's Id, rId5, is the one the picture in the document body refers to by
    // r:link; without that match there would be nothing to load.
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
        url + R"(" TargetMode="External"/></Relationships>)";
    // A minimal body with one word of text and one inline picture, linked and not embedded. The
    // word serves later as proof that the body was read.
    const std::string document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)"
        R"(<w:p><w:r><w:t>Привет</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>)"
        R"(<wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="p"/><a:graphic>)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic><pic:nvPicPr><pic:cNvPr id="0" name="p.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
        R"(<pic:blipFill><a:blip r:link="rId5"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
        R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>)"
        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>)"
        R"(</a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>)";
    const auto docx = dir / "linked.docx";
    // The smallest package a word processor opens: the content types, the package relationships
    // leading to the main part, that part's own relationships, and the part itself.
    test::WriteZip(
        docx,
        {{"[Content_Types].xml",
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          R"(<Default Extension="xml" ContentType="application/xml"/>)"
          R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
         {"_rels/.rels",
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
         {"word/_rels/document.xml.rels", rels},
         {"word/document.xml", document}});
    // Kept to compare afterwards, since the links must be cut in a copy and not in this file.
    const std::string before = test::ReadText(docx);

    auto out = dir / "linked.pdf";
    auto st = DocxToPDF(docx, out);
    ASSERT_TRUE(st) << st.error().Text();
    auto text = pdfrender::PlainText(out.string());
    ASSERT_TRUE(text);
    // Without this check, a conversion that never read the document would also show no
    // connections.
    EXPECT_NE(text->find("Привет"), std::string::npos);
    // Several polling rounds of the listener, so that a connection still waiting to be accepted
    // gets counted before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Connections(), 0);
    // The user's file is read, never changed; the private folder is gone.
    EXPECT_EQ(test::ReadText(docx), before);
    EXPECT_EQ(test::Names(dir.Path(), "orvek_lo_"), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvek::workdoc
