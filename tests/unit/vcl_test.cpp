#include <gtest/gtest.h>

#include "app/WinMain.h"
#include "support/support.h"

namespace {

TEST(ProgressBar, StartsEmptyAndRefusesMaxBelowMin) {
    vcl::ScriptedBackend backend;
    vcl::SetBackend(&backend);
    TProgressBar bar(nullptr, nullptr);
    EXPECT_EQ(bar.Min, 0);
    EXPECT_EQ(bar.Max, 100);
    EXPECT_EQ(bar.Step, 10);
    EXPECT_EQ(bar.Position, 0);
    EXPECT_THROW(bar.Max = -1, EInvalidOperation);
    EXPECT_EQ(bar.Max, 100);
    bar.Min = 5;
    EXPECT_THROW(bar.Max = 4, EInvalidOperation);
    vcl::SetBackend(nullptr);
}

TEST(ProgressBar, FillsExactlyAtTwelveChannelsOfLongestLines) {
    TProgressBar bar(nullptr, nullptr);
    bar.Min = 0;
    bar.Max = 12 * 65535;
    bar.Position = 0;
    bar.Step = 1;
    for (int i = 0; i < 12 * 65535; ++i) bar.StepIt();
    EXPECT_EQ(bar.Position, 12 * 65535);
    bar.StepIt();
    EXPECT_EQ(bar.Position, 12 * 65535);  // stays full
}

TEST(IntToStr, PlainDecimal) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {640, "640"}, {-12, "-12"}, {2147483647, "2147483647"},
                 {-2147483647 - 1, "-2147483648"}};
    for (const auto& c : cases) EXPECT_EQ(IntToStr(c.value), c.text);
}

struct Throwing : TForm {
    explicit Throwing(TComponent* owner) : TForm(owner) {
        seenThroughGlobal = global == this;
        throw Exception("no window");
    }
    static inline Throwing* global = nullptr;
    static inline bool seenThroughGlobal = false;
};

TEST(Application, CreateFormStoresTheFormBeforeItsConstructorAndClearsItOnFailure) {
    EXPECT_THROW(Application->CreateForm(Throwing::global), Exception);
    EXPECT_TRUE(Throwing::seenThroughGlobal);
    EXPECT_EQ(Throwing::global, nullptr);
}

TEST(Application, AnErrorEscapingAClickIsShownAndTheProgramGoesOn) {
    ScriptedForm s;
    TButton button(&s.form(), &s.form());
    int clicks = 0;
    button.OnClick = [&](TObject*) {
        ++clicks;
        TProgressBar* bar = s.form().ProgressBar1;
        bar->Max = -5;  // below Min
    };
    button.Click();
    button.Click();
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(s.backend.Errors().size(), 2u);
    EXPECT_EQ(s.backend.Errors()[0], "Property value out of range");
    EXPECT_FALSE(Application->Busy());

    TButton foreign(&s.form(), &s.form());
    foreign.OnClick = [](TObject*) { throw 42; };
    foreign.Click();
    ASSERT_EQ(s.backend.Errors().size(), 3u);
    EXPECT_EQ(s.backend.Errors()[2], "");
}

TEST(Application, AClickDuringARunningConversionIsIgnored) {
    ScriptedForm s;
    TButton inner(&s.form(), &s.form());
    TButton outer(&s.form(), &s.form());
    int innerRuns = 0;
    inner.OnClick = [&](TObject*) { ++innerRuns; };
    outer.OnClick = [&](TObject*) {
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
    };
    s.backend.onPump = [&] { inner.Click(); };
    Application->Initialize();
    outer.Click();
    EXPECT_EQ(innerRuns, 0);
    inner.Click();
    EXPECT_EQ(innerRuns, 1);
}

}  // namespace

namespace {

// A backend whose event loop fails: WinMain shows the error and still returns 0.
struct FailingRun : vcl::ScriptedBackend {
    std::function<void()> fail;
    void Run(TApplication&) override { fail(); }
};

TEST(WinMain, AnErrorDuringStartUpIsShownAndTheProgramEndsWithZero) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* shown;
    } cases[] = {
        {"an Exception", [] { throw EInvalidOperation("no window"); }, "no window"},
        {"anything else", [] { throw 3; }, ""},
    };
    for (const auto& c : cases) {
        FailingRun backend;
        backend.fail = c.fail;
        vcl::SetBackend(&backend);
        EXPECT_EQ(WinMain(), 0) << c.name;
        EXPECT_EQ(backend.Errors(), std::vector<std::string>{c.shown}) << c.name;
        EXPECT_NE(Form109, nullptr) << c.name;
        delete Form109;
        Form109 = nullptr;
        vcl::SetBackend(nullptr);
    }
}

}  // namespace
