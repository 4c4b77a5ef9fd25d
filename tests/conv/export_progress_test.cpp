// The export's progress bar: one step per line of each channel, within the bar's 32 bits.
#include <gtest/gtest.h>

#include "convert/export_common.h"
#include "support/support.h"

namespace {

// Up to 2147483647 rows the bar takes one step per row. Beyond that several rows share a step:
// 65535 * 65535 = 4294836225 rows at two a step give a largest position of 2147418112, with the
// odd row left over.
TEST(ExportProgress, StepsPerRowWithinThe32BitRange) {
    struct Case {
        const char* name;
        uint64_t rows;
        int max;
        uint64_t rowsPerStep;
    } cases[] = {
        {"none", 0, 0, 1},
        {"12 channels of 65535 lines: one step per row", 12ull * 65535, 12 * 65535, 1},
        {"the bar's largest value", 2147483647ull, 2147483647, 1},
        {"65535 channels of 65535 lines: two rows a step", 65535ull * 65535, 2147418112, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedForm s;
        TProgressBar& bar = *s.form().ProgressBar1;
        // A leftover position, so that the 0 expected below must come from the constructor.
        bar.Position = 5;
        {
            conv::ExportProgress progress(bar, c.rows);
            EXPECT_EQ(bar.Min.get(), 0);
            EXPECT_EQ(bar.Max.get(), c.max);
            EXPECT_EQ(bar.Position.get(), 0);
            EXPECT_EQ(bar.Step.get(), 1);
            for (int i = 0; i < 6 && static_cast<uint64_t>(i) < c.rows; ++i) progress.rowDone();
            // Six rows move the bar by 6 at one row a step and by 3 at two; with no rows the loop
            // does nothing and 0 is expected.
            EXPECT_EQ(static_cast<uint64_t>(bar.Position.get()), std::min<uint64_t>(6, c.rows) / c.rowsPerStep);
        }
    }
}

// Both exports stop short of their 10 rows, so the row count does not decide about the reset. What
// differs is how the scope is left: normally the position stays, while an exception puts it back
// to 0 during unwinding, before the catch is entered.
TEST(ExportProgress, GoesBackToZeroOnlyWhenTheExportEndsEarly) {
    ScriptedForm s;
    TProgressBar& bar = *s.form().ProgressBar1;
    {
        conv::ExportProgress progress(bar, 10);
        progress.rowDone();
        progress.rowDone();
    }
    EXPECT_EQ(bar.Position.get(), 2) << "a finished export resets the bar itself, after its message";
    try {
        conv::ExportProgress progress(bar, 10);
        progress.rowDone();
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(bar.Position.get(), 0);
}

}  // namespace
