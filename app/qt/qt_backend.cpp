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
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>
#include <algorithm>
#include <vector>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The main window: a close request during a conversion waits until the conversion is done, so
// its outputs are finished and closed before the program ends.
class FormWindow : public QWidget {
public:
    bool closePending = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (Application->Busy()) {
            closePending = true;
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
        w = new QGroupBox(q(group->Caption), parent);
    } else if (auto* combo = dynamic_cast<TComboBox*>(&component)) {
        auto* c = new QComboBox(parent);
        c->setEditable(combo->Style == TComboBoxStyle::csDropDown);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(combo->DropDownCount);
        c->setDuplicatesEnabled(true);
        for (const auto& item : combo->Items()->items()) c->addItem(q(item));
        if (combo->AutoComplete && c->completer()) {
            c->completer()->setCompletionMode(QCompleter::InlineCompletion);
            c->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        } else {
            c->setCompleter(nullptr);
        }
        c->setEditText(q(combo->Text));
        connect(c, &QComboBox::editTextChanged, this,
                [combo](const QString& text) { combo->TextEdited(text.toStdString()); });
        w = c;
    } else if (auto* bar = dynamic_cast<TProgressBar*>(&component)) {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        if (!bar->Smooth) p->setStyleSheet(kProgressStyle);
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
    QFileDialog dialog(window_, q(d.Title));
    dialog.setWindowFlags(kPlainDialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new DialogListModel(QtNamePattern(d.Filter), &dialog));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open dialog returns a typed name that does not exist; the conversion finds out.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtNameFilter(d.Filter));
    // The dialog adds the default extension itself, so the question before replacing a file
    // (Qt's own, in Japanese) is asked about the name that will be written.
    if (save) {
        dialog.setDefaultSuffix(q(vcl::ExtensionOf(d.DefaultExt)));
    }
    if (!d.FileName.empty()) {
        QFileInfo last(q(d.FileName));
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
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
    return true;
}

void QtBackend::ShowBox(int icon, const std::string& text) {
    SyncProgress();
    MessageBox box(static_cast<QMessageBox::Icon>(icon), q(Application->Title), q(text), QMessageBox::Ok, window_,
                    kPlainDialog);
    // The box sizes itself to its text; a spacer across its grid keeps the caption readable too.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionRoom(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    ShowBusy(false);
    box.exec();
    ShowBusy(Application->Busy());
}

void QtBackend::ShowMessage(const std::string& text) { ShowBox(QMessageBox::NoIcon, text); }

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
