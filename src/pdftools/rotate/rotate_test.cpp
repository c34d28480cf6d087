/*
 * Checks page turning by writing real PDFs and reading the turned pages back. ThreePages builds a
 * source whose pages stand at 0, 90 and 0, so a turn that replaced the stored rotation instead of
 * adding to it would show. Rotations then reads the /Rotate value of each page of a result, and
 * the tests compare that list with the expected one. Refused calls are also checked for leaving no
 * output file. ParseAngles is tested apart from the PDFs, with a table of JSON texts.
 */
#include "pdftools/rotate/rotate.h"

#include <gtest/gtest.h>

#include "pdflib/pdflib.h"
#include "support/testutil.h"

namespace orvek::rotate {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;

// Rotation of each page as written in the file ("/Rotate n" on the page; none is 0).
std::vector<int> Rotations(const stdfs::path& pdf) {
    std::vector<int> out;
    auto n = pdflib::PageCount(pdf);
    // A failure is reported as the single value -1, which matches no list the tests expect, so the
    // comparison in the caller fails.
    if (!n) return {-1};
    TempDir t;
    for (int p = 1; p <= *n; ++p) {
        // A page collected alone keeps its rotation on its own dictionary.
        auto one = t / "one.pdf";
        // The same one.pdf is written again for each page, so the first "/Rotate " found in it
        // belongs to page p.
        if (!pdflib::CollectPages(pdf, {std::to_string(p)}, one)) return {-1};
        std::string bytes = ReadText(one);
        auto at = bytes.find("/Rotate ");
        // "/Rotate " is 8 characters long, so at + 8 is the start of the number, and stoi stops at
        // the first character after it: "/Rotate 270 /Type" gives 270.
        out.push_back(at == std::string::npos ? 0 : std::stoi(bytes.substr(at + 8)));
    }
    return out;
}

// Three pages at rotations 0, 90 and 0 (the first two from the fixture, the third again the first).
stdfs::path ThreePages(const TempDir& t) {
    auto path = t / "three.pdf";
    auto src = TestData("pdf/rotation.pdf");
    EXPECT_TRUE(pdflib::MergePages({{src, 1}, {src, 2}, {src, 1}}, path));
    // The expected lists below are worked out from 0, 90, 0, so the starting point is checked too.
    // It is EXPECT and not ASSERT because a gtest ASSERT needs a function returning void.
    EXPECT_EQ(Rotations(path), (std::vector<int>{0, 90, 0}));
    return path;
}

// The angle is added to what the page already has, modulo 360. Page 2 starts at 90, so 90 gives
// 180, -90 gives 0, and 270 gives 360, written as 0. Naming page 2 twice turns it once: 90 - 180
// is -90, or 270, while a second turn would end at 90.
TEST(Rotate, OneAngleForSomeOrAllPages) {
    TempDir t;
    auto src = ThreePages(t);
    auto out = t / "out.pdf";
    struct Case {
        int Angle;
        std::vector<std::string> Sel;
        std::vector<int> Want;
    } cases[] = {
        {90, {}, {90, 180, 90}},          {-90, {}, {270, 0, 270}},
        {180, {"2"}, {0, 270, 0}},        {270, {"1-2"}, {270, 0, 0}},
        {-270, {"3", "1"}, {90, 90, 90}}, {-180, {"2", "2"}, {0, 270, 0}},
    };
    for (const auto& c : cases) {
        // Each case starts again from src and overwrites out, so the turns do not add up from case
        // to case.
        ASSERT_TRUE(RotateFile(src, out, c.Angle, c.Sel)) << c.Angle;
        EXPECT_EQ(Rotations(out), c.Want) << c.Angle;
    }
    // RotateFile takes only the six quarter turns themselves: 360 and 450 are refused here
    // although RotatePerPage accepts them.
    for (int bad : {0, 45, 360, -360, 450, 1}) {
        auto r = RotateFile(src, t / "bad.pdf", bad, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "недопустимый угол: " + std::to_string(bad));
    }
    EXPECT_FALSE(stdfs::exists(t / "bad.pdf"));
}

// Angles beyond a full turn are reduced and then added to the stored rotation. In the first call
// page 1 goes 0 + 450 to 90, page 2 goes 90 - 90 to 0, and page 3 goes 0 + 360 to 0. In the
// second, 720 leaves page 2 at its 90.
TEST(Rotate, AnglePerPageNormalises) {
    TempDir t;
    auto src = ThreePages(t);
    auto out = t / "out.pdf";
    ASSERT_TRUE(RotatePerPage(src, out, {{1, 450}, {2, -90}, {3, 360}}));
    EXPECT_EQ(Rotations(out), (std::vector<int>{90, 0, 0}));
    ASSERT_TRUE(RotatePerPage(src, out, {{1, -180}, {3, 270}, {2, 720}}));
    EXPECT_EQ(Rotations(out), (std::vector<int>{180, 90, 270}));

    // One bad angle refuses the whole call: page 1 has a valid angle, yet nothing is written, and
    // the message names page 2.
    auto bad = RotatePerPage(src, t / "bad.pdf", {{1, 90}, {2, 100}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), "недопустимый угол для стр.2: 100");
    EXPECT_EQ(RotatePerPage(src, t / "bad.pdf", {{3, -45}}).error().Text(),
              "недопустимый угол для стр.3: -45");
    // The source has three pages, so an angle for page 4 is an error and is not skipped.
    EXPECT_FALSE(RotatePerPage(src, t / "bad.pdf", {{4, 90}}));
    EXPECT_FALSE(stdfs::exists(t / "bad.pdf"));
}

TEST(Rotate, NothingToTurnGivesAByteCopy) {
    TempDir t;
    auto src = TestData("pdf/rotation.pdf");
    // Multiples of 360, negative ones included, count as nothing to turn, just like an empty map.
    // Comparing bytes is stricter than comparing rotations, since a rewritten file with equal
    // rotations would fail.
    for (const auto& angles :
         {std::map<int, int>{}, std::map<int, int>{{1, 0}, {2, 360}, {7, -720}}}) {
        auto out = t / "copy.pdf";
        ASSERT_TRUE(RotatePerPage(src, out, angles));
        EXPECT_EQ(ReadText(out), ReadText(src));
    }
}

TEST(Rotate, BadSourcesAreClearErrors) {
    TempDir t;
    // The text begins like a PDF but has no PDF structure after the header.
    test::WriteText(t / "junk.pdf", "%PDF-1.4\nnot a pdf");
    auto out = t / "out.pdf";
    auto locked = TestData("pdf/encrypted-attachment.pdf");
    EXPECT_EQ(RotateFile(locked, out, 90, {}).error().Text(),
              locked.string() + ": файл защищён паролем");
    EXPECT_TRUE(RotatePerPage(locked, out, {{1, 90}}).error().Is(ErrorKind::WrongPassword));
    EXPECT_TRUE(RotateFile(t / "junk.pdf", out, 90, {})
                    .error()
                    .Text()
                    .starts_with((t / "junk.pdf").string() + ": файл повреждён или это не PDF: "));
    // An empty map asks for a plain copy, and a missing source must still be reported.
    EXPECT_TRUE(RotatePerPage(t / "none.pdf", out, {}).error().Is(ErrorKind::NotFound));
    EXPECT_FALSE(stdfs::exists(out));
}

TEST(Rotate, AnglesFromJson) {
    struct Case {
        std::string Text;
        std::map<int, int> Want;
        std::string ErrorText;  // empty: parses
    } cases[] = {
        {R"({"1": 90, " 3 ": 270, "+4": -90, "-2": 180})",
         {{1, 90}, {3, 270}, {4, -90}, {-2, 180}},
         ""},
        {"null", {}, ""},
        {"{}", {}, ""},
        {R"({"2": 90.0})", {{2, 90}}, ""},
        {"", {}, "неверный формат углов: не JSON (ошибка в байте 1)"},
        // Hostile nesting: refused before parsing, and never repeated back.
        {std::string(100000, '[') + std::string(100000, ']'),
         {},
         "неверный формат углов: в JSON больше 512 уровней вложенности"},
        {R"({"1": )" + std::string(500, '[') + std::string(500, ']') + "}",
         {},
         "неверный формат углов: значение [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[… для \"1\" не "
         "целое число градусов"},
        {R"({"1": ")" + std::string(100000, 'x') + "}",
         {},
         "неверный формат углов: не JSON (ошибка в байте "},
        {"[90]", {}, "неверный формат углов: ожидается объект JSON"},
        {R"({"1": 90.5})",
         {},
         "неверный формат углов: значение 90.5 для \"1\" не целое число градусов"},
        {R"({"1": "90"})",
         {},
         "неверный формат углов: значение \"90\" для \"1\" не целое число градусов"},
        {R"({"1": 1e12})", {}, "неверный формат углов: "},
        {R"({"x\"y": 90})", {}, "неверный номер страницы \"x\\\"y\": не целое число"},
        {R"({"1.5": 90})", {}, "неверный номер страницы \"1.5\": не целое число"},
        {R"({" ": 90})", {}, "неверный номер страницы \" \": пустое число"},
        {R"({"a\tb": 90})", {}, "неверный номер страницы \"a\\tb\": не целое число"},
        {R"({"99999999999": 90})",
         {},
         "неверный номер страницы \"99999999999\": число слишком велико"},
    };
    // ErrorText is only a required beginning, which leaves the byte position or the detail after
    // it open. Parsing does not judge the numbers: page -2 and angle -90 come back as they are.
    for (const auto& c : cases) {
        auto r = ParseAngles(c.Text);
        if (c.ErrorText.empty()) {
            ASSERT_TRUE(r) << c.Text << ": " << r.error().Text();
            EXPECT_EQ(*r, c.Want) << c.Text;
        } else {
            ASSERT_FALSE(r) << c.Text;
            EXPECT_TRUE(r.error().Text().starts_with(c.ErrorText)) << r.error().Text();
            // Counted in bytes, where a Cyrillic letter takes two in UTF-8. The bound shows that a
            // message does not carry a long input along, such as the 100000 letters of one case.
            EXPECT_LT(r.error().Text().size(), 200u);
        }
    }
}

}  // namespace
}  // namespace orvek::rotate
