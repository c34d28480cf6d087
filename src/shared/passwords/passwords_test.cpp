/*
 * Checks which passwords are offered for a path and in what order, and that different spellings of
 * a path lead to the same entry.
 */
#include "shared/passwords/passwords.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvek::passwords {
namespace {

class PasswordsTest : public testing::Test {
  protected:
    // The list is shared by the process, so it is emptied to keep one test's passwords out of the
    // next.
    void TearDown() override { ForgetAll(); }
};

TEST_F(PasswordsTest, OwnPasswordFirstThenOthersNewestFirstWithoutRepeats) {
    EXPECT_TRUE(Candidates("/tmp/a.pdf").empty());
    Remember("/tmp/a.pdf", "alpha");
    Remember("/tmp/b.pdf", "beta");
    Remember("/tmp/c.pdf", "alpha");
    EXPECT_EQ(Candidates("/tmp/b.pdf"), (std::vector<std::string>{"beta", "alpha"}));
    // alpha comes first because c.pdf was added last; the alpha of a.pdf is then a repeat.
    EXPECT_EQ(Candidates("/tmp/other.pdf"), (std::vector<std::string>{"alpha", "beta"}));
    // A new password for a file replaces its old one.
    Remember("/tmp/b.pdf", "gamma");
    EXPECT_EQ(Candidates("/tmp/b.pdf"), (std::vector<std::string>{"gamma", "alpha"}));
}

TEST_F(PasswordsTest, AnotherSpellingOfThePathFindsIt) {
    auto dir = std::filesystem::temp_directory_path();
    Remember((dir / "x" / ".." / "doc.pdf").string(), "secret");
    Remember("/elsewhere/other.pdf", "other");
    EXPECT_EQ(Candidates((dir / "doc.pdf").string()).front(), "secret");
    ForgetAll();
    EXPECT_TRUE(Candidates((dir / "doc.pdf").string()).empty());
}

}  // namespace
}  // namespace orvek::passwords
