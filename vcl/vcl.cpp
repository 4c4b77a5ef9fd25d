/*
 * Holds the state of the components and the application, and passes what shows or asks to the
 * current Backend. Property setters store a value and then report the change. Clicks and drops go
 * through HandleClick, which runs one handler at a time; the handler's ProcessMessages calls reach
 * PumpIfDue, where the backend gets its turn and an interrupt ends the work. A backend must be set
 * before Run, ShowMessage or a dialog that has to be shown, as these use it unchecked.
 */
#include "vcl/vcl.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vcl {
namespace {
// Not owned: the backend must outlive its use here.
Backend* currentBackend = nullptr;
}
void SetBackend(Backend* backend) { currentBackend = backend; }
Backend* CurrentBackend() { return currentBackend; }

const char* NameOf(Change change) {
    switch (change) {
    case Change::Caption: return "Caption";
    case Change::Text: return "Text";
    case Change::Items: return "Items";
    case Change::Min: return "Min";
    case Change::Max: return "Max";
    case Change::Position: return "Position";
    case Change::Step: return "Step";
    case Change::StepIt: return "StepIt";
    }
    return "";
}
}  // namespace vcl

namespace {
// How often ProcessMessages looks at the clock, and how often it lets the backend pump.
constexpr unsigned kCallsPerClockRead = 256;
constexpr int64_t kPumpIntervalNs = 16'000'000;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// ---- Components ----

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Children go first, while the list they unlink themselves from still exists.
    DestroyComponents();
    // Without this unlinking, the owner would later delete the same component again.
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() {
    // Each child unlinks itself from this list as it goes.
    while (!components_.empty()) delete components_.back();
}

void TComponent::Changed(vcl::Change change) {
    if (auto* b = vcl::CurrentBackend()) b->PropertyChanged(*this, change);
}

TControl::TControl(TComponent* AOwner, TWinControl* AParent)
    : TComponent(AOwner), Caption(this), parent_(AParent) {}

void TControl::SetCaption(std::string value) {
    // Written straight to value_: assigning to Caption would call this setter again without end.
    // The other setters do the same.
    Caption.value_ = std::move(value);
    Changed(vcl::Change::Caption);
}

void TButton::Click() {
    if (OnClick) Application->HandleClick(OnClick, this);
}

int TStrings::Add(const std::string& s) {
    items_.push_back(s);
    if (auto* b = vcl::CurrentBackend()) b->PropertyChanged(*owner_, vcl::Change::Items);
    return Count() - 1;
}

TComboBox::TComboBox(TComponent* AOwner, TWinControl* AParent)
    : TWinControl(AOwner, AParent), Text(this), items_(this) {}

void TComboBox::SetText(std::string value) {
    Text.value_ = std::move(value);
    Changed(vcl::Change::Text);
}

TProgressBar::TProgressBar(TComponent* AOwner, TWinControl* AParent)
    : TWinControl(AOwner, AParent), Min(this, 0), Max(this, 100), Position(this, 0), Step(this, 10) {}

void TProgressBar::SetMin(int value) {
    if (value > Max.value_) throw EInvalidOperation("Property value out of range");
    Min.value_ = value;
    // Position is pulled along to stay in range: raising Min from 0 to 20 with Position at 5 makes
    // it 20. Only the Min change is reported.
    if (Position.value_ < value) Position.value_ = value;
    Changed(vcl::Change::Min);
}

void TProgressBar::SetMax(int value) {
    if (value < Min.value_) throw EInvalidOperation("Property value out of range");
    Max.value_ = value;
    if (Position.value_ > value) Position.value_ = value;
    Changed(vcl::Change::Max);
}

void TProgressBar::SetPosition(int value) {
    // Unlike Min and Max, an out-of-range position is clamped, not refused.
    Position.value_ = std::clamp(value, Min.value_, Max.value_);
    Changed(vcl::Change::Position);
}

void TProgressBar::SetStep(int value) {
    Step.value_ = value;
    Changed(vcl::Change::Step);
}

void TProgressBar::StepIt() {
    // Summed in 64 bits, so a position near the int limit cannot overflow before the clamp. With
    // Position 95, Step 10 and Max 100 the result is 100.
    int64_t next = int64_t(Position.value_) + Step.value_;
    Position.value_ = static_cast<int>(std::clamp<int64_t>(next, Min.value_, Max.value_));
    Changed(vcl::Change::StepIt);
}

void TGroupBox::DropFiles(const TDroppedFiles& files) {
    // Capturing files by reference is enough, since HandleClick runs the handler before it
    // returns.
    if (OnDropFiles) Application->HandleClick([&](TObject* sender) { OnDropFiles(sender, files); }, this);
}

bool TOpenDialog::Execute() {
    if (!Picked.empty()) {
        FileName = Picked.front();
        Picked.erase(Picked.begin());
        return Confirmed(true);
    }
    return Confirmed(vcl::CurrentBackend()->ExecuteDialog(*this, false));
}
bool TSaveDialog::Execute() { return Confirmed(vcl::CurrentBackend()->ExecuteDialog(*this, true)); }

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, nullptr) {}

TForm::~TForm() { Application->FormDestroyed(this); }

// ---- The application ----

namespace {
TApplication theApplication;
}
TApplication* Application = &theApplication;

TApplication::TApplication() : TComponent(nullptr) {}

// The forms go while this is still the application they tell of their end.
TApplication::~TApplication() { DestroyComponents(); }

void TApplication::Initialize() {
    auto* b = vcl::CurrentBackend();
    everyPump_ = b && b->WantsEveryPump();
    // A countdown of 1 sends every ProcessMessages call with a nonzero count on to PumpIfDue.
    countdown_ = everyPump_ ? 1 : kCallsPerClockRead;
    lastPumpNs_ = nowNs();
}

void TApplication::Run() { vcl::CurrentBackend()->Run(*this); }

namespace {
std::atomic<int> interruptCause{0};
// A lock could deadlock if the signal arrived while the interrupted thread held it.
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
}  // namespace

void vcl::RequestInterrupt(int cause) { interruptCause.store(cause); }
int vcl::InterruptCause() { return interruptCause.load(); }

void TApplication::PumpIfDue(uint32_t calls) {
    // Thrown only inside a handler, where HandleClick catches it. The cause is not cleared, so a
    // later handler stops at its first due check too.
    if (busy_ && vcl::InterruptCause() != 0) throw EAbort("");
    countdown_ = everyPump_ ? 1 : kCallsPerClockRead;
    auto* b = vcl::CurrentBackend();
    if (!b) return;
    if (everyPump_) {
        // A batch counts as separate calls: ProcessMessages(5) pumps five times. In the timed case
        // below it pumps once at most.
        for (uint32_t i = 0; i < calls; ++i) b->Pump();
        return;
    }
    int64_t now = nowNs();
    if (now - lastPumpNs_ < kPumpIntervalNs) return;
    // Taken before the pump, so the time spent pumping counts towards the next interval.
    lastPumpNs_ = now;
    b->Pump();
}

void TApplication::ShowException(const Exception* e) {
    if (auto* b = vcl::CurrentBackend()) b->ShowException(*e);
}

void TApplication::HandleClick(const TNotifyEvent& handler, TObject* sender) {
    if (busy_) return;  // one conversion at a time: a second would share the dialogs and files
    busy_ = true;
    // Asked again for each handler, as the backend may have been replaced since Initialize.
    everyPump_ = vcl::CurrentBackend() && vcl::CurrentBackend()->WantsEveryPump();
    countdown_ = everyPump_ ? 1 : kCallsPerClockRead;
    lastPumpNs_ = nowNs();
    if (auto* b = vcl::CurrentBackend()) b->HandlerStarted();
    try {
        handler(sender);
    } catch (const EAbort&) {
        // stopped on purpose: nothing to show
    } catch (const Exception& e) {
        ShowException(&e);
    } catch (const std::exception& e) {
        Exception wrapped(e.what());
        ShowException(&wrapped);
    } catch (...) {
        Exception wrapped("");
        ShowException(&wrapped);
    }
    // Cleared before the backend is told, so HandlerFinished already sees the application idle and
    // a new click is accepted.
    busy_ = false;
    if (auto* b = vcl::CurrentBackend()) b->HandlerFinished();
}

void ShowMessage(const std::string& text) { vcl::CurrentBackend()->ShowMessage(text); }

