/*
 * Runs the file helpers against the real file system and checks modes, contents and what is left
 * in the folder afterwards. Where the code under test picks the temporary folder itself, TMPDIR is
 * pointed at the test's own folder, so the cleanup cases do not touch the real one. Ages are set
 * with lutimes instead of waiting. Names with a leading dot are listed too, so counting entries
 * reveals a forgotten temporary file.
 */
#include "shared/fs/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <algorithm>

#include "support/testutil.h"

namespace orvek::fs {
namespace {

using test::ModeOf;
using test::TempDir;

TEST(Fs, TempPlacesHavePrefixAndModes) {
    TempDir t;
    // A parent other than the temporary folder selects the wider modes, 0755 for the folder and
    // 0644 for the file below.
    auto dir = MakeTempDir("pdf_split_", t.Path());
    ASSERT_TRUE(dir) << dir.error().Text();
    EXPECT_TRUE(dir->filename().string().starts_with("pdf_split_"));
    EXPECT_EQ(ModeOf(*dir), 0755u);
    auto file = MakeTempFile("ocr_", ".txt", *dir);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->filename().string().ends_with(".txt"));
    EXPECT_EQ(ModeOf(*file), 0644u);
    // The same prefix in the same parent must still give a new name, through the random part.
    auto other = MakeTempDir("pdf_split_", t.Path());
    ASSERT_TRUE(other);
    EXPECT_NE(*dir, *other);
}

TEST(Fs, WhatGoesToTheTemporaryFolderIsPrivate) {
    TempDir t;
    test::ScopedEnv tmp("TMPDIR", t.Path().string());
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early.
    const mode_t before = ::umask(0);  // no help from the umask
    auto dir = MakeTempDir("pdf_unlock_");
    auto file = MakeTempFile("pdf_unlock_", ".pdf");
    // The parent is passed explicitly here, yet the file must be private: the mode depends on
    // which folder it is, not on whether the argument was left out.
    auto named = MakeTempFile(".x.", ".tmp", t.Path());  // a write's hidden file beside one
    ::umask(before);
    ASSERT_TRUE(dir && file && named);
    EXPECT_EQ(dir->parent_path(), t.Path());
    EXPECT_EQ(ModeOf(*dir), 0700u);
    EXPECT_EQ(ModeOf(*file), 0600u);
    EXPECT_EQ(ModeOf(*named), 0600u);
}

TEST(Fs, LeftoversOlderThanAnHourGoAtStart) {
    using namespace std::chrono_literals;
    TempDir t;
    test::ScopedEnv tmp("TMPDIR", t.Path().string());
    auto age = [&](const stdfs::path& p, std::chrono::minutes m) {
        timeval tv[2] = {};
        // Sets access and modification time alike. lutimes changes a link itself, matching the
        // lstat in RemoveStaleTemps.
        tv[0].tv_sec = tv[1].tv_sec = ::time(nullptr) - std::chrono::seconds(m).count();
        ASSERT_EQ(::lutimes(p.c_str(), tv), 0);
    };
    // A killed conversion: the office suite's own folder inside ours.
    auto office = *MakeTempDir("orvek_lo_");
    stdfs::create_directories(office / "tmp" / "lu12345abcd.tmp");
    test::WriteText(office / "tmp" / "lu12345abcd.tmp" / "big", "x");
    auto unlocked = *MakeTempDir("pdf_unlock_");
    // A write into a temporary file of ours, cut short.
    const std::string hidden =
        "." + MakeTempFile("pdf_rotate_", ".pdf")->filename().string() + ".0123456789ab.tmp";
    // Once the dot is dropped, this name has the prefix and 12 digits, and what follows is free.
    // The file MakeTempFile made along the way keeps its fresh time, so it is not among those
    // removed.
    test::WriteText(t / hidden, "x");
    auto recent = *MakeTempDir("pdf_unlock_");
    auto notOurs = t / "lu99999.tmp";  // the user's own office suite's
    stdfs::create_directory(notOurs);
    // Ages are set last, since creating something inside a folder renews that folder's time.
    for (const auto& p : {office, unlocked, t / hidden, notOurs}) age(p, 61min);
    age(recent, 59min);
    // The three are office, unlocked and the hidden file. 61 and 59 minutes lie on either side of
    // kLeftoverAge, and the "lu99999.tmp" folder stays despite its age because no prefix fits.
    EXPECT_EQ(RemoveOwnLeftovers({"orvek_lo_", "pdf_unlock_", "pdf_rotate_"}), 3);
    EXPECT_FALSE(stdfs::exists(office));
    EXPECT_FALSE(stdfs::exists(unlocked));
    EXPECT_FALSE(stdfs::exists(t / hidden));
    EXPECT_TRUE(stdfs::exists(recent));
    EXPECT_TRUE(stdfs::exists(notOurs));
}

TEST(Fs, StaleTempsOfOurOwnAreRemovedAndNothingElse) {
    using namespace std::chrono_literals;
    TempDir t;
    auto age = [&](const stdfs::path& p, std::chrono::hours h) {
        timeval tv[2] = {};
        tv[0].tv_sec = tv[1].tv_sec = ::time(nullptr) - std::chrono::seconds(h).count();
        ASSERT_EQ(::lutimes(p.c_str(), tv), 0);
    };
    auto oldDir = *MakeTempDir("pdf_split_", t.Path());
    // Gives the old folder some content, so its removal has to be recursive.
    test::WriteText(oldDir / "piece.pdf", "x");
    auto oldFile = *MakeTempFile("pdf_rotate_", ".pdf", t.Path());
    auto freshDir = *MakeTempDir("pdf_split_", t.Path());
    stdfs::create_directory(t / "pdf_split_notours");       // no random part
    stdfs::create_directory(t / "other_0123456789ab");      // another prefix
    stdfs::create_directory(t / "pdf_split_0123456789AB");  // not our digits
    // The entries with unfitting names are made just as old as the real leftovers, so only their
    // names can save them.
    for (auto p : {oldDir, oldFile, t / "pdf_split_notours", t / "other_0123456789ab",
                   t / "pdf_split_0123456789AB"}) {
        age(p, 25h);
    }
    age(freshDir, 23h);
    // Only oldDir and oldFile go; freshDir has the right name but is an hour short of the limit.
    EXPECT_EQ(RemoveStaleTemps(t.Path(), {"pdf_split_", "pdf_rotate_"}, 24h), 2);
    std::vector<std::string> left{freshDir.filename().string(), "other_0123456789ab",
                                  "pdf_split_0123456789AB", "pdf_split_notours"};
    // The random digits of freshDir may sort before or after "0123456789AB", so the expected order
    // is settled only at run time.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(test::Names(t.Path()), left);
    // A folder that does not exist counts as nothing to remove, not as a failure.
    EXPECT_EQ(RemoveStaleTemps(t / "missing", {"pdf_split_"}, 24h), 0);
}

TEST(Fs, AtomicWriteReplacesWholeAndLeavesNothingBehind) {
    TempDir t;
    auto p = t / "settings.json";
    ASSERT_TRUE(WriteFileAtomic(p, "old"));
    // The second write must bring its own mode: the renamed file is a new one and does not inherit
    // 0644 from the old.
    ASSERT_TRUE(WriteFileAtomic(p, "new content", 0600));
    EXPECT_EQ(test::ReadText(p), "new content");
    EXPECT_EQ(ModeOf(p), 0600u);
    int n = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(t.Path())) ++n;
    EXPECT_EQ(n, 1) << "temporary file left behind";
}

TEST(Fs, FailuresAreErrorsNotCrashes) {
    TempDir t;
    auto missing = ReadFile(t / "nope");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
    // Writing does not create missing folders; that is left to MakeDirs.
    EXPECT_FALSE(WriteFileAtomic(t / "no" / "dir" / "f", "x"));
    test::WriteText(t / "file", "x");
    // A plain file in the middle of the path stops the recursion with ENOTDIR.
    EXPECT_FALSE(MakeDirs(t / "file" / "sub"));
    ASSERT_TRUE(MakeDirs(t / "a" / "b" / "c"));
    // Looks at a folder created on the way, not at the last one, to show that parents get the same
    // mode.
    EXPECT_EQ(ModeOf(t / "a" / "b"), 0755u);
    EXPECT_TRUE(RemoveAll(t / "a"));
    EXPECT_TRUE(RemoveAll(t / "a"));  // already gone is fine
}

TEST(Fs, PathNamesSplitAtEitherSeparator) {
    // The columns are the path and what BaseName, ExtOf and SafeStem give for it. In ".hidden" the
    // only dot comes first, so the whole name is the extension and the stem is empty.
    struct {
        const char* path;
        const char* base;
        const char* ext;
        const char* stem;
    } cases[] = {
        {"/a/b/report.pdf", "report.pdf", ".pdf", "report"},
        {"C:\\docs\\archive.tar.gz", "archive.tar.gz", ".gz", "archive.tar"},
        {"noext", "noext", "", "noext"},
        {"/x/.hidden", ".hidden", ".hidden", ""},
        {"/dir.d/file", "file", "", "file"},
        {"Договор №5.PDF", "Договор №5.PDF", ".PDF", "Договор №5"},
        {"/a/folder/", "", "", ""},
        {"", "", "", ""},
    };
    for (auto c : cases) {
        EXPECT_EQ(BaseName(c.path), c.base) << c.path;
        EXPECT_EQ(ExtOf(c.path), c.ext) << c.path;
        EXPECT_EQ(SafeStem(c.path), c.stem) << c.path;
    }
}

TEST(Fs, PipesAndDevicesAreRefusedWithoutWaiting) {
    TempDir t;
    // Nothing holds the other end of this pipe, so a plain blocking open for reading would hang
    // the test.
    ASSERT_EQ(::mkfifo((t / "pipe.pdf").c_str(), 0600), 0);
    test::WriteText(t / "plain.txt", "x");
    // The pipe tests the opening and /dev/zero the reading: it opens at once but never reaches an
    // end.
    for (stdfs::path special : {t / "pipe.pdf", stdfs::path("/dev/zero")}) {
        EXPECT_TRUE(IsSpecialFile(special)) << special;
        auto r = ReadFile(special);
        ASSERT_FALSE(r) << special;
        EXPECT_EQ(r.error().Text(), kNotAFile);
        auto c = CopyFile(special, t / "copy.pdf");
        ASSERT_FALSE(c) << special;
        EXPECT_EQ(c.error().Text(), kNotAFile);
        EXPECT_FALSE(stdfs::exists(t / "copy.pdf"));
    }
    EXPECT_FALSE(IsSpecialFile(t / "plain.txt"));
    EXPECT_FALSE(IsSpecialFile(t.Path()));
    EXPECT_FALSE(IsSpecialFile(t / "missing"));
    EXPECT_TRUE(ReadFile(t / "plain.txt"));
}

TEST(Fs, CopyFileIsWholeFlushedAndReplaces) {
    TempDir t;
    // Larger than the 65536-byte buffer, so the copy needs several rounds: four full ones make
    // 262144 bytes and 37856 remain.
    std::string big(300000, 'x');
    // A zero byte inside shows that the content is handled by length and not as a C string.
    big[123] = '\0';
    test::WriteText(t / "src.bin", big);
    test::WriteText(t / "dst.bin", "old content that is longer than nothing");
    ASSERT_TRUE(CopyFile(t / "src.bin", t / "dst.bin"));
    EXPECT_EQ(test::ReadText(t / "dst.bin"), big);
    EXPECT_EQ(ModeOf(t / "dst.bin"), 0644u);
    EXPECT_TRUE(FileExists(t / "dst.bin"));
    EXPECT_FALSE(FileExists(t.Path()));
    EXPECT_FALSE(FileExists(t / "nope"));
    // Failures leave the target as it was and nothing beside it.
    EXPECT_FALSE(CopyFile(t / "nope", t / "dst.bin"));
    // A folder opens without error, so this reaches the separate EISDIR check in CopyFile.
    EXPECT_FALSE(CopyFile(t.Path(), t / "dst.bin"));
    EXPECT_EQ(test::ReadText(t / "dst.bin"), big);
    int n = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(t.Path())) ++n;
    // Just src.bin and dst.bin: neither the successful copy nor the failed ones left a temporary
    // file.
    EXPECT_EQ(n, 2);
}

TEST(Fs, MoveFileReplacesAndCrossesFileSystems) {
    TempDir work;
    test::WriteText(work / "a", "new");
    test::WriteText(work / "b", "old");
    ASSERT_TRUE(MoveFile(work / "a", work / "b"));
    EXPECT_EQ(test::ReadText(work / "b"), "new");
    EXPECT_FALSE(stdfs::exists(work / "a"));
    // The source was moved away above, so rename fails and the copy it falls back to fails as
    // well.
    EXPECT_FALSE(MoveFile(work / "a", work / "c"));

    // /dev/shm is its own file system on most machines: rename fails there and a copy is made.
    struct stat a {
    }, b{};
    // Equal st_dev means one file system, where rename would succeed and the copying branch would
    // go untested.
    if (::stat("/dev/shm", &b) != 0 || ::stat(work.Path().c_str(), &a) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    auto other = MakeTempDir("orvek_move_", "/dev/shm");
    ASSERT_TRUE(other);
    ASSERT_TRUE(MoveFile(work / "b", *other / "b.pdf"));
    EXPECT_EQ(test::ReadText(*other / "b.pdf"), "new");
    // After a copy the source goes only through the explicit unlink, so this checks that step.
    EXPECT_FALSE(stdfs::exists(work / "b"));
    (void)RemoveAll(*other);
}

}  // namespace
}  // namespace orvek::fs
