// The grey bitmaps of the export read back by Qt's own bitmap decoder, so that a mistake shared
// by our writer and our reader cannot hide.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "support/export_fixture.h"

namespace {

TEST(ExportedBitmapsInQImage, EveryPixelIsItsSampleInGrey) {
    struct Case {
        const char* name;
        uint32_t width, height, channels;
    } cases[] = {
        {"odd width, asymmetric", 5, 3, 2},
        {"width a multiple of 4", 8, 2, 1},
        {"one pixel", 1, 1, 1},
        {"width 7, many lines", 7, 40, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.qln", quillonFile({c.width, c.height, 8, c.channels}));
        std::vector<std::optional<std::string>> answers = {dir / "in.qln"};
        for (uint32_t k = 1; k <= c.channels; ++k) answers.push_back(dir / ("c" + std::to_string(k) + ".bmp"));
        ScriptedForm s;
        s.click(s.form().Button4, answers);
        ASSERT_TRUE(s.backend.Finished());

        for (uint32_t k = 0; k < c.channels; ++k) {
            QImage image;
            ASSERT_TRUE(image.load(QString::fromStdString(dir / ("c" + std::to_string(k + 1) + ".bmp")), "BMP"));
            ASSERT_EQ(image.width(), static_cast<int>(c.width));
            ASSERT_EQ(image.height(), static_cast<int>(c.height));
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x) {
                    // Image line 0 is the top line; the grey of a pixel is its sample value.
                    const int want = tellingByte(k, y, x, 0);
                    const QRgb got = image.pixel(static_cast<int>(x), static_cast<int>(y));
                    ASSERT_EQ(qRed(got), want) << "channel " << k + 1 << " x " << x << " y " << y;
                    ASSERT_EQ(qGreen(got), want);
                    ASSERT_EQ(qBlue(got), want);
                }
        }
    }
}

}  // namespace
