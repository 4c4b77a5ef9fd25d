// The bitmaps the imports read, read by Qt's own bitmap decoder too: every sample of the
// Quillon file must be the palette index (8-bit) or the colour (24-bit) Qt finds at that place,
// so that a mistake shared by our test bitmaps and our reader cannot hide.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "formats/quillon.h"
#include "support/support.h"

namespace {

// Runs each test bitmap through the form's import, then loads the same bitmap with QImage and
// compares the two pixel by pixel. The bit depth picks the button, the channel count and the kind
// of comparison: palette indices for 8 bits, red, green and blue for 24. The cases vary width,
// depth and header size, since row padding and the header's layout are where a reader can slip.
TEST(ImportedBitmapsInQImage, EverySampleIsWhatQtReadsThere) {
    struct Case {
        const char* name;
        TestBitmap bitmap;
    } cases[] = {
        {"8-bit, odd width", {.width = 5, .height = 3, .bitCount = 8, .storedRows = tellingRows(5, 3, 1)}},
        {"8-bit, OS/2 core header", {.width = 5, .height = 3, .bitCount = 8, .storedRows = tellingRows(5, 3, 1), .infoHeaderSize = 12}},
        {"8-bit, OS/2 core header, one column", {.width = 1, .height = 6, .bitCount = 8, .storedRows = tellingRows(1, 6, 1), .infoHeaderSize = 12}},
        {"24-bit, odd width", {.width = 3, .height = 2, .bitCount = 24, .storedRows = tellingRows(3, 2, 3)}},
        {"24-bit, OS/2 core header", {.width = 3, .height = 2, .bitCount = 24, .storedRows = tellingRows(3, 2, 3), .infoHeaderSize = 12}},
        {"24-bit, OS/2 core header, width 4", {.width = 4, .height = 5, .bitCount = 24, .storedRows = tellingRows(4, 5, 3), .infoHeaderSize = 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TestBitmap& bitmap = c.bitmap;
        writeFile(dir / "in.bmp", makeBitmap(bitmap));
        ScriptedForm s;
        s.form().ComboBox1->Text = " 1";
        s.click(bitmap.bitCount == 8 ? s.form().Button1 : s.form().Button2, {dir / "in.bmp", dir / "out.qln"});
        ASSERT_TRUE(s.backend.Finished());

        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(dir / "in.bmp"), "BMP"));
        // The size comes from Qt rather than from the case, so the file's length is checked
        // against an independent reading.
        const auto width = static_cast<uint32_t>(image.width()), height = static_cast<uint32_t>(image.height());
        const uint32_t channels = bitmap.bitCount == 8 ? 1 : 3;
        const Bytes out = readFile(dir / "out.qln");
        // Must hold before sample is used, as it indexes without a bounds check; a failed ASSERT
        // leaves the test here.
        ASSERT_EQ(out.size(), formats::kQuillonHeaderSize + uint64_t(width) * height * channels);
        auto sample = [&](uint32_t y, uint32_t channel, uint32_t x) {
            return out[formats::kQuillonHeaderSize + (uint64_t(y) * channels + channel) * width + x];
        };
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const int qx = static_cast<int>(x), qy = static_cast<int>(y);
                if (channels == 1) {
                    // pixelIndex gives the stored index; pixel would give the colour looked up in
                    // the palette.
                    ASSERT_EQ(sample(y, 0, x), image.pixelIndex(qx, qy)) << "x " << x << " y " << y;
                } else {
                    const QRgb rgb = image.pixel(qx, qy);
                    // Bitmaps store blue first, so red in channel 0 shows that the import reversed
                    // the order.
                    ASSERT_EQ(sample(y, 0, x), qRed(rgb)) << "x " << x << " y " << y;
                    ASSERT_EQ(sample(y, 1, x), qGreen(rgb)) << "x " << x << " y " << y;
                    ASSERT_EQ(sample(y, 2, x), qBlue(rgb)) << "x " << x << " y " << y;
                }
            }
    }
}

}  // namespace
