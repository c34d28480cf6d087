/*
 * Checks that wrapping joins texts in order while kind and subject stay reachable through the
 * chain, and that errno values map to the right kind.
 */
#include "shared/error/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvek {
namespace {

TEST(Error, WrapReadsOuterColonInnerAndKeepsKind) {
    Error inner("файл не найден", ErrorKind::NotFound);
    // Neither wrapper is given a kind, so the NotFound seen on `outer` must come from two levels
    // down.
    Error mid = Error::Wrap("открытие", inner);
    Error outer = Error::Wrap("сжатие", mid);
    EXPECT_EQ(outer.Text(), "сжатие: открытие: файл не найден");
    EXPECT_TRUE(outer.Is(ErrorKind::NotFound));
    ASSERT_NE(outer.Inner(), nullptr);
    EXPECT_EQ(outer.Inner()->Text(), "открытие: файл не найден");
    EXPECT_TRUE(Error("x").Is(ErrorKind::Other));
}

TEST(Error, FromErrnoMarksMissingFiles) {
    EXPECT_TRUE(Error::FromErrno("open /x", ENOENT).Is(ErrorKind::NotFound));
    // The expected wording is strerror's, so this line relies on English system messages.
    EXPECT_EQ(Error::FromErrno("open /x", EACCES).Text(), "open /x: Permission denied");
    EXPECT_FALSE(Error::FromErrno("open /x", EACCES).Is(ErrorKind::NotFound));
}

TEST(Error, SubjectIsTheNearestFileNamedInTheChain) {
    Error inner = Error("нужен пароль", ErrorKind::WrongPassword).About("/d/a.pdf");
    EXPECT_EQ(inner.Text(), "нужен пароль");
    // Two wraps lie between `outer` and the error that names the file, so the lookup has to go
    // past both.
    Error outer = Error::Wrap("сжатие", Error::Wrap("открытие", inner));
    EXPECT_EQ(outer.Subject(), "/d/a.pdf");
    EXPECT_EQ(outer.Text(), "сжатие: открытие: нужен пароль");
    // Renaming the outer error keeps its text.
    Error renamed = Error::Wrap("x", Error("y")).About("/d/b.pdf");
    EXPECT_EQ(renamed.Text(), "x: y");
    EXPECT_EQ(Error::Wrap("z", renamed).Subject(), "/d/b.pdf");
    // With no file named anywhere the answer is an empty string.
    EXPECT_EQ(Error("без файла").Subject(), "");
}

}  // namespace
}  // namespace orvek
