#include "app/qt/qt_backend.h"

#include "vcl/views.h"

#include <QApplication>
#include <QCloseEvent>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QGridLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QSettings>
#include <QUrl>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>
#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The main window: closed during a conversion, it stops the conversion as a signal does (at its
// next event pump, or its commit before the first name changes, with nothing changed; a commit
// that has begun renaming ends first), and closes once the conversion has returned.
class FormWindow : public QWidget {
public:
    bool closePending = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (Application->Busy()) {
            closePending = true;
            vcl::RequestInterrupt(SIGHUP);
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
    }
};

QIcon makeAppIcon() { return QIcon(QPixmap::fromImage(DrawAppIcon(32))); }

}  // namespace

QImage DrawAppIcon(int size) {
    // Three offset bands (the channels) and an arrow: one file of many channels. Drawn on a
    // 32-unit grid, scaled to the size asked for.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const QColor bands[] = {QColor(0xd0, 0x30, 0x30), QColor(0x30, 0xa0, 0x40), QColor(0x30, 0x60, 0xd0)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(bands[i]);
        p.drawRect(QRectF(2.5 + 4 * i, 2.5 + 4 * i, 14, 14));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    const QPointF arrow[] = {{16, 22}, {24, 22}, {24, 18}, {31, 25}, {24, 32}, {24, 28}, {16, 28}};
    p.drawPolygon(arrow, 7);
    p.end();
    return image;
}

namespace {

// A push button as on the platform the window was designed for: a focused button takes Enter
// (and keypad Enter) as well as Space. It is still never a default button.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier) {
            if (!event->isAutoRepeat()) click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// What a file dialog's list shows: only the files its filter selects (the model alone also
// lists a file once it is named, such as the remembered name), and sizes and dates written in
// the window's language rather than the desktop's.
class DialogListModel : public QSortFilterProxyModel {
public:
    DialogListModel(const QString& pattern, QObject* parent) : QSortFilterProxyModel(parent) {
        for (const QString& p : pattern.split(' ', Qt::SkipEmptyParts))
            patterns_.push_back(QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)));
    }

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.column() >= 1 && index.column() <= 3) {
            QModelIndex source = mapToSource(index);
            if (index.column() == 2) {
                // Qt's Japanese translation leaves the folder type in English.
                return files->isDir(source) ? QString("フォルダ") : QSortFilterProxyModel::data(index, role);
            }
            if (index.column() == 3) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            if (!files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
        }
        return QSortFilterProxyModel::data(index, role);
    }
    // The file model sorts itself (folders first); the list keeps its order.
    void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files) return true;
        QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index)) return true;
        const QString name = files->fileName(index);
        for (const QRegularExpression& p : patterns_)
            if (p.match(name).hasMatch()) return true;
        return false;
    }

private:
    std::vector<QRegularExpression> patterns_;
};

// A message box as on the platform the window was designed for: Ctrl+C copies its caption,
// text and buttons, between rules, to the clipboard.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            const QString rule = "---------------------------\n";
            QStringList buttonTexts;
            for (QAbstractButton* b : buttons()) buttonTexts << b->text().remove('&');
            QGuiApplication::clipboard()->setText(rule + windowTitle() + "\n" + rule + text() + "\n" + rule +
                                                  buttonTexts.join("   ") + "\n" + rule);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// Dialogs and message boxes are plain dialogs: a caption and a close box, no minimise or
// maximise buttons.
constexpr Qt::WindowFlags kPlainDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

const char* kJapaneseFallback = "IPAPGothic";

const char* kProgressStyle =
    "QProgressBar { border: 1px solid #a0a0a0; background: #ffffff; }"
    "QProgressBar::chunk { background-color: #26a637; width: 6px; margin: 1px; }";

void ShowProgress(QProgressBar& widget, const TProgressBar& bar) {
    const vcl::BarView view = vcl::ViewOf(bar);
    widget.setRange(view.min, view.max);
    widget.setValue(view.position);
}

int CaptionRoom(const QWidget& dialog) {
    // The title bar holds an icon and a close box beside the caption, in the desktop's title
    // font (often bold and larger than the dialog's).
    QFontMetrics metrics(dialog.font());
    return metrics.horizontalAdvance(dialog.windowTitle()) * 5 / 4 + 6 * metrics.height();
}

// A message box or question over parent, its caption whole: the box sizes itself to its text,
// and a spacer across its grid keeps the caption readable too. The button answered.
QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    MessageBox box(icon, caption, text, buttons, parent, kPlainDialog);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // Lines break only where the text breaks them: Qt would wrap a text wider than a part of
    // the screen, which at 150 % on a small screen is most of a short message.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label"))
        label->setMinimumWidth(QFontMetrics(label->font()).boundingRect(QRect(), Qt::TextExpandTabs, text).width() + 2);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionRoom(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Qt's file dialog, with its two questions asked in boxes whose caption is whole: an open
// dialog takes only a file that exists (a name that does not is told, and the dialog stays
// open), and a save dialog asks before it replaces a file. After either box the name field has
// the focus again.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, const QString& caption, const TOpenDialog& d)
        : QFileDialog(parent, caption), checkName_(d.CheckName) {}

protected:
    void accept() override {
        const QStringList files = selectedFiles();
        const QFileInfo chosen(files.isEmpty() ? QString() : files.first());
        if (!files.isEmpty() && !chosen.isDir()) {
            if (acceptMode() == AcceptOpen && !chosen.exists()) {
                Ask(this, QMessageBox::Warning, windowTitle(),
                    tr("%1\nFile not found.\nPlease verify the correct file name was given.").arg(chosen.fileName()),
                    QMessageBox::Ok);
                focusNameField();
                return;
            }
            if (acceptMode() == AcceptOpen && checkName_) {
                if (const std::string wrong = checkName_(chosen.absoluteFilePath().toStdString()); !wrong.empty()) {
                    Ask(this, QMessageBox::Warning, windowTitle(), q(wrong), QMessageBox::Ok);
                    focusNameField();
                    return;
                }
            }
            if (acceptMode() == AcceptSave && chosen.exists()) {
                if (Ask(this, QMessageBox::Warning, windowTitle(),
                        tr("%1 already exists.\nDo you want to replace it?").arg(chosen.fileName()),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                    focusNameField();
                    return;
                }
            }
        }
        QFileDialog::accept();
    }

private:
    std::function<std::string(const std::string&)> checkName_;
    void focusNameField() {
        if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
            activateWindow();
            name->setFocus(Qt::OtherFocusReason);
        }
    }
};

// A group box that takes files dropped on it, for the conversion it holds: the names go to the
// component once the drop is over (the conversion's dialogs then run outside the drag).
class DropGroupBox : public QGroupBox {
public:
    DropGroupBox(const QString& title, QWidget* parent, TGroupBox* group) : QGroupBox(title, parent), group_(group) {
        setAcceptDrops(static_cast<bool>(group->OnDropFiles));
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (localFiles(event->mimeData())) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (localFiles(event->mimeData())) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        if (!localFiles(event->mimeData())) return;
        TDroppedFiles files;
        for (const QUrl& url : event->mimeData()->urls()) {
            const QString name = url.toLocalFile();
            files.Names.push_back(name.toStdString());
            files.HasFolder = files.HasFolder || QFileInfo(name).isDir();
        }
        event->acceptProposedAction();
        TGroupBox* group = group_;
        QTimer::singleShot(0, this, [group, files] { group->DropFiles(files); });
    }

private:
    static bool localFiles(const QMimeData* data) {
        if (!data || !data->hasUrls() || data->urls().isEmpty()) return false;
        for (const QUrl& url : data->urls())
            if (!url.isLocalFile()) return false;
        return true;
    }
    TGroupBox* group_;
};

// Completes what is typed into an editable combo box from its items (vcl::CompletionOf), the
// completed part selected so the next key types over it. Text taken away is left as it is.
void CompleteAsTyped(QComboBox* combo, const TComboBox* items) {
    QLineEdit* edit = combo->lineEdit();
    auto previous = std::make_shared<QString>(edit->text());
    QObject::connect(edit, &QLineEdit::textEdited, combo, [items, edit, previous](const QString& typed) {
        const bool erased = typed.size() < previous->size() && previous->startsWith(typed);
        *previous = typed;
        if (erased || edit->cursorPosition() != typed.size()) return;
        const vcl::Completion c = vcl::CompletionOf(items->Items()->items(), typed.toStdString());
        if (c.item < 0) return;
        const std::string& text = items->Items()->items()[static_cast<size_t>(c.item)];
        const QString item = QString::fromStdString(text);
        const auto covered = static_cast<int>(QString::fromStdString(text.substr(0, c.covered)).size());
        *previous = item;
        edit->setText(item);
        // Selected backwards: the cursor stays where the typing is.
        edit->setSelection(static_cast<int>(item.size()), covered - static_cast<int>(item.size()));
    });
}

}  // namespace

void InstallJapaneseUi(QApplication& app) {
    // The window asks for Tahoma; where fontconfig does not know it, Wine's metric-compatible
    // Tahoma keeps the designed layout. Japanese glyphs fall back to the CJK font.
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"}) {
        if (QFileInfo::exists(path)) {
            QFontDatabase::addApplicationFont(path);
            break;
        }
    }
    // The dialogs' and message boxes' own buttons in Japanese, whatever the desktop's language.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Group captions on the frame line and flat grey faces, as the window was designed with.
    if (QStyle* style = QStyleFactory::create("Windows")) app.setStyle(style);
    app.setWindowIcon(makeAppIcon());
}

QString QtNamePattern(const std::string& filter) {
    // Qt's "*" is every file, names without a dot too.
    QString pattern = q(vcl::ParseFilter(filter).pattern);
    return pattern == "*.*" ? QString("*") : pattern;
}

QString QtNameFilter(const std::string& filter) {
    // "BMPファイル (*.bmp) | *.bmp": the description is shown, the pattern selects.
    return q(vcl::ParseFilter(filter).description) + " (" + QtNamePattern(filter) + ")";
}

QtBackend::QtBackend() = default;
QtBackend::~QtBackend() = default;

QWidget* QtBackend::WidgetFor(const TComponent* component) const {
    auto it = widgets_.find(component);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* QtBackend::CreateWidget(TComponent& component, QWidget* parent) {
    QWidget* w = nullptr;
    if (auto* button = dynamic_cast<TButton*>(&component)) {
        auto* b = new PushButton(q(button->Caption), parent);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [button] { button->Click(); });
        w = b;
    } else if (auto* label = dynamic_cast<TLabel*>(&component)) {
        w = new QLabel(q(label->Caption), parent);
    } else if (auto* group = dynamic_cast<TGroupBox*>(&component)) {
        w = new DropGroupBox(q(group->Caption), parent, group);
    } else if (auto* combo = dynamic_cast<TComboBox*>(&component)) {
        auto* c = new QComboBox(parent);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(vcl::kComboListItems);
        c->setDuplicatesEnabled(true);
        for (const auto& item : combo->Items()->items()) c->addItem(q(item));
        // Qt's completer matches the items from their first character, their leading blank too.
        c->setCompleter(nullptr);
        CompleteAsTyped(c, combo);
        c->lineEdit()->setAcceptDrops(false);  // files dropped here are for the group
        c->setEditText(q(combo->Text));
        // The text shown, not the signal's: a completion made while the line edit tells of a key
        // is followed by that key's own, older text.
        connect(c, &QComboBox::editTextChanged, this,
                [combo, c](const QString&) { combo->TextEdited(c->currentText().toStdString()); });
        w = c;
    } else if (auto* bar = dynamic_cast<TProgressBar*>(&component)) {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        p->setStyleSheet(kProgressStyle);
        ShowProgress(*p, *bar);
        w = p;
    }
    if (!w) return nullptr;
    auto* control = static_cast<TControl*>(&component);
    w->setObjectName(q(component.Name));
    w->setGeometry(control->Left, control->Top, control->Width, control->Height);
    if (dynamic_cast<TLabel*>(&component)) w->adjustSize();  // labels size themselves to their text
    if (!vcl::TakesFocus(*control)) w->setFocusPolicy(Qt::NoFocus);
    widgets_[&component] = w;
    return w;
}

QWidget* QtBackend::BuildWindow(TForm& form) {
    if (window_) return window_;
    auto* window = new FormWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setObjectName(q(form.Name.empty() ? std::string("Form109") : form.Name));
    window->setWindowTitle(q(form.Caption));
    QFont font(q(form.FontName));
    // Japanese glyphs come from a proportional gothic, as the designed platform links Tahoma to
    // a proportional Japanese font: a fixed-pitch one makes "チャンネル数 :" run under its combo.
    font.setFamilies({q(form.FontName), QString(kJapaneseFallback)});
    font.setPixelSize(-form.FontHeight);
    window->setFont(font);
    window->resize(form.ClientWidth, form.ClientHeight);
    widgets_[&form] = window;
    window_ = window;

    // Parents come before their children in the form's component list.
    for (TComponent* c : form.Components()) {
        auto* control = dynamic_cast<TControl*>(c);
        if (!control) continue;
        QWidget* parent = WidgetFor(control->Parent());
        CreateWidget(*c, parent ? parent : window);
    }
    // Tab order within each parent, as the walk orders its children.
    const std::vector<TControl*> walk = vcl::TabWalk(form);
    std::vector<const TWinControl*> parents;
    for (TControl* c : walk)
        if (std::find(parents.begin(), parents.end(), c->Parent()) == parents.end()) parents.push_back(c->Parent());
    for (const TWinControl* parent : parents) {
        QWidget* previous = nullptr;
        for (TControl* c : walk) {
            QWidget* w = WidgetFor(c);
            if (c->Parent() != parent || c->TabOrder < 0 || !w) continue;
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    return window;
}

bool QtBackend::CancelRequested() const {
    const auto* window = dynamic_cast<const FormWindow*>(window_.data());
    return window && window->closePending;
}

void QtBackend::Run(TApplication& app) {
    QWidget* window = BuildWindow(*app.MainForm());
    window->show();
    // SIGTERM, SIGHUP and SIGINT close the window as the user would: a running conversion stops
    // at its next event pump (a dialog it waits on is cancelled) and removes what it wrote.
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, window, [window] {
        if (vcl::InterruptCause() == 0) return;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        window->close();
    });
    interrupts.start(50);
    QApplication::exec();
}

bool QtBackend::ExecuteDialog(TOpenDialog& d, bool save) {
    SyncProgress();
    FileDialog dialog(window_, q(d.Title), d);
    dialog.setWindowFlags(kPlainDialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new DialogListModel(QtNamePattern(d.Filter), &dialog));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name may be typed, so that FileDialog can tell of one that does not exist (Qt's
    // existing-file mode only greys its button out); the replace question is FileDialog's too.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(QtNameFilter(d.Filter));
    // The dialog adds the default extension itself, so the question before replacing a file
    // (Qt's own, in Japanese) is asked about the name that will be written.
    if (save) {
        dialog.setDefaultSuffix(q(vcl::ExtensionOf(d.DefaultExt)));
    }
    // The dialog starts at its last name; in a new run, in the folder it was last confirmed in.
    QSettings settings("vqconv", "vqconv");
    const QString folderKey = "dialogs/" + q(d.Name.empty() ? std::string(save ? "save" : "open") : d.Name) + "/folder";
    if (!d.FileName.empty()) {
        QFileInfo last(q(d.FileName));
        dialog.setDirectory(last.absolutePath());
        if (d.ProposesFileName()) dialog.selectFile(last.fileName());
    } else if (const QString folder = settings.value(folderKey).toString(); !folder.isEmpty() && QFileInfo(folder).isDir()) {
        dialog.setDirectory(folder);
    }
    // Every column readable: the name takes what the others leave.
    if (auto* view = dialog.findChild<QTreeView*>("treeView")) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    QFontMetrics metrics(dialog.font());
    dialog.resize(std::max(dialog.sizeHint().width(), 56 * metrics.height()),
                  std::max(dialog.sizeHint().height(), 32 * metrics.height()));
    activeDialog_ = &dialog;
    ShowBusy(false);
    bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    ShowBusy(Application->Busy());
    activeDialog_ = nullptr;
    if (!confirmed) return false;
    QString chosen = dialog.selectedFiles().first();
    d.FileName = save ? vcl::WithDefaultExt(chosen.toStdString(), d.DefaultExt) : chosen.toStdString();
    settings.setValue(folderKey, QFileInfo(chosen).absolutePath());
    return true;
}

void QtBackend::ShowBox(int icon, const std::string& text) {
    SyncProgress();
    ShowBusy(false);
    Ask(window_, static_cast<QMessageBox::Icon>(icon), q(Application->Title), q(text), QMessageBox::Ok);
    ShowBusy(Application->Busy());
}

void QtBackend::ShowMessage(const std::string& text) { ShowBox(QMessageBox::NoIcon, text); }

bool QtBackend::AskYesNo(const std::string& question) {
    SyncProgress();
    ShowBusy(false);
    const bool yes = Ask(window_, QMessageBox::Warning, q(Application->Title), q(question),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    ShowBusy(Application->Busy());
    return yes;
}

void QtBackend::ShowException(const Exception& e) { ShowBox(QMessageBox::Critical, e.Message); }

void QtBackend::Pump() {
    SyncProgress();
    QCoreApplication::processEvents();
}

void QtBackend::SyncProgress() {
    if (!dirtyProgress_) return;
    if (auto* p = qobject_cast<QProgressBar*>(WidgetFor(dirtyProgress_))) {
        ShowProgress(*p, *dirtyProgress_);
    }
    dirtyProgress_ = nullptr;
}

void QtBackend::PropertyChanged(TComponent& component, vcl::Change change) {
    QWidget* w = WidgetFor(&component);
    if (!w) return;  // not built yet: the window takes every value when it is built
    if (auto* bar = dynamic_cast<TProgressBar*>(&component)) {
        dirtyProgress_ = bar;
        if (vcl::DrawsNow(component, change, Application->Busy())) SyncProgress();
        return;
    }
    if (auto* form = dynamic_cast<TForm*>(&component)) {
        w->setWindowTitle(q(form->Caption));
    } else if (change == vcl::Change::Caption) {
        const QString caption = q(static_cast<TControl&>(component).Caption);
        if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(caption);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(caption);
            l->adjustSize();
        }
        if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(caption);
    } else if (auto* combo = dynamic_cast<TComboBox*>(&component)) {
        auto* c = static_cast<QComboBox*>(w);
        QSignalBlocker block(c);
        if (change == vcl::Change::Items) c->addItem(q(combo->Items()->items().back()));
        c->setEditText(q(combo->Text));
    }
}

void QtBackend::ShowBusy(bool busy) {
    if (!window_) return;
    if (busy)
        window_->setCursor(Qt::WaitCursor);
    else
        window_->unsetCursor();
}

void QtBackend::HandlerStarted() { ShowBusy(true); }

void QtBackend::HandlerFinished() {
    SyncProgress();
    ShowBusy(false);
    auto* window = static_cast<FormWindow*>(window_.data());
    if (window && window->closePending) {
        window->closePending = false;
        window->close();
    }
}
