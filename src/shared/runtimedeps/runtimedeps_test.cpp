/*
 * Exercises unpacking against a small tree that really goes through Pack and Parse, then checks
 * the files, modes and stamp on disk. The fixture builds the source folder, packs it and parses
 * the blob before each test, and every Unpack call uses the same root and version. What varies is
 * the state of the destination beforehand: empty, stamped, partly filled or blocked. A last test
 * feeds damaged blobs straight to the parser.
 */
#include "shared/runtimedeps/runtimedeps.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace orvek::runtimedeps {
namespace {

using test::ModeOf;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// A small engine-like tree packed the way the build packs the real one.
class UnpackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto src = source.Path();
        stdfs::create_directories(src / "tessdata" / "configs");
        WriteText(src / "tesseract", "engine");
        WriteText(src / "libtesseract.so.5", "lib");
        WriteText(src / "tessdata" / "eng.traineddata", "eng");
        WriteText(src / "tessdata" / "configs" / "pdf", "tessedit_create_pdf 1");
        // The second root shares the blob so that the tests notice if a walk of one root picks up
        // entries of another.
        auto b = resources::Pack({{"runtime-bin/tesseract", src}, {"page", src / "tessdata"}});
        ASSERT_TRUE(b) << b.error().Text();
        // Copied into the member before parsing, because the tree's entries are views into these
        // bytes.
        blob = *b;
        auto t = resources::Tree::Parse(blob);
        ASSERT_TRUE(t);
        tree = *t;
    }
    UnpackResult Unpack() {
        return UnpackTree(tree, kTesseractRoot, dest.Path(), kTesseractVersion);
    }

    // Members are destroyed in reverse order, so the tree goes before the blob it points into.
    TempDir source, dest;
    std::string blob;
    resources::Tree tree;
};

TEST_F(UnpackTest, WritesTheWholeTreeInWalkOrderThenTheMarker) {
    auto walked = tree.Walk(kTesseractRoot);
    std::vector<std::string> names;
    for (auto& e : walked) names.push_back(e.Path);
    // Byte order puts "tessdata" before "tesseract" because 'd' sorts before 'e'; the contents of
    // a folder follow it at once, so configs/pdf precedes eng.traineddata.
    EXPECT_EQ(names, (std::vector<std::string>{"libtesseract.so.5", "tessdata", "tessdata/configs",
                                               "tessdata/configs/pdf", "tessdata/eng.traineddata",
                                               "tesseract"}));

    auto r = Unpack();
    ASSERT_TRUE(r.Outcome) << r.Outcome.error().Text();
    // Only files count: the walk has six entries, two of them folders.
    EXPECT_EQ(r.Written, 4);
    EXPECT_EQ(ReadText(dest / "tessdata/configs/pdf"), "tessedit_create_pdf 1");
    EXPECT_EQ(ModeOf(dest / "tesseract"), 0755u);
    EXPECT_EQ(ModeOf(dest / "tessdata/eng.traineddata"), 0755u);
    EXPECT_EQ(ModeOf(dest / "tessdata/configs"), 0755u);
    EXPECT_EQ(ReadText(dest / ".stamp"), "tesseract-bundled-v1");
    EXPECT_EQ(ModeOf(dest / ".stamp"), 0644u);
}

// The stamp is trimmed before it is compared, so white space around it does not matter, but the
// rest must match whole: the version with an extra "x" still causes a full write.
TEST_F(UnpackTest, MarkerDecidesWhetherAnythingIsWritten) {
    struct Case {
        const char* Stamp;  // nullptr: no marker
        int Written;
    } cases[] = {
        {nullptr, 4},
        {"tesseract-bundled-v1", 0},
        {"tesseract-bundled-v1\n", 0},
        {"  tesseract-bundled-v1 \t\n", 0},
        {"tesseract-bundled-v0", 4},
        {"", 4},
        {"tesseract-bundled-v1x", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stamp ? c.Stamp : "(none)");
        // Starting each case from an empty folder keeps files of the previous case from satisfying
        // the exists check below.
        stdfs::remove_all(dest.Path());
        stdfs::create_directories(dest.Path());
        if (c.Stamp) WriteText(dest / ".stamp", c.Stamp);
        auto r = Unpack();
        ASSERT_TRUE(r.Outcome);
        EXPECT_EQ(r.Written, c.Written);
        EXPECT_EQ(stdfs::exists(dest / "tesseract"), c.Written > 0);
        if (c.Written > 0) {
            EXPECT_EQ(ReadText(dest / ".stamp"), "tesseract-bundled-v1");
        }
    }
}

// A matching stamp ends the call before any file is looked at, so a deleted file stays missing.
// With another stamp all four files are replaced in place, and dest is not cleared first.
TEST_F(UnpackTest, MatchingMarkerDoesNotRepairAndForeignFilesStay) {
    ASSERT_TRUE(Unpack().Outcome);
    stdfs::remove(dest / "tesseract");
    WriteText(dest / "user-file", "mine");
    auto r = Unpack();
    EXPECT_EQ(r.Written, 0);
    EXPECT_FALSE(stdfs::exists(dest / "tesseract"));

    WriteText(dest / ".stamp", "old");
    WriteText(dest / "libtesseract.so.5", "stale");
    r = Unpack();
    EXPECT_EQ(r.Written, 4);
    EXPECT_EQ(ReadText(dest / "libtesseract.so.5"), "lib");
    EXPECT_EQ(ReadText(dest / "user-file"), "mine");
}

TEST_F(UnpackTest, FirstErrorStopsAndLeavesNoMarker) {
    // A folder where a file must go makes that file's write fail.
    stdfs::create_directories(dest / "tessdata" / "eng.traineddata");
    WriteText(dest / "tessdata" / "eng.traineddata" / "x", "block");
    auto r = Unpack();
    ASSERT_FALSE(r.Outcome);
    EXPECT_EQ(r.Written, 2);  // libtesseract.so.5 and configs/pdf came before it
    EXPECT_FALSE(stdfs::exists(dest / ".stamp"));
    // "tesseract" sorts after the blocked eng.traineddata, so the loop returned before reaching
    // it.
    EXPECT_FALSE(stdfs::exists(dest / "tesseract"));
}

TEST(Resources, DamagedBlobsAreRejected) {
    EXPECT_FALSE(resources::Tree::Parse("NOTAPACK"));
    std::string truncated = "ORVKPACK\x05\x00\x00\x00";
    EXPECT_FALSE(resources::Tree::Parse(truncated));
    EXPECT_TRUE(resources::Tree::Parse(""));  // no blob linked: an empty tree
}

}  // namespace
}  // namespace orvek::runtimedeps
