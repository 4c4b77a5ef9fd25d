// window-bench: one conversion driven through the real window (Qt backend, offscreen), with the
// dialogs answered from the names given, as vqconv-cli answers them. Progress, pumping and
// repainting stay the window's own; only the dialogs and message boxes are answered without
// being shown. Prints one line of JSON: the time of the click, the longest gap between two pumps
// (the window cannot repaint in between), the time spent inside the pumps, and how the progress
// bar widget moved.
//
//   window-bench [--headless] bmp8   -o OUT.qln IN1.bmp [IN2.bmp ...]
//   window-bench [--headless] bmp24  -o OUT.qln IN.bmp
//   window-bench [--headless] raw    [-e little|big] -o OUT.qln IN1 [...]
//   window-bench [--headless] export IN.qln OUT1 [OUT2 ...]
//
// --headless runs the same click with a backend that shows nothing (no Qt at all), so the cost
// of the window is the difference between the two in one build.
#include <QApplication>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app/qt/qt_backend.h"
#include "form/Unit109.h"
#include "vcl/vcl.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanosSince(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}

// CPU time of the whole process (every thread): less disturbed than wall time when other work
// shares the machine.
int64_t processCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What the dialogs are answered with, and what the conversion said.
struct Script {
    std::deque<std::string> answers;
    std::vector<std::string> messages;
    bool refused = false;
    bool finished = false;

    bool answer(TOpenDialog& dialog) {
        if (answers.empty()) return false;
        dialog.FileName = answers.front();
        answers.pop_front();
        return true;
    }
    void message(const std::string& text) {
        messages.push_back(text);
        if (text.rfind("エラー", 0) == 0) refused = true;
        if (text == "変換終了") finished = true;
    }
};

// Timestamps of the pumps during one click.
struct PumpLog {
    Clock::time_point clickStart, last;
    int64_t cpuStartNs = 0;
    bool running = false;
    uint64_t pumps = 0;
    int64_t longestGapNs = 0;      // between two pumps, or from the click's start to the first
    int64_t firstGapNs = -1;       // click start to first pump (input checks, header)
    int64_t insidePumpNs = 0;      // time the pumps themselves took
    int64_t longestPumpNs = 0;
    int lastProgress = 0;
    int progressChanges = 0;       // times a pump found the bar at a new value
    int progressMax = 0;

    void start(int progress) {
        lastProgress = progress;
        cpuStartNs = processCpuNs();
        clickStart = last = Clock::now();
        running = true;
    }
    void beat(Clock::time_point now) {
        int64_t gap = nanosSince(last, now);
        if (pumps == 0) firstGapNs = gap;
        longestGapNs = std::max(longestGapNs, gap);
        last = now;
        ++pumps;
    }
    void pumped(Clock::time_point began, int progress) {
        int64_t spent = nanosSince(began, Clock::now());
        insidePumpNs += spent;
        longestPumpNs = std::max(longestPumpNs, spent);
        if (progress != lastProgress) {
            ++progressChanges;
            lastProgress = progress;
        }
        progressMax = std::max(progressMax, progress);
    }
};

class BenchQtBackend : public QtBackend {
public:
    BenchQtBackend(Script& script, PumpLog& log) : script_(script), log_(log) {}
    void watch(QProgressBar* bar) { bar_ = bar; }

    bool ExecuteDialog(TOpenDialog& dialog, bool /*save*/) override { return script_.answer(dialog); }
    void ShowMessage(const std::string& text) override { script_.message(text); }
    // A modal error box would wait forever offscreen: noted instead.
    void ShowException(const Exception& e) override {
        script_.message("エラー\n" + e.Message);
    }
    void Pump() override {
        auto now = Clock::now();
        if (log_.running) log_.beat(now);
        QtBackend::Pump();
        if (log_.running) log_.pumped(now, bar_ ? bar_->value() : -1);
    }

private:
    Script& script_;
    PumpLog& log_;
    QProgressBar* bar_ = nullptr;
};

class HeadlessBackend : public vcl::Backend {
public:
    HeadlessBackend(Script& script, PumpLog& log) : script_(script), log_(log) {}
    void Run(TApplication&) override {}
    bool ExecuteDialog(TOpenDialog& dialog, bool /*save*/) override { return script_.answer(dialog); }
    void ShowMessage(const std::string& text) override { script_.message(text); }
    void ShowException(const Exception& e) override { script_.message("エラー\n" + e.Message); }
    void Pump() override {
        auto now = Clock::now();
        if (!log_.running) return;
        log_.beat(now);
        log_.pumped(now, Form109 ? static_cast<int>(Form109->ProgressBar1->Position) : -1);
    }

private:
    Script& script_;
    PumpLog& log_;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "window-bench: %s\n"
                 "usage: window-bench [--headless] bmp8|bmp24|raw [-e little|big] -o OUT.qln IN...\n"
                 "       window-bench [--headless] export IN.qln OUT...\n",
                 why);
    std::exit(2);
}

struct Arguments {
    bool headless = false;
    std::string command, output, endian = "little";
    std::vector<std::string> names;
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    int i = 1;
    if (i < argc && std::string(argv[i]) == "--headless") {
        a.headless = true;
        ++i;
    }
    if (i >= argc) usage("no command");
    a.command = argv[i++];
    if (a.command != "bmp8" && a.command != "bmp24" && a.command != "raw" && a.command != "export")
        usage("unknown command");
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-o" || arg == "-e") && i + 1 < argc) {
            (arg == "-o" ? a.output : a.endian) = argv[++i];
        } else if (arg == "-q") {
            // accepted for symmetry with vqconv-cli; nothing is printed but the result line
        } else {
            a.names.push_back(arg);
        }
    }
    if (a.names.empty()) usage("no file names");
    if (a.command != "export" && a.output.empty()) usage("-o OUT.qln is needed");
    return a;
}

// Sets the combo boxes as vqconv-cli does, queues the names, and returns the button to click.
TButton* prepare(const Arguments& a, Script& script) {
    script.answers.assign(a.names.begin(), a.names.end());
    if (a.command == "export") return Form109->Button4;
    script.answers.push_back(a.output);
    std::string count = " ";
    count += std::to_string(a.names.size());
    if (a.command == "bmp8") {
        Form109->ComboBox1->Text = count;
        return Form109->Button1;
    }
    if (a.command == "bmp24") return Form109->Button2;
    Form109->ComboBox2->Text = count;
    Form109->ComboBox3->Text = a.endian == "big" ? " Big Endian" : " Little Endian";
    return Form109->Button3;
}

double seconds(int64_t ns) { return static_cast<double>(ns) / 1e9; }
double millis(int64_t ns) { return static_cast<double>(ns) / 1e6; }

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

int report(const Arguments& a, const Script& script, const PumpLog& log, Clock::time_point end) {
    const int64_t clickNs = nanosSince(log.clickStart, end);
    const int64_t clickCpuNs = processCpuNs() - log.cpuStartNs;
    const int64_t lastGapNs = nanosSince(log.last, end);
    const int64_t longest = std::max(log.longestGapNs, lastGapNs);
    std::string messages;
    for (const auto& m : script.messages) {
        if (!messages.empty()) messages += ',';
        messages += jsonString(m);
    }
    const bool ok = script.finished && !script.refused;
    std::printf(
        "{\"mode\":\"%s\",\"command\":\"%s\",\"ok\":%s,\"click_s\":%.6f,\"click_cpu_s\":%.6f,\"pumps\":%llu,"
        "\"longest_gap_ms\":%.3f,\"first_gap_ms\":%.3f,\"last_gap_ms\":%.3f,\"inside_pumps_s\":%.6f,"
        "\"longest_pump_ms\":%.3f,\"progress_changes\":%d,\"progress_max\":%d,"
        "\"process_messages_calls\":%llu,\"messages\":[%s]}\n",
        a.headless ? "headless" : "window", a.command.c_str(), ok ? "true" : "false", seconds(clickNs), seconds(clickCpuNs),
        static_cast<unsigned long long>(log.pumps), millis(longest), millis(log.pumps ? log.firstGapNs : clickNs),
        millis(lastGapNs), seconds(log.insidePumpNs), millis(log.longestPumpNs), log.progressChanges, log.progressMax,
        static_cast<unsigned long long>(Application->ProcessMessagesCalls()), messages.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments a = parse(argc, argv);
    Script script;
    PumpLog log;

    if (a.headless) {
        HeadlessBackend backend(script, log);
        vcl::SetBackend(&backend);
        Application->Title = "window-bench";
        Application->Initialize();
        Application->CreateForm(Form109);
        TButton* button = prepare(a, script);
        log.start(Form109->ProgressBar1->Position);
        button->Click();
        return report(a, script, log, Clock::now());
    }

    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    InstallJapaneseUi(app);
    BenchQtBackend backend(script, log);
    vcl::SetBackend(&backend);
    Application->Title = "window-bench";
    Application->Initialize();
    Application->CreateForm(Form109);
    QWidget* window = backend.BuildWindow(*Form109);
    auto* bar = qobject_cast<QProgressBar*>(backend.WidgetFor(Form109->ProgressBar1));
    backend.watch(bar);
    window->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // first paint before timing

    TButton* button = prepare(a, script);
    log.start(bar ? bar->value() : 0);
    button->Click();
    return report(a, script, log, Clock::now());
}
