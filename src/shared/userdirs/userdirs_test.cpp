/*
 * Checks which folder DownloadsDir picks, using a temporary home folder and overriding HOME and
 * XDG_DOWNLOAD_DIR for the length of a block. The cases build on each other: folders made in one
 * block are still there in the next.
 */
#include "shared/userdirs/userdirs.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/testutil.h"

namespace orvek::userdirs {
namespace {

TEST(UserDirsTest, DownloadsFolderChoice) {
    test::TempDir home;
    test::ScopedEnv h("HOME", home.Path().string());
    {
        test::ScopedEnv x("XDG_DOWNLOAD_DIR", std::nullopt);
        // No Downloads folder: the home folder.
        EXPECT_EQ(DownloadsDir(), home.Path().string());
        // A file named Downloads does not count.
        test::WriteText(home / "Downloads", "");
        EXPECT_EQ(DownloadsDir(), home.Path().string());
        std::filesystem::remove(home / "Downloads");
        std::filesystem::create_directory(home / "Downloads");
        EXPECT_EQ(DownloadsDir(), (home / "Downloads").string());
    }
    std::filesystem::create_directory(home / "Загрузки");
    {
        test::ScopedEnv x("XDG_DOWNLOAD_DIR", (home / "Загрузки").string());
        EXPECT_EQ(DownloadsDir(), (home / "Загрузки").string());
    }
    {
        // The variable names no folder, so the choice falls to the Downloads folder made in the
        // first block.
        test::ScopedEnv x("XDG_DOWNLOAD_DIR", (home / "missing").string());
        EXPECT_EQ(DownloadsDir(), (home / "Downloads").string());
    }
}

// Only ASCII white space makes a variable blank: other characters may name a folder.
TEST(UserDirsTest, BlankVariablesAreIgnored) {
    test::TempDir home;
    test::ScopedEnv h("HOME", home.Path().string());
    for (const char* blank : {"", " ", "\t\r\n\v\f"}) {
        test::ScopedEnv x("XDG_DOWNLOAD_DIR", blank);
        EXPECT_EQ(DownloadsDir(), home.Path().string()) << blank;
    }
    test::ScopedEnv x("XDG_DOWNLOAD_DIR", std::nullopt);
    // A no-break space is the bytes C2 A0, neither of them ASCII white space. The value is
    // returned although no such folder exists, because the home path itself is not checked.
    test::ScopedEnv nbsp("HOME", "\u00A0");
    EXPECT_EQ(DownloadsDir(), "\u00A0");
}

}  // namespace
}  // namespace orvek::userdirs
