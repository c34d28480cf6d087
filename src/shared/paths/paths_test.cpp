/*
 * Checks that the executable's folder is found through a symbolic link and that the locations
 * below it are built, created or refused as expected; the first test runs this same program again
 * as a child, which answers through orvek_test_hook.
 */
#include "shared/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "shared/process/process.h"
#include "support/testutil.h"

// Exit code 2 means an unknown hook name and 1 that the folder was not found. The folder is
// printed without a line end, since the test compares the output byte for byte.
extern "C" int orvek_test_hook(const char* name) {
    if (std::string(name) != "exe-dir") return 2;
    auto dir = orvek::paths::ExecutableDir();
    if (!dir) return 1;
    std::printf("%s", dir->c_str());
    return 0;
}

namespace orvek::paths {
namespace {

using test::TempDir;

TEST(Paths, ExecutableReachedThroughSymlinkUsesTheTargetsFolder) {
    auto self = ExecutableDir();
    ASSERT_TRUE(self);
    TempDir t;
    auto exe = stdfs::read_symlink("/proc/self/exe");
    stdfs::create_symlink(exe, t / "orvek-link");
    process::Options o;
    o.Env["ORVEK_TEST_HOOK"] = "exe-dir";
    auto r = process::Run({(t / "orvek-link").string()}, o);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ExitCode, 0) << r->Err;
    EXPECT_EQ(r->Out, self->string());
}

TEST(Paths, LocationsDeriveFromTheExecutableFolder) {
    TempDir t;
    Locations loc(t.Path());
    EXPECT_EQ(*loc.OplogDB(), t / "oplog.db");
    EXPECT_EQ(*loc.StampsDB(), t / "stamps.db");
    EXPECT_EQ(*loc.Settings(), t / "settings.json");
    EXPECT_EQ(*loc.FontsDir(), t / "fonts");
    EXPECT_FALSE(stdfs::exists(t / "runtime"));
    auto exe = loc.TesseractExe();
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, t / "runtime" / "tesseract" / "tesseract");
    EXPECT_TRUE(stdfs::is_directory(t / "runtime" / "tesseract"));
    EXPECT_EQ(test::ModeOf(t / "runtime"), 0755u);
    EXPECT_EQ(*loc.TessdataDir(), t / "runtime" / "tesseract" / "tessdata");
}

TEST(Paths, UnknownOrReadOnlyFolderGivesErrors) {
    Locations unknown(Fail("readlink: no"));
    EXPECT_FALSE(unknown.RuntimeDir());
    EXPECT_FALSE(unknown.OplogDB());
    // The error given at construction must pass up through RuntimeDir and TesseractDir with its
    // text intact.
    EXPECT_EQ(unknown.TesseractExe().error().Text(), "readlink: no");

    TempDir t;
    // A plain file named runtime stands where the folder should go, so creating it fails.
    test::WriteText(t / "runtime", "a file in the way");
    Locations blocked(t.Path());
    EXPECT_FALSE(blocked.TesseractDir());
}

}  // namespace
}  // namespace orvek::paths
