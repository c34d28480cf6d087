#include "shared/error/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvek {
namespace {

TEST(Error, WrapReadsOuterColonInnerAndKeepsKind) {
    Error inner("файл не найден", ErrorKind::NotFound);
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
    EXPECT_EQ(Error::FromErrno("open /x", EACCES).Text(), "open /x: Permission denied");
    EXPECT_FALSE(Error::FromErrno("open /x", EACCES).Is(ErrorKind::NotFound));
}

}  // namespace
}  // namespace orvek
