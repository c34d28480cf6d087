// The OCR engine tree inside the program unpacks and runs from its folder alone.
#include <gtest/gtest.h>

#include <sstream>

#include "shared/paths/paths.h"
#include "shared/process/process.h"
#include "shared/runtimedeps/runtimedeps.h"
#include "support/testutil.h"

namespace orvek {
namespace {

// Unpacks the embedded engine tree once into a temporary folder, then checks it by its files, its
// library links and real recognition. SetUpTestSuite fills the shared static paths and file count,
// which the tests only read, so their order does not matter. The tests that start a process pass
// EngineEnv, which is built from those paths and so needs the set-up to have succeeded.
class RuntimeBundle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        paths::Locations loc(dir_->Path());
        auto dest = loc.TesseractDir();
        ASSERT_TRUE(dest);
        auto r = runtimedeps::UnpackTree(resources::Embedded(), runtimedeps::kTesseractRoot, *dest,
                                         runtimedeps::kTesseractVersion);
        ASSERT_TRUE(r.Outcome) << r.Outcome.error().Text();
        written_ = r.Written;
        exe_ = *loc.TesseractExe();
        tessdata_ = *loc.TessdataDir();
    }
    static void TearDownTestSuite() { delete dir_; }

    // The environment the OCR runner gives the engine.
    static process::Options EngineEnv() {
        process::Options o;
        o.Env["TESSDATA_PREFIX"] = tessdata_.string();
        // The loader searches this folder before the system's default ones, and ldd resolves names
        // the same way, so the link test sees what a real run would load.
        o.Env["LD_LIBRARY_PATH"] = exe_.parent_path().string();
        o.Env["OMP_THREAD_LIMIT"] = "1";
        return o;
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline int written_ = 0;
    static inline stdfs::path exe_, tessdata_;
};

TEST_F(RuntimeBundle, HoldsTheFilesTheProgramReliesOn) {
    EXPECT_GT(written_, 30);
    for (auto f : {"tessdata/eng.traineddata", "tessdata/rus.traineddata",
                   "tessdata/osd.traineddata", "tessdata/pdf.ttf", "tessdata/configs/pdf",
                   "tessdata/configs/tsv", "tessdata/tessconfigs"}) {
        EXPECT_TRUE(stdfs::exists(exe_.parent_path() / f)) << f;
    }
    EXPECT_EQ(test::ReadText(exe_.parent_path() / ".stamp"), "tesseract-bundled-v1");
}

TEST_F(RuntimeBundle, EveryLibraryButTheCLibraryComesFromTheTree) {
    auto r = process::Run({"ldd", exe_.string()}, EngineEnv());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ExitCode, 0) << r->Err;
    std::istringstream lines(r->Out);
    std::string line;
    int fromTree = 0;
    while (std::getline(lines, line)) {
        // Lines without an arrow, such as the kernel's vdso, show no library found by search.
        if (line.find("=>") == std::string::npos) continue;
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
        bool glibc = false;
        for (auto base : {"libc.so", "libm.so", "libresolv.so", "libdl.so", "libpthread.so",
                          "librt.so", "ld-linux"}) {
            // Matches anywhere in the line: "libc.so.6 => /lib/libc.so.6" is skipped, while a
            // libstdc++ line does not match and must point into the tree.
            glibc = glibc || line.find(base) != std::string::npos;
        }
        if (glibc) continue;
        EXPECT_NE(line.find(exe_.parent_path().string()), std::string::npos) << line;
        ++fromTree;
    }
    // Without this the test would pass when the loop had checked nothing; at least six tree
    // libraries must be seen.
    EXPECT_GT(fromTree, 5);
}

TEST_F(RuntimeBundle, RecognisesEnglishAndRussianWithItsOwnData) {
    struct {
        const char* image;
        const char* lang;
        const char* expect;
    } cases[] = {
        {"ocr/tjs_simple.png", "eng", "Tesseract.js"},
        {"ocr/rus_line_modern_1.png", "rus", "невозможно вообще научить науке"},
    };
    for (const auto& c : cases) {
        // The output name "stdout" sends the text to r->Out, and --psm 6 reads the image as one
        // uniform block.
        auto r = process::Run(
            {exe_.string(), test::TestData(c.image).string(), "stdout", "-l", c.lang, "--psm", "6"},
            EngineEnv());
        ASSERT_TRUE(r);
        ASSERT_EQ(r->ExitCode, 0) << r->Err;
        EXPECT_NE(r->Out.find(c.expect), std::string::npos) << r->Out;
    }
}

}  // namespace
}  // namespace orvek
