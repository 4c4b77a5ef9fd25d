#pragma once
// The window's backend: a real widget for every component, Qt's own file dialog, message boxes.
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <unordered_map>

#include "vcl/vcl.h"

class QApplication;
class QFileDialog;
class QImage;

// Japanese buttons in Qt's own dialogs, and the font and icon of the program.
void InstallJapaneseUi(QApplication& app);
// The program's icon at size x size pixels (the window uses 32; the install, the icon theme's
// sizes).
QImage DrawAppIcon(int size);

// The name filter Qt is given for a "description | pattern" filter text.
QString QtNameFilter(const std::string& filter);
// The patterns of a filter text, blank-separated, as a dialog's list applies them.
QString QtNamePattern(const std::string& filter);

class QtBackend : public QObject, public vcl::Backend {
    Q_OBJECT
public:
    bool CancelRequested() const override;
    QtBackend();
    ~QtBackend() override;

    // Builds (once) and returns the window of a form, every component in place.
    QWidget* BuildWindow(TForm& form);
    QWidget* WidgetFor(const TComponent* component) const;
    // The dialog being shown, for tests that answer it.
    QFileDialog* ActiveDialog() const { return activeDialog_; }

    void Run(TApplication& app) override;
    bool ExecuteDialog(TOpenDialog& dialog, bool save) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
    void ShowException(const Exception& e) override;
    void Pump() override;
    void PropertyChanged(TComponent& component, vcl::Change change) override;
    void HandlerStarted() override;
    void HandlerFinished() override;
    // The user is there to give another name.
    bool AsksAgain() const override { return true; }
    bool NamesRefusedInputs() const override { return true; }

private:
    void SyncProgress();
    // The busy cursor over the window while a conversion runs, the arrow while it waits on a
    // dialog or a message box of its own.
    void ShowBusy(bool busy);
    void ShowBox(int icon, const std::string& text);
    QWidget* CreateWidget(TComponent& component, QWidget* parent);

    std::unordered_map<const TComponent*, QWidget*> widgets_;
    QPointer<QWidget> window_;
    TProgressBar* dirtyProgress_ = nullptr;
    QPointer<QFileDialog> activeDialog_;
};
