// The window under Qt: layout, texts, the real file dialogs and message boxes, and how the
// window behaves while a conversion runs.
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLocale>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "app/qt/qt_backend.h"
#include "form/Unit109.h"
#include "window/show_window.h"
#include "formats/quillon.h"
#include "support/support.h"

namespace {

// Runs action on the next modal widget that opens (a dialog or a message box). A guard closes
// whatever is open after a few seconds, so a dialog that never comes cannot hang the suite.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> action) : action_(std::move(action)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || done_) return;
            done_ = true;
            poll_.stop();
            seen_ = modal;
            action_(modal);
        });
        poll_.start(20);
        QObject::connect(&guard_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timedOut_ = true;
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
            }
        });
        guard_.start(8000);
    }
    bool answered() const { return done_ && !timedOut_; }

private:
    std::function<void(QWidget*)> action_;
    QTimer poll_, guard_;
    bool done_ = false, timedOut_ = false;
    QPointer<QWidget> seen_;
};

// Answers modal widgets as they open, one action each in order, and records their titles. A
// modal with no action left is rejected and counted as unexpected.
class ModalScript {
public:
    explicit ModalScript(QList<std::function<void(QWidget*)>> actions) : actions_(std::move(actions)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == current_) return;
            current_ = modal;
            titles << modal->windowTitle();
            if (actions_.isEmpty()) {
                ++unexpected;
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                return;
            }
            actions_.takeFirst()(modal);
        });
        poll_.start(20);
    }
    QStringList titles;
    int unexpected = 0;

private:
    QList<std::function<void(QWidget*)>> actions_;
    QPointer<QWidget> current_;
    QTimer poll_;
};

// Waits until every event posted so far has been handled: what a key press or a signal queued
// has run (and any dialog it opened has come and gone).
bool drainPostedEvents() {
    bool drained = false;
    QMetaObject::invokeMethod(qApp, [&drained] { drained = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&drained] { return drained; });
}

// Waits until a file dialog has listed its folder: every entry read, those its filter hides too,
// and the dialog's own response to the listing (selecting its last name) run. The model says
// when it has read a folder; a listing that was whole before it could be watched has that
// response queued already, or run.
bool waitForFolderListed(QFileDialog* dialog, QAbstractItemView* view, int entries) {
    auto* files = dialog->findChild<QFileSystemModel*>();
    auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model());
    if (!files || !proxy) return false;
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    const QPersistentModelIndex folder = proxy->mapToSource(view->rootIndex());
    if (files->rowCount(folder) < entries &&
        !QTest::qWaitFor([&] { return loaded.contains(QVariantList{files->rootPath()}); }))
        return false;
    return files->rowCount(folder) >= entries && drainPostedEvents();
}

void typeIntoFileDialog(QWidget* modal, const QString& name) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Where a file dialog starts and the name it proposes: the dialog opened and cancelled.
struct DialogStart {
    QString folder, name;
};
DialogStart startOf(TOpenDialog* d) {
    DialogStart start;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        start.folder = dialog->directory().absolutePath();
        start.name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        dialog->reject();
    });
    if (d->Execute()) start.folder = "(the dialog was not cancelled)";
    return start;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
    QtBackend* backend = nullptr;
    QWidget* window = nullptr;

    template <class W>
    W* widget(TComponent* c) {
        auto* w = qobject_cast<W*>(backend->WidgetFor(c));
        if (!w) qFatal("no widget for %s", c->Name.c_str());
        return w;
    }

private slots:
    void initTestCase() {
        window = ShowMainWindow(backend);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void titleSizeAndFont() {
        QCOMPARE(window->windowTitle(), QString::fromStdString(Form109->Caption));
        QCOMPARE(window->size(), QSize(Form109->ClientWidth, Form109->ClientHeight));
        QCOMPARE(window->font().family(), QString("Tahoma"));
        QCOMPARE(window->font().pixelSize(), 11);
        QVERIFY(!qApp->windowIcon().isNull());
        QVERIFY(qApp->windowIcon().availableSizes().contains(QSize(32, 32)));
    }

    void componentsInPlace_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Every control but the labels (sized to their text below), where the form places it.
        for (TComponent* c : Form109->Components()) {
            auto* control = dynamic_cast<TControl*>(c);
            if (!control || dynamic_cast<TLabel*>(c)) continue;
            auto* combo = dynamic_cast<TComboBox*>(c);
            const std::string text = combo ? std::string(combo->Text)
                                     : dynamic_cast<TProgressBar*>(c) ? std::string()
                                                                       : std::string(control->Caption);
            QTest::newRow(c->Name.c_str()) << QString::fromStdString(c->Name)
                                           << (control->Parent() == Form109
                                                   ? window->objectName()
                                                   : QString::fromStdString(control->Parent()->Name))
                                           << QRect(control->Left, control->Top, control->Width, control->Height)
                                           << QString::fromStdString(text);
        }
    }

    void componentsInPlace() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* w = window->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->geometry(), geometry);
        if (auto* g = qobject_cast<QGroupBox*>(w)) QCOMPARE(g->title(), text);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(b->text(), text);
            QVERIFY(!b->isDefault() && !b->autoDefault());
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) QCOMPARE(c->currentText(), text);
    }

    void labelsAtTheirPlaceSizedToText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("text");
        for (TComponent* c : Form109->Components())
            if (auto* label = dynamic_cast<TLabel*>(c))
                QTest::newRow(c->Name.c_str()) << QString::fromStdString(c->Name) << QPoint(label->Left, label->Top)
                                               << QString::fromStdString(label->Caption);
    }

    void labelsAtTheirPlaceSizedToText() {
        QFETCH(QString, name);
        QFETCH(QPoint, position);
        QFETCH(QString, text);
        auto* l = window->findChild<QLabel*>(name);
        QVERIFY(l);
        QCOMPARE(l->pos(), position);
        QCOMPARE(l->text(), text);
        QCOMPARE(l->size(), l->sizeHint());
        QCOMPARE(l->focusPolicy(), Qt::NoFocus);
    }

    void noPlaceholderIsVisible() {
        const QStringList placeholders = {"Form109", "GroupBox", "Label", "Button", "ComboBox"};
        QStringList texts{window->windowTitle()};
        for (auto* g : window->findChildren<QGroupBox*>()) texts << g->title();
        for (auto* l : window->findChildren<QLabel*>()) texts << l->text();
        for (auto* b : window->findChildren<QPushButton*>()) texts << b->text();
        for (auto* c : window->findChildren<QComboBox*>()) texts << c->currentText();
        for (const QString& t : texts)
            for (const QString& p : placeholders) QVERIFY2(!t.startsWith(p), qPrintable(t));
    }

    void comboBoxesEditableUnsortedEightItems() {
        for (TComboBox* c : {Form109->ComboBox1, Form109->ComboBox2, Form109->ComboBox3}) {
            auto* w = widget<QComboBox>(c);
            QVERIFY(w->isEditable());
            QCOMPARE(w->maxVisibleItems(), 8);
            QCOMPARE(w->insertPolicy(), QComboBox::NoInsert);
        }
        auto* c1 = widget<QComboBox>(Form109->ComboBox1);
        QStringList items;
        for (int i = 0; i < c1->count(); ++i) items << c1->itemText(i);
        QCOMPARE(items, QStringList({" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10", " 11", " 12"}));
        auto* c3 = widget<QComboBox>(Form109->ComboBox3);
        QCOMPARE(c3->count(), 2);
        QCOMPARE(c3->itemText(1), QString(" Big Endian"));
    }

    void pickingAndTypingReachTheComboText() {
        auto* c1 = widget<QComboBox>(Form109->ComboBox1);
        c1->setCurrentIndex(9);
        QCOMPARE(Form109->ComboBox1->Text.get(), std::string(" 10"));
        c1->lineEdit()->clear();
        QTest::keyClicks(c1->lineEdit(), "x");
        QCOMPARE(Form109->ComboBox1->Text.get(), std::string("x"));  // no item starts with "x"
        c1->setCurrentIndex(0);
        QCOMPARE(Form109->ComboBox1->Text.get(), std::string(" 1"));
    }

    // Typed keys complete to the first item that begins with them, its leading blank and letter
    // case aside; the completed part is selected, so the next key types over it. A key that
    // takes text away completes nothing.
    void typedKeysCompleteToAnItem_data() {
        QTest::addColumn<int>("combo");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::newRow("B") << 3 << "B" << " Big Endian" << "ig Endian";
        QTest::newRow("big") << 3 << "big" << " Big Endian" << " Endian";
        QTest::newRow("l") << 3 << "l" << " Little Endian" << "ittle Endian";
        QTest::newRow(" b, as the items begin") << 3 << " b" << " Big Endian" << "ig Endian";
        QTest::newRow("1") << 1 << "1" << " 1" << "";
        QTest::newRow("12") << 1 << "12" << " 12" << "";
        QTest::newRow("x completes nothing") << 3 << "x" << "x" << "";
        QTest::newRow("Backspace after b") << 3 << "b\b" << " B" << "";
    }

    void typedKeysCompleteToAnItem() {
        QFETCH(int, combo);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        TComboBox* c = combo == 1 ? Form109->ComboBox1 : Form109->ComboBox3;
        const std::string before = c->Text;
        auto* edit = widget<QComboBox>(c)->lineEdit();
        edit->clear();
        for (QChar k : keys) {
            if (k == '\b')
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(edit, QString(k));
        }
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->selectedText(), selected);
        QCOMPARE(QString::fromStdString(c->Text), text);
        c->Text = before;
    }

    void tabOrderWithinEachParent() {
        auto next = [](QWidget* w) { return w->nextInFocusChain(); };
        auto* c2 = widget<QComboBox>(Form109->ComboBox2);
        auto* b3 = widget<QPushButton>(Form109->Button3);
        auto* c3 = widget<QComboBox>(Form109->ComboBox3);
        // ComboBox2 (0), Button3 (1), ComboBox3 (2): the chain passes them in that order.
        QWidget* w = c2;
        QList<QWidget*> seen;
        for (int i = 0; i < 40 && seen.size() < 3; ++i) {
            w = next(w);
            if (w == b3 || w == c3 || w == c2) seen << w;
        }
        QCOMPARE(seen, (QList<QWidget*>{b3, c3, c2}));
    }

    void progressBarStartsEmptyAndSegmented() {
        auto* p = widget<QProgressBar>(Form109->ProgressBar1);
        QCOMPARE(p->minimum(), 0);
        QCOMPARE(p->maximum(), 100);
        QCOMPARE(p->value(), 0);
        QCOMPARE(Form109->ProgressBar1->Step.get(), 10);
        QVERIFY(p->styleSheet().contains("::chunk"));
        QVERIFY(!p->isTextVisible());
    }

    void dialogButtonsAreJapanese() {
        ModalAnswer answer([](QWidget* modal) {
            auto* box = modal->findChild<QDialogButtonBox*>();
            QVERIFY(box);
            QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QString("キャンセル"));
            cancel->click();
        });
        Form109->OpenDialog1->Title = "t";
        Form109->OpenDialog1->Filter = "BMPファイル (*.bmp) | *.bmp";
        QVERIFY(!Form109->OpenDialog1->Execute());
        QVERIFY(answer.answered());
    }

    void defaultExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("returned");
        QTest::newRow("quillon") << "a" << ".qln" << "a.qln";
        QTest::newRow("bitmap") << "a" << ".bmp" << "a.bmp";
        QTest::newRow("raw zero") << "band" << "0" << "band.0";
        QTest::newRow("with extension kept") << "a.raw" << "0" << "a.raw";
        QTest::newRow("other extension kept") << "b.txt" << ".qln" << "b.txt";
    }

    void defaultExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, defaultExt);
        QFETCH(QString, returned);
        TempDir dir;
        QString folder = QString::fromStdString(dir.path());
        ModalAnswer answer([&](QWidget* modal) { typeIntoFileDialog(modal, folder + "/" + typed); });
        TSaveDialog* d = Form109->SaveDialog1;
        d->Title = "保存先ファイル名を指定する";
        d->Filter = "RAWファイル (*.*) | *.*";
        d->DefaultExt = defaultExt.toStdString();
        QVERIFY(d->Execute());
        QVERIFY(answer.answered());
        QCOMPARE(QString::fromStdString(d->FileName), folder + "/" + returned);
    }

    void existingFileIsReplacedOnlyAfterAQuestion_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << "old.qln" << true;
        QTest::newRow("no returns to the dialog") << "old.qln" << false;
        QTest::newRow("named without its extension") << "old" << true;
    }

    void existingFileIsReplacedOnlyAfterAQuestion() {
        QFETCH(QString, typed);
        QFETCH(bool, replace);
        TempDir dir;
        writeText(dir / "old.qln", "x");
        const QString folder = QString::fromStdString(dir.path());
        TSaveDialog* d = Form109->SaveDialog1;
        d->Filter = "quillonファイル (*.qln) | *.qln";
        d->DefaultExt = ".qln";
        d->FileName = (dir / "before.qln");
        d->Title = "保存先ファイル名を指定する";
        QString question, yes, no;
        bool dialogAgain = false, nameFocused = false;
        ModalScript script({
            [&](QWidget* modal) {
                // Enter is pressed once this answer has returned: the question it brings is
                // modal, and the script's timer answers it.
                auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(edit);
                edit->setText(folder + "/" + typed);
                QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                question = box->text();
                yes = box->button(QMessageBox::Yes)->text();
                no = box->button(QMessageBox::No)->text();
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            },
            [&](QWidget* modal) {
                // Only after No: the same dialog, still open, its name field focused; it is
                // cancelled here.
                dialogAgain = qobject_cast<QFileDialog*>(modal) != nullptr;
                nameFocused = QTest::qWaitFor([modal] {
                    return QApplication::focusWidget() == modal->findChild<QLineEdit*>("fileNameEdit");
                });
                qobject_cast<QDialog*>(modal)->reject();
            },
        });
        // Whatever is left open after a few seconds is closed, so a missed question cannot hang.
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
        });
        guard.start(8000);
        QCOMPARE(d->Execute(), replace);
        QCOMPARE(script.titles.size(), replace ? 2 : 3);
        QCOMPARE(script.titles.value(1), QString("保存先ファイル名を指定する"));
        QVERIFY2(question.contains("old.qln") && question.contains("既に存在します"), qPrintable(question));
        QVERIFY2(yes.contains("はい") && no.contains("いいえ"), qPrintable(yes + " " + no));
        QCOMPARE(dialogAgain, !replace);
        QCOMPARE(nameFocused, !replace);
        QCOMPARE(QString::fromStdString(d->FileName), replace ? folder + "/old.qln" : folder + "/before.qln");
        QCOMPARE(readFile(dir / "old.qln"), (Bytes{'x'}));
    }

    void aNewNameIsTakenWithoutAQuestion() {
        TempDir dir;
        QString target = QString::fromStdString(dir / "new.qln");
        ModalAnswer answer([&](QWidget* modal) { typeIntoFileDialog(modal, target); });
        TSaveDialog* d = Form109->SaveDialog1;
        d->Filter = "quillonファイル (*.qln) | *.qln";
        d->DefaultExt = ".qln";
        QVERIFY(d->Execute());  // a second modal would time out here
        QVERIFY(answer.answered());
        QCOMPARE(QString::fromStdString(d->FileName), target);
    }

    // A typed name that does not exist is told inside the open dialog, which stays open with its
    // name field focused; the next name is taken.
    void openDialogTakesOnlyANameThatExists() {
        TempDir dir;
        writeText(dir / "there.bmp", "x");
        const QString missing = QString::fromStdString(dir / "nothing.bmp");
        QString told, caption;
        bool nameFocused = false;
        ModalScript script({
            [&](QWidget* modal) {
                auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(edit);
                edit->setText(missing);
                QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                told = box->text();
                caption = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            },
            [&](QWidget* modal) {
                nameFocused = QTest::qWaitFor([modal] {
                    return QApplication::focusWidget() == modal->findChild<QLineEdit*>("fileNameEdit");
                });
                auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
                edit->setText(QString::fromStdString(dir / "there.bmp"));
                QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            },
        });
        Form109->OpenDialog1->Filter = "BMPファイル (*.bmp) | *.bmp";
        Form109->OpenDialog1->Title = "ビットマップファイル１を開く";
        QVERIFY(Form109->OpenDialog1->Execute());
        QCOMPARE(script.titles.size(), 3);
        QVERIFY2(told.contains("nothing.bmp") && told.contains("見つかりません"), qPrintable(told));
        QCOMPARE(caption, QString("ビットマップファイル１を開く"));
        QVERIFY(nameFocused);
        QCOMPARE(QString::fromStdString(Form109->OpenDialog1->FileName), QString::fromStdString(dir / "there.bmp"));
    }

    // The RAW import's open dialog takes a data file only with its header file beside it: a
    // data file without one is told over the dialog, naming the header file, and the dialog
    // stays open for the next name.
    void rawOpenDialogAsksForTheHeaderFileBeside() {
        TempDir dir;
        writeText(dir / "alone.raw", "data");
        writeFile(dir / "paired.raw", Bytes(12, 7));
        writeText(dir / "paired.raw.hd1", "3 width\r\n2 height\r\n2 data_type\r\n");
        QString told, caption, secondTitle;
        ModalScript script({
            [&](QWidget* m) {
                // Typed from outside this poll: the box opens inside the dialog's Return.
                QTimer::singleShot(0, m, [&, m] { typeIntoFileDialog(m, QString::fromStdString(dir / "alone.raw")); });
            },
            [&](QWidget* m) {
                auto* box = qobject_cast<QMessageBox*>(m);
                QVERIFY(box);
                told = box->text();
                caption = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            },
            [&](QWidget* m) {
                secondTitle = m->windowTitle();
                // Typed from outside this poll too, so a box it opens is seen. A name the dialog
                // selected meanwhile (its listing of the folder comes in when it comes) is let go
                // first: a selection, not the name typed, would be what the dialog takes.
                QTimer::singleShot(0, m, [&, m] {
                    if (auto* view = m->findChild<QAbstractItemView*>("listView")) view->clearSelection();
                    typeIntoFileDialog(m, QString::fromStdString(dir / "paired.raw"));
                });
            },
            [&](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); },  // the save dialog
        });
        Form109->ComboBox2->Text = ChannelCountItem(1);
        widget<QPushButton>(Form109->Button3)->click();
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(script.titles.value(0), QString("RAWファイル１を開く"));
        QCOMPARE(caption, QString("RAWファイル１を開く"));
        QCOMPARE(told, QString("alone.raw.hd1\nRAWヘッダファイルが見つかりません。\nデータファイルと同じフォルダにあるか確認してください。"));
        QCOMPARE(secondTitle, QString("RAWファイル１を開く"));  // the same dialog, still open
        QCOMPARE(script.titles.value(3), QString("保存先ファイル名を指定する"));
        QVERIFY(!Form109->OpenDialog1->CheckName);  // the other conversions' dialogs take any file
    }

    // A dialog never proposes a name confirmed for another kind of file (Enter would take it):
    // it starts in that name's folder with no name. A name of its own kind it proposes.
    void aNameOfAnotherKindIsNotProposed() {
        TempDir dir;
        writeText(dir / "picture.bmp", "x");
        TOpenDialog* d = Form109->OpenDialog1;
        d->Filter = "BMPファイル (*.bmp) | *.bmp";
        {
            ModalAnswer answer([&](QWidget* m) { typeIntoFileDialog(m, QString::fromStdString(dir / "picture.bmp")); });
            QVERIFY(d->Execute());
        }
        struct Row {
            const char* filter;
            QString name;
        };
        for (const Row& row : {Row{"RAWファイル (*.*) | *.*", ""}, Row{"BMPファイル (*.bmp) | *.bmp", "picture.bmp"}}) {
            d->Filter = row.filter;
            const DialogStart start = startOf(d);
            QCOMPARE(start.folder, QString::fromStdString(dir.path()));
            QCOMPARE(start.name, row.name);
        }
    }

    // A refusal of a damaged input names the file below the refusal's text; for a RAW header
    // file out of form, the line that is not and what the file should hold.
    void aDamagedInputIsNamed_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");  // %1: the folder
        QTest::newRow("bitmap cut short") << 2 << "cut.bmp" << "エラー\nこのファイルは途中で切れています\n%1/cut.bmp";
        QTest::newRow("Quillon file cut short") << 4 << "cut.qln"
                                                << "エラー\nこのファイルはヘッダの示す長さより短く、破損しています\n%1/cut.qln";
        QTest::newRow("RAW header out of form")
            << 3 << "bad.raw"
            << "エラー\nRAWヘッダファイルを読み取れません\n%1/bad.raw.hd1, line 2: \"two height\" is not a number and one "
               "word (the height, as in \"480 height\")\na RAW header file holds three lines, each a number and one "
               "word: \"640 width\",\n  \"480 height\", \"2 data_type\" (2: 16-bit samples, 4: 32-bit), with CR LF or "
               "LF line ends";
    }
    void aDamagedInputIsNamed() {
        QFETCH(int, button);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        TempDir dir;
        TestBitmap picture{.width = 5, .height = 3, .bitCount = 24};
        picture.storedRows = tellingRows(5, 3, 3);
        Bytes bitmap = makeBitmap(picture);
        bitmap.resize(bitmap.size() - 7);
        writeFile(dir / "cut.bmp", bitmap);
        auto quillon = formats::makeQuillonHeader({4, 4, 8, 2});
        Bytes cut(quillon.begin(), quillon.end());
        cut.resize(cut.size() + 20);
        writeFile(dir / "cut.qln", cut);
        writeFile(dir / "bad.raw", Bytes(12, 7));
        writeText(dir / "bad.raw.hd1", "3 width\r\ntwo height\r\n2 data_type\r\n");
        QString told;
        ModalScript script({
            [&](QWidget* m) { typeIntoFileDialog(m, QString::fromStdString(dir / file.toStdString())); },
            [&](QWidget* m) {
                told = qobject_cast<QMessageBox*>(m)->text();
                qobject_cast<QMessageBox*>(m)->button(QMessageBox::Ok)->click();
            },
        });
        Form109->ComboBox2->Text = ChannelCountItem(1);
        TButton* buttons[] = {nullptr, Form109->Button1, Form109->Button2, Form109->Button3, Form109->Button4};
        widget<QPushButton>(buttons[button])->click();
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(told, expected.arg(QString::fromStdString(dir.path())));
    }

    // In a new run (no name yet) a dialog opens in the folder it was last confirmed in.
    void aDialogStartsInItsLastFolderInTheNextRun() {
        TempDir dir;
        writeText(dir / "a.bmp", "x");
        TOpenDialog* d = Form109->OpenDialog1;
        d->Filter = "BMPファイル (*.bmp) | *.bmp";
        {
            ModalAnswer answer([&](QWidget* modal) { typeIntoFileDialog(modal, QString::fromStdString(dir / "a.bmp")); });
            QVERIFY(d->Execute());
        }
        d->FileName.clear();
        QString shown;
        {
            ModalAnswer answer([&](QWidget* modal) {
                shown = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                qobject_cast<QDialog*>(modal)->reject();
            });
            QVERIFY(!d->Execute());
        }
        QCOMPARE(shown, QString::fromStdString(dir.path()));
    }

    // Files dropped on a conversion's group: that conversion runs with them as its inputs; a
    // drop it cannot take is refused with a message and nothing is asked.
    void filesDroppedOnAGroupStartItsConversion() {
        TempDir dir;
        TestBitmap picture{.width = 3, .height = 2, .bitCount = 24};
        picture.storedRows = tellingRows(3, 2, 3);
        writeFile(dir / "colour.bmp", makeBitmap(picture));
        writeText(dir / "other.bmp", "x");
        auto dropOn = [&](TGroupBox* group, const QStringList& names) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& n : names) urls << QUrl::fromLocalFile(QString::fromStdString(dir / n.toStdString()));
            data.setUrls(urls);
            QWidget* target = backend->WidgetFor(group);
            const QPoint at(5, target->height() - 5);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            return enter.isAccepted() && drop.isAccepted();
        };
        QString refusal;
        {
            ModalAnswer answer([&](QWidget* modal) {
                refusal = qobject_cast<QMessageBox*>(modal)->text();
                qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
            });
            QVERIFY(dropOn(Form109->GroupBox3, {"colour.bmp", "other.bmp"}));
            QTRY_VERIFY(answer.answered());
        }
        QCOMPARE(refusal, QString("エラー\nこの変換にはファイルを 1 つドロップしてください"));
        {
            ModalScript script({
                [&](QWidget* modal) { typeIntoFileDialog(modal, QString::fromStdString(dir / "dropped.qln")); },
                [&](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click(); },
            });
            QVERIFY(dropOn(Form109->GroupBox3, {"colour.bmp"}));
            QTRY_COMPARE(script.titles.size(), 2);
            QTRY_VERIFY(!Application->Busy());
            QCOMPARE(script.titles.value(0), QString("保存先ファイル名を指定する"));  // no open dialog
            QCOMPARE(script.unexpected, 0);
            QVERIFY(fileExists(dir / "dropped.qln"));
        }

        // A RAW data file dropped without its header file: told, naming the header file, and
        // nothing asked.
        writeText(dir / "alone.raw", "data");
        Form109->ComboBox2->Text = ChannelCountItem(1);
        QString told;
        ModalScript rawScript({[&](QWidget* modal) {
            told = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        }});
        QVERIFY(dropOn(Form109->GroupBox4, {"alone.raw"}));
        QTRY_COMPARE(rawScript.titles.size(), 1);
        QTRY_VERIFY(!Application->Busy());
        QCOMPARE(rawScript.unexpected, 0);
        QVERIFY2(told.startsWith("alone.raw.hd1\nRAWヘッダファイルが見つかりません"), qPrintable(told));
    }

    void cancelKeepsTheNameAndTheNextDialogStartsThere() {
        TempDir dir;
        writeText(dir / "first.bmp", "x");
        QString first = QString::fromStdString(dir / "first.bmp");
        TOpenDialog* d = Form109->OpenDialog1;
        d->Filter = "BMPファイル (*.bmp) | *.bmp";
        {
            ModalAnswer answer([&](QWidget* modal) { typeIntoFileDialog(modal, first); });
            QVERIFY(d->Execute());
        }
        const DialogStart start = startOf(d);
        QCOMPARE(start.folder, QString::fromStdString(dir.path()));
        QCOMPARE(start.name, QString("first.bmp"));
        QCOMPARE(QString::fromStdString(d->FileName), first);
    }

    void filterIsShownAndApplied_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("bitmaps") << "BMPファイル (*.bmp) | *.bmp" << "BMPファイル (*.bmp)" << QStringList{"a.bmp"};
        QTest::newRow("quillon") << "quillonファイル (*.qln) | *.qln" << "quillonファイル (*.qln)" << QStringList{"b.qln"};
        QTest::newRow("raw lists every file") << "RAWファイル (*.*) | *.*" << "RAWファイル (*.*)"
                                              << QStringList{"a.bmp", "b.qln", "band"};
    }

    void filterIsShownAndApplied() {
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        QFETCH(QStringList, listed);
        TempDir dir;
        for (const char* n : {"a.bmp", "b.qln", "band"}) writeText(dir / n, "x");
        TOpenDialog* d = Form109->OpenDialog1;
        d->FileName = dir / "unlisted";  // opens in that folder
        d->Filter = filter.toStdString();
        QString shownType;
        QStringList names;
        ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            shownType = dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
            auto* view = dialog->findChild<QAbstractItemView*>("listView");
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), listed.size());
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                names << view->model()->index(r, 0, view->rootIndex()).data().toString();
            dialog->reject();
        });
        QVERIFY(!d->Execute());
        QCOMPARE(shownType, shown);
        names.sort();
        QCOMPARE(names, listed);
    }

    void anEmptyRangeShowsAnEmptyBar_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::newRow("nothing to do") << 0 << 0;
        QTest::newRow("equal, not zero") << 7 << 7;
    }

    void anEmptyRangeShowsAnEmptyBar() {
        // A conversion of 0 lines or 0 channels sets Max equal to Min: an empty bar, not Qt's
        // busy animation (which an equal minimum and maximum of 0 would start).
        QFETCH(int, min);
        QFETCH(int, max);
        TProgressBar* bar = Form109->ProgressBar1;
        auto* p = widget<QProgressBar>(bar);
        bar->Max = max;
        bar->Min = min;
        bar->Position = min;
        const bool empty = p->maximum() > p->minimum() && p->value() == p->minimum();
        bar->Min = 0;
        bar->Max = 100;
        bar->Position = 0;
        QVERIFY(empty);
        QCOMPARE(p->maximum(), 100);
    }

    void aFocusedButtonTakesEnterAndSpace_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void aFocusedButtonTakesEnterAndSpace() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto* button = widget<QPushButton>(Form109->Button2);
        button->setFocus();
        QString title;
        ModalAnswer answer([&](QWidget* modal) {
            title = modal->windowTitle();
            qobject_cast<QDialog*>(modal)->reject();
        });
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(answer.answered());
        QCOMPARE(title, QString("24ビットのビットファイルを開く"));
    }

    void aButtonWithoutFocusIgnoresEnter() {
        // Enter clicks the focused button only: the buttons are never default buttons.
        auto* combo = widget<QComboBox>(Form109->ComboBox1);
        combo->setFocus();
        int opened = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++opened;
                d->reject();
            }
        });
        poll.start(10);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QVERIFY(drainPostedEvents());
        QCOMPARE(opened, 0);
    }

    void dialogDatesAndSizesInTheWindowsLanguage() {
        // The window is Japanese whatever the desktop's locale (the test runs with LANG set to
        // American English): the dialog's sizes and dates are written the Japanese way.
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        TempDir dir;
        writeFile(dir / "a.bmp", Bytes(302 * 1024 + 17, 0));
        QFileInfo info(QString::fromStdString(dir / "a.bmp"));
        TOpenDialog* d = Form109->OpenDialog1;
        d->FileName = dir / "unlisted";
        d->Filter = "BMPファイル (*.bmp) | *.bmp";
        QStringList row;
        ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* view = dialog->findChild<QAbstractItemView*>("listView");
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
            QTRY_VERIFY(!view->model()->index(0, 3, view->rootIndex()).data().toString().isEmpty());
            for (int c = 0; c < 4; ++c) row << view->model()->index(0, c, view->rootIndex()).data().toString();
            dialog->reject();
        });
        QVERIFY(!d->Execute());
        QCOMPARE(row.value(0), QString("a.bmp"));
        QCOMPARE(row.value(1), japanese.formattedDataSize(info.size()));
        QCOMPARE(row.value(3), japanese.toString(info.lastModified(), QLocale::ShortFormat));
        if (QLocale::system().language() != QLocale::Japanese) {
            QVERIFY(row.value(3) != QLocale::system().toString(info.lastModified(), QLocale::ShortFormat));
        }
    }

    void aDialogListsOnlyWhatItsFilterSelects() {
        // After a bitmap was picked, the Quillon dialog starts in its folder with no name (a
        // name of another kind is not proposed), and the list shows only Quillon files, with
        // nothing selected.
        TempDir dir;
        for (const char* n : {"color.bmp", "b.qln"}) writeText(dir / n, "x");
        TOpenDialog* d = Form109->OpenDialog1;
        d->Filter = "BMPファイル (*.bmp) | *.bmp";
        {
            ModalAnswer answer([&](QWidget* m) { typeIntoFileDialog(m, QString::fromStdString(dir / "color.bmp")); });
            QVERIFY(d->Execute());
        }
        d->Filter = "quillonファイル (*.qln) | *.qln";
        QStringList names;
        QString field;
        int selected = -1;
        ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* view = dialog->findChild<QAbstractItemView*>("listView");
            // The folder read (the model itself leaves out what the dialog's filter hides), and
            // the dialog's response to it run.
            QVERIFY(waitForFolderListed(dialog, view, 1));
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                names << view->model()->index(r, 0, view->rootIndex()).data().toString();
            field = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            selected = static_cast<int>(view->selectionModel()->selectedRows().size());
            dialog->reject();
        });
        QVERIFY(!d->Execute());
        QCOMPARE(names, QStringList{"b.qln"});
        QCOMPARE(field, QString());
        QCOMPARE(selected, 0);
    }

    void messageBoxCarriesTheProgramName() {
        QString title, textShown;
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            textShown = box->text();
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);  // copies, as on Windows
            box->button(QMessageBox::Ok)->click();
        });
        QGuiApplication::clipboard()->clear();
        ShowMessage("エラー\nこのファイルのライン数が違います");
        QVERIFY(answer.answered());
        QCOMPARE(title, QString("vqconv"));
        QCOMPARE(textShown, QString("エラー\nこのファイルのライン数が違います"));
        const QString rule = "---------------------------\n";
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 rule + "vqconv\n" + rule + "エラー\nこのファイルのライン数が違います\n" + rule + "OK\n" + rule);
    }

    void anErrorInAClickIsShownAndTheWindowGoesOn() {
        TButton button(Form109, Form109);
        button.OnClick = [](TObject*) { Form109->ProgressBar1->Max = -1; };
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        button.Click();
        QVERIFY(answer.answered());
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(window->isVisible());
        QVERIFY(!Application->Busy());
    }

    void closingTheWindowMidConversionStopsIt() {
        // A real 24-bit import, with an older file under the output's name: the window is closed
        // (and another convert button clicked) while the conversion waits on its save dialog.
        // The click changes nothing; the conversion stops as a signal stops it, once the name is
        // given: the older file stays as it was, nothing else is written, nothing more is shown,
        // and the window closes.
        TempDir dir;
        TestBitmap bitmap{.width = 5, .height = 3, .bitCount = 24};
        bitmap.storedRows = tellingRows(5, 3, 3);
        writeFile(dir / "in.bmp", makeBitmap(bitmap));
        writeText(dir / "out.qln", "older");
        const QString input = QString::fromStdString(dir / "in.bmp");
        const QString output = QString::fromStdString(dir / "out.qln");
        auto* otherButton = widget<QPushButton>(Form109->Button1);
        bool windowOpenAfterClose = false;
        ModalScript script({
            [&](QWidget* m) { typeIntoFileDialog(m, input); },
            [&](QWidget* m) {
                window->close();
                windowOpenAfterClose = window->isVisible();
                otherButton->click();
                typeIntoFileDialog(m, QString::fromStdString(dir / "new.qln"));
            },
        });
        widget<QPushButton>(Form109->Button2)->click();
        QCOMPARE(script.titles, QStringList({"24ビットのビットファイルを開く", "保存先ファイル名を指定する"}));
        QCOMPARE(script.unexpected, 0);
        QVERIFY(windowOpenAfterClose);
        QVERIFY(!window->isVisible());
        QVERIFY(!fileExists(dir / "new.qln"));
        QCOMPARE(readFile(output.toStdString()), Bytes({'o', 'l', 'd', 'e', 'r'}));
        QCOMPARE(temporaries(dir.path()), std::vector<std::string>{});
        vcl::RequestInterrupt(0);  // the program would end here; the tests go on
        window->show();
    }

    void rawExportOfANameWithoutExtension() {
        // The RAW export's save dialog adds ".0" to a name typed without an extension; the
        // header file is that whole name with ".hd1".
        TempDir dir;
        formats::QuillonHeader h{3, 2, 16, 1};
        auto header = formats::makeQuillonHeader(h);
        Bytes file(header.begin(), header.end());
        Bytes body = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C");
        file.insert(file.end(), body.begin(), body.end());
        writeFile(dir / "in.qln", file);
        auto ok = [](QWidget* m) { qobject_cast<QMessageBox*>(m)->button(QMessageBox::Ok)->click(); };
        ModalScript script({
            [&](QWidget* m) { typeIntoFileDialog(m, QString::fromStdString(dir / "in.qln")); },
            ok,
            ok,
            [&](QWidget* m) { typeIntoFileDialog(m, QString::fromStdString(dir / "band")); },
            ok,
        });
        widget<QPushButton>(Form109->Button4)->click();
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(script.titles.value(3), QString("保存先ファイル名 1 を指定する"));
        QCOMPARE(toHex(readFile(dir / "band.0")), std::string("02 01 04 03 06 05 08 07 0A 09 0C 0B"));
        Bytes text = readFile(dir / "band.0.hd1");
        QCOMPARE(std::string(text.begin(), text.end()), std::string("3 width\r\n2 height\r\n2 data_type\r\n"));
    }

    void noBusyCursorWhileAConversionWaitsOnADialog() {
        TButton running(Form109, Form109);
        bool busyInDialog = true, busyAfter = false;
        running.OnClick = [&](TObject*) {
            ModalAnswer answer([&](QWidget* modal) {
                busyInDialog = window->cursor().shape() == Qt::WaitCursor;
                qobject_cast<QDialog*>(modal)->reject();
            });
            Form109->OpenDialog1->Execute();
            busyAfter = window->cursor().shape() == Qt::WaitCursor;
        };
        running.Click();
        QVERIFY(!busyInDialog);
        QVERIFY(busyAfter);
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    void windowLiveDuringAConversion() {
        // A long handler that steps the bar and pumps: the bar moves on screen while it runs,
        // a click on another button does nothing, and a close stops it at its next pump, after
        // which the window closes.
        TButton running(Form109, Form109);
        int otherRuns = 0;
        TButton other(Form109, Form109);
        other.OnClick = [&](TObject*) { ++otherRuns; };
        auto* bar = widget<QProgressBar>(Form109->ProgressBar1);
        int seenOnScreen = -1;
        bool visibleAfterClose = false;
        bool busyCursor = false;
        int steps = 0;
        running.OnClick = [&](TObject*) {
            TProgressBar* p = Form109->ProgressBar1;
            p->Min = 0;
            p->Max = 100;
            p->Position = 0;
            p->Step = 1;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < 100; ++i) {
                while (clock.elapsed() < 5 * (i + 1)) Application->ProcessMessages();
                p->StepIt();
                ++steps;
                if (i == 50) {
                    seenOnScreen = bar->value();
                    busyCursor = window->cursor().shape() == Qt::WaitCursor;
                    other.Click();
                    window->close();
                    visibleAfterClose = window->isVisible();
                }
            }
        };
        running.Click();
        QVERIFY(seenOnScreen >= 40);
        QCOMPARE(otherRuns, 0);
        QVERIFY(busyCursor);
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);  // the arrow again once it is done
        QVERIFY(visibleAfterClose);
        QVERIFY2(steps < 100, "the close did not stop the handler");
        QVERIFY(!window->isVisible());  // closed once the handler had returned
        vcl::RequestInterrupt(0);  // the program would end here; the tests go on
        window->show();
        Form109->ProgressBar1->Position = 0;
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
