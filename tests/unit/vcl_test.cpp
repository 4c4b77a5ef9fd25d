/*
 * Exercises the form library without a real window: progress bar, application object, the rules
 * for what windows show, and program start. A scripted backend stands in for the window system,
 * records the errors shown and can run code while messages are pumped. The backend, Application
 * and Form109 are shared by the whole process, so a test that sets a backend or leaves a form
 * behind must clear it before the next one runs. The Views tests mostly call plain functions with
 * tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "form/WinMain.h"
#include "vcl/views.h"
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
    // With Min at 5 a Max of 4 is refused although it is positive: the limit is Min, not zero. A
    // refused value leaves the old Max in place, as the check above shows.
    bar.Min = 5;
    EXPECT_THROW(bar.Max = 4, EInvalidOperation);
    // The backend is a local object, so it is taken out before it goes out of scope. The checks
    // above are EXPECTs, which do not return early, so this line is reached even when one fails.
    vcl::SetBackend(nullptr);
}

TEST(ProgressBar, FillsExactlyAtTwelveChannelsOfLongestLines) {
    TProgressBar bar(nullptr, nullptr);
    bar.Min = 0;
    bar.Max = 12 * 65535;
    bar.Position = 0;
    bar.Step = 1;
    // 786420 single steps must land exactly on Max; the further step below is held there instead
    // of running over.
    for (int i = 0; i < 12 * 65535; ++i) bar.StepIt();
    EXPECT_EQ(bar.Position, 12 * 65535);
    bar.StepIt();
    EXPECT_EQ(bar.Position, 12 * 65535);  // stays full
}

// A form whose constructor fails. It first notes whether the global pointer already holds its
// address, then throws, so the test can see both what was set before construction and what remains
// afterwards.
struct Throwing : TForm {
    explicit Throwing(TComponent* owner) : TForm(owner) {
        seenThroughGlobal = global == this;
        throw Exception("no window");
    }
    static inline Throwing* global = nullptr;
    static inline bool seenThroughGlobal = false;
};

// CreateForm takes the pointer by reference. It must be set while the constructor runs, for code
// that reaches the form through the global, and be null again after a failure, or it would point
// to a form that does not exist.
TEST(Application, CreateFormStoresTheFormBeforeItsConstructorAndClearsItOnFailure) {
    EXPECT_THROW(Application->CreateForm(Throwing::global), Exception);
    EXPECT_TRUE(Throwing::seenThroughGlobal);
    EXPECT_EQ(Throwing::global, nullptr);
}

TEST(Application, AnErrorEscapingAClickIsShownAndTheProgramGoesOn) {
    ScriptedForm s;
    TButton button(&s.form(), &s.form());
    int clicks = 0;
    // Setting Max to -5 throws inside the handler, and the exception leaves it uncaught. Click has
    // to stop it there, record its message and end the busy state; otherwise the second click
    // would be ignored and clicks would stay at 1.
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
    // A thrown value that is no Exception has no message, so it is still recorded as an error, but
    // with empty text.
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
    // Simulates a user who clicks while messages are pumped. outer pumps three times, and each
    // time the click on inner is dropped because outer's handler is still running; once it has
    // returned, inner works again.
    s.backend.onPump = [&] { inner.Click(); };
    Application->Initialize();
    outer.Click();
    EXPECT_EQ(innerRuns, 0);
    inner.Click();
    EXPECT_EQ(innerRuns, 1);
}

// ---- What every window shows, decided once ----

TEST(Views, AnEmptyRangeDrawsAnEmptyBarAndOthersDrawAsSet) {
    struct Case {
        int min, max, position;
        // Where Min equals Max the view is 0 to 1 at position 0, which gives drawing code a range
        // it can divide by.
        vcl::BarView view;
    } cases[] = {
        {0, 0, 0, {0, 1, 0}},        // a conversion of 0 lines or 0 channels
        {7, 7, 7, {0, 1, 0}},        // equal, not zero
        {0, 100, 0, {0, 100, 0}},
        {0, 100, 100, {0, 100, 100}},
        {-5, 5, 2, {-5, 5, 2}},
        {0, 12 * 65535, 3, {0, 12 * 65535, 3}},
    };
    for (const auto& c : cases) {
        TProgressBar bar(nullptr, nullptr);
        // Min starts at 0 and Max may not go below it, so Max is held at 0 or more until Min has
        // its value. The real Max follows after that.
        bar.Max = std::max(c.max, 0);
        bar.Min = c.min;
        bar.Max = c.max;
        bar.Position = c.position;
        const vcl::BarView v = vcl::ViewOf(bar);
        EXPECT_TRUE(v == c.view) << c.min << ".." << c.max << ": " << v.min << ".." << v.max << " at " << v.position;
    }
}

// A StepIt change waits for the pump whether busy or idle, while a Position set directly waits
// only when busy. The combo box rows draw at once, even the busy one.
TEST(Views, ABarSteppedDuringAConversionWaitsForThePumpAndAllElseDrawsNow) {
    TProgressBar bar(nullptr, nullptr);
    TComboBox combo(nullptr, nullptr);
    struct Case {
        const TComponent* component;
        vcl::Change change;
        bool busy, now;
    } cases[] = {
        {&bar, vcl::Change::StepIt, true, false},   {&bar, vcl::Change::StepIt, false, false},
        {&bar, vcl::Change::Position, true, false}, {&bar, vcl::Change::Position, false, true},
        {&bar, vcl::Change::Max, false, true},      {&combo, vcl::Change::Items, true, true},
        {&combo, vcl::Change::Text, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vcl::DrawsNow(*c.component, c.change, c.busy), c.now)
            << vcl::NameOf(c.change) << (c.busy ? " busy" : " idle");
}

// The text is split at the bar and blanks and tabs around both parts are dropped. A missing or
// blank pattern becomes *.*, and several patterns stay together in one string.
TEST(Views, AFilterTextSplitsIntoDescriptionAndPattern) {
    struct Case {
        const char* filter;
        const char* description;
        const char* pattern;
    } cases[] = {
        {"BMPファイル (*.bmp) | *.bmp", "BMPファイル (*.bmp)", "*.bmp"},
        {"Quillon (*.qln)|*.qln", "Quillon (*.qln)", "*.qln"},
        {"\tall files | *.*\t", "all files", "*.*"},
        {"two | *.raw *.bin", "two", "*.raw *.bin"},
        {"no pattern", "no pattern", "*.*"},       // every file
        {"empty pattern |  ", "empty pattern", "*.*"},
        {"", "", "*.*"},
    };
    for (const auto& c : cases) {
        const vcl::FileFilter f = vcl::ParseFilter(c.filter);
        EXPECT_EQ(f.description, c.description) << c.filter;
        EXPECT_EQ(f.pattern, c.pattern) << c.filter;
    }
}

// The extension may be given with or without its dot. Only the part after the last slash is
// searched for a dot, so /tmp/a.b/out still gets .raw, while /tmp/out. counts as having an
// extension and stays as it is.
TEST(Views, TheDefaultExtensionIsAddedOnlyToANameWithoutOne) {
    struct Case {
        const char* path;
        const char* ext;
        const char* extension;  // as dialogs take it
        const char* confirmed;
    } cases[] = {
        {"/tmp/out", ".qln", "qln", "/tmp/out.qln"},
        {"/tmp/out", "qln", "qln", "/tmp/out.qln"},
        {"/tmp/out.bmp", ".qln", "qln", "/tmp/out.bmp"},      // has its own
        {"/tmp/out.", ".qln", "qln", "/tmp/out."},            // a dot, even a last one
        {"/tmp/a.b/out", ".raw", "raw", "/tmp/a.b/out.raw"},  // a dot in a folder is not the name's
        {"/tmp/", ".raw", "raw", "/tmp/"},                    // no name
        {"/tmp/out", "", "", "/tmp/out"},
        {"out", ".bmp", "bmp", "out.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vcl::ExtensionOf(c.ext), c.extension) << c.ext;
        EXPECT_EQ(vcl::WithDefaultExt(c.path, c.ext), c.confirmed) << c.path << " " << c.ext;
    }
}

TEST(Views, TypedTextCompletesToTheFirstItemBeginningWithItBlanksAndCaseAside) {
    const std::vector<std::string> orders = {" Little Endian", " Big Endian"};
    std::vector<std::string> counts;
    for (int n = 1; n <= 12; ++n) counts.push_back(std::string(" ").append(std::to_string(n)));
    struct Case {
        const std::vector<std::string>* items;
        const char* typed;
        int item;
        // Characters of the item that the typed text accounts for, the item's own leading blank
        // included: "big" matches " Big Endian" and covers 4. It is compared only when an item was
        // found.
        size_t covered;
    } cases[] = {
        {&orders, "B", 1, 2},
        {&orders, "big", 1, 4},
        {&orders, " B", 1, 2},
        {&orders, "   b", 1, 2},      // more blanks than the item has
        {&orders, "l", 0, 2},
        {&orders, "LITTLE ENDIAN", 0, 14},
        {&orders, "bigger", -1, 0},   // longer than the item
        {&orders, "x", -1, 0},
        {&orders, "  ", -1, 0},       // blanks only
        {&orders, "", -1, 0},
        {&counts, "1", 0, 2},         // " 1" comes before " 10"
        {&counts, "12", 11, 3},
        {&counts, "13", -1, 0},
    };
    for (const auto& c : cases) {
        const vcl::Completion got = vcl::CompletionOf(*c.items, c.typed);
        EXPECT_EQ(got.item, c.item) << '"' << c.typed << '"';
        if (c.item >= 0) {
            EXPECT_EQ(got.covered, c.covered) << '"' << c.typed << '"';
        }
    }
}

// A parent comes before its children, and children follow their tab order. Both lists name the
// controls of the real form, so a control added, moved or renamed there has to be changed here as
// well.
TEST(Views, TabWalkGoesParentByParentDepthFirstByTabOrder) {
    ScriptedForm s;
    std::vector<std::string> names, focus;
    for (const TControl* c : vcl::TabWalk(s.form())) {
        names.push_back(c->Name);
        if (vcl::TakesFocus(*c)) focus.push_back(c->Name);
    }
    const std::vector<std::string> walk = {
        "GroupBox1", "GroupBox2", "Label1", "ComboBox1", "Button1", "GroupBox3", "Button2",   "GroupBox4",
        "Label2",    "Label3",    "ComboBox2", "Button3", "ComboBox3", "GroupBox5", "Button4", "ProgressBar1"};
    EXPECT_EQ(names, walk);
    // Labels, group boxes and the bar are passed over by Tab.
    const std::vector<std::string> tabbed = {"ComboBox1", "Button1",   "Button2", "ComboBox2",
                                             "Button3",   "ComboBox3", "Button4"};
    EXPECT_EQ(focus, tabbed);
}

// The tab orders 1, 0, 1 put "first" ahead, and the two equal ones stay in the order they were
// created. A sort that does not keep equal elements in order could swap them.
TEST(Views, TabWalkKeepsCreationOrderBetweenEqualTabOrders) {
    TForm form(nullptr);
    TButton second(&form, &form), first(&form, &form), tied(&form, &form);
    second.Name = "second";
    second.TabOrder = 1;
    first.Name = "first";
    first.TabOrder = 0;
    tied.Name = "tied";
    tied.TabOrder = 1;
    std::vector<std::string> names;
    for (const TControl* c : vcl::TabWalk(form)) names.push_back(c->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "tied"}));
}

}  // namespace

namespace {

// A backend whose event loop fails: WinMain shows the error and still returns 0.
struct FailingRun : vcl::ScriptedBackend {
    // Must be set before WinMain runs, as calling an empty std::function throws an error of its
    // own.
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
        EXPECT_EQ(vqconv::WinMain(), 0) << c.name;
        EXPECT_EQ(backend.Errors(), std::vector<std::string>{c.shown}) << c.name;
        // The form was created before the event loop failed and outlives WinMain, so the test
        // deletes it and resets the pointer; the next round then starts without a form.
        EXPECT_NE(Form109, nullptr) << c.name;
        delete Form109;
        Form109 = nullptr;
        vcl::SetBackend(nullptr);
    }
}

}  // namespace
