// The bar every conversion runs: one step per line (per line of each channel in the export),
// within the bar's 32 bits, and back at 0 whenever a conversion that set it up ends.
#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert/messages.h"
#include "support/support.h"

namespace {

// The bar's maximum is the step count as long as that fits in an int; past it, several steps share
// one bar step. 65535 * 65535 = 4294836225 is above 2147483647, so two steps move the bar once and
// the maximum is half the count, rounded down to 2147418112.
TEST(Progress, StepsWithinThe32BitRange) {
    struct Case {
        const char* name;
        uint64_t steps;
        int max;
        uint64_t stepsPerBarStep;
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
        bar.Position = 5;
        conv::Progress progress(bar, c.steps);
        EXPECT_EQ(bar.Min.get(), 0);
        EXPECT_EQ(bar.Max.get(), c.max);
        EXPECT_EQ(bar.Position.get(), 0);
        EXPECT_EQ(bar.Step.get(), 1);
        // Takes six steps, or fewer if the case has fewer. With no steps the bar must stay at 0;
        // in the last case six steps at two per bar step must leave it at 3.
        for (int i = 0; i < 6 && static_cast<uint64_t>(i) < c.steps; ++i) progress.step();
        EXPECT_EQ(static_cast<uint64_t>(bar.Position.get()), std::min<uint64_t>(6, c.steps) / c.stepsPerBarStep);
    }
}

TEST(Progress, BackToZeroWhenAConversionThatStartedItEnds) {
    struct Case {
        const char* name;
        bool start;
        bool stops;
        int position;  // after the conversion
        std::vector<std::string> messages;
    } cases[] = {
        {"finished: after its closing message", true, false, 0, {"変換終了"}},
        {"stopped after the bar was set up", true, true, 0, {uitext::reasonMessage(formats::Reason::OutputWrite)}},
        {"stopped before: the bar untouched", false, true, 5, {uitext::reasonMessage(formats::Reason::OutputWrite)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedForm s;
        TProgressBar& bar = *s.form().ProgressBar1;
        // Starts away from 0, so that a bar left untouched (still 5) can be told from one that was
        // set up and put back (0).
        bar.Position = 5;
        conv::tell(bar, conv::run(s.form().Surface(), [&](conv::Job& job) {
            if (c.start) {
                conv::Progress& progress = job.startProgress(10);
                progress.step();
                progress.step();
                // Checked inside the body, because the position is back at 0 by the time the
                // conversion has ended.
                EXPECT_EQ(bar.Position.get(), 2);
            }
            if (c.stops) conv::stop(formats::Reason::OutputWrite);
        }));
        EXPECT_EQ(bar.Position.get(), c.position);
        EXPECT_EQ(s.backend.Messages(), c.messages);
    }
}

}  // namespace
