#include "shared/userdirs/userdirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/testutil.h"

namespace orvek::userdirs {
namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
  public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserDirsTest, DownloadsFolderChoice) {
    test::TempDir home;
    EnvVar h("HOME", home.Path().string());
    {
        EnvVar x("XDG_DOWNLOAD_DIR", std::nullopt);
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
        EnvVar x("XDG_DOWNLOAD_DIR", (home / "Загрузки").string());
        EXPECT_EQ(DownloadsDir(), (home / "Загрузки").string());
    }
    {
        EnvVar x("XDG_DOWNLOAD_DIR", (home / "missing").string());
        EXPECT_EQ(DownloadsDir(), (home / "Downloads").string());
    }
}

// Only ASCII white space makes a variable blank: other characters may name a folder.
TEST(UserDirsTest, BlankVariablesAreIgnored) {
    test::TempDir home;
    EnvVar h("HOME", home.Path().string());
    for (const char* blank : {"", " ", "\t\r\n\v\f"}) {
        EnvVar x("XDG_DOWNLOAD_DIR", blank);
        EXPECT_EQ(DownloadsDir(), home.Path().string()) << blank;
    }
    EnvVar x("XDG_DOWNLOAD_DIR", std::nullopt);
    EnvVar nbsp("HOME", "\u00A0");
    EXPECT_EQ(DownloadsDir(), "\u00A0");
}

}  // namespace
}  // namespace orvek::userdirs
