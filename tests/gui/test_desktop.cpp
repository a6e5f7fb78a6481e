/*
 * Works the program's windows with keys, menu actions, drops and start arguments, and checks the
 * result on the screen, in the widgets and in the files. init makes a new main window for each
 * test; most tests open a split or encode window from it with trigger, fetch it with splitWindow
 * or encodeWindow and reach its children by object name. A modal dialog blocks the call that opens
 * it, so its handler is queued with whenModal before the key or click. The temporary directory,
 * the current directory and the message record are shared by the tests, and cleanup puts them in
 * order. One test runs the built program as a separate process on a private X server.
 */
#include "ProgramState.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "gui/XDisplay.h"

#include "app/Form1.h"
#include "app/frmMain.h"
#include "controls/ctlProgress.h"
#include "encode/EncodedFile.h"
#include "encode/ui/Form3a.h"
#include "encode/ui/frmPassword.h"
#include "platform/Settings.h"
#include "platform/ui/MessageBox.h"
#include "split/DialogDriver.h"
#include "split/ui/basCommonDialog.h"
#include "split/ui/frmsplit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

using namespace WindowDriver;

// The windows as a person at a desktop meets them: what reaches the screen, the keyboard,
// files dropped from a file manager, and a file handed over on the command line.
class TestDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lastCaptionReachesTheScreen();

    void enterPressesTheFocusedButton();
    void enterInEveryWindow();
    void passwordDialogCentredAndUnlimited();
    void escapeInThePasswordDialogDoesNothing();
    void altOpensTheFileMenu_data();
    void altOpensTheFileMenu();
    void accessKeysPressButtons();

    void drops_data();
    void drops();
    void noDropDuringAJoin();

    void startedWithAFile_data();
    void startedWithAFile();
    void programStartsWithAFile();

    void filesWrittenBesideTheSettings();

private:
    QTemporaryDir m_dir;
    // The directory the tests started in. Several tests make m_dir current, so cleanup returns
    // here, and refused drops are checked against it.
    QString m_home;
    // Made in init and deleted in cleanup, so each test and data row has a main window of its own.
    frmMain* m_main = nullptr;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    frmsplit* splitWindow();
    Form3a* encodeWindow();
    // Runs act on the first modal window of type T that appears.
    template <class T> void whenModal(std::function<void(T*)> act, bool* ran);
};

namespace
{

// The bar's retained picture as it stands inside the surface's three-dimensional border.
QImage barPicture(ctlProgress* bar)
{
    // QImage's comparison takes the pixel format into account, so the picture is brought to one
    // fixed format before it is compared with the screen.
    return bar->image().convertToFormat(QImage::Format_RGB32);
}

QImage barOnScreen(ctlProgress* bar)
{
    const QImage shown = onScreen(bar);
    // Cuts a border of 2 pixels from each side: a bar 100 by 20 on the screen leaves 96 by 16,
    // starting at (2, 2).
    return shown.copy(2, 2, shown.width() - 4, shown.height() - 4);
}

QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> list;
    // Text with "://" in it goes through as a URL; the rest is a local path and gets the file
    // scheme. So drops_data can list web addresses and paths in one kind of string list.
    for (const QString& p : paths)
        list << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
    return list;
}

// What the box answered to the enter event. What the drop itself did is for the caller to read
// from the window.
struct DropOutcome {
    bool entered = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drag from a file manager that offers to move or copy, entering the box and dropped on it
// whether or not the box accepted it (a refused drop must change nothing).
DropOutcome dropOn(QWidget* box, const QList<QUrl>& list)
{
    // The events hold a pointer to this data, not a copy, so it must outlive both sendEvent calls.
    QMimeData mime;
    mime.setUrls(list);
    const QPoint at = box->rect().center();
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    DropOutcome outcome;
    // sendEvent() has run the handlers by the time it returns, so the event now carries their
    // answer: accepted or not, and the action they left set.
    outcome.entered = enter.isAccepted();
    outcome.action = enter.dropAction();
    QDropEvent drop(QPointF(at), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    return outcome;
}

} // namespace

void TestDesktop::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // On Unix QSettings keeps user settings under XDG_CONFIG_HOME. The variable has to be set
    // before the first settings object is made, or the tests would touch the settings of whoever
    // runs them.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QLocale::setDefault(QLocale::c());
    // Tests close windows and cleanup deletes the main one; without this, closing the last window
    // would ask the application to quit between tests.
    QApplication::setQuitOnLastWindowClosed(false);
    m_home = QDir::currentPath();
}

// Runs before each test and data row. If the main window is not exposed in time, Qt Test records
// the failure and skips the test body.
void TestDesktop::init()
{
    ProgramState::forgetChoices();
    m_main = new frmMain;
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
}

void TestDesktop::cleanup()
{
    // Dialogs that a failed test left open are closed before the main window goes, one by one from
    // the top of the modal stack.
    while (QWidget* w = QApplication::activeModalWidget())
        w->close();
    MsgBox::reset();
    delete m_main;
    m_main = nullptr;
    QDir::setCurrent(m_home);
    ProgramState::removeFiles(m_dir.path());
}

frmsplit* TestDesktop::splitWindow()
{
    // topLevelWidgets() also lists hidden windows, such as one closed but not yet deleted, so
    // visibility decides. The first visible match wins; a test that opens a second window of the
    // type must close the first.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmsplit*>(w); s && s->isVisible())
            return QTest::qWaitForWindowExposed(s) ? s : nullptr;
    return nullptr;
}

Form3a* TestDesktop::encodeWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<Form3a*>(w); f && f->isVisible())
            return QTest::qWaitForWindowExposed(f) ? f : nullptr;
    return nullptr;
}

// ran is set before act starts, so it tells that the dialog appeared even if act fails early. The
// call only queues the handler and returns, so *ran and whatever act refers to must outlast the
// action that opens the dialog.
template <class T> void TestDesktop::whenModal(std::function<void(T*)> act, bool* ran)
{
    WindowDriver::whenModal<T>(this, [ran, act](T* modal) {
        *ran = true;
        act(modal);
    });
}

void TestDesktop::lastCaptionReachesTheScreen()
{
    // 5000 bytes split at size 2 make parts of 2048, 2048 and 904 bytes, so the third part holds
    // the content from offset 4096 on.
    const QByteArray content = TestFiles::randomBytes(5000, 3);
    TestFiles::writeFile(path(QStringLiteral("movie.avi")), content);
    QDir::setCurrent(m_dir.path());
    trigger(m_main, "mnuFileSplit");
    frmsplit* w = splitWindow();
    QVERIFY(w);
    auto* name = child<QLineEdit>(w, "txtFileName");
    QTest::keyClicks(name, QStringLiteral("movie.avi"));
    auto* size = child<QComboBox>(w, "cmbSplitSize");
    size->lineEdit()->selectAll();
    QTest::keyClicks(size->lineEdit(), QStringLiteral("2"));
    auto* bar = child<ctlProgress>(w, "ctlProgress1");

    trigger(w, "mnuSplit");
    QCOMPARE(TestFiles::readFile(path(QStringLiteral("movie.avi.3"))), content.mid(4096));
    QCOMPARE(bar->captionText(), QStringLiteral("Finished Splitting"));
    // Back in the event loop, the screen shows the picture the bar holds, with its last
    // caption, not the last "Splitting 100%" that the run put there itself.
    QTRY_COMPARE(barOnScreen(bar), barPicture(bar));
    const QImage afterSplit = barOnScreen(bar);

    // The original must go, so that the file read after the join can only be the rebuilt one.
    QVERIFY(QFile::remove(path(QStringLiteral("movie.avi"))));
    trigger(w, "mnujoin");
    QCOMPARE(TestFiles::readFile(path(QStringLiteral("movie.avi"))), content);
    QCOMPARE(bar->captionText(), QStringLiteral("Finished Joining"));
    QTRY_COMPARE(barOnScreen(bar), barPicture(bar));
    // Split and join end on different captions, so an equal picture here would mean that the
    // second caption did not reach the bar.
    QVERIFY(barOnScreen(bar) != afterSplit);
}

void TestDesktop::enterPressesTheFocusedButton()
{
    TestFiles::writeFile(path(QStringLiteral("notes.txt")), "plain words");
    trigger(m_main, "mnuenc");
    Form3a* w = encodeWindow();
    QVERIFY(w);
    w->activateWindow();

    // Browse has the focus when the window opens; Enter opens its dialog.
    auto* browse = child<QPushButton>(w, "cmdBrowse");
    QTRY_COMPARE(QApplication::focusWidget(), browse);
    bool browsed = false;
    // The key press below does not return until the file dialog is closed, so the handler that
    // fills it in has to be waiting first.
    whenModal<QFileDialog>(
        [this](QFileDialog* d) {
            d->setDirectory(m_dir.path());
            DialogDriver::typeAndAccept(d, QStringLiteral("notes.txt"));
        },
        &browsed);
    QTest::keyClick(browse, Qt::Key_Return);
    QVERIFY(browsed);
    QCOMPARE(child<QLineEdit>(w, "txtFile")->text(), path(QStringLiteral("notes.txt")));

    // The keypad's Enter on Encode opens the password dialog; Enter on its OK confirms.
    auto* encode = child<QPushButton>(w, "cmdEncipher");
    QVERIFY(encode->isEnabled());
    encode->setFocus();
    bool asked = false;
    whenModal<frmPassword>(
        [this](frmPassword* d) {
            QTest::keyClicks(child<QLineEdit>(d, "txtPassword"), QStringLiteral("pw"));
            QTest::keyClicks(child<QLineEdit>(d, "txtPassCheck"), QStringLiteral("pw"));
            auto* ok = child<QPushButton>(d, "Command1");
            ok->setFocus();
            // A real keypad Enter arrives as Key_Enter with KeypadModifier set; that modifier must
            // not count as one held down, unlike Control further down.
            QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
        },
        &asked);
    QTest::keyClick(encode, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(asked);
    // In the default format, age's.
    QVERIFY(TestFiles::readFile(path(QStringLiteral("notes.txt")))
                .startsWith("age-encryption.org/v1\n"));

    // A disabled button, and Enter held down with a modifier, press nothing.
    QVERIFY(!encode->isEnabled());
    auto* decode = child<QPushButton>(w, "cmdDecipher");
    decode->setFocus();
    bool again = false;
    // One handler serves both key presses. It stays waiting through Ctrl+Return, which must open
    // nothing within the 50 ms, and then closes the dialog that plain Return opens.
    whenModal<frmPassword>([](frmPassword* d) { d->close(); }, &again);
    QTest::keyClick(decode, Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(50);
    QVERIFY(!again);
    QTest::keyClick(decode, Qt::Key_Return);
    QVERIFY(again);
}

void TestDesktop::enterInEveryWindow()
{
    // The password dialog: Enter on OK with two different entries tells so and stays open.
    trigger(m_main, "mnuenc");
    Form3a* w = encodeWindow();
    QVERIFY(w);
    auto* password = new frmPassword(w);
    password->show();
    QVERIFY(QTest::qWaitForWindowExposed(password));
    QTest::keyClicks(child<QLineEdit>(password, "txtPassword"), QStringLiteral("a"));
    auto* ok = child<QPushButton>(password, "Command1");
    ok->setFocus();
    MsgBox::setNextAnswer(MsgBox::Ok);
    QTest::keyClick(ok, Qt::Key_Return);
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().text, QStringLiteral("The two passwords are not the same!"));
    QVERIFY(password->isVisible());
    password->close();

    // The About window's Ok closes it.
    trigger(m_main, "mnuAbout");
    // The QPointer turns null when the window is deleted; the last check retries because deletion
    // on close is deferred to the event loop.
    QPointer<Form1> about;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<Form1*>(top); f && f->isVisible())
            about = f;
    QVERIFY(about);
    QTest::keyClick(child<QPushButton>(about, "Command1"), Qt::Key_Return);
    QTRY_VERIFY(about.isNull());
}

void TestDesktop::passwordDialogCentredAndUnlimited()
{
    TestFiles::writeFile(path(QStringLiteral("notes.txt")), "plain words");
    trigger(m_main, "mnuenc");
    Form3a* w = encodeWindow();
    QVERIFY(w);
    w->openFile(path(QStringLiteral("notes.txt")));
    // Well away from the middle, so that a dialog centred on it would show.
    w->move(0, 0);

    // QLineEdit stops at 32767 characters by default, so 40000 come through whole only if the
    // boxes raise that limit.
    const QString longText(40000, QLatin1Char('k'));
    bool asked = false;
    QRect placed;
    QRect screen;
    int lengths[2] = {0, 0};
    whenModal<frmPassword>(
        [&, this](frmPassword* d) {
            // Measured inside the handler, since the dialog is gone when the click that opened it
            // returns. The frame is taken, title bar included.
            placed = d->frameGeometry();
            screen = d->screen()->geometry();
            QApplication::clipboard()->setText(longText);
            int i = 0;
            for (const char* box : {"txtPassword", "txtPassCheck"}) {
                auto* edit = child<QLineEdit>(d, box);
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                lengths[i++] = int(edit->text().size());
            }
            d->close();
        },
        &asked);
    QTest::mouseClick(child<QPushButton>(w, "cmdEncipher"), Qt::LeftButton);
    QVERIFY(asked);
    // One pixel of tolerance covers the rounding of QRect::center(): a screen 1024 wide starting
    // at 0 gives 511, half a pixel left of the middle.
    QVERIFY(qAbs(placed.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(placed.center().y() - screen.center().y()) <= 1);
    // Rules out a dialog centred on its owner, the usual place for a dialog with a parent; moving
    // the window to the corner made the two places differ.
    QVERIFY(!placed.contains(w->frameGeometry().center()));
    QCOMPARE(lengths[0], 40000);
    QCOMPARE(lengths[1], 40000);
}

void TestDesktop::escapeInThePasswordDialogDoesNothing()
{
    // As closing it: the file is neither encoded nor decoded.
    for (const bool encoded : {false, true}) {
        // The marker at the start makes the content count as encoded, so that the second round can
        // decode; startedWithAFile uses the same content to reach the Decode button.
        const QByteArray content = encoded ? QByteArray("[tovrin]0000ABCD\r\nxyz") : "plain";
        TestFiles::writeFile(path(QStringLiteral("notes.txt")), content);
        trigger(m_main, "mnuenc");
        Form3a* w = encodeWindow();
        QVERIFY(w);
        w->openFile(path(QStringLiteral("notes.txt")));
        bool asked = false;
        whenModal<frmPassword>(
            [](frmPassword* d) {
                QTest::keyClicks(child<QLineEdit>(d, "txtPassword"), QStringLiteral("pw"));
                // Return carries the focus to the second box. The entries are equal when Escape
                // comes, so a confirmation by mistake would change the file.
                QTest::keyClick(child<QLineEdit>(d, "txtPassword"), Qt::Key_Return);
                QTest::keyClicks(child<QLineEdit>(d, "txtPassCheck"), QStringLiteral("pw"));
                QTest::keyClick(child<QLineEdit>(d, "txtPassCheck"), Qt::Key_Escape);
            },
            &asked);
        trigger(w, encoded ? "mnuFileDecipher" : "mnuFileEncipher");
        QVERIFY(asked);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(TestFiles::readFile(path(QStringLiteral("notes.txt"))), content);
        QVERIFY(MsgBox::shown().isEmpty());
        // The next round looks for the first visible encode window, so this one has to be closed
        // and deleted before it.
        QPointer<Form3a> closing = w;
        w->close();
        QTRY_VERIFY(closing.isNull());
    }
}

void TestDesktop::altOpensTheFileMenu_data()
{
    QTest::addColumn<bool>("encodeWindow");
    QTest::addColumn<QString>("box"); // has the focus when Alt+F is pressed
    QTest::addColumn<QString>("menu");
    QTest::newRow("split: in the size box") << false << "cmbSplitSize"
                                            << "mnufile";
    QTest::newRow("split: in the name box") << false << "txtFileName"
                                            << "mnufile";
    QTest::newRow("encode: on Browse") << true << "cmdBrowse"
                                       << "mnufile1";
}

void TestDesktop::altOpensTheFileMenu()
{
    QFETCH(bool, encodeWindow);
    QFETCH(QString, box);
    QFETCH(QString, menu);
    trigger(m_main, encodeWindow ? "mnuenc" : "mnuFileSplit");
    // The fetched column hides the member function of the same name, hence this->.
    QWidget* w = encodeWindow ? static_cast<QWidget*>(this->encodeWindow()) : splitWindow();
    QVERIFY(w);
    QTRY_COMPARE(QApplication::activeWindow(), w);
    QWidget* focus = child<QWidget>(w, qPrintable(box));
    QVERIFY(focus);
    // An editable combo box takes its typing in an inner line edit, so the keys go to the widget
    // that really has the focus.
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        focus = combo->lineEdit();
    focus->setFocus();
    auto* edit = qobject_cast<QLineEdit*>(focus);
    const QString before = edit ? edit->text() : QString();

    QTest::keyClick(focus, Qt::Key_F, Qt::AltModifier);
    auto* dropDown = w->findChild<QMenu*>(menu);
    QVERIFY(dropDown);
    QTRY_VERIFY(dropDown->isVisible());
    if (edit)
        QCOMPARE(edit->text(), before); // no "f" typed
    QTest::keyClick(dropDown, Qt::Key_Escape);
    QTRY_VERIFY(!dropDown->isVisible());
    if (edit)
        QCOMPARE(edit->text(), before);
}

void TestDesktop::accessKeysPressButtons()
{
    // The split/join window: the mode buttons and the delete box.
    trigger(m_main, "mnuFileSplit");
    frmsplit* split = splitWindow();
    QVERIFY(split);
    // Access keys act in the active window.
    QTRY_COMPARE(QApplication::activeWindow(), split);
    auto* count = child<QLineEdit>(split, "txtSplitCount");
    auto* size = child<QComboBox>(split, "cmbSplitSize");
    auto* deleteParts = child<QCheckBox>(split, "chkDeleteParts");
    const bool deleting = deleteParts->isChecked();
    size->lineEdit()->setFocus();
    // An access key presses its button as a short click that shows.
    QTest::keyClick(size->lineEdit(), Qt::Key_O, Qt::AltModifier);
    // The click ends a moment after keyClick returns, hence the retry here and after the other
    // access keys.
    QTRY_VERIFY(child<QRadioButton>(split, "optSplit_1")->isChecked());
    // Choosing this mode disables the size box, so the next key is sent to the count box, which
    // can now take it.
    QVERIFY(count->isEnabled() && !size->isEnabled());
    QTest::keyClick(count, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(child<QRadioButton>(split, "optSplit_0")->isChecked());
    QVERIFY(size->isEnabled() && !count->isEnabled());
    QTest::keyClick(size->lineEdit(), Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(deleteParts->isChecked(), !deleting);
    // No letter pressed with Alt was typed: the size box was the target twice and still holds its
    // starting value.
    QCOMPARE(size->currentText(), QStringLiteral("1440"));

    // The encode window: Browse, then Encode with the file it chose.
    TestFiles::writeFile(path(QStringLiteral("notes.txt")), "plain words");
    trigger(m_main, "mnuenc");
    Form3a* encode = encodeWindow();
    QVERIFY(encode);
    QTRY_COMPARE(QApplication::activeWindow(), encode);
    bool browsed = false;
    whenModal<QFileDialog>(
        [this](QFileDialog* d) {
            d->setDirectory(m_dir.path());
            DialogDriver::typeAndAccept(d, QStringLiteral("notes.txt"));
        },
        &browsed);
    QTest::keyClick(child<QPushButton>(encode, "cmdBrowse"), Qt::Key_B, Qt::AltModifier);
    QTRY_VERIFY(browsed);
    QCOMPARE(child<QLineEdit>(encode, "txtFile")->text(), path(QStringLiteral("notes.txt")));
    QVERIFY(child<QPushButton>(encode, "cmdEncipher")->isEnabled());
    encode->activateWindow(); // the offscreen platform gives nothing back the activation
    QTRY_COMPARE(QApplication::activeWindow(), encode);
    bool asked = false;
    whenModal<frmPassword>([](frmPassword* d) { d->close(); }, &asked);
    // Sent to Browse and not to Encode: an access key works from wherever the focus is in its
    // window.
    QTest::keyClick(child<QPushButton>(encode, "cmdBrowse"), Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(asked);
}

void TestDesktop::drops_data()
{
    QTest::addColumn<bool>("encodeWindow");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("box");

    const QString movie = path(QStringLiteral("movie.avi"));
    const QString part = path(QStringLiteral("movie.avi.3"));
    const QString notes = path(QStringLiteral("notes.txt"));
    const QString folder = path(QStringLiteral("folder"));
    const QString web = QStringLiteral("https://example.org/movie.avi");
    const QString missing = path(QStringLiteral("gone.txt"));
    // Builds every row for both windows. The split box shows a bare name without the part number,
    // the encode box the full path: dropping movie.avi.3 gives movie.avi in the one and the whole
    // path ending in movie.avi.3 in the other.
    for (const bool encode : {false, true}) {
        const char* w = encode ? "encode: " : "split: ";
        QTest::addRow("%sa file", w) << encode << QStringList{movie} << true
                                     << (encode ? movie : QStringLiteral("movie.avi"));
        QTest::addRow("%sa part file", w)
            << encode << QStringList{part} << true << (encode ? part : QStringLiteral("movie.avi"));
        QTest::addRow("%sa file with a year for its extension", w)
            << encode << QStringList{path(QStringLiteral("notes.2023"))} << true
            << (encode ? path(QStringLiteral("notes.2023")) : QStringLiteral("notes.2023"));
        // The first entry of a drop decides. Of two files the second is passed over, and further
        // down a folder in first place refuses the drop though a usable file follows.
        QTest::addRow("%stwo files", w) << encode << QStringList{notes, movie} << true
                                        << (encode ? notes : QStringLiteral("notes.txt"));
        QTest::addRow("%sa folder", w) << encode << QStringList{folder} << false << QString();
        QTest::addRow("%sa folder first", w)
            << encode << QStringList{folder, movie} << false << QString();
        QTest::addRow("%sa web address", w) << encode << QStringList{web} << false << QString();
        QTest::addRow("%sa missing file", w)
            << encode << QStringList{missing} << false << QString();
    }
}

void TestDesktop::drops()
{
    QFETCH(bool, encodeWindow);
    QFETCH(QStringList, dropped);
    QFETCH(bool, taken);
    QFETCH(QString, box);

    // A numeric extension names a part only where part 1 stands beside it.
    for (const char* name : {"movie.avi", "movie.avi.1", "movie.avi.3", "notes.txt", "notes.2023"})
        TestFiles::writeFile(path(QLatin1String(name)), "content of " + QByteArray(name));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));

    QWidget* w = nullptr;
    QLineEdit* target = nullptr;
    if (encodeWindow) {
        trigger(m_main, "mnuenc");
        w = this->encodeWindow();
        QVERIFY(w);
        target = child<QLineEdit>(w, "txtFile");
    } else {
        trigger(m_main, "mnuFileSplit");
        w = splitWindow();
        QVERIFY(w);
        target = child<QLineEdit>(w, "txtFileName");
    }
    const DropOutcome outcome = dropOn(target, urls(dropped));
    QCOMPARE(outcome.entered, taken);
    QCOMPARE(target->text(), box);
    // A refused drop expects an empty box, and it must leave the current directory and the title
    // as they were when the window opened.
    if (!taken) {
        QCOMPARE(QDir::currentPath(), m_home);
        QVERIFY(w->windowTitle() == QLatin1String("Encode") ||
                w->windowTitle() == QLatin1String(frmsplit::Caption));
        return;
    }
    // Always a copy: a file manager deletes a file that the drop says it moved.
    QCOMPARE(outcome.action, Qt::CopyAction);
    if (encodeWindow) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Encode - ") + box);
        QCOMPARE(child<QPlainTextEdit>(w, "Text1")->toPlainText(),
                 QStringLiteral("content of ") + QFileInfo(box).fileName());
        QVERIFY(child<QPushButton>(w, "cmdEncipher")->isEnabled());
        return;
    }
    // As after Browse: the folder is the base of the bare name and the next dialog's start.
    QCOMPARE(QDir::currentPath(), m_dir.path());
    QCOMPARE(Settings::get(QStringLiteral("InitDir"), QString()),
             QDir::toNativeSeparators(m_dir.path() + QLatin1Char('/')));
    // The dialog request keeps the path as dropped, so for a part file it still ends in
    // movie.avi.3 while the box shows movie.avi.
    QCOMPARE(openDialogRequest().File, QDir::toNativeSeparators(dropped.first()));
    QVERIFY(w->findChild<QAction*>(QStringLiteral("mnuSplit"))->isEnabled());
}

void TestDesktop::noDropDuringAJoin()
{
    // The join lets events through between parts; a drop then must not change the name or
    // the folder under the run.
    for (int k = 1; k <= 20; ++k)
        TestFiles::writeFile(path(QStringLiteral("movie.avi.%1").arg(k)), "part");
    TestFiles::writeFile(path(QStringLiteral("notes.txt")), "notes");
    QDir::setCurrent(m_dir.path());
    trigger(m_main, "mnuFileSplit");
    frmsplit* w = splitWindow();
    QVERIFY(w);
    auto* name = child<QLineEdit>(w, "txtFileName");
    QTest::keyClicks(name, QStringLiteral("movie.avi"));
    // Another folder, so that a drop taken by mistake would change the current directory as well
    // as the name.
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("other.bin"));
    TestFiles::writeFile(other, "other");

    bool tried = false;
    DropOutcome during;
    // Queued before the join starts, the timer fires when the join first lets events through. The
    // locals it refers to stay alive because trigger() returns only after the run.
    QTimer::singleShot(0, w, [&] {
        // Shows that the drop came during the run and not after it, when it would have been taken.
        tried = w->isRunning();
        during = dropOn(name, urls({other}));
    });
    trigger(w, "mnujoin");
    QVERIFY(tried);
    QVERIFY(!during.entered);
    QCOMPARE(name->text(), QStringLiteral("movie.avi"));
    QCOMPARE(QDir::currentPath(), m_dir.path());
    QCOMPARE(TestFiles::readFile(path(QStringLiteral("movie.avi"))),
             QByteArray("part").repeated(20));
    // Idle again, the same drop is taken.
    QVERIFY(dropOn(name, urls({other})).entered);
    QCOMPARE(name->text(), QStringLiteral("other.bin"));
}

void TestDesktop::startedWithAFile_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("window"); // empty: a message and no window
    QTest::addColumn<QString>("box");

    QTest::newRow("a file") << "movie.avi"
                            << "frmsplit"
                            << "movie.avi";
    QTest::newRow("a part file") << "movie.avi.3"
                                 << "frmsplit"
                                 << "movie.avi";
    // No such file exists, but its folder does, so the name is taken as the result of a join to
    // come. The last row is refused because its folder is missing as well.
    QTest::newRow("a target yet to be joined") << "film.mkv"
                                               << "frmsplit"
                                               << "film.mkv";
    QTest::newRow("an encoded file") << "secret.txt"
                                     << "Form3a" << path("secret.txt");
    QTest::newRow("a folder") << "folder" << QString() << QString();
    QTest::newRow("in a missing folder") << "nowhere/movie.avi" << QString() << QString();
}

void TestDesktop::startedWithAFile()
{
    QFETCH(QString, argument);
    QFETCH(QString, window);
    QFETCH(QString, box);

    TestFiles::writeFile(path(QStringLiteral("movie.avi")), "film");
    TestFiles::writeFile(path(QStringLiteral("movie.avi.1")), "part");
    TestFiles::writeFile(path(QStringLiteral("movie.avi.3")), "part");
    TestFiles::writeFile(path(QStringLiteral("secret.txt")), "[tovrin]0000ABCD\r\nxyz");
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    // Started from a shell in the file's folder, with the name as typed.
    QDir::setCurrent(m_dir.path());
    MsgBox::setNextAnswer(MsgBox::Ok);

    // As main() hands over the arguments after the program's name.
    m_main->openArguments({argument, QStringLiteral("ignored")});

    QVERIFY(m_main->isVisible());
    if (window.isEmpty()) {
        QCOMPARE(MsgBox::shown().size(), 1);
        QCOMPARE(MsgBox::shown().first().text, "File Not Found (" + argument + ")");
        QVERIFY(!splitWindow() && !encodeWindow());
        return;
    }
    QVERIFY(MsgBox::shown().isEmpty());
    if (window == QLatin1String("frmsplit")) {
        QVERIFY(splitWindow() && !encodeWindow());
        QCOMPARE(child<QLineEdit>(splitWindow(), "txtFileName")->text(), box);
        QCOMPARE(QDir::currentPath(), m_dir.path());
    } else {
        QVERIFY(encodeWindow() && !splitWindow());
        QCOMPARE(child<QLineEdit>(encodeWindow(), "txtFile")->text(), box);
        QVERIFY(child<QPushButton>(encodeWindow(), "cmdDecipher")->isEnabled());
        QCOMPARE(encodeWindow()->windowTitle(), "Encode - " + box);
    }
}

void TestDesktop::programStartsWithAFile()
{
#ifdef Q_OS_WIN
    QSKIP("the program is started on an X display and driven with xdotool; the Windows build's "
          "windows are pictured under Wine by tools/screenshots.sh");
#else
    // The built program itself on a real X display, started the way the desktop entry's %f
    // starts it, driven and read from outside with xdotool.
    const QString program =
        qEnvironmentVariable("BRAVIK_BINARY_DIR") + QStringLiteral("/bravik2000");
    // A missing program or tool skips the test instead of failing it, so the suite also runs where
    // only the tests were built.
    if (!QFileInfo(program).isExecutable())
        QSKIP("no built program beside the tests (BRAVIK_BINARY_DIR)");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("Xvfb and xdotool are needed (build.sh installs them)");
    XServer x;
    QVERIFY2(!x.display.isEmpty(), "Xvfb did not start");
    TestFiles::writeFile(path(QStringLiteral("movie.avi.1")), "the only part");
    TestFiles::writeFile(path(QStringLiteral("secret.txt")), "[tovrin]0000ABCD\r\nxyz");

    // Starts the program on the private display and reports whether it came up. The test process
    // may use another Qt platform, so xcb is set explicitly for the child.
    const auto start = [&](QProcess& run, const QString& file) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display);
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(m_home); // not the file's folder
        run.start(program, {file});
        return run.waitForStarted();
    };

    // A part file: the split/join window names its target, so joining from the keyboard
    // (Alt alone opens the menu bar; Down opens File; up past Close and Verify Parts to Join
    // File) rebuilds
    // movie.avi in the part's folder.
    {
        QProcess run;
        QVERIFY(start(run, path(QStringLiteral("movie.avi.1"))));
        // xdotool reads the title as a regular expression; ^ and $ keep it from matching a longer
        // caption, and the process id keeps out windows of other programs.
        QVERIFY(!x.window(run.processId(), QStringLiteral("^Bravik  2000 v1.26$")).isEmpty());
        const QString split = x.window(run.processId(), QStringLiteral("^File Split/Join$"));
        QVERIFY2(!split.isEmpty(), run.readAllStandardError().constData());
        // No window manager runs on this server, so the input focus is set directly; activating a
        // window would need one.
        x.xdotool({"windowfocus", "--sync", split});
        // The 200 ms between keys give the menu time to open before the next key arrives.
        x.xdotool({"key", "--delay", "200", "Alt_L", "Down", "Up", "Up", "Up", "Return"});
        // The join happens in the other process, so the file is read again and again until it is
        // whole or 10 seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::readFile(path(QStringLiteral("movie.avi"))),
                                  QByteArray("the only part"), 10000);
        // The program would run on by itself; it is stopped and waited for before its QProcess
        // goes out of scope.
        run.kill();
        run.waitForFinished();
    }
    // An encoded file: the encode window, whose caption shows the path in its box.
    {
        QProcess run;
        QVERIFY(start(run, path(QStringLiteral("secret.txt"))));
        const QString encode = x.window(run.processId(), QStringLiteral("^Encode"));
        QVERIFY2(!encode.isEmpty(), run.readAllStandardError().constData());
        QCOMPARE(x.xdotool({"getwindowname", encode}),
                 QStringLiteral("Encode - ") + path(QStringLiteral("secret.txt")));
        run.kill();
        run.waitForFinished();
    }
#endif
}

void TestDesktop::filesWrittenBesideTheSettings()
{
#ifdef Q_OS_WIN
    QSKIP("the settings and the file dialog's state live in the registry there, not in files");
#else
    // The settings store and the file dialog's own state (README says so): nothing else.
    TestFiles::writeFile(path(QStringLiteral("movie.avi")), "film");
    trigger(m_main, "mnuFileSplit");
    frmsplit* w = splitWindow();
    QVERIFY(w);
    // The file dialog starts in this folder, so the bare name typed into it is found there.
    QVERIFY(Settings::save(QStringLiteral("InitDir"), m_dir.path()));
    DialogDriver::whenShown(
        [](QFileDialog* d) { DialogDriver::typeAndAccept(d, QStringLiteral("movie.avi")); });
    trigger(w, "mnuBrowse");
    QCOMPARE(child<QLineEdit>(w, "txtFileName")->text(), QStringLiteral("movie.avi"));
    w->close();
    QDir config(m_dir.filePath(QStringLiteral("config")));
    // The list must match exactly: entries come sorted by name, and hidden ones are included so
    // that a dot file would be noticed. The extra parentheses keep the comma inside the braces
    // from being read as a separator of macro arguments.
    QCOMPARE(config.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("Bravik  2000.conf"), QStringLiteral("QtProject.conf")}));
    QSettings qt(config.filePath(QStringLiteral("QtProject.conf")), QSettings::IniFormat);
    QVERIFY(qt.childGroups().contains(QStringLiteral("FileDialog")));
#endif
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
