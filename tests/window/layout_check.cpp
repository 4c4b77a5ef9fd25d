// The window as drawn: no text is cut and none runs into a neighbour, measured from each
// widget's geometry and the font metrics of its text (not from pixels). Run at 100 % and, with
// QT_SCALE_FACTOR=1.5, at 150 %. The main window, one open dialog and one message box are
// checked. With VQCONV_LAYOUT_SHOTS set to a folder, each is also saved there as a PNG.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "app/qt/qt_backend.h"
#include "form/Unit109.h"
#include "window/show_window.h"
#include "support/support.h"

namespace {

// Waits until every event posted so far has been handled.
bool drainPostedEvents() {
    bool drained = false;
    QMetaObject::invokeMethod(qApp, [&drained] { drained = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&drained] { return drained; });
}

void saveShot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("VQCONV_LAYOUT_SHOTS");
    if (!folder.isEmpty()) w->grab().save(QDir(folder).filePath(name + ".png"));
}

QString describe(const QWidget* w) {
    QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    return name;
}

// Where each text of a widget is drawn, in its parent's coordinates, and how wide the text is.
struct TextPlace {
    QString text;
    QRect room;  // the space the widget gives the text
    int needed;  // the text's advance in the widget's font
};

QList<TextPlace> textPlaces(QWidget* w) {
    QList<TextPlace> places;
    const QFontMetrics fm(w->font());
    const QPoint origin = w->pos();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->pixmap().isNull() && !label->text().isEmpty()) {
            QString shown = label->text();
            if (label->buddy()) shown.remove('&');
            int widest = 0;
            for (const QString& line : shown.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
            places.push_back({label->text(), label->contentsRect().translated(origin), widest});
        }
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        if (!button->text().isEmpty()) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QString shown = button->text();
            shown.remove('&');
            places.push_back({shown, contents.translated(origin), fm.horizontalAdvance(shown)});
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (!group->title().isEmpty()) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.lineWidth = 1;
            QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            // The title may use all of the frame's width but not leave it.
            QRect room(title.left(), title.top(), group->width() - title.left(), title.height());
            places.push_back({group->title(), room.translated(origin), fm.horizontalAdvance(group->title())});
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (QLineEdit* edit = combo->lineEdit()) {
            // Every item must be readable in the edit field once picked.
            QRect room = edit->contentsRect();
            room.adjust(2, 0, -2, 0);  // QLineEdit's own horizontal text margin
            room.translate(edit->mapTo(combo, QPoint(0, 0)) + origin);
            for (int i = 0; i < combo->count(); ++i)
                places.push_back({combo->itemText(i), room, fm.horizontalAdvance(combo->itemText(i))});
        }
    }
    return places;
}

// Checks every visible text below root: it fits the room its widget gives it, and that room
// stays inside the parent and off every sibling control.
QStringList textProblems(QWidget* root) {
    QStringList problems;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) || w->isWindow()) continue;
        for (const TextPlace& place : textPlaces(w)) {
            QRect textRect(place.room.topLeft(), QSize(place.needed, place.room.height()));
            if (place.needed > place.room.width())
                problems << QString("%1: \"%2\" needs %3 px, has %4").arg(describe(w), place.text).arg(place.needed).arg(place.room.width());
            QWidget* parent = w->parentWidget();
            if (!QRect(QPoint(0, 0), parent->size()).contains(textRect))
                problems << QString("%1: \"%2\" leaves its parent %3").arg(describe(w), place.text, describe(parent));
            for (QObject* o : parent->children()) {
                auto* sibling = qobject_cast<QWidget*>(o);
                if (!sibling || sibling == w || !sibling->isVisibleTo(root) || sibling->isWindow()) continue;
                // A group box's own frame holds its children; only its neighbours count.
                if (textRect.intersects(sibling->geometry()))
                    problems << QString("%1: \"%2\" runs under %3").arg(describe(w), place.text, describe(sibling));
            }
        }
    }
    return problems;
}

// Children of a group box sit below its title.
QStringList childrenUnderTitles(QWidget* root) {
    QStringList problems;
    for (auto* group : root->findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        for (QObject* o : group->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (child && !child->isWindow() && child->geometry().intersects(title))
                problems << QString("%1 overlaps the title of %2").arg(describe(child), describe(group));
        }
    }
    return problems;
}

bool isPlainDialog(const QWidget* w) {
    const Qt::WindowFlags f = w->windowFlags();
    return (f & Qt::CustomizeWindowHint) && (f & Qt::WindowTitleHint) && (f & Qt::WindowCloseButtonHint) &&
           !(f & Qt::WindowMinimizeButtonHint) && !(f & Qt::WindowMaximizeButtonHint);
}

// The title bar of a plain dialog: the caption in a bold face (as most desktops draw it) beside
// an icon and a close box of about the bar's height each, with a margin on both sides.
int titleBarWidth(const QWidget* w) {
    QFont bold = w->font();
    bold.setBold(true);
    QFontMetrics fm(bold);
    const int bar = fm.height() + 8;
    return fm.horizontalAdvance(w->windowTitle()) + 2 * bar + 2 * 8;
}

// Runs action on the next modal widget; a guard rejects it if the action never ends it.
void onNextModal(const std::function<void(QWidget*)>& action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll->stop();
        poll->deleteLater();
        action(modal);
        if (auto* d = qobject_cast<QDialog*>(modal); d && d->isVisible()) d->reject();
    });
    poll->start(20);
}

}  // namespace

class LayoutCheck : public QObject {
    Q_OBJECT
    QtBackend* backend = nullptr;
    QWidget* window = nullptr;

private slots:
    void initTestCase() {
        window = ShowMainWindow(backend);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        qInfo("scale %.2f, window font %s", window->devicePixelRatioF(), qPrintable(window->font().toString()));
    }

    void theWindowsTextsFit() {
        saveShot(window, "window");
        const QStringList problems = textProblems(window) + childrenUnderTitles(window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void theTextsStillFitOncePicked() {
        // The longest items in place: " 12" and " Little Endian" / " Big Endian".
        for (auto* combo : window->findChildren<QComboBox*>()) combo->setCurrentIndex(combo->count() - 1);
        saveShot(window, "window-picked");
        const QStringList problems = textProblems(window);
        for (auto* combo : window->findChildren<QComboBox*>()) combo->setCurrentIndex(0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void aMessageBoxShowsItsCaptionAndText() {
        QStringList problems;
        bool plain = false;
        int width = 0, needed = 0;
        onNextModal([&](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowExposed(modal));
            saveShot(modal, "message");
            plain = isPlainDialog(modal);
            width = modal->width();
            needed = titleBarWidth(modal);
            problems = textProblems(modal);
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        });
        ShowMessage("変換終了");
        QVERIFY(plain);
        QVERIFY2(width >= needed, qPrintable(QString("%1 px wide, the caption needs %2").arg(width).arg(needed)));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The boxes a file dialog asks in (a name that does not exist, a file to replace) carry the
    // dialog's title: whole too, and their text uncut.
    void aQuestionInAFileDialogShowsItsCaptionAndText_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("typed");
        QTest::newRow("replace question") << true << "b.bmp";
        QTest::newRow("file not found") << false << "missing.bmp";
    }

    void aQuestionInAFileDialogShowsItsCaptionAndText() {
        QFETCH(bool, save);
        QFETCH(QString, typed);
        TempDir dir;
        writeFile(dir / "b.bmp", Bytes(10, 0));
        TOpenDialog* d = save ? Form109->SaveDialog1 : Form109->OpenDialog1;
        d->FileName = dir / "b.bmp";
        d->Title = save ? "保存先ファイル名を指定する" : "ビットマップファイル１を開く";
        d->Filter = "BMPファイル (*.bmp) | *.bmp";
        d->DefaultExt = ".bmp";
        QStringList problems;
        int width = 0, needed = 0;
        bool asked = false;
        onNextModal([&](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(edit);
            // Typed once the folder is listed: the listing selects the dialog's last name again.
            // The model says when it has read the folder; a listing already whole before it
            // could be watched has that selection queued already, or made.
            auto* view = dialog->findChild<QTreeView*>("treeView");
            auto* files = dialog->findChild<QFileSystemModel*>();
            QVERIFY(files);
            QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
            if (view->model()->rowCount(view->rootIndex()) == 0)
                QTRY_VERIFY(loaded.contains(QVariantList{files->rootPath()}));
            QVERIFY(drainPostedEvents());
            edit->setText(typed);
            auto* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                poll->stop();
                poll->deleteLater();
                QVERIFY(QTest::qWaitForWindowExposed(box));
                saveShot(box, save ? "question" : "not-found");
                asked = true;
                width = box->width();
                needed = titleBarWidth(box);
                problems = textProblems(box);
                box->button(save ? QMessageBox::No : QMessageBox::Ok)->click();
            });
            poll->start(20);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QVERIFY(!d->Execute());
        QVERIFY(asked);
        QVERIFY2(width >= needed, qPrintable(QString("%1 px wide, the caption needs %2").arg(width).arg(needed)));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void anOpenDialogShowsEveryColumn() {
        TempDir dir;
        writeFile(dir / "channel-1-of-the-scene.bmp", Bytes(302 * 1024 + 17, 0));
        writeFile(dir / "b.bmp", Bytes(1234567, 0));
        std::filesystem::create_directory(dir / "folder");
        Form109->OpenDialog1->FileName = dir / "b.bmp";
        Form109->OpenDialog1->Title = "ビットマップファイル１を開く";
        Form109->OpenDialog1->Filter = "BMPファイル (*.bmp) | *.bmp";
        QStringList problems;
        bool plain = false;
        int width = 0, needed = 0;
        onNextModal([&](QWidget* modal) {
            auto* view = modal->findChild<QTreeView*>("treeView");
            QVERIFY(view);
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
            for (int r = 0; r < 3; ++r)
                QTRY_VERIFY(!view->model()->index(r, 3, view->rootIndex()).data().toString().isEmpty());
            saveShot(modal, "dialog");
            plain = isPlainDialog(modal);
            width = modal->width();
            needed = titleBarWidth(modal);
            QHeaderView* header = view->header();
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c)) continue;
                const int content = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c);
                const int title = QFontMetrics(header->font()).horizontalAdvance(
                                      header->model()->headerData(c, Qt::Horizontal).toString()) +
                                  2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
                if (header->sectionSize(c) < std::max(content, title))
                    problems << QString("column %1 is %2 px, its texts need %3")
                                    .arg(header->model()->headerData(c, Qt::Horizontal).toString())
                                    .arg(header->sectionSize(c))
                                    .arg(std::max(content, title));
            }
            if (header->length() > view->viewport()->width())
                problems << QString("the columns need %1 px, the list is %2").arg(header->length()).arg(view->viewport()->width());
            problems += textProblems(modal);
        });
        QVERIFY(!Form109->OpenDialog1->Execute());
        QVERIFY(plain);
        QVERIFY2(width >= needed, qPrintable(QString("%1 px wide, the caption needs %2").arg(width).arg(needed)));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_MAIN(LayoutCheck)
#include "layout_check.moc"
