#include "imaging/imgpdf/imgpdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "pdflib/pdflib.h"
#include "support/testjpeg.h"
#include "support/testutil.h"

namespace orvek::imgpdf {
namespace {

using test::ReadText;
using test::TempDir;
using test::TestData;
using test::WithOrientation;
using test::WriteText;

TEST(ImgPdf, EachPictureBecomesAPageOfItsShownSize) {
    TempDir t;
    const std::string jpeg =
        image::EncodeJPEG(image::Image::Filled(64, 48, 10, 120, 200, 255), 85).value();
    WriteText(t / "photo.jpg", jpeg);
    WriteText(t / "turned.jpeg", WithOrientation(jpeg, 6));
    WriteText(t / "mirrored.jpg", WithOrientation(jpeg, 2));
    WriteText(t / "alpha.png",
              image::EncodePNG(image::Image::Filled(30, 20, 1, 2, 3, 128)).value());
    WriteText(t / "grey.png", image::EncodePNG(image::Image::Filled(7, 9, 5, 5, 5, 255)).value());
    auto out = t / "out.pdf";
    // Names in any case and with blanks around them, as the page may send them.
    ASSERT_TRUE(ImagesToPDF({(t / "photo.jpg").string(), " " + (t / "turned.jpeg").string() + " ",
                             (t / "mirrored.jpg").string(), (t / "alpha.png").string(),
                             (t / "grey.png").string(), TestData("images/tjs_simple-90.jpg")},
                            out.string()));
    auto pages = pdflib::PageGeometries(out);
    ASSERT_TRUE(pages) << pages.error().Text();
    struct Want {
        double W, H;
    } want[] = {{64, 48}, {48, 64}, {64, 48}, {30, 20}, {7, 9}};
    ASSERT_EQ(pages->size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*pages)[i].Width, want[i].W);
        EXPECT_EQ((*pages)[i].Height, want[i].H);
        EXPECT_EQ((*pages)[i].Rotate, 0);
    }
    // The JPEG files are in the output byte for byte.
    const std::string pdf = ReadText(out);
    EXPECT_NE(pdf.find(jpeg), std::string::npos);
    EXPECT_NE(pdf.find(WithOrientation(jpeg, 6)), std::string::npos);
    EXPECT_NE(pdf.find(ReadText(TestData("images/tjs_simple-90.jpg"))), std::string::npos);
    // One picture has transparency, so one soft mask.
    size_t masks = 0;
    for (size_t at = pdf.find("/SMask"); at != std::string::npos; at = pdf.find("/SMask", at + 1))
        ++masks;
    EXPECT_EQ(masks, 1u);
}

TEST(ImgPdf, BadInputIsRefusedWithoutOutput) {
    TempDir t;
    auto out = t / "out.pdf";
    const std::string good = TestData("images/tjs_simple-180.jpg").string();
    const std::string jpeg = ReadText(TestData("images/tjs_simple-180.jpg"));
    WriteText(t / "cut.jpg", jpeg.substr(0, 40));
    WriteText(t / "cut.png", image::EncodePNG(image::Image::Filled(9, 9)).value().substr(0, 50));
    WriteText(t / "note.png", "just some text");
    struct Case {
        std::vector<std::string> In;
        std::string Out;
        std::string Text;  // the error starts with it
    } cases[] = {
        {{}, out.string(), "нет изображений"},
        {{good}, "  ", "путь не задан"},
        {{good, (t / "note.png").string()},
         out.string(),
         (t / "note.png").string() + ": неподдерживаемый формат изображения"},
        {{(t / "cut.jpg").string()},
         out.string(),
         (t / "cut.jpg").string() + ": декодирование изображения: "},
        {{(t / "cut.png").string()},
         out.string(),
         (t / "cut.png").string() + ": декодирование изображения: "},
        {{good, (t / "missing.png").string()}, out.string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto st = ImagesToPDF(c.In, c.Out);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text().substr(0, c.Text.size()), c.Text);
        EXPECT_FALSE(stdfs::exists(out));
    }
}

}  // namespace
}  // namespace orvek::imgpdf
