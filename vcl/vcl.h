#pragma once
// A small class library with the names and manners of the VCL that the window and the
// conversions are written against. What its calls do on screen (or on a terminal, or in a test)
// is decided by a Backend. No Qt here.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class TApplication;
class TComponent;
class TObject;
class TOpenDialog;
class Exception;

namespace vcl {

// A property that shows on screen, or StepIt (Position moved by Step).
enum class Change { Caption, Text, Items, Min, Max, Position, Step, StepIt };
// The property's name, for records and messages.
const char* NameOf(Change change);

// What the layer's calls do: showing things and asking the user. One per front end.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void Run(TApplication& app) = 0;
    // Shows the dialog and sets its FileName when the user confirms; false on cancel.
    virtual bool ExecuteDialog(TOpenDialog& dialog, bool save) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // A notice while a conversion goes on (it waits for a folder): a message by default.
    virtual void ShowNotice(const std::string& text) { ShowMessage(text); }
    virtual void ShowException(const Exception& e) = 0;
    // Handles waiting events; called from ProcessMessages at most every ~16 ms, or on every
    // call for a backend that WantsEveryPump.
    virtual void Pump() = 0;
    // A property that shows on screen was set (Items: one item was added, the last).
    virtual void PropertyChanged(TComponent& /*component*/, Change /*change*/) {}
    // A conversion ended without a message because this input could not be opened.
    virtual void InputNotOpened(const std::string& /*name*/) {}
    // Asks the user a Yes/No question; true for Yes. Where none can be asked (the command
    // line), the answer is No.
    virtual bool AskYesNo(const std::string& /*question*/) { return false; }
    // A click handler starts (a conversion runs until HandlerFinished).
    virtual void HandlerStarted() {}
    // A click handler has returned (normally or by an exception).
    virtual void HandlerFinished() {}
    // Backends that need to see every ProcessMessages call (tests) say so here.
    virtual bool WantsEveryPump() const { return false; }
    // Whether a dialog's answer can be asked for again (a window): a name that cannot be taken is
    // told and its dialog shown again. Where it cannot (the command line), it is refused.
    virtual bool AsksAgain() const { return false; }
    // Whether a refusal is shown with the input it concerns named below its text (a window: the
    // user sees the message apart from the names typed). Elsewhere the conversions' texts are
    // shown as they are worded (the command line names inputs in its own way).
    virtual bool NamesRefusedInputs() const { return false; }
    // The user has asked to end the running conversion (closed the window): a wait that can end
    // with nothing changed (for another conversion's folder) ends.
    virtual bool CancelRequested() const { return false; }
};

void SetBackend(Backend* backend);
Backend* CurrentBackend();

// A property whose assignment goes through its owner's setter, as in the VCL.
template <class Owner, class T, void (Owner::*Setter)(T)>
class Property {
public:
    explicit Property(Owner* owner, T initial = T()) : owner_(owner), value_(std::move(initial)) {}
    Property(const Property&) = delete;
    Property& operator=(const Property& other) { return *this = T(other.value_); }
    Property& operator=(T value) {
        (owner_->*Setter)(std::move(value));
        return *this;
    }
    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    friend bool operator==(const Property& p, const T& v) { return p.value_ == v; }

private:
    friend Owner;
    Owner* owner_;
    T value_;
};

}  // namespace vcl

// ---- Errors ----

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// Ends a click handler without any message.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

namespace vcl {
// Asks the running click handler to stop at its next event pump (it ends by EAbort) and the
// program to end: a signal, a console's Ctrl-C. Safe to call from a signal handler.
void RequestInterrupt(int cause);
// What asked, 0 when nothing has.
int InterruptCause();
// SIGINT, SIGTERM and SIGHUP (a console's Ctrl-C, close and log-off on Windows) call
// RequestInterrupt with their number.
void InstallInterruptHandlers();
}  // namespace vcl

// ---- Components ----

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

protected:
    void Changed(vcl::Change change);
    // Destroys the owned components, newest first.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;  // owned, in creation order
};

class TWinControl;

class TControl : public TComponent {
public:
    TControl(TComponent* AOwner, TWinControl* AParent);
    TWinControl* Parent() const { return parent_; }
    void SetCaption(std::string value);
    // The form's title; a button's, label's or group box's text (the others show none).
    vcl::Property<TControl, std::string, &TControl::SetCaption> Caption;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int TabOrder = -1;  // -1: takes no focus

private:
    TWinControl* parent_;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
};

// Files dropped on a control: their names as the drop gave them, and whether any is a folder.
struct TDroppedFiles {
    std::vector<std::string> Names;
    bool HasFolder = false;
};
using TDropFilesEvent = std::function<void(TObject* Sender, const TDroppedFiles& Files)>;

class TGroupBox : public TWinControl {
public:
    using TWinControl::TWinControl;
    // Set: the group takes files dropped on it.
    TDropFilesEvent OnDropFiles;
    // A drop, as the user makes it: dispatched through the application's guard, as a click is.
    void DropFiles(const TDroppedFiles& files);
};

class TLabel : public TWinControl {
public:
    using TWinControl::TWinControl;
};

class TButton : public TWinControl {
public:
    using TWinControl::TWinControl;
    TNotifyEvent OnClick;
    // A click, as the user makes it: dispatched through the application's guard.
    void Click();
};

class TStrings {
public:
    explicit TStrings(TComponent* owner) : owner_(owner) {}
    int Add(const std::string& s);
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    const std::vector<std::string>& items() const { return items_; }

private:
    TComponent* owner_;
    std::vector<std::string> items_;
};

// An editable drop-down box: any text may be typed, the items stay in the order added, the list
// shows kComboListItems of them at a time and typed text completes against them.
class TComboBox : public TWinControl {
public:
    TComboBox(TComponent* AOwner, TWinControl* AParent);
    void SetText(std::string value);
    // The user typed or picked a text: taken without telling the backend back.
    void TextEdited(std::string value) { Text.value_ = std::move(value); }
    vcl::Property<TComboBox, std::string, &TComboBox::SetText> Text;
    TStrings* Items() { return &items_; }
    const TStrings* Items() const { return &items_; }

private:
    TStrings items_;
};

// A horizontal segmented bar.
class TProgressBar : public TWinControl {
public:
    TProgressBar(TComponent* AOwner, TWinControl* AParent);
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    void SetStep(int value);
    vcl::Property<TProgressBar, int, &TProgressBar::SetMin> Min;
    vcl::Property<TProgressBar, int, &TProgressBar::SetMax> Max;
    vcl::Property<TProgressBar, int, &TProgressBar::SetPosition> Position;
    vcl::Property<TProgressBar, int, &TProgressBar::SetStep> Step;
    void StepIt();
};

class TOpenDialog : public TComponent {
public:
    using TComponent::TComponent;
    std::string Title;
    std::string Filter;
    std::string DefaultExt;
    std::string FileName;
    // Names already picked (files dropped on the window): each Execute of an open dialog takes
    // the next as its answer without showing the dialog.
    std::vector<std::string> Picked;
    // Set: what is wrong with a name the user confirms in an open dialog (a RAW data file whose
    // header file is not beside it), empty when the name may be taken. A text is shown over the
    // dialog, which stays open for another name.
    std::function<std::string(const std::string& name)> CheckName;
    virtual bool Execute();
    // Whether the dialog proposes FileName when it is shown: not when that was confirmed under
    // another Filter. A name of another kind is never proposed (a quick Enter would take it);
    // the dialog still starts in its folder.
    bool ProposesFileName() const {
        return !FileName.empty() && (!confirmedFilter_ || *confirmedFilter_ == Filter);
    }

protected:
    bool Confirmed(bool confirmed) {
        if (confirmed) confirmedFilter_ = Filter;
        return confirmed;
    }

private:
    std::optional<std::string> confirmedFilter_;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool Execute() override;
};

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    int ClientWidth = 0, ClientHeight = 0;
    std::string FontName = "Tahoma";
    int FontHeight = -11;  // pixels: 8 point at 96 pixels per inch
};

// ---- The application ----

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    void Initialize();
    // Allocates the form, stores it in ref before its constructor runs (so the constructor may
    // reach the window through ref), and makes the first form created the main form. When the
    // constructor throws, ref is set back to null and the error passes on.
    template <class F>
    void CreateForm(F*& ref);
    void Run();
    // Handles waiting events. Cheap enough to call once per pixel: it only counts, looks at
    // the clock every few hundred calls and lets the backend pump at most every ~16 ms (every
    // call, for a backend that WantsEveryPump).
    void ProcessMessages() { ProcessMessages(1); }
    // The same as that many calls in a row, for a loop that would call it once per sample.
    void ProcessMessages(uint32_t calls) {
        processMessagesCalls_ += calls;
        if (countdown_ > calls) {
            countdown_ -= calls;
            return;
        }
        PumpIfDue(calls);
    }
    void ShowException(const Exception* e);
    // Runs a click handler: ignored while another runs; an escaping error is shown and the
    // program goes on.
    void HandleClick(const TNotifyEvent& handler, TObject* sender);
    bool Busy() const { return busy_; }
    TForm* MainForm() const { return mainForm_; }
    void FormDestroyed(TForm* form) {
        if (mainForm_ == form) mainForm_ = nullptr;
    }
    std::string Title;  // the program file's name
    uint64_t ProcessMessagesCalls() const { return processMessagesCalls_; }

private:
    void PumpIfDue(uint32_t calls);
    TForm* mainForm_ = nullptr;
    bool busy_ = false;
    bool everyPump_ = false;
    uint32_t countdown_ = 1;
    int64_t lastPumpNs_ = 0;
    uint64_t processMessagesCalls_ = 0;
};

extern TApplication* Application;

template <class F>
void TApplication::CreateForm(F*& ref) {
    void* memory = ::operator new(sizeof(F));
    ref = static_cast<F*>(memory);
    try {
        new (memory) F(this);
    } catch (...) {
        ref = nullptr;
        ::operator delete(memory);
        throw;
    }
    if (!mainForm_) mainForm_ = ref;
}

void ShowMessage(const std::string& text);
