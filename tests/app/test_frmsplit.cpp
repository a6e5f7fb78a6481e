/*
 * Drives the split and join window the way a user would, through its menu entries, boxes and keys,
 * and checks what it shows, asks and writes to disk. A test puts files into one temporary folder,
 * opens the window from the main window's menu, types a name and a size or count, and triggers an
 * entry that returns once the run is over. For that reason answers to message boxes, dialog
 * handlers, file faults, clock settings and timers meant to act during the run must all be set up
 * before the trigger. Message boxes are read back afterwards from one growing list. Settings,
 * faults, clock, current directory and folder are shared by all tests, so they are put back around
 * each of them.
 */
#include "BuiltProgram.h"
#include "ProgramState.h"
#include "TestFiles.h"
#include "TinyDisk.h"
#include "WindowDriver.h"
#include "split/ui/frmsplit.h"

#include "app/frmMain.h"
#include "controls/ProgressRules.h"
#include "controls/ctlProgress.h"
#include "platform/Clock.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/Settings.h"
#include "platform/ui/MessageBox.h"
#include "split/DialogDriver.h"
#include "split/JoinEngine.h"
#include "split/SplitJob.h"
#include "split/ui/basCommonDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <QToolTip>
#include <memory>

#include <sys/stat.h>

using namespace WindowDriver;

namespace
{

// Records every text that lblFileCount paints. A run never returns to the event loop, so a
// text shows up here only when the window repaints the label at once.
class PaintedTexts : public QObject
{
public:
    // The filter is installed on the label itself. Qt drops a destroyed filter from the object it
    // watched, so a recorder on a test's stack may go before the label does.
    explicit PaintedTexts(QLabel* label) : m_label(label) { label->installEventFilter(this); }
    // Texts in the order of their painting. The list goes on growing over several runs, so a test
    // that watches a second run with the same recorder clears it first.
    QStringList texts;

    // Runs before the label handles the event, so the text is taken at the moment it is about to
    // be drawn.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Repaints of an unchanged text count once: painting A, A, B records A, B. A text that
        // comes back after another one is recorded again, so A, B, A stays three entries.
        if (watched == m_label && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.last() != m_label->text()))
            texts.append(m_label->text());
        // False passes the event on. With true the label would not paint at all.
        return false;
    }

    // Repaints during a run are spaced in time, so some texts of the parts may not have been
    // painted: what was painted keeps the order of all, and has the first part's and the last.
    bool paintedInOrder(const QStringList& all) const
    {
        // Both ends have to match exactly; only texts between them may be left out. The expected
        // list must not be empty, since first() and last() need an element.
        if (texts.isEmpty() || texts.first() != all.first() || texts.last() != all.last())
            return false;
        // Position in the expected list from which the next text is searched. With 1, 2, 3 and
        // Finished expected, painting 1, 3, Finished finds them at 0, 2 and 3 and passes; painting
        // 1, 3, 2, Finished fails, because 2 is not found from position 3 on.
        qsizetype at = 0;
        for (const QString& t : texts) {
            at = all.indexOf(t, at);
            if (at < 0)
                return false;
            // Steps past the match, so that one expected entry cannot stand for two painted ones.
            ++at;
        }
        return true;
    }

private:
    QLabel* m_label;
};

// Variadic because the preprocessor splits a braced list at its commas; __VA_ARGS__ puts it back
// together. On a failure the texts that were painted are printed.
#define VERIFY_PAINTED(painted, ...)                                                               \
    QVERIFY2((painted).paintedInOrder(__VA_ARGS__), qPrintable((painted).texts.join(" | ")))

} // namespace

// Qt Test runs the private slots as tests: initTestCase once at the start, init and cleanup around
// each test and each of its data rows. A slot ending in _data is not a test, it fills the rows of
// the slot named before the ending.
class TestFrmSplit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAsLaidOut();
    void storedValuesAreRead_data();
    void storedValuesAreRead();

    void estimates_data();
    void estimates();
    void pickingFromTheList();
    void countTrimmedAsTyped();
    void partSizeHandedOver_data();
    void partSizeHandedOver();
    void refusals_data();
    void refusals();
    void emptyFileIsRefused();
    void missingFileIsRefused();

    void browse_data();
    void browse();
    void browseCancelled();
    void typedNames_data();
    void typedNames();
    void settingsSurviveReopening_data();
    void settingsSurviveReopening();
    void exitWritesNothing();

    void splitAndJoinBackThroughMenu();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void targetThatStaysIsNotJoinedInto();
    void noPartsLeft();
    void failureOutcomes_data();
    void failureOutcomes();
    void deletingPartsIsShown();
    void checksumsChoiceAndVerify();
    void joinRefusesAGap();
    void failsInTheCommandLinesWords_data();
    void failsInTheCommandLinesWords();
    void failedRunClearsFinish();
    void leftoversAreTold_data();
    void leftoversAreTold();
    void causeIsTheToolTip();
    void quotedPathLosesItsQuotes_data();
    void quotedPathLosesItsQuotes();
    void fullDisk_data();
    void fullDisk();
    void pipeAtTheTarget();
    void manyPartsShowTheirEnd();
    void splitCountIsSetOnlyToBePainted();
    void deleteModeReadAtTheEnd();
    void scriptRefusalIsTold();
    void eventsDuringJoinCannotDisturbIt();
    void statusBelongsToTheName();
    void stoppingARun_data();
    void stoppingARun();
    void runsAreTimed_data();
    void runsAreTimed();

private:
    // One folder for the whole run. Different tests use the same names in it, such as t.bin and
    // c.bin, so what one leaves behind would change the next.
    QTemporaryDir m_dir;
    // The current directory before any test ran; cleanup goes back to it.
    QString m_home;
    // Owned here: made in init and deleted in cleanup. A test that needs a main window built from
    // other settings deletes this one and puts a new one in its place.
    frmMain* m_main = nullptr;
    // Lives from init to cleanup, so it watches over the whole test body.
    std::unique_ptr<WindowDriver::UnexpectedBoxes> m_boxes;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data);
    void sparseFile(const QString& name, qint64 length);
    QByteArray readFile(const QString& name) const;
    // Gives null when the entry is missing or disabled or when no window comes up, so callers
    // check the result before using it.
    frmsplit* openWindow();
    // A QVERIFY that fails inside a helper returns from the helper only; the test calling it goes
    // on, though it is already marked as failed.
    void setSizeText(frmsplit* w, const QString& text);
    void setCountText(frmsplit* w, const QString& text);
    static QString stored(const QString& key);
    // Collects first and deletes afterwards, since the list of top-level widgets is a snapshot of
    // plain pointers.
    static void deleteSplitWindows()
    {
        // Deleting a window deletes its menus, which are top-level widgets too.
        QList<QPointer<frmsplit>> windows;
        // Nothing may be deleted inside this loop: a menu that goes with its window would leave a
        // dangling pointer further on in the same list.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* s = qobject_cast<frmsplit*>(w))
                windows << s;
        }
        // A guarded pointer turns null when its window is already gone, and deleting null does
        // nothing.
        for (const QPointer<frmsplit>& w : windows)
            delete w.data();
    }
};

void TestFrmSplit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the configuration folder into the temporary one, so that settings kept there do not
    // mix with the user's own. It has to happen before the first setting is read or written.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    // The tests compare exact texts such as "22 Dec 2026" and "325.5", which must not follow the
    // language or the decimal sign of the machine.
    QLocale::setDefault(QLocale::c());
    // Tests close windows as part of their work. By default Qt would ask the program to quit when
    // the last visible one closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Taken before any test runs, since browsing and several tests change the current directory.
    m_home = QDir::currentPath();
}

// The stored choices go first, because a main window reads the store when it is built; in the
// other order a test would start with the choices of the one before.
void TestFrmSplit::init()
{
    ProgramState::forgetChoices();
    m_main = new frmMain;
    // No test here expects a real message box; one that appears is closed and reported.
    m_boxes = std::make_unique<WindowDriver::UnexpectedBoxes>();
}

// Runs after a failed test too, so it assumes nothing about how far the test came: a fault may
// still be armed and a dialog may still be open.
void TestFrmSplit::cleanup()
{
    // Read before the watcher is destroyed, as the answer goes with it.
    const bool unexpectedBox = m_boxes->seen();
    m_boxes.reset();
    QVERIFY2(!unexpectedBox, "a message box appeared that the test did not answer");
    // Clears the list of shown boxes. Tests compare its size with exact numbers, so boxes of an
    // earlier test must not count.
    MsgBox::reset();
    // A test that stopped halfway can leave a fault armed, which would then strike the files of
    // the next one.
    Files::Faults::reset();
    Clock::reset();
    // A file dialog a failed test left open is turned away before the window below it is deleted.
    if (QFileDialog* left = DialogDriver::openDialog())
        left->reject();
    deleteSplitWindows();
    delete m_main;
    m_main = nullptr;
    // The next test has to start from the usual directory: browseCancelled, for one, compares the
    // current directory with m_home.
    QDir::setCurrent(m_home);
    // Comes last, once the windows are gone and the current directory is no longer inside the
    // folder.
    ProgramState::removeFiles(m_dir.path());
}

void TestFrmSplit::writeFile(const QString& name, const QByteArray& data)
{
    TestFiles::writeFile(path(name), data);
}

// Gives a file its length without writing content. Lengths go up to 10 GiB in the estimates, which
// where the file system keeps holes costs next to no disk space or time.
void TestFrmSplit::sparseFile(const QString& name, qint64 length)
{
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Growing a file by resize makes the new range read as zeros, so content from here is fit for
    // checks of length and not for checks of order.
    QVERIFY(f.resize(length));
}

QByteArray TestFrmSplit::readFile(const QString& name) const
{
    return TestFiles::readFile(path(name));
}

// Goes through the main window's menu rather than building the window directly, so each test also
// covers the way in.
frmsplit* TestFrmSplit::openWindow()
{
    QAction* entry = action(m_main, "mnuFileSplit");
    // Triggering a disabled entry does nothing; returning null here makes the test stop at its
    // first check.
    if (!entry || !entry->isEnabled())
        return nullptr;
    entry->trigger();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A closed window can stay among the top-level widgets until its deferred deletion has
        // run. Asking for a visible one passes over it.
        if (auto* s = qobject_cast<frmsplit*>(w); s && s->isVisible()) {
            // Paint recorders and the screen comparison need a window that is really on the
            // screen, which comes some time after it is shown.
            if (!QTest::qWaitForWindowExposed(s))
                return nullptr;
            return s;
        }
    }
    return nullptr;
}

// Types into the combo box's editor instead of setting its text, so the window gets the same
// change signals as from a user. The text must come out unchanged, blanks included.
void TestFrmSplit::setSizeText(frmsplit* w, const QString& text)
{
    auto* combo = child<QComboBox>(w, "cmbSplitSize");
    QVERIFY(combo);
    typeInto(combo->lineEdit(), text);
    QCOMPARE(combo->currentText(), text);
}

// The count box is disabled in size mode, so its option is clicked first. The resulting text is
// not compared here, because the window trims it: " 4" becomes "4".
void TestFrmSplit::setCountText(frmsplit* w, const QString& text)
{
    auto* count = child<QRadioButton>(w, "optSplit_1");
    QVERIFY(count);
    QTest::mouseClick(count, Qt::LeftButton);
    QVERIFY(count->isChecked());
    typeInto(child<QLineEdit>(w, "txtSplitCount"), text);
}

// The default given is a text that no test stores, so a result of "<missing>" shows that the key
// was not written.
QString TestFrmSplit::stored(const QString& key)
{
    return Settings::get(key, QStringLiteral("<missing>"));
}

// Pins the window as it opens without stored choices: places, captions, menu order, default values
// and the bar's properties.
void TestFrmSplit::startsAsLaidOut()
{
    frmsplit* w = openWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("File Split/Join"));
    QStringList mainEntries;
    for (QAction* a : m_main->menuBar()->findChild<QMenu*>(QStringLiteral("mnuFile"))->actions())
        mainEntries << a->objectName();
    // Position of the entry in the File menu; -1 when it is absent.
    const qsizetype at = mainEntries.indexOf(QStringLiteral("mnuFileSplit"));
    // The entry sits directly before the separator. value() gives an empty name past the end of
    // the list, so an entry in last place fails the check instead of reading out of range.
    QVERIFY(at >= 0 && mainEntries.value(at + 1) == QStringLiteral("mnuFileBar"));
    QCOMPARE(action(m_main, "mnuFileSplit")->text(), QStringLiteral("Split / Join"));
    // Tests that close the window rely on this when they wait for their guarded pointer to turn
    // null.
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    // 20 pixels below the statistics hold the checksum choice.
    QCOMPARE(w->centralWidget()->size(), QSize(265, 334));

    // Places are relative to each control's parent, in pixels.
    const QList<QPair<const char*, QRect>> places = {
        {"txtFileName", QRect(16, 32, 241, 19)},   {"chkDeleteParts", QRect(8, 64, 193, 17)},
        {"optSplit_0", QRect(8, 88, 73, 17)},      {"cmbSplitSize", QRect(96, 96, 89, 21)},
        {"txtSplitCount", QRect(192, 96, 57, 21)}, {"optSplit_1", QRect(8, 104, 73, 17)},
        {"ctlProgress1", QRect(16, 128, 233, 17)}, {"fraEst", QRect(16, 152, 233, 57)},
        {"fraStats", QRect(16, 216, 233, 89)},     {"chkChecksums", QRect(8, 312, 193, 17)},
    };
    for (const auto& [name, rect] : places) {
        QWidget* c = child<QWidget>(w, name);
        QVERIFY2(c, name);
        if (qobject_cast<QAbstractButton*>(c)) {
            // A button keeps its place and grows only when its text needs the room.
            QCOMPARE(c->pos(), rect.topLeft());
            QCOMPARE(c->height(), rect.height());
            // An example for chkChecksums, laid out 193 wide: with a text needing 150 it stays at
            // 193, with one needing 210 it becomes 210.
            QCOMPARE(c->width(), qMax(rect.width(), c->sizeHint().width()));
        } else {
            QCOMPARE(c->geometry(), rect);
        }
    }
    // The fixed captions are sized to their text, from their place.
    const QList<QPair<const char*, QPoint>> sized = {
        {"lblFileName", QPoint(16, 16)},
        {"lblSplitSize", QPoint(96, 80)},
        {"lblSplitCount", QPoint(192, 80)},
    };
    for (const auto& [name, place] : sized) {
        auto* label = child<QLabel>(w, name);
        QVERIFY2(label, name);
        QCOMPARE(label->pos(), place);
        // Compared with the label's own hint rather than with numbers, since the room a text needs
        // depends on the fonts of the machine.
        QCOMPARE(label->size(), label->sizeHint());
    }
    const QList<QPair<const char*, const char*>> captions = {
        {"lblFileName", "Filename:"},     {"lblSplitSize", "Split Size (KB)"},
        {"lblSplitCount", "Split Files"}, {"lblEstFileCount", "File Count:"},
        {"lblEstFileSize", "File Size:"}, {"lblFileCount", "File Count:"},
        {"lblStart", "Start Time:"},      {"lblFinish", "Finish Time:"},
        {"lblElapsed", "Elapsed Time:"},
    };
    for (const auto& [name, text] : captions) {
        auto* label = child<QLabel>(w, name);
        QVERIFY2(label, name);
        QCOMPARE(label->text(), QLatin1String(text));
    }
    // Checks the direct parent and not just some ancestor, so the caption belongs to its frame.
    QCOMPARE(child<QLabel>(child<QWidget>(w, "fraEst"), "lblEstFileSize")->parentWidget(),
             child<QWidget>(w, "fraEst"));
    QCOMPARE(child<QLabel>(w, "lblElapsed")->parentWidget(), child<QWidget>(w, "fraStats"));

    // Menu in its order, all entries enabled; size mode with its controls.
    QMenu* file = w->menuBar()->findChild<QMenu*>(QStringLiteral("mnufile"));
    QVERIFY(file);
    QStringList entries;
    for (QAction* a : file->actions()) {
        // Joins name and text into one string, so a single comparison pins the order, the names
        // and the captions. A separator has no text, which gives "line=".
        entries << a->objectName() + QLatin1Char('=') + a->text();
        // Cancel stops a run, and there is none.
        QCOMPARE(a->isEnabled(), a->objectName() != QLatin1String("mnuCancel"));
    }
    QCOMPARE(entries, (QStringList{"mnuBrowse=&Browse", "line=", "mnuSplit=&Split File",
                                   "mnujoin=&Join File", "mnuVerify=&Verify Parts",
                                   "mnuCancel=C&ancel", "line2=", "mnuclose=&Close"}));
    // Size mode is the default. The count box and its caption are disabled with it, as the mode
    // decides which box takes input.
    QVERIFY(child<QRadioButton>(w, "optSplit_0")->isChecked());
    QVERIFY(child<QComboBox>(w, "cmbSplitSize")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtSplitCount")->isEnabled());
    QVERIFY(!child<QLabel>(w, "lblSplitCount")->isEnabled());
    QCOMPARE(child<QComboBox>(w, "cmbSplitSize")->currentText(), QStringLiteral("1440"));
    QStringList list;
    for (int i = 0; i < child<QComboBox>(w, "cmbSplitSize")->count(); ++i)
        list << child<QComboBox>(w, "cmbSplitSize")->itemText(i);
    // The named sizes are part of what the window accepts as typed text; other tests look them up
    // here by exactly these words.
    QCOMPARE(list, (QStringList{"1440", "CD (700 MB)", "DVD (4.7 GB)",
                                "FAT32 USB stick (4 GiB - 1)", "E-mail (25 MB)"}));
    QCOMPARE(child<QLineEdit>(w, "txtSplitCount")->text(), QStringLiteral("2"));
    QCOMPARE(child<QCheckBox>(w, "chkDeleteParts")->checkState(), Qt::Checked);

    // The bar as laid out, before any run. A run later changes the caption, the caption style (2
    // here, 1 after a run) and Max, which becomes the number of bytes.
    auto* bar = child<ctlProgress>(w, "ctlProgress1");
    QCOMPARE(bar->Appearance(), 1);
    QCOMPARE(bar->FillColor(), Progress::Blue);
    QCOMPARE(bar->ForeColor(), Progress::ButtonText);
    QCOMPARE(bar->BackColor(), Progress::ButtonFace);
    QCOMPARE(bar->CaptionStyle(), 2);
    QCOMPARE(bar->Caption(), QString());
    QCOMPARE(bar->Max(), 100);
    QCOMPARE(bar->Min(), 0);
    QCOMPARE(bar->BorderStyle(), 1);
    QCOMPARE(bar->CaptionFont().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(bar->CaptionFont().pointSizeF(), 8.25);
}

// The first three columns are raw texts as they lie in the settings. The last two say what the
// window must make of the first two.
void TestFrmSplit::storedValuesAreRead_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("deleteParts");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("countMode");
    QTest::addColumn<int>("checkState");

    QTest::newRow("count mode, unchecked") << "True"
                                           << "0"
                                           << "700" << true << int(Qt::Unchecked);
    // The stored number is not Qt's: "2" means greyed here, while in Qt::CheckState 2 is checked
    // and 1 is partially checked. A plain cast between them would get this row wrong.
    QTest::newRow("size mode, greyed") << "False"
                                       << "2"
                                       << "1400" << false << int(Qt::PartiallyChecked);
    // Values that cannot be read fall back to the defaults, size mode and a checked box. The size
    // text is not judged on loading: "abc" appears in the box as stored.
    QTest::newRow("not a truth value, not a state") << "maybe"
                                                    << "7"
                                                    << "abc" << false << int(Qt::Checked);
    // "true" counts whatever its case, and a blank state falls back to checked. A blank size stays
    // blank and is not replaced by 1440.
    QTest::newRow("any case, blank state") << "true"
                                           << ""
                                           << "" << true << int(Qt::Checked);
}

void TestFrmSplit::storedValuesAreRead()
{
    QFETCH(QString, option);
    QFETCH(QString, deleteParts);
    QFETCH(QString, size);
    QFETCH(bool, countMode);
    QFETCH(int, checkState);
    // The window built at startup read the store before these values; the next one reads them.
    delete m_main;
    deleteSplitWindows();
    // The three values are saved between the deletion of the old windows and the building of the
    // new main window, so that they are there when it reads the store.
    QVERIFY(Settings::save(QStringLiteral("SplitOption"), option));
    QVERIFY(Settings::save(QStringLiteral("DeleteParts"), deleteParts));
    QVERIFY(Settings::save(QStringLiteral("SplitSize"), size));
    // Takes the place of the deleted window in m_main, which openWindow uses and cleanup deletes.
    m_main = new frmMain;
    frmsplit* w = openWindow();
    QVERIFY(w);
    QCOMPARE(child<QRadioButton>(w, "optSplit_1")->isChecked(), countMode);
    QCOMPARE(child<QRadioButton>(w, "optSplit_0")->isChecked(), !countMode);
    QCOMPARE(child<QLineEdit>(w, "txtSplitCount")->isEnabled(), countMode);
    QCOMPARE(child<QComboBox>(w, "cmbSplitSize")->isEnabled(), !countMode);
    QCOMPARE(int(child<QCheckBox>(w, "chkDeleteParts")->checkState()), checkState);
    // The size comes back as stored, even where it is no size at all.
    QCOMPARE(child<QComboBox>(w, "cmbSplitSize")->currentText(), size);
}

// Each row gives a file length, the text typed and the two labels expected. Split stays enabled
// for some texts that a run would refuse; it goes off only where the text cannot be read as a
// number or size.
void TestFrmSplit::estimates_data()
{
    QTest::addColumn<bool>("countMode");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("typed"); // into the size box, or the count box in count mode
    QTest::addColumn<QString>("countLabel");
    QTest::addColumn<QString>("sizeLabel");
    QTest::addColumn<bool>("splitEnabled");

    // Names for the two values of the first column, so that a row says its mode.
    const bool size = false;
    const bool count = true;
    // 1440 KB are 1,474,560 bytes; 10,000,000 divided by that is 6.78, and the begun part counts,
    // which makes 7.
    QTest::newRow("size: 10,000,000 bytes at 1440") << size << qint64(10000000) << "1440"
                                                    << "File Count: 7"
                                                    << "File Size: 1440 Kilobytes" << true;
    // 2,949,120 bytes are exactly two parts; a third, empty one must not be counted.
    QTest::newRow("size: exact multiple") << size << qint64(2 * 1440 * 1024) << "1440"
                                          << "File Count: 2"
                                          << "File Size: 1440 Kilobytes" << true;
    // The label repeats the typed text with its blanks, hence the two spaces on either side of the
    // number. The count ignores the blanks.
    QTest::newRow("size: text as typed") << size << qint64(10000000) << " 1440.5 "
                                         << "File Count: 7"
                                         << "File Size:  1440.5  Kilobytes" << true;
    // An empty file needs no parts, so the count is 0 and not blank. Split stays enabled and the
    // run itself refuses the file.
    QTest::newRow("size: empty file") << size << qint64(0) << "1440"
                                      << "File Count: 0"
                                      << "File Size: 1440 Kilobytes" << true;
    // Zero can be read as a number, so Split stays enabled; the run refuses it with a message.
    QTest::newRow("size: zero") << size << qint64(10000000) << "0"
                                << "File Count:"
                                << "File Size: less than one byte" << true;
    // A size the split cannot use says why.
    const QString notASize = QStringLiteral("File Size: not a size (1440, 700M, 1GiB)");
    QTest::newRow("size: not a number") << size << qint64(10000000) << "abc"
                                        << "File Count:" << notASize << false;
    QTest::newRow("size: thousands separator") << size << qint64(10000000) << "1,440"
                                               << "File Count:" << notASize << false;
    QTest::newRow("size: a unit it does not know") << size << qint64(10000000) << "1T"
                                                   << "File Count:" << notASize << false;
    // 0.0001 KB is about a tenth of a byte, which gives no part size and so no count.
    QTest::newRow("size: below a byte") << size << qint64(10000000) << "0.0001"
                                        << "File Count:"
                                        << "File Size: less than one byte" << true;
    // 1 PiB is 1,099,511,627,776 KB, and the typed number is nearly twice that.
    QTest::newRow("size: beyond any part") << size << qint64(10000000) << "2000000000000"
                                           << "File Count:"
                                           << "File Size: more than 1 PiB" << true;
    // 40,000 KB in parts of 1 KB make 40,000 parts. The count is still shown, with the limit
    // beside it.
    QTest::newRow("size: too many parts") << size << qint64(40000) * 1024 << "1"
                                          << "File Count: 40000, more than 32766"
                                          << "File Size: 1 Kilobytes" << true;
    // 2,097,152 KB are 2,147,483,648 bytes, one more than a signed 32-bit number holds. A
    // calculation in int would overflow here.
    QTest::newRow("size: 2 GiB, above 32 bits") << size << qint64(10000000) << "2097152"
                                                << "File Count: 1"
                                                << "File Size: 2097152 Kilobytes" << true;
    // 9 GiB in parts of 3 GiB. The size is given back in kilobytes: 3 times 1,048,576.
    QTest::newRow("size: 3G") << size << (qint64(9) << 30) << "3G"
                              << "File Count: 3"
                              << "File Size: 3145728 Kilobytes" << true;
    // The unit is taken in lower case too. 1 MiB is 1,048,576 bytes, and 10,000,000 divided by it
    // is 9.54, so 10 parts.
    QTest::newRow("size: 1m") << size << qint64(10000000) << "1m"
                              << "File Count: 10"
                              << "File Size: 1024 Kilobytes" << true;
    // kB means 1000 bytes. 100,000 bytes are no whole number of units of 1024, so the label
    // changes to bytes.
    QTest::newRow("size: 100kB") << size << qint64(1000000) << "100kB"
                                 << "File Count: 10"
                                 << "File Size: 100000 Bytes" << true;
    // The name stands for 4,500,000 KB, or 4,608,000,000 bytes. 10 GiB divided by that is 2.33, so
    // 3 parts.
    QTest::newRow("size: a named size") << size << (qint64(10) << 30) << "DVD (4.7 GB)"
                                        << "File Count: 3"
                                        << "File Size: 4500000 Kilobytes" << true;
    // One byte less than 4 GiB, the largest file FAT32 can hold. 5 GiB therefore need a second
    // part, and the odd size is shown in bytes.
    QTest::newRow("size: FAT32") << size << (qint64(5) << 30) << "FAT32 USB stick (4 GiB - 1)"
                                 << "File Count: 2"
                                 << "File Size: 4294967295 Bytes" << true;
    // The length is 2 to the power of 32, which cut down to 32 bits would read as 0.
    QTest::newRow("size: 4 GiB") << size << (qint64(4) << 30) << "1048576"
                                 << "File Count: 4"
                                 << "File Size: 1048576 Kilobytes" << true;
    // 1,000,000 divided by 3 is 333,333.3 bytes, or 325.52 KB, shown with one decimal.
    QTest::newRow("count: 3 of 1,000,000") << count << qint64(1000000) << "3"
                                           << "File Count: 3"
                                           << "File Size: 325.5 Kilobytes" << true;
    // The estimate divides by the number as typed: 400,000 bytes, or 390.625 KB. The split itself
    // makes two parts from the same text.
    QTest::newRow("count: 2.5 shown as typed") << count << qint64(1000000) << "2.5"
                                               << "File Count: 2.5"
                                               << "File Size: 390.6 Kilobytes" << true;
    // There is nothing to divide by, so both labels fall back to their bare captions; the run
    // refuses a zero with a message.
    QTest::newRow("count: zero") << count << qint64(1000000) << "0"
                                 << "File Count:"
                                 << "File Size:" << true;
    QTest::newRow("count: not a number") << count << qint64(1000000) << "x3"
                                         << "File Count:"
                                         << "File Size:" << false;
    // 2 GiB for each part, again past a signed 32-bit number of bytes. In count mode the one
    // decimal is shown even when it is 0.
    QTest::newRow("count: 6 GiB in 3") << count << (qint64(6) << 30) << "3"
                                       << "File Count: 3"
                                       << "File Size: 2097152.0 Kilobytes" << true;
}

// The file is there before its name is typed, and the size or count is typed last, so the labels
// read afterwards rest on both.
void TestFrmSplit::estimates()
{
    QFETCH(bool, countMode);
    QFETCH(qint64, length);
    QFETCH(QString, typed);
    QFETCH(QString, countLabel);
    QFETCH(QString, sizeLabel);
    QFETCH(bool, splitEnabled);

    sparseFile(QStringLiteral("data.bin"), length);
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("data.bin")));
    if (countMode)
        setCountText(w, typed);
    else
        setSizeText(w, typed);
    QCOMPARE(child<QLabel>(w, "lblEstFileCount")->text(), countLabel);
    QCOMPARE(child<QLabel>(w, "lblEstFileSize")->text(), sizeLabel);
    QCOMPARE(action(w, "mnuSplit")->isEnabled(), splitEnabled);
    // Only the box of the mode in use, and its caption, take input.
    QCOMPARE(child<QLabel>(w, "lblSplitCount")->isEnabled(), countMode);
    QCOMPARE(child<QLabel>(w, "lblSplitSize")->isEnabled(), !countMode);
    QCOMPARE(child<QComboBox>(w, "cmbSplitSize")->isEnabled(), !countMode);
    QCOMPARE(child<QLineEdit>(w, "txtSplitCount")->isEnabled(), countMode);
}

void TestFrmSplit::pickingFromTheList()
{
    sparseFile(QStringLiteral("big.bin"), 10000000);
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("big.bin")));
    auto* combo = child<QComboBox>(w, "cmbSplitSize");
    // Opens the list and clicks the entry with the mouse. Setting the index from code would not
    // do, since picking the entry already shown changes no index. A check that fails in here
    // leaves only this lambda.
    auto pick = [combo](const QString& text) {
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        // Found by its text, so the order of the entries may change without touching this test.
        const QModelIndex index = combo->model()->index(combo->findText(text), 0);
        // An item view takes its mouse events on the viewport, and visualRect gives coordinates of
        // the viewport.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        // The list closes after the click; the labels are read only once it has gone.
        QTRY_VERIFY(!view->isVisible());
    };
    pick(QStringLiteral("E-mail (25 MB)"));
    QCOMPARE(combo->currentText(), QStringLiteral("E-mail (25 MB)"));
    // Parts that fit a 25 MB limit once an attachment is a third larger.
    QCOMPARE(child<QLabel>(w, "lblEstFileCount")->text(), QStringLiteral("File Count: 1"));
    // 18,000 KB are 18,432,000 bytes; a third more makes 24,576,000, just under 25,000,000.
    QCOMPARE(child<QLabel>(w, "lblEstFileSize")->text(),
             QStringLiteral("File Size: 18000 Kilobytes"));
    // The box shows the name from its start.
    QCOMPARE(combo->lineEdit()->cursorPosition(), 0);
    // Picking the entry already shown changes no text, and still brings the estimates up to date.
    sparseFile(QStringLiteral("big.bin"), 60000000);
    pick(QStringLiteral("E-mail (25 MB)"));
    // 60,000,000 divided by 18,432,000 is 3.26, so 4 parts. A label still at 1 would show that the
    // new length of the file was not read.
    QCOMPARE(child<QLabel>(w, "lblEstFileCount")->text(), QStringLiteral("File Count: 4"));
    pick(QStringLiteral("1440"));
    // 60,000,000 divided by 1,474,560 is 40.69, so 41 parts.
    QCOMPARE(child<QLabel>(w, "lblEstFileCount")->text(), QStringLiteral("File Count: 41"));
    QCOMPARE(child<QLabel>(w, "lblEstFileSize")->text(),
             QStringLiteral("File Size: 1440 Kilobytes"));
}

void TestFrmSplit::countTrimmedAsTyped()
{
    sparseFile(QStringLiteral("data.bin"), 1000000);
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("data.bin")));
    auto* count = child<QLineEdit>(w, "txtSplitCount");
    setCountText(w, QStringLiteral(" 4"));
    // The blank before the digit goes as soon as the text is a number.
    QCOMPARE(count->text(), QStringLiteral("4"));
    // A blank after the digit is taken off just the same, so the text does not change.
    QTest::keyClick(count, Qt::Key_Space);
    QCOMPARE(count->text(), QStringLiteral("4"));
    QCOMPARE(child<QLabel>(w, "lblEstFileCount")->text(), QStringLiteral("File Count: 4"));
    // 250,000 bytes for each of the 4 parts, divided by 1024, are 244.14 KB.
    QCOMPARE(child<QLabel>(w, "lblEstFileSize")->text(),
             QStringLiteral("File Size: 244.1 Kilobytes"));
    // Typing goes on at the end.
    QTest::keyClick(count, Qt::Key_0);
    // Rewriting the text must leave the cursor at its end. Left at the start, the same key would
    // give "04".
    QCOMPARE(count->text(), QStringLiteral("40"));
}

// Each row lists the exact length of every part expected, in order; the last one takes what is
// left.
void TestFrmSplit::partSizeHandedOver_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("countMode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("parts");

    // 1,474,560 bytes.
    const qint64 s1440 = 1440 * 1024;
    // Six full parts take 8,847,360 bytes, which leaves 1,152,640 for the seventh.
    QTest::newRow("10,000,000 at 1440")
        << qint64(10000000) << false << "1440"
        << QList<qint64>{s1440, s1440, s1440, s1440, s1440, s1440, 10000000 - 6 * s1440};
    // A half goes to the even neighbour: 1440.5 to 1440 here, 1441.5 to 1442 in the next row.
    // Rounding halves up would give 1441 for this one.
    QTest::newRow("1440.5 goes to 1440")
        << qint64(3000000) << false << "1440.5" << QList<qint64>{s1440, s1440, 3000000 - 2 * s1440};
    // 1442 KB are 1,476,608 bytes, so two parts leave 46,784.
    QTest::newRow("1441.5 goes to 1442")
        << qint64(3000000) << false << "1441.5"
        << QList<qint64>{1442 * 1024, 1442 * 1024, 3000000 - 2 * 1442 * 1024};
    // By count the parts are the ceiling of the length over the count, so there are as many
    // as the estimate says.
    QTest::newRow("count 3 of 1,000,000")
        << qint64(1000000) << true << "3" << QList<qint64>{333334, 333334, 333332};
    // Two parts of 500,000 bytes, while the estimate for the same text shows the count as typed.
    QTest::newRow("count 2.5 splits by 2")
        << qint64(1000000) << true << "2.5" << QList<qint64>{500000, 500000};
    // The ceiling of 10 over 3 is 4, so the parts are 4, 4 and 2. The blanks make no difference.
    QTest::newRow("count with blanks") << qint64(10) << true << " 3 " << QList<qint64>{4, 4, 2};
    // Sizes as GNU split takes them, and a named one from the list.
    QTest::newRow("1k") << qint64(2500) << false << "1k" << QList<qint64>{1024, 1024, 452};
    // "1k" and "1KiB" both mean 1024 bytes: 2500 gives two full parts and 452 left over.
    QTest::newRow("1KiB") << qint64(2500) << false << "1KiB" << QList<qint64>{1024, 1024, 452};
    // The B after the k without an i makes it 1000 bytes.
    QTest::newRow("1kB") << qint64(2500) << false << "1kB" << QList<qint64>{1000, 1000, 500};
    // Two parts of 18,432,000 bytes leave 3,136,000.
    QTest::newRow("named") << qint64(40000000) << false << "E-mail (25 MB)"
                           << QList<qint64>{18432000, 18432000, 40000000 - 2 * 18432000};
    // No part size gives 11 parts of 10 bytes: the split makes the 10 the estimate shows.
    QTest::newRow("count above the length") << qint64(10) << true << "11" << QList<qint64>(10, 1);
}

// Compares the estimate's promise with the files on disk, by running the split and measuring what
// it wrote.
void TestFrmSplit::partSizeHandedOver()
{
    QFETCH(qint64, length);
    QFETCH(bool, countMode);
    QFETCH(QString, text);
    QFETCH(QList<qint64>, parts);

    sparseFile(QStringLiteral("data.bin"), length);
    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Unchecked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("data.bin")));
    if (countMode)
        setCountText(w, text);
    else
        setSizeText(w, text);
    trigger(w, "mnuSplit");
    // No box was shown, so the split was neither refused nor failed. Checked first, as it explains
    // the most when the parts are wrong.
    QCOMPARE(MsgBox::shown().size(), 0);
    QList<qint64> written;
    // Walks up from part 1 and takes a negative length as "no such file". A part too many is found
    // this way as well, since the walk goes on past the expected number.
    for (int k = 1; Files::length(path(QStringLiteral("data.bin.%1").arg(k))) >= 0; ++k)
        written << Files::length(path(QStringLiteral("data.bin.%1").arg(k)));
    QCOMPARE(written, parts);
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
             QStringLiteral("Split Count: Finished (%1 Files)").arg(parts.size()));
}

// Texts that can be read as numbers but give no usable split. They leave the menu entry enabled,
// so the refusal has to come from the run.
void TestFrmSplit::refusals_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("countMode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString size = QStringLiteral("Please specify a valid split size!");
    const QString count = QStringLiteral("Please specify a valid number of files!");
    QTest::newRow("size 0") << qint64(1000) << false << "0" << size;
    QTest::newRow("negative size") << qint64(1000) << false << "-5" << size;
    // One more than 1,099,511,627,776 KB, which are 1 PiB.
    QTest::newRow("size beyond 1 PiB") << qint64(1000) << false << "1099511627777" << size;
    // 1,048,576 GiB are 1 PiB, and this is one more. The limit has to hold after the unit is
    // applied.
    QTest::newRow("size with a unit beyond 1 PiB") << qint64(1000) << false << "1048577G" << size;
    // The file is exactly 32,767 parts of 1 KB long, one more than the 32,766 allowed.
    QTest::newRow("size giving 32767 parts") << qint64(32767) * 1024 << false << "1" << size;
    QTest::newRow("count 0") << qint64(1000) << true << "0" << count;
    // 32,767 bytes by 32,767 files is one byte each, so again one part above the limit.
    QTest::newRow("count needing 32767 parts") << qint64(32767) << true << "32767" << count;
}

// A refusal shows one message, puts the focus where the mistake is and writes nothing.
void TestFrmSplit::refusals()
{
    QFETCH(qint64, length);
    QFETCH(bool, countMode);
    QFETCH(QString, text);
    QFETCH(QString, message);

    sparseFile(QStringLiteral("data.bin"), length);
    frmsplit* w = openWindow();
    QVERIFY(w);
    w->activateWindow();
    auto* name = child<QLineEdit>(w, "txtFileName");
    typeInto(name, path(QStringLiteral("data.bin")));
    if (countMode)
        setCountText(w, text);
    else
        setSizeText(w, text);
    // The focus starts in the name box, so that the check after the run can see it move.
    name->setFocus();
    QCOMPARE(w->focusWidget(), name);
    // Queued before the trigger, since the message is asked and answered inside it.
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");

    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().text, message);
    QCOMPARE(MsgBox::shown().first().style, MsgBox::OkOnly | MsgBox::Critical);
    QCOMPARE(MsgBox::shown().first().title, QStringLiteral("File Read Error"));
    // The casts give both branches of the conditional one type; the box in question is the one of
    // the mode in use.
    QWidget* box = countMode ? static_cast<QWidget*>(child<QLineEdit>(w, "txtSplitCount"))
                             : static_cast<QWidget*>(child<QComboBox>(w, "cmbSplitSize"));
    // An editable combo box hands the focus to the editor inside it, so a child of the box is
    // accepted too.
    QVERIFY(w->focusWidget() == box || box->isAncestorOf(w->focusWidget()));
    // Neither the first part nor the script: the refusal comes before any file is written.
    QVERIFY(!QFile::exists(path(QStringLiteral("data.bin.1"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("data.bin.bat"))));
}

void TestFrmSplit::emptyFileIsRefused()
{
    sparseFile(QStringLiteral("empty.bin"), 0);
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("empty.bin")));
    // One file is a valid number, so the emptiness of the file is the one thing left to refuse.
    setCountText(w, QStringLiteral("1"));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().text,
             path(QStringLiteral("empty.bin")) + " is empty: there is nothing to split.");
    // Nothing is written for it, no empty first part and no script.
    QVERIFY(!QFile::exists(path(QStringLiteral("empty.bin.1"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("empty.bin.bat"))));
}

void TestFrmSplit::missingFileIsRefused()
{
    frmsplit* w = openWindow();
    QVERIFY(w);
    // A fresh window: both entries enabled, an empty name.
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");
    QCOMPARE(MsgBox::shown().size(), 1);
    // The name in the brackets is blank, because nothing was typed yet.
    QCOMPARE(MsgBox::shown().first().text, QStringLiteral("File Not Found ()"));
    QCOMPARE(MsgBox::shown().first().title, QStringLiteral("File Read Error"));
    // After the refusal both entries follow the name in the box, and for a blank name there is
    // neither a file nor a first part.
    QVERIFY(!action(w, "mnuSplit")->isEnabled());
    QVERIFY(!action(w, "mnujoin")->isEnabled());

    // A join names the target, not its first part; a hidden or folder name counts as missing.
    writeFile(QStringLiteral("t.bin"), "x");
    // A folder with the name of the first part. The checks that follow show that it does not count
    // as a part.
    QDir(m_dir.path()).mkdir(QStringLiteral("t.bin.1"));
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("t.bin")));
    QVERIFY(!action(w, "mnujoin")->isEnabled());
    action(w, "mnujoin")->setEnabled(true); // as at load, before the name changes
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnujoin");
    // The list of boxes goes on growing within a test, so the second message is entry 1.
    QCOMPARE(MsgBox::shown().size(), 2);
    QCOMPARE(MsgBox::shown().at(1).text,
             QStringLiteral("File Not Found (") + path(QStringLiteral("t.bin")) + ")");
    // After the refusal the entries follow the disk again: the file itself can be split, but there
    // is no first part to join.
    QVERIFY(!action(w, "mnujoin")->isEnabled());
    QVERIFY(action(w, "mnuSplit")->isEnabled());
    // Other tests write a file of this name, which a folder left behind would block.
    QDir(m_dir.path()).rmdir(QStringLiteral("t.bin.1"));
}

void TestFrmSplit::browse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("joinEnabled");
    QTest::addColumn<bool>("splitEnabled");

    // Any part of the set stands for its target. The target itself is not on the disk, so there is
    // nothing to split, while part 1 is there to join.
    QTest::newRow("part file") << "film.avi.3"
                               << "film.avi" << true << false;
    QTest::newRow("plain extension") << "notes.txt"
                                     << "notes.txt" << false << true;
    // A name made of digits alone is no part number without a dot and a name before it.
    QTest::newRow("no dot") << "2000"
                            << "2000" << false << true;
}

void TestFrmSplit::browse()
{
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    QFETCH(bool, joinEnabled);
    QFETCH(bool, splitEnabled);

    QDir(m_dir.path()).mkpath(QStringLiteral("pick"));
    const QString folder = path(QStringLiteral("pick"));
    // film.avi itself is left out on purpose of the row for the part: only film.avi.1 and
    // film.avi.3 exist.
    for (const char* name : {"film.avi.1", "film.avi.3", "notes.txt", "2000"})
        writeFile(QStringLiteral("pick/") + QLatin1String(name), "data");
    // The folder stored here is where the dialog must open, which the handler below records.
    QVERIFY(Settings::save(QStringLiteral("InitDir"), folder));

    frmsplit* w = openWindow();
    QVERIFY(w);
    QString openedIn;
    // Set up before the trigger, because Browse does not return until its dialog has closed.
    DialogDriver::whenShown([&](QFileDialog* dialog) {
        openedIn = dialog->directory().absolutePath();
        DialogDriver::typeAndAccept(dialog, chosen);
    });
    trigger(w, "mnuBrowse");
    QCOMPARE(openedIn, QDir(folder).absolutePath());
    // The box gets the bare name and not the full path. That works because Browse also makes the
    // chosen folder the current directory, which is checked below.
    QCOMPARE(child<QLineEdit>(w, "txtFileName")->text(), shown);
    QCOMPARE(action(w, "mnujoin")->isEnabled(), joinEnabled);
    QCOMPARE(action(w, "mnuSplit")->isEnabled(), splitEnabled);
    // Stored in the system's own notation and with a separator at the end, also when the setting
    // had none before.
    QCOMPARE(stored(QStringLiteral("InitDir")),
             QDir::toNativeSeparators(QDir(folder).absolutePath()) + QDir::separator());
    QCOMPARE(QDir::currentPath(), QDir(folder).absolutePath());
    for (const char* name : {"film.avi.1", "film.avi.3", "notes.txt", "2000"})
        QFile::remove(path(QStringLiteral("pick/") + QLatin1String(name)));
}

void TestFrmSplit::browseCancelled()
{
    QVERIFY(Settings::save(QStringLiteral("InitDir"), m_dir.path()));
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), QStringLiteral("kept.bin"));
    bool ran = false;
    // The flag tells that a dialog really came up. Without it the test would also pass if Browse
    // did nothing.
    DialogDriver::whenShown([](QFileDialog* dialog) { dialog->reject(); }, &ran);
    trigger(w, "mnuBrowse");
    QVERIFY(ran);
    QCOMPARE(child<QLineEdit>(w, "txtFileName")->text(), QStringLiteral("kept.bin"));
    // Still without the separator that an accepted choice adds at the end, so the setting was not
    // written again.
    QCOMPARE(stored(QStringLiteral("InitDir")), m_dir.path());
    // The current directory moves only with an accepted choice.
    QCOMPARE(QDir::currentPath(), m_home);
}

void TestFrmSplit::typedNames_data()
{
    QTest::addColumn<QString>("typed"); // "@" stands for the work folder
    QTest::addColumn<QString>("meant");
    QTest::addColumn<bool>("byReturn"); // Return in the box, or straight to Join
    QTest::newRow("a part, Return") << "@Videos/movie.avi.3"
                                    << "@Videos/movie.avi" << true;
    QTest::newRow("a part, then Join") << "@Videos/movie.avi.3"
                                       << "@Videos/movie.avi" << false;
#ifndef Q_OS_WIN
    // The tilde stands for the folder in HOME, which the test points at the work folder.
    QTest::newRow("in the home folder") << "~/Videos/movie.avi.2"
                                        << "@Videos/movie.avi" << true;
#endif
    // Without part 1 beside it, a numbered name is a file of its own.
    QTest::newRow("no part 1 beside it") << "@Videos/notes.2023"
                                         << "@Videos/notes.2023" << true;
}

// A typed name goes as a drop or Browse: a part's names its target.
void TestFrmSplit::typedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, meant);
    QFETCH(bool, byReturn);
    const QString home = m_dir.path() + QLatin1Char('/');
    // The placeholder is filled in here because the path of the work folder is not known when the
    // rows are written.
    typed.replace(QLatin1Char('@'), home);
    meant.replace(QLatin1Char('@'), home);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Videos")));
    const QByteArray content = TestFiles::randomBytes(2500, 8);
    // 2500 bytes in parts of 1000, 1000 and 500; mid() stops at the end of the data.
    for (int k = 1; k <= 3; ++k)
        writeFile(QStringLiteral("Videos/movie.avi.%1").arg(k), content.mid((k - 1) * 1000, 1000));
    writeFile(QStringLiteral("Videos/notes.2023"), "notes");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    // Puts HOME back however the test ends, including the early returns of a failed check.
    const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });

    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Unchecked);
    auto* name = child<QLineEdit>(w, "txtFileName");
    name->setFocus();
    typeInto(name, typed);
    QCOMPARE(name->text(), typed); // not while typing
    if (byReturn) {
        // Return is one of the moments at which a part's name is turned into its target; starting
        // a join is the other.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(name->text(), meant);
        return;
    }
    // No Return was pressed, so the join has to turn "movie.avi.3" into "movie.avi" itself.
    trigger(w, "mnujoin");
    QCOMPARE(name->text(), meant);
    // All three parts were joined in order, and the numbered name typed was not taken as the
    // target.
    QCOMPARE(readFile(QStringLiteral("Videos/movie.avi")), content);
}

void TestFrmSplit::settingsSurviveReopening_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Close") << true;
    QTest::newRow("close box") << false;
}

void TestFrmSplit::settingsSurviveReopening()
{
    QFETCH(bool, byMenu);
    QPointer<frmsplit> w = openWindow();
    QVERIFY(w);
    // The size goes in first, because setting the count switches to count mode, which disables the
    // size box.
    setSizeText(w, QStringLiteral("700"));
    setCountText(w, QStringLiteral("5"));
    // The box starts out checked, so one click clears it.
    QTest::mouseClick(child<QCheckBox>(w, "chkDeleteParts"), Qt::LeftButton);
    QCOMPARE(child<QCheckBox>(w, "chkDeleteParts")->checkState(), Qt::Unchecked);
    // A name that must not come back: the file name is not among the choices kept.
    typeInto(child<QLineEdit>(w, "txtFileName"), QStringLiteral("gone.bin"));
    if (byMenu)
        trigger(w, "mnuclose");
    else
        QVERIFY(w->close());
    // Closing deletes the window later, from the event loop, so the pointer is waited for and not
    // checked at once.
    QTRY_VERIFY(w.isNull());

    QCOMPARE(stored(QStringLiteral("SplitSize")), QStringLiteral("700"));
    QCOMPARE(stored(QStringLiteral("SplitCount")), QStringLiteral("5"));
    // "True" is count mode, the same text that storedValuesAreRead feeds in.
    QCOMPARE(stored(QStringLiteral("SplitOption")), QStringLiteral("True"));
    // 0 is the cleared box.
    QCOMPARE(stored(QStringLiteral("DeleteParts")), QStringLiteral("0"));

    frmsplit* again = openWindow();
    QVERIFY(again);
    QVERIFY(child<QRadioButton>(again, "optSplit_1")->isChecked());
    QVERIFY(child<QLineEdit>(again, "txtSplitCount")->isEnabled());
    QVERIFY(child<QLabel>(again, "lblSplitCount")->isEnabled());
    QVERIFY(!child<QComboBox>(again, "cmbSplitSize")->isEnabled());
    QVERIFY(!child<QLabel>(again, "lblSplitSize")->isEnabled());
    // The size is kept although count mode was in use, so switching back finds it.
    QCOMPARE(child<QComboBox>(again, "cmbSplitSize")->currentText(), QStringLiteral("700"));
    QCOMPARE(child<QLineEdit>(again, "txtSplitCount")->text(), QStringLiteral("5"));
    QCOMPARE(child<QCheckBox>(again, "chkDeleteParts")->checkState(), Qt::Unchecked);
    QCOMPARE(child<QLineEdit>(again, "txtFileName")->text(), QString());
}

void TestFrmSplit::exitWritesNothing()
{
    QPointer<frmsplit> w = openWindow();
    QVERIFY(w);
    // Moves two choices away from their defaults, so that a write at exit would be seen in the
    // store.
    setCountText(w, QStringLiteral("9"));
    // Exit ends the program's event loop at once; the split window is never asked to close.
    QTimer::singleShot(0, m_main, [this] { trigger(m_main, "mnuFileExit"); });
    // The timer fires inside this call and Exit ends it again; 0 is the code of a normal end.
    QCOMPARE(QCoreApplication::exec(), 0);
    // The window was neither closed nor deleted. The choices are written on closing, so nothing is
    // stored.
    QVERIFY(!w.isNull());
    QVERIFY(w->isVisible());
    QCOMPARE(stored(QStringLiteral("SplitOption")), QStringLiteral("<missing>"));
    QCOMPARE(stored(QStringLiteral("SplitCount")), QStringLiteral("<missing>"));
}

// One full round through the menu: browse, split, move the source away, join, compare.
void TestFrmSplit::splitAndJoinBackThroughMenu()
{
    const QByteArray content = TestFiles::randomBytes(2500, 1);
    writeFile(QStringLiteral("data.bin"), content);
    QVERIFY(Settings::save(QStringLiteral("InitDir"), m_dir.path()));
    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Unchecked);
    DialogDriver::whenShown(
        [](QFileDialog* d) { DialogDriver::typeAndAccept(d, QStringLiteral("data.bin")); });
    trigger(w, "mnuBrowse");
    // Browse made the folder the current directory, so the bare name is enough for both runs that
    // follow.
    QCOMPARE(child<QLineEdit>(w, "txtFileName")->text(), QStringLiteral("data.bin"));
    // 1 KB for each part: 2500 bytes give 1024, 1024 and 452.
    setSizeText(w, QStringLiteral("1"));

    PaintedTexts painted(child<QLabel>(w, "lblFileCount"));
    // The second number is the step in milliseconds. The start is read at 09:30:00 and the finish
    // one step later, at 09:30:02, which makes the elapsed time exactly 2.00 seconds.
    Clock::setForTests(QDateTime(QDate(2026, 12, 22), QTime(9, 30)), 2000);
    trigger(w, "mnuSplit");
    VERIFY_PAINTED(painted, {"Split Count: 1 of 3", "Split Count: 2 of 3", "Split Count: 3 of 3",
                             "Split Count: Finished (3 Files)"});
    QCOMPARE(readFile(QStringLiteral("data.bin.1")), content.left(1024));
    // The last part holds the 452 bytes from 2048 on.
    QCOMPARE(readFile(QStringLiteral("data.bin.3")), content.mid(2048));
    QVERIFY(QFile::exists(path(QStringLiteral("data.bin.bat"))));
    auto* bar = child<ctlProgress>(w, "ctlProgress1");
    QCOMPARE(bar->Caption(), QStringLiteral("Finished Splitting"));
    QCOMPARE(bar->CaptionStyle(), 1);
    // The bar counts bytes and not parts, so a full bar stands at the length of the file.
    QCOMPARE(bar->Max(), 2500);
    QCOMPARE(bar->value(), 2500);
    QCOMPARE(child<QLabel>(w, "lblStart")->text(), "Start Time: 22 Dec 2026 09:30:00");
    QCOMPARE(child<QLabel>(w, "lblFinish")->text(), "Finish Time: 22 Dec 2026 09:30:02");
    QCOMPARE(child<QLabel>(w, "lblElapsed")->text(), "Elapsed Time: 2.00 seconds");
    // Idle again: the entries follow the disk, the size box and both options are back.
    QVERIFY(action(w, "mnuSplit")->isEnabled());
    QVERIFY(action(w, "mnujoin")->isEnabled());
    QVERIFY(w->cursor().shape() == Qt::ArrowCursor);
    QVERIFY(child<QComboBox>(w, "cmbSplitSize")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtSplitCount")->isEnabled());
    QVERIFY(child<QRadioButton>(w, "optSplit_0")->isEnabled());
    QVERIFY(child<QRadioButton>(w, "optSplit_1")->isEnabled());

    // Moves the source out of the way and does not delete it. With the target's name free the join
    // has no overwrite question to ask, which the check for no boxes relies on.
    QVERIFY(QFile::rename(path(QStringLiteral("data.bin")), path(QStringLiteral("orig.bin"))));
    // Typed again, since a file that vanishes outside the window changes nothing in it by itself.
    typeInto(child<QLineEdit>(w, "txtFileName"), QStringLiteral("data.bin"));
    // The recorder has seen the split; the order check for the join has to begin with the join's
    // own first text.
    painted.texts.clear();
    trigger(w, "mnujoin");
    QCOMPARE(MsgBox::shown().size(), 0);
    // The counting texts say "Join Count", but the final one says "File Count".
    VERIFY_PAINTED(painted, {"Join Count: 1 of 3", "Join Count: 2 of 3", "Join Count: 3 of 3",
                             "File Count: Finished (3 Files)"});
    QCOMPARE(readFile(QStringLiteral("data.bin")), content);
    // Delete mode was turned off above, so a finished join leaves the parts.
    QVERIFY(QFile::exists(path(QStringLiteral("data.bin.1"))));
    QCOMPARE(bar->Caption(), QStringLiteral("Finished Joining"));
    QCOMPARE(bar->CaptionStyle(), 1);
    QCOMPARE(bar->Max(), 2500);
    QCOMPARE(bar->value(), 2500);
    QVERIFY(w->cursor().shape() == Qt::ArrowCursor);
    QVERIFY(action(w, "mnuSplit")->isEnabled());
    QVERIFY(action(w, "mnujoin")->isEnabled());
}

// The step is the time between the readings at the start and at the finish of the run, so each
// expected text can be worked out from start plus step.
void TestFrmSplit::runsAreTimed_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("finishText");
    QTest::addColumn<QString>("elapsedText");
    const QDateTime morning(QDate(2026, 12, 22), QTime(10, 0, 0));
    const QDateTime lateNight(QDate(2026, 12, 22), QTime(23, 59, 59, 500));
    // The finish is 10:00:01.5 and is shown as 10:00:01: the clock texts drop the fraction, while
    // the elapsed time keeps two decimals of it.
    QTest::newRow("split") << QByteArray("mnuSplit") << morning << 1500
                           << "Start Time: 22 Dec 2026 10:00:00"
                           << "Finish Time: 22 Dec 2026 10:00:01"
                           << "Elapsed Time: 1.50 seconds";
    // A quarter of a second leaves both clock texts equal. An elapsed time below one second has no
    // zero before the point.
    QTest::newRow("join") << QByteArray("mnujoin") << morning << 250
                          << "Start Time: 22 Dec 2026 10:00:00"
                          << "Finish Time: 22 Dec 2026 10:00:00"
                          << "Elapsed Time: .25 seconds";
    // 23:59:59.5 plus one second is 00:00:00.5 on the next day. The date has to move on, and the
    // elapsed time must not come out negative.
    QTest::newRow("split across midnight")
        << QByteArray("mnuSplit") << lateNight << 1000 << "Start Time: 22 Dec 2026 23:59:59"
        << "Finish Time: 23 Dec 2026 00:00:00"
        << "Elapsed Time: 1.00 seconds";
    // An hour later it is 00:59:59.5. The elapsed time stays in seconds and is not turned into
    // hours.
    QTest::newRow("join across midnight")
        << QByteArray("mnujoin") << lateNight << 3600 * 1000 << "Start Time: 22 Dec 2026 23:59:59"
        << "Finish Time: 23 Dec 2026 00:59:59"
        << "Elapsed Time: 3600.00 seconds";
}

void TestFrmSplit::runsAreTimed()
{
    QFETCH(QByteArray, menu);
    QFETCH(QDateTime, start);
    QFETCH(int, stepMs);
    QFETCH(QString, startText);
    QFETCH(QString, finishText);
    QFETCH(QString, elapsedText);
    writeFile(QStringLiteral("timed.bin"), TestFiles::randomBytes(3000, 7));
    // For a join the content becomes a single part and the target is removed, so that no overwrite
    // question gets in the way.
    if (menu == "mnujoin") {
        writeFile(QStringLiteral("timed.bin.1"), TestFiles::randomBytes(3000, 7));
        QVERIFY(QFile::remove(path(QStringLiteral("timed.bin"))));
    }
    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Unchecked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("timed.bin")));
    setSizeText(w, QStringLiteral("1"));
    // Set as late as possible, so that nothing read while the window was opened and filled can
    // move the clock on.
    Clock::setForTests(start, stepMs);
    trigger(w, menu.constData());
    QCOMPARE(child<QLabel>(w, "lblStart")->text(), startText);
    QCOMPARE(child<QLabel>(w, "lblFinish")->text(), finishText);
    QCOMPARE(child<QLabel>(w, "lblElapsed")->text(), elapsedText);
}

void TestFrmSplit::overwriteQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes") << int(MsgBox::Yes);
    QTest::newRow("No") << int(MsgBox::No);
}

void TestFrmSplit::overwriteQuestion()
{
    QFETCH(int, answer);
    writeFile(QStringLiteral("t.bin"), "old content");
    writeFile(QStringLiteral("t.bin.1"), "new b");
    writeFile(QStringLiteral("t.bin.2"), "ytes");
    // With a bare name in the box, the question must name the file as typed and not with its full
    // path.
    QDir::setCurrent(m_dir.path());
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), QStringLiteral("t.bin"));
    // Kept to show further down that a refused join does not begin a run.
    const QString startBefore = child<QLabel>(w, "lblStart")->text();
    MsgBox::setNextAnswer(MsgBox::Answer(answer));
    trigger(w, "mnujoin");

    QCOMPARE(MsgBox::shown().size(), 1);
    const MsgBox::Shown asked = MsgBox::shown().first();
    // The two sentences are parted by a carriage return alone.
    QCOMPARE(asked.text, QStringLiteral("Output file (t.bin) already exists.\rAre you sure you "
                                        "want to overwrite it?"));
    // Enter answers No: the old file stays unless the user chooses otherwise.
    QCOMPARE(asked.style, MsgBox::YesNo | MsgBox::Question | MsgBox::DefaultButton2);
    QCOMPARE(asked.title, QStringLiteral("Overwrite Warning"));
    if (answer == MsgBox::Yes) {
        // "new b" and "ytes" in order, with nothing of the old content left.
        QCOMPARE(readFile(QStringLiteral("t.bin")), QByteArray("new bytes"));
        QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
                 QStringLiteral("File Count: Finished (2 Files)"));
    } else {
        QCOMPARE(readFile(QStringLiteral("t.bin")), QByteArray("old content"));
        QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
                 QStringLiteral("Join Count: Output File Exists"));
        // The question comes before the run begins, so after No the start time and the bar are as
        // they were.
        QCOMPARE(child<QLabel>(w, "lblStart")->text(), startBefore);
        QCOMPARE(child<ctlProgress>(w, "ctlProgress1")->Caption(), QString());
    }
    QVERIFY(!w->isRunning());
    // Delete mode is on by default: after the join the parts are gone, and with them "Join File".
    QCOMPARE(action(w, "mnujoin")->isEnabled(), answer == MsgBox::No);
    QCOMPARE(QFile::exists(path(QStringLiteral("t.bin.2"))), answer == MsgBox::No);
}

void TestFrmSplit::targetThatStaysIsNotJoinedInto()
{
    writeFile(QStringLiteral("t.bin"), "old content");
    writeFile(QStringLiteral("t.bin.1"), "new");
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("t.bin")));
    // Two answers, used in the order they are queued: Yes to the overwrite question, then Ok to
    // the failure message.
    MsgBox::setNextAnswer(MsgBox::Yes);
    MsgBox::setNextAnswer(MsgBox::Ok);
    // The joined file cannot take the old one's name: the old one stays whole, and the new
    // content goes.
    Files::Faults::failAt(Files::Faults::Op::Rename, QStringLiteral("t.bin"));
    trigger(w, "mnujoin");
    // Lifted before the checks, so that a fault cannot touch the file calls they make.
    Files::Faults::reset();
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(), QStringLiteral("Join Count: Write Error"));
    QCOMPARE(readFile(QStringLiteral("t.bin")), QByteArray("old content"));
    QCOMPARE(readFile(QStringLiteral("t.bin.1")), QByteArray("new"));
    // Lists hidden files as well. The joined content is written under another name and renamed at
    // the end, and this shows that the other file is gone after the failed rename.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"t.bin", "t.bin.1"}));
    QVERIFY(!w->isRunning());
}

void TestFrmSplit::noPartsLeft()
{
    // The first part file vanished between the menu's check and the run.
    frmsplit* w = openWindow();
    QVERIFY(w);
    // Compared afterwards: a join without parts must not set a start time.
    const QString before = child<QLabel>(w, "lblStart")->text();
    // Called directly with a name that has no parts. The menu's own check would stop such a name
    // before it reached this function.
    QVERIFY(!w->JoinFiles(path(QStringLiteral("none.bin"))));
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
             QStringLiteral("Join Count: No Input Files"));
    QCOMPARE(child<QLabel>(w, "lblStart")->text(), before);
    QVERIFY(!QFile::exists(path(QStringLiteral("none.bin"))));
    QVERIFY(!w->isRunning());
    // The options are off during a run; here they are usable again.
    QVERIFY(child<QRadioButton>(w, "optSplit_0")->isEnabled());
}

// Each row names one file call that fails and the texts the count label must paint up to that
// point. The last text decides whether it is a read or a write error, and the message title
// follows from it.
void TestFrmSplit::failureOutcomes_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("file"); // the file the fault hits
    QTest::addColumn<int>("nth");      // at its nth call of op
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("cause"); // the label's tool tip, for the file in the work folder

    using Op = Files::Faults::Op;
    // The count goes up when a part is begun, so "2 of 3" is still painted for the part that
    // fails.
    QTest::newRow("split: second part cannot be written")
        << false << int(Op::Write) << "s.bin.2" << 1
        << QStringList{"Split Count: 1 of 3", "Split Count: 2 of 3", "Split Count: Write Error"}
        << "simulated failure while writing s.bin.2";
    // The source is read once, in large blocks: its second read is the one at its end, after
    // the three parts took their bytes from the first.
    QTest::newRow("split: source read fails")
        << false << int(Op::Read) << "s.bin" << 2
        << QStringList{"Split Count: 1 of 3", "Split Count: 3 of 3", "Split Count: Read Error"}
        << "simulated failure while reading s.bin";
    // The target is opened before the first part is counted, so the error is the only text.
    QTest::newRow("join: target cannot be opened")
        << true << int(Op::Open) << "s.bin" << 1 << QStringList{"Join Count: Write Error"}
        << "simulated failure while writing s.bin";
    // A part that cannot be opened is not counted: after the first part the error follows
    // directly.
    QTest::newRow("join: second part cannot be opened")
        << true << int(Op::Open) << "s.bin.2" << 1
        << QStringList{"Join Count: 1 of 3", "Join Count: Read Error"}
        << "simulated failure while reading s.bin.2";
    // The disk is waited for at the end: a failure found then is no success.
    QTest::newRow("split: the last part does not reach the disk")
        << false << int(Op::Flush) << "s.bin.3" << 1
        << QStringList{"Split Count: 1 of 3", "Split Count: 2 of 3", "Split Count: 3 of 3",
                       "Split Count: Write Error"}
        << "simulated failure while writing s.bin.3";
    // All three parts are through when this failure comes, and still the run must not end as
    // finished.
    QTest::newRow("join: the target does not reach the disk")
        << true << int(Op::Flush) << "s.bin" << 1
        << QStringList{"Join Count: 1 of 3", "Join Count: 2 of 3", "Join Count: 3 of 3",
                       "Join Count: Write Error"}
        << "simulated failure while writing s.bin";
}

void TestFrmSplit::failureOutcomes()
{
    QFETCH(bool, join);
    QFETCH(int, op);
    QFETCH(QString, file);
    QFETCH(int, nth);
    QFETCH(QStringList, texts);
    QFETCH(QString, cause);

    // 3000 bytes at 1 KB are parts of 1024, 1024 and 952.
    const QByteArray content = TestFiles::randomBytes(3000, 2);
    writeFile(QStringLiteral("s.bin"), content);
    // A join needs the parts and no target. The source is taken away so that no overwrite question
    // is asked.
    if (join) {
        writeFile(QStringLiteral("s.bin.1"), content.left(1024));
        writeFile(QStringLiteral("s.bin.2"), content.mid(1024, 1024));
        writeFile(QStringLiteral("s.bin.3"), content.mid(2048));
        QFile::remove(path(QStringLiteral("s.bin")));
    }
    frmsplit* w = openWindow();
    QVERIFY(w);
    // Delete mode on: a failed join must leave every part in place.
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Checked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("s.bin")));
    setSizeText(w, QStringLiteral("1"));
    PaintedTexts painted(child<QLabel>(w, "lblFileCount"));
    // Armed after the window has looked at the files, so the nth call is counted from the start of
    // the run on.
    Files::Faults::failAt(Files::Faults::Op(op), file, nth);
    // The rows name the file without its folder. The last word is cut off and put back with its
    // path: "... writing s.bin.2" becomes "... writing" followed by the full path of s.bin.2.
    cause = cause.section(QLatin1Char(' '), 0, -2) + QLatin1Char(' ') +
            path(cause.section(QLatin1Char(' '), -1));
    // The cause goes to standard error as well.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(texts.last() + QStringLiteral(": ") + cause));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, join ? "mnujoin" : "mnuSplit");
    // Lifted before the checks below, which look at files themselves.
    Files::Faults::reset();

    VERIFY_PAINTED(painted, texts);
    // The failure is told in a box, in the system's words, once the run is over.
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().text, cause);
    QCOMPARE(MsgBox::shown().first().style, MsgBox::OkOnly | MsgBox::Critical);
    // The title follows the kind of error in the last text, so a failed read in a split is a read
    // error as well.
    QCOMPARE(MsgBox::shown().first().title, texts.last().endsWith(QLatin1String("Read Error"))
                                                ? QStringLiteral("File Read Error")
                                                : QStringLiteral("File Write Error"));
    // The bar no longer claims a run is going.
    auto* bar = child<ctlProgress>(w, "ctlProgress1");
    QCOMPARE(bar->Caption(), join ? QStringLiteral("Join Failed") : QStringLiteral("Split Failed"));
    QCOMPARE(bar->CaptionStyle(), 1);
    QVERIFY(!action(w, "mnuCancel")->isEnabled());
    // The label keeps its fixed text; the cause, naming the file, is its tool tip.
    QCOMPARE(child<QLabel>(w, "lblFileCount")->toolTip(), cause);
    // A failed run keeps its start time and shows no finish time, since it did not finish.
    QCOMPARE(child<QLabel>(w, "lblFinish")->text(), QStringLiteral("Finish Time:"));
    QVERIFY(child<QLabel>(w, "lblStart")->text().startsWith(QStringLiteral("Start Time: ")));
    QVERIFY(w->cursor().shape() == Qt::ArrowCursor);
    QVERIFY(child<QRadioButton>(w, "optSplit_0")->isEnabled());
    QVERIFY(child<QRadioButton>(w, "optSplit_1")->isEnabled());
    QVERIFY(child<QComboBox>(w, "cmbSplitSize")->isEnabled());
    if (join) {
        // Delete mode was on, so this shows that parts are deleted only after a join that
        // succeeded.
        for (int k = 1; k <= 3; ++k)
            QVERIFY(QFile::exists(path(QStringLiteral("s.bin.%1").arg(k))));
        QVERIFY(action(w, "mnujoin")->isEnabled());
    } else {
        // The script joins the parts again; with parts missing there must not be one.
        QVERIFY(!QFile::exists(path(QStringLiteral("s.bin.bat"))));
        QVERIFY(action(w, "mnuSplit")->isEnabled());
    }
}

void TestFrmSplit::deletingPartsIsShown()
{
    // Deleting is the last step of a join in delete mode; a part that cannot be deleted ends
    // the run there, with the bar as it stood.
    for (int k = 1; k <= 3; ++k)
        writeFile(QStringLiteral("d.bin.%1").arg(k), QByteArray(100, char('a' + k)));
    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Checked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("d.bin")));
    // Part 1 can be deleted and part 2 cannot, so the run fails in the middle of the deleting.
    Files::Faults::failAt(Files::Faults::Op::Remove, QStringLiteral("d.bin.2"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Join Count: Write")));
    auto* bar = child<ctlProgress>(w, "ctlProgress1");
    // The captions the bar's surface was painted with.
    struct Captions : QObject {
        // Set after construction, because the type is local and has no constructor of its own.
        ctlProgress* bar = nullptr;
        QStringList seen;
        // Installed on one widget only, so there is no need to ask which one is being painted.
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Again a caption painted several times in a row is kept once.
            if (event->type() == QEvent::Paint && (seen.isEmpty() || seen.last() != bar->Caption()))
                seen << bar->Caption();
            // Lets the bar go on and draw itself.
            return false;
        }
    } recorder;
    recorder.bar = bar;
    // The bar is drawn by a child widget, so that is where the paint events arrive; the caption is
    // still read from the bar.
    bar->findChild<QWidget*>(QStringLiteral("picProgress"))->installEventFilter(&recorder);
    const QStringList& captions = recorder.seen;
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnujoin");
    Files::Faults::reset();
    // The bar said so while the parts went, and that the join failed once it had.
    QVERIFY2(captions.contains(QStringLiteral("Deleting parts")), qPrintable(captions.join('|')));
    QCOMPARE(captions.last(), QStringLiteral("Join Failed"));
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().title, QStringLiteral("File Write Error"));
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(), QStringLiteral("Join Count: Write Error"));
    // The target is complete, 3 times 100 bytes, although the run counts as failed: the joining
    // was done before the deleting began.
    QCOMPARE(readFile(QStringLiteral("d.bin")).size(), 300);
}

// Follows the checksum list from its writing through a check of the parts to a split that writes
// none.
void TestFrmSplit::checksumsChoiceAndVerify()
{
    writeFile(QStringLiteral("c.bin"), TestFiles::randomBytes(3000, 6));
    frmsplit* w = openWindow();
    QVERIFY(w);
    auto* box = child<QCheckBox>(w, "chkChecksums");
    QCOMPARE(box->text(), QStringLiteral("&Write Checksums"));
    QVERIFY(box->isChecked()); // on by default
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("c.bin")));
    // 3000 bytes at 1 KB, so there are three parts to verify.
    setSizeText(w, QStringLiteral("1"));
    trigger(w, "mnuSplit");
    QVERIFY(QFile::exists(path(QStringLiteral("c.bin.sha256"))));

    // Verify Parts shows each part's state; a damaged one makes it a failure.
    QVERIFY(QFile::resize(path(QStringLiteral("c.bin.2")), 5));
    // Part 2 now has 5 bytes instead of 1024. The wrong length is enough to call it damaged, as
    // the "(size)" in the message says.
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuVerify");
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().title, QStringLiteral("Verify Parts"));
    // A summary, then the parts, the damaged one first.
    QCOMPARE(MsgBox::shown().first().text, QStringLiteral("1 of 3 parts damaged"));
    // The damaged part comes before the good ones, which follow in the order of their numbers: 2,
    // 1, 3.
    QCOMPARE(MsgBox::shown().first().lines,
             QStringList({path(QStringLiteral("c.bin.2")) + ": damaged (size)",
                          path(QStringLiteral("c.bin.1")) + ": ok",
                          path(QStringLiteral("c.bin.3")) + ": ok"}));
    QCOMPARE(MsgBox::shown().first().style, MsgBox::OkOnly | MsgBox::Critical);

    // Off, no list is written, and the choice is kept as the setting "Checksums".
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(!box->isChecked());
    trigger(w, "mnuSplit");
    // The list of the first split is gone as well. Left in place, it would be taken for a list of
    // the new parts.
    QVERIFY(!QFile::exists(path(QStringLiteral("c.bin.sha256"))));
    // The choices are written when the window closes, so the setting is read after that.
    w->close();
    // The default given is the opposite of what is expected, so a setting that was not written
    // fails the check.
    QCOMPARE(Settings::get(QStringLiteral("Checksums"), QStringLiteral("True")),
             QStringLiteral("False"));
}

void TestFrmSplit::joinRefusesAGap()
{
    writeFile(QStringLiteral("g.bin.1"), "one");
    // Part 2 is missing and part 3 is there. A join that stopped at the first missing number would
    // take part 1 for the whole file.
    writeFile(QStringLiteral("g.bin.3"), "three");
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("g.bin")));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnujoin");
    // The refusal is a message of its own; the run is not begun.
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().first().text, path(QStringLiteral("g.bin.2")) +
                                               " is missing (parts up to " +
                                               path(QStringLiteral("g.bin.3")) + " are here)");
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(), QStringLiteral("Join Count: Read Error"));
    // Nothing was joined, not even the part before the gap.
    QVERIFY(!QFile::exists(path(QStringLiteral("g.bin"))));
    QVERIFY(QFile::exists(path(QStringLiteral("g.bin.1"))));
}

void TestFrmSplit::failsInTheCommandLinesWords_data()
{
    QTest::addColumn<QList<int>>("lengths"); // of g.bin.1, .2, ...; 0: no such part
    QTest::addColumn<QByteArray>("list");    // g.bin.sha256, where there is one
    QTest::addColumn<bool>("whileRunning");  // found by the run, not before it
    QTest::addColumn<bool>("verify");        // checked only, not joined
    QTest::addColumn<QString>("words");      // "@" stands for the folder
    // Builds a list in the form of sha256sum: 64 hexadecimal digits, two blanks and the name. The
    // digits are all the letter a and so do not match the parts, which matters only in a row that
    // gets as far as comparing them.
    const auto listed = [](std::initializer_list<int> parts) {
        QByteArray list;
        for (const int k : parts)
            list += QByteArray(64, 'a') + "  g.bin." + QByteArray::number(k) + '\n';
        return list;
    };
    // A length of 0 leaves part 2 out, while part 3 shows that the set goes on.
    QTest::newRow("a gap") << QList<int>{4, 0, 4} << QByteArray() << false << false
                           << "@g.bin.2 is missing (parts up to @g.bin.3 are here)";
    // The list covers parts 1 and 2, and part 3 lies beside them unlisted.
    QTest::newRow("beyond the list") << QList<int>{4, 4, 2} << listed({1, 2}) << false << false
                                     << "@g.bin.3 is not listed in @g.bin.sha256";
    // The first line is fine and the second names a foreign file. The message counts lines from 1.
    QTest::newRow("a line of another file")
        << QList<int>{4, 4, 2} << listed({1}) + QByteArray(64, 'a') + "  other.2\n"
        << false << false << "@g.bin.sha256: line 2 is no checksum line of these parts";
    // The same list through Verify, which must say the same words as the join.
    QTest::newRow("a line of another file, verified")
        << QList<int>{4, 4, 2} << listed({1}) + QByteArray(64, 'a') + "  other.2\n"
        << false << true << "@g.bin.sha256: line 2 is no checksum line of these parts";
    // The list holds no lengths. With lengths of 4, 2 and 4 the part in the middle is shorter than
    // the first, which shows without any checksum.
    QTest::newRow("a short part") << QList<int>{4, 2, 4} << listed({1, 2, 3}) << false << false
                                  << "@g.bin.2 is damaged (size)";
    // The lengths 4, 4 and 2 are in order, so the false digits are noticed only when part 1 is
    // read during the run.
    QTest::newRow("another checksum") << QList<int>{4, 4, 2} << listed({1, 2, 3}) << true << false
                                      << "@g.bin.1 is damaged (checksum)";
}

// The window and the command line take their words for a failure from one place: the same
// failure reads the same in the window's message (or, for a run, the count's tip) and on the
// command line's standard error.
void TestFrmSplit::failsInTheCommandLinesWords()
{
    QFETCH(QList<int>, lengths);
    QFETCH(QByteArray, list);
    QFETCH(bool, whileRunning);
    QFETCH(bool, verify);
    QFETCH(QString, words);
    // The index counts from 0 and the parts from 1.
    for (qsizetype k = 0; k < lengths.size(); ++k) {
        if (lengths.at(k) > 0)
            writeFile(QStringLiteral("g.bin.%1").arg(k + 1), QByteArray(lengths.at(k), 'x'));
    }
    if (!list.isEmpty())
        writeFile(QStringLiteral("g.bin.sha256"), list);
    const QString target = path(QStringLiteral("g.bin"));
    // Works on a copy, because replace() changes the string it is called on. The placeholder can
    // occur twice in one text.
    const QString expected = QString(words).replace(QLatin1Char('@'), m_dir.path() + '/');

    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), target);
    QString shown;
    // A failure during the run goes to standard error and to the label's tip as well; one found
    // before the run shows in the message box.
    if (whileRunning) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Join Count: Read Error: ")));
        MsgBox::setNextAnswer(MsgBox::Ok);
        trigger(w, "mnujoin");
        // The box and the count's tip say the same.
        QCOMPARE(MsgBox::shown().size(), 1);
        shown = child<QLabel>(w, "lblFileCount")->toolTip();
        QCOMPARE(MsgBox::shown().first().text, shown);
    } else {
        MsgBox::setNextAnswer(MsgBox::Ok);
        trigger(w, verify ? "mnuVerify" : "mnujoin");
        QCOMPARE(MsgBox::shown().size(), 1);
        shown = MsgBox::shown().first().text;
    }
    // Verify has no count to show, so the label is looked at only for a join.
    if (!verify)
        QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
                 QStringLiteral("Join Count: Read Error"));
    QCOMPARE(shown, expected);
    // The join in the window must leave no target. The command line then meets the same files, and
    // nothing is in its way.
    QVERIFY(!QFile::exists(target));

    // Runs the built program as a separate process on the same parts.
    QProcess line;
    line.setWorkingDirectory(m_dir.path());
    line.start(BuiltProgram::commandLine(),
               {verify ? QStringLiteral("verify") : QStringLiteral("join"), target});
    // A limit of 60 seconds, so that a program that hangs fails the test.
    QVERIFY(line.waitForFinished(60000));
    QCOMPARE(line.exitCode(), 1);
    // Trimmed because the message ends with a line break.
    const QString said = QString::fromLocal8Bit(line.readAllStandardError()).trimmed();
    // In front of the shared words the command line puts its own name. For a failure during the
    // run it adds the target and the kind of error, as the window does with its label and title.
    const QString before = whileRunning ? QStringLiteral("bravik2000: %1: read error: ").arg(target)
                                        : QStringLiteral("bravik2000: ");
    QCOMPARE(said, before + expected);
}

void TestFrmSplit::failedRunClearsFinish()
{
    writeFile(QStringLiteral("c.bin"), TestFiles::randomBytes(3000, 4));
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("c.bin")));
    setSizeText(w, QStringLiteral("1"));
    trigger(w, "mnuSplit");
    // Longer than the bare caption, so the first run left a time there for the second to clear.
    QVERIFY(child<QLabel>(w, "lblFinish")->text().size() > QStringLiteral("Finish Time:").size());
    // The next run fails: the finish of the run before is not its finish.
    Files::Faults::failAt(Files::Faults::Op::Write, QStringLiteral("c.bin.2"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Split Count: Write")));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");
    Files::Faults::reset();
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(), QStringLiteral("Split Count: Write Error"));
    QCOMPARE(child<QLabel>(w, "lblFinish")->text(), QStringLiteral("Finish Time:"));
    // The elapsed time depends on a finish, so it goes along with it.
    QCOMPARE(child<QLabel>(w, "lblElapsed")->text(), QStringLiteral("Elapsed Time:"));
}

void TestFrmSplit::leftoversAreTold_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<bool>("fails");
    QTest::newRow("split") << QByteArray("mnuSplit") << false;
    QTest::newRow("join") << QByteArray("mnujoin") << false;
    QTest::newRow("a failed split") << QByteArray("mnuSplit") << true;
}

// A stopped run's hidden leftover in the folder goes with the next run, and the window says so
// in a box of its own once the run has ended, after any other.
void TestFrmSplit::leftoversAreTold()
{
    QFETCH(QByteArray, menu);
    QFETCH(bool, fails);
    const bool join = menu == "mnujoin";
    // A folder of its own, so that the leftovers lie beside the target and nothing else is near
    // them.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("left")));
    const QString target = path(QStringLiteral("left/c.bin"));
    const QByteArray content = TestFiles::randomBytes(3000, 6);
    TestFiles::writeFile(target, content);
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), target);
    setSizeText(w, QStringLiteral("1"));
    // Lets the window make the parts itself, then removes the source. No box may appear here,
    // since the leftovers are written only afterwards.
    if (join) {
        trigger(w, "mnuSplit");
        QVERIFY(MsgBox::shown().isEmpty());
        QVERIFY(QFileInfo::exists(target + QStringLiteral(".3")));
        QVERIFY(QFile::remove(target));
        // Typed again so that the window looks at the disk, where the source is now gone and the
        // parts are there.
        typeInto(child<QLineEdit>(w, "txtFileName"), target);
    }
    // The two leftovers differ in age and not in the kind of name: this one is old enough to go
    // and the other was written just now.
    const QString stale = path(QStringLiteral("left/.~bvkStale1"));
    TestFiles::writeLeftover(stale);
    const QString fresh = path(QStringLiteral("left/.~bvkFresh1"));
    TestFiles::writeFile(fresh, "x");
    if (fails) {
        // The split takes a new file's name for its lists only, at its end.
        Files::Faults::failAt(Files::Faults::Op::Write, target + QStringLiteral(".bat"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Split Count: Write")));
        // The failure needs an answer of its own, queued before the one for the note about the
        // leftover.
        MsgBox::setNextAnswer(MsgBox::Ok);
    }
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, menu.constData());
    Files::Faults::reset();
    QVERIFY(!QFileInfo::exists(stale));
    // One written to a moment ago may be a live run's that has not locked it yet.
    QVERIFY(QFileInfo::exists(fresh));
    const QList<MsgBox::Shown> shown = MsgBox::shown();
    // A failed run shows its failure and then the note; a run that went well shows the note alone.
    QCOMPARE(shown.size(), fails ? 2 : 1);
    if (fails)
        QCOMPARE(shown.first().title, QStringLiteral("File Write Error"));
    // Taken from the end of the list, since the note comes after any other box.
    WindowDriver::verifyLeftoverNote(shown.last(), stale);
    // The helper's checks return only from the helper, so a failure in it has to be asked for here
    // to end the test.
    if (QTest::currentTestFailed())
        return;
    // The run's own words stand as they do without a leftover.
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
             fails  ? QStringLiteral("Split Count: Write Error")
             : join ? QStringLiteral("File Count: Finished (3 Files)")
                    : QStringLiteral("Split Count: Finished (3 Files)"));
    // The joined file is the source again, so the cleaning up took no part with it.
    if (join)
        QCOMPARE(TestFiles::readFile(target), content);

    // Once gone, it is not told again.
    MsgBox::reset();
    // After the join row this splits the file just joined. No answer is queued, and no box may
    // come.
    trigger(w, "mnuSplit");
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
             QStringLiteral("Split Count: Finished (3 Files)"));
    QVERIFY(MsgBox::shown().isEmpty());
    // Removed by hand, as the runs leave it alone for being too new.
    QVERIFY(QFile::remove(fresh));
}

// Explorer's "Copy as path" puts the path in quotes; pasted so, the box takes them off when
// they stand around a file's name, unless they are part of an existing file's name.
void TestFrmSplit::quotedPathLosesItsQuotes_data()
{
    QTest::addColumn<QString>("file");  // the file there
    QTest::addColumn<QString>("typed"); // {} stands for the folder's path
    QTest::addColumn<QString>("shown");
    // The plain case: both quotes go, and what is left is the path of a file that exists.
    QTest::newRow("in quotes") << "q.bin"
                               << "\"{}/q.bin\""
                               << "{}/q.bin";
    // One quote is no pair, so the text stays as it is.
    QTest::newRow("an opening quote alone") << "q.bin"
                                            << "\"{}/q.bin"
                                            << "\"{}/q.bin";
    // A single character is the first and the last at once. It must not be taken for a pair, which
    // would cut away more than there is.
    QTest::newRow("a quote alone") << "q.bin"
                                   << "\""
                                   << "\"";
    // A pair with nothing between it names no file.
    QTest::newRow("two quotes") << "q.bin"
                                << "\"\""
                                << "\"\"";
    // The quotes are taken off only when a file by the name inside exists.
    QTest::newRow("a missing file in quotes") << "q.bin"
                                              << "\"{}/r.bin\""
                                              << "\"{}/r.bin\"";
#ifndef Q_OS_WIN
    // Windows allows no quotes in names.
    QTest::newRow("quotes of the name itself") << "\"q.bin\""
                                               << "{}/\"q.bin\""
                                               << "{}/\"q.bin\"";
    // Only the outer pair goes; the inner one belongs to the name.
    QTest::newRow("a quoted name in quotes") << "\"q.bin\""
                                             << "\"{}/\"q.bin\"\""
                                             << "{}/\"q.bin\"";
#endif
}

void TestFrmSplit::quotedPathLosesItsQuotes()
{
    QFETCH(QString, file);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    writeFile(file, "some content");
    frmsplit* w = openWindow();
    QVERIFY(w);
    auto* box = child<QLineEdit>(w, "txtFileName");
    // replace() changes the variable itself, here and in the next line, so from then on shown
    // holds the real path that the last check asks the disk about.
    typeInto(box, typed.replace(QStringLiteral("{}"), m_dir.path()));
    QCOMPARE(box->text(), shown.replace(QStringLiteral("{}"), m_dir.path()));
    // Split follows the text in the box after the quotes are gone.
    QCOMPARE(action(w, "mnuSplit")->isEnabled(), QFileInfo(shown).isFile());
}

void TestFrmSplit::causeIsTheToolTip()
{
    writeFile(QStringLiteral("c.bin"), TestFiles::randomBytes(3000, 4));
    frmsplit* w = openWindow();
    QVERIFY(w);
    auto* label = child<QLabel>(w, "lblFileCount");
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("c.bin")));
    setSizeText(w, QStringLiteral("1"));
    // The first part already fails, so the cause names a file the test can give in full.
    Files::Faults::failAt(Files::Faults::Op::Write, QStringLiteral("c.bin.1"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Split Count: Write")));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");
    Files::Faults::reset();
    const QString cause = QStringLiteral("simulated failure while writing ") + path("c.bin.1");
    QCOMPARE(label->text(), QStringLiteral("Split Count: Write Error"));
    QCOMPARE(label->toolTip(), cause);

    // Resting the mouse on the label shows it.
    const QPoint at = label->rect().center();
    // Sends the event Qt sends for a resting mouse, so the test needs no waiting and no real
    // pointer.
    QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
    QApplication::sendEvent(label, &help);
    // The tip may take a moment to appear, so it is waited for.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), cause);
    // Hidden again so that it does not stay on the screen over what follows.
    QToolTip::hideText();

    // A run that ends well takes the cause away again.
    trigger(w, "mnuSplit");
    QCOMPARE(label->text(), QStringLiteral("Split Count: Finished (3 Files)"));
    // The fault was lifted above, so the second run succeeds, and the label must not keep the old
    // cause.
    QCOMPARE(label->toolTip(), QString());
}

void TestFrmSplit::fullDisk_data()
{
    // The size of the small disk on which the parts are written.
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("scriptOnly"); // the parts fit, the script does not
    QTest::newRow("a part does not fit") << "256k" << false;
    QTest::newRow("the script does not fit") << "64k" << true;
}

void TestFrmSplit::fullDisk()
{
    QFETCH(QString, size);
    QFETCH(bool, scriptOnly);
    TinyDisk disk(path(QStringLiteral("tiny")), size);
    // Mounting needs rights that not every machine grants; without them the test is skipped with
    // the reason.
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString inside = disk.filePath(QStringLiteral("f.bin"));
    // An earlier script, where the parts alone overflow the disk (a script would free its room).
    const QByteArray oldScript = "@ECHO OFF\r\nECHO an earlier script\r\n";
    // In the other row nothing may take up room before the free space is measured.
    if (!scriptOnly) {
        QFile f(inside + QStringLiteral(".bat"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(oldScript), oldScript.size());
    }
    // The source lives outside, its parts inside; the parts fill the disk to the last block
    // or run past it.
    QVERIFY(QFile::link(path(QStringLiteral("f.bin")), inside));
    // In the script row the content is as long as the free space, so the parts use up all of it.
    // In the other row it is 614,400 bytes, more than twice what a disk of 256k holds.
    const qint64 length = scriptOnly ? disk.freeBytes() : 600 * 1024;
    // Guards the script row against a disk that came out so small that the test would say nothing.
    QVERIFY(length >= 4 * 4096);
    const QByteArray content = TestFiles::randomBytes(length, 5);
    writeFile(QStringLiteral("f.bin"), content);

    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), inside);
    // 4 KB and 100 KB, the part sizes used again further down as 4096 and 102,400 bytes.
    setSizeText(w, scriptOnly ? QStringLiteral("4") : QStringLiteral("100"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Split Count: Write Error: No space left on device")));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");
    // The user is told in the system's words, as the tip says.
    QCOMPARE(MsgBox::shown().size(), 1);
    QVERIFY2(MsgBox::shown().first().text.startsWith(
                 QStringLiteral("No space left on device while writing ")),
             qPrintable(MsgBox::shown().first().text));

    auto* label = child<QLabel>(w, "lblFileCount");
    QCOMPARE(label->text(), QStringLiteral("Split Count: Write Error"));
    QVERIFY2(label->toolTip().startsWith(QStringLiteral("No space left on device while writing ")),
             qPrintable(label->toolTip()));
    // The earlier script went before the first part changed; no script is left, only whole
    // parts and the mark that keeps a join from taking them in.
    QCOMPARE(TestFiles::readFile(inside + QStringLiteral(".bat")), QByteArray("<missing>"));
    // The mark a split sets while it works. It stays after a failure and stops a join from taking
    // an unfinished set.
    QVERIFY(QFile::exists(inside + QStringLiteral(".splitting")));
    const int partSize = scriptOnly ? 4096 : 102400;
    // Counts the parts that are there, from 1 up to the first gap, and puts their content
    // together.
    int parts = 0;
    QByteArray joined;
    while (QFile::exists(inside + QStringLiteral(".%1").arg(parts + 1))) {
        QFile part(inside + QStringLiteral(".%1").arg(++parts));
        QVERIFY(part.open(QIODevice::ReadOnly));
        joined += part.readAll();
    }
    // Whole parts only: three parts in the large row, for instance, would have to be the first
    // 307,200 bytes. left() stops at the end of the content, so a shorter last part is fine.
    QCOMPARE(joined, content.left(qint64(parts) * partSize));
    if (scriptOnly) {
        QCOMPARE(joined, content);
        // The checksum file is written first, then the script: whichever found no room.
        QVERIFY(label->toolTip().endsWith(inside + QStringLiteral(".sha256")) ||
                label->toolTip().endsWith(inside + QStringLiteral(".bat")));
    } else {
        // 614,400 bytes are exactly 6 parts of 102,400; at least one fits and the sixth cannot.
        QVERIFY(parts >= 1 && parts < 6);
        // The part that failed is the one after the last whole one. It is named in the cause, and
        // its unfinished file is gone, or the loop would have counted it.
        QVERIFY(label->toolTip().endsWith(inside + QStringLiteral(".%1").arg(parts + 1)));
    }
    QVERIFY(!w->isRunning());
}

void TestFrmSplit::pipeAtTheTarget()
{
#ifdef Q_OS_WIN
    QSKIP("a named pipe in a folder of files (mkfifo) is POSIX; Windows keeps pipes under "
          "\\\\.\\pipe\\");
#else
    // More than a pipe holds: writing into it would block the window for ever.
    const QByteArray content = TestFiles::randomBytes(300000, 6);
    writeFile(QStringLiteral("pipe.bin.1"), content);
    const QString target = path(QStringLiteral("pipe.bin"));
    // Makes a named pipe under the target's name. It exists, but it is not a file that can be
    // replaced.
    QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    // Takes the pipe away also when a check ends the test early.
    auto gone = qScopeGuard([&] { QFile::remove(target); });
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), target);
    const QString startBefore = child<QLabel>(w, "lblStart")->text();
    // One answer only: the refusal comes in place of the overwrite question.
    MsgBox::setNextAnswer(MsgBox::Ok);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Join Count: Write Error: .*not an ordinary file")));
    trigger(w, "mnujoin");

    QCOMPARE(MsgBox::shown().size(), 1);
    const MsgBox::Shown told = MsgBox::shown().first();
    QVERIFY2(told.text.startsWith(target + QStringLiteral(" is a pipe")), qPrintable(told.text));
    // The mask picks the icon out of the style, so the buttons are not part of this check.
    QCOMPARE(told.style & 0x70, int(MsgBox::Critical));
    auto* label = child<QLabel>(w, "lblFileCount");
    QCOMPARE(label->text(), QStringLiteral("Join Count: Write Error"));
    QCOMPARE(label->toolTip(), told.text);
    // Nothing was started or touched.
    QCOMPARE(child<QLabel>(w, "lblStart")->text(), startBefore);
    QCOMPARE(readFile(QStringLiteral("pipe.bin.1")), content);
    // The pipe is still there and still a pipe, neither replaced nor deleted.
    QVERIFY(QFileInfo(target).exists() && !QFileInfo(target).isFile());
    QVERIFY(!w->isRunning());
#endif
}

void TestFrmSplit::manyPartsShowTheirEnd()
{
    const int parts = 300;
    // 300 parts of 1 KB, 307,200 bytes.
    const QByteArray content = TestFiles::randomBytes(parts * 1024, 4);
    writeFile(QStringLiteral("m.bin"), content);
    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Checked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("m.bin")));
    setSizeText(w, QStringLiteral("1"));
    auto* bar = child<ctlProgress>(w, "ctlProgress1");
    // The child widget on which the bar is drawn; its place in the window is needed for the
    // picture below.
    auto* surface = bar->findChild<QWidget*>(QStringLiteral("picProgress"));
    QVERIFY(surface);
    // What the screen shows of the bar, inside its border, right when the run has returned.
    const auto barOnScreen = [&] {
        // Takes the picture from the screen and not from the widget, since a widget asked to
        // render itself would draw its present state and hide a missing repaint.
        const QImage shot = w->screen()->grabWindow(w->winId()).toImage();
        // The offset of 2 leaves out the border, and the size is that of the bar's own picture.
        const QRect inner(surface->mapTo(w, QPoint(2, 2)),
                          bar->image().deviceIndependentSize().toSize());
        // Both pictures are brought to one format before they are compared, so that a different
        // format alone makes no difference.
        return shot.copy(inner).convertToFormat(QImage::Format_RGB32);
    };

    // Split first, then join: the second pass uses the parts the first one made.
    for (bool join : {false, true}) {
        QStringList all;
        for (int k = 1; k <= parts; ++k)
            all << (join ? QStringLiteral("Join Count: %1 of %2").arg(k).arg(parts)
                         : QStringLiteral("Split Count: %1 of %2").arg(k).arg(parts));
        all << (join ? QStringLiteral("File Count: Finished (300 Files)")
                     : QStringLiteral("Split Count: Finished (300 Files)"));
        // Without the source the join has no overwrite question to ask.
        if (join)
            QVERIFY(QFile::remove(path(QStringLiteral("m.bin"))));
        // A new recorder for each pass, so each begins with an empty list.
        PaintedTexts painted(child<QLabel>(w, "lblFileCount"));
        trigger(w, join ? "mnujoin" : "mnuSplit");
        VERIFY_PAINTED(painted, all);
        // The full list has 301 texts, 300 counts and the end. Fewer were painted, so the repaints
        // were spaced out and did not slow the run down part by part.
        QVERIFY2(painted.texts.size() < all.size(), "every part was repainted");
        QCOMPARE(bar->value(), bar->Max());
        QCOMPARE(bar->Caption(),
                 join ? QStringLiteral("Finished Joining") : QStringLiteral("Finished Splitting"));
        // Nothing has gone back to the event loop since the run ended, so the full bar can be on
        // the screen only if the run painted it itself.
        QCOMPARE(barOnScreen(), bar->image().convertToFormat(QImage::Format_RGB32));
    }
    QCOMPARE(readFile(QStringLiteral("m.bin")), content);
    // Delete mode was on, so after the join the parts are gone.
    QVERIFY(!QFile::exists(path(QStringLiteral("m.bin.1"))));
}

namespace
{
// At each paint of the bar, the text of the count label beside the last text it painted.
class LabelAtBarPaints : public QObject
{
public:
    // Keeps a reference to the recorder, which must therefore outlive this object.
    LabelAtBarPaints(QWidget* bar, const QLabel* label, const PaintedTexts& painted)
        : m_label(label), m_painted(painted)
    {
        bar->installEventFilter(this);
    }
    // One entry for each paint of the bar, repeated ones included.
    QList<std::pair<QString, QString>> seen; // the label's text, its last painted one

    bool eventFilter(QObject*, QEvent* event) override
    {
        // From the label's first paint of the run on.
        if (event->type() == QEvent::Paint && !m_painted.texts.isEmpty())
            seen.append(
                {m_label->text(), m_painted.texts.isEmpty() ? QString() : m_painted.texts.last()});
        return false;
    }

private:
    const QLabel* m_label;
    // A reference and not a copy, because the list behind it grows during the run.
    const PaintedTexts& m_painted;
};
} // namespace

// A split of many parts gives the count label only the texts it paints, and the end's: the
// counts of the parts between two paints are never built. The bar, repainted on a clock of its
// own, finds the label always at the text it painted last.
void TestFrmSplit::splitCountIsSetOnlyToBePainted()
{
    // Enough parts that the run, which reads at most 512 tiny parts ahead of the writes, paints
    // the bar several times.
    const int parts = 3000;
    writeFile(QStringLiteral("t.bin"), TestFiles::randomBytes(parts * 1024, 5));
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("t.bin")));
    setSizeText(w, QStringLiteral("1"));
    auto* label = child<QLabel>(w, "lblFileCount");
    auto* surface = child<ctlProgress>(w, "ctlProgress1")->findChild<QWidget*>("picProgress");
    QVERIFY(surface);
    // Made before atBar, which refers to it. Locals are destroyed in reverse order, so it also
    // outlives it.
    PaintedTexts painted(label);
    LabelAtBarPaints atBar(surface, label, painted);
    trigger(w, "mnuSplit");
    QCOMPARE(label->text(), QStringLiteral("Split Count: Finished (3000 Files)"));
    QVERIFY(QFile::exists(path(QStringLiteral("t.bin.3000"))));
    // The loop below proves nothing on an empty list, so at least two paints of the bar are asked
    // for.
    QVERIFY2(atBar.seen.size() >= 2, qPrintable(QString::number(atBar.seen.size())));
    for (const auto& [text, lastPainted] : atBar.seen)
        QCOMPARE(text, lastPainted);
}

// Delete mode counts as it stands when the join has finished and not as it stood at the start.
void TestFrmSplit::deleteModeReadAtTheEnd()
{
    const QByteArray content = TestFiles::randomBytes(5000, 3);
    writeFile(QStringLiteral("d.bin"), content);
    frmsplit* w = openWindow();
    QVERIFY(w);
    auto* check = child<QCheckBox>(w, "chkDeleteParts");
    check->setCheckState(Qt::Checked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("d.bin")));
    // 5000 bytes at 2 KB are 2048, 2048 and 904, three parts.
    setSizeText(w, QStringLiteral("2"));
    trigger(w, "mnuSplit");
    QVERIFY(QFile::exists(path(QStringLiteral("d.bin.3"))));
    QVERIFY(QFile::exists(path(QStringLiteral("d.bin.bat"))));
    // Out of the way, so that the join asks nothing.
    QFile::remove(path(QStringLiteral("d.bin")));

    // Unchecked at the start, checked while the join runs: the state at the end counts.
    check->setCheckState(Qt::Unchecked);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(QStringLiteral("d.bin")));
    // The timer waits until the run handles events, so the click falls into the middle of the
    // join. Set up before the trigger, which returns only at the end.
    QTimer::singleShot(0, check, [check] { QTest::mouseClick(check, Qt::LeftButton); });
    trigger(w, "mnujoin");
    QCOMPARE(check->checkState(), Qt::Checked);
    QCOMPARE(readFile(QStringLiteral("d.bin")), content);
    // The script goes with the parts, since it has nothing left to join.
    for (const char* gone : {"d.bin.1", "d.bin.2", "d.bin.3", "d.bin.bat"})
        QVERIFY2(!QFile::exists(path(QLatin1String(gone))), gone);
    // Without part 1 there is nothing to join, while the joined file can be split again.
    QVERIFY(!action(w, "mnujoin")->isEnabled());
    QVERIFY(action(w, "mnuSplit")->isEnabled());
}

// A name the join script cannot carry costs the script and not the split.
void TestFrmSplit::scriptRefusalIsTold()
{
#ifdef Q_OS_WIN
    // Windows refuses "*" in a name itself; this name it allows, the two code pages do not.
    const QString name = QStringLiteral("sm\u00F8rrebr\u00F8d.bin");
#else
    const QString name = QStringLiteral("a*b.bin");
#endif
    writeFile(name, "0123456789");
    frmsplit* w = openWindow();
    QVERIFY(w);
    typeInto(child<QLineEdit>(w, "txtFileName"), path(name));
    MsgBox::setNextAnswer(MsgBox::Ok);
    trigger(w, "mnuSplit");
    // Ten bytes fit into one part of the default size, so part 1 is the whole content.
    QCOMPARE(readFile(name + QStringLiteral(".1")), QByteArray("0123456789"));
    QVERIFY(!QFile::exists(path(name + QStringLiteral(".bat"))));
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
             QStringLiteral("Split Count: Finished (1 Files)"));
    QCOMPARE(MsgBox::shown().size(), 1);
    QVERIFY(MsgBox::shown().first().text.contains(QStringLiteral("No join script")));
    // A warning and not an error, as the split itself went well; the mask picks out the icon.
    QCOMPARE(MsgBox::shown().first().style & 0x70, int(MsgBox::Exclamation));
    QVERIFY(!w->isRunning());
}

void TestFrmSplit::eventsDuringJoinCannotDisturbIt()
{
    const QByteArray content = TestFiles::randomBytes(3000, 2);
    for (int k = 1; k <= 3; ++k)
        writeFile(QStringLiteral("j.bin.%1").arg(k), content.mid((k - 1) * 1000, 1000));
    writeFile(QStringLiteral("other.bin"), "other");
    writeFile(QStringLiteral("other.bin.1"), "other part");
    QDir(m_dir.path()).mkpath(QStringLiteral("elsewhere"));
    // The names typed below are bare, so the join rests on the current directory, which is changed
    // in the middle of it.
    QDir::setCurrent(m_dir.path());

    QPointer<frmsplit> w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Unchecked);
    auto* name = child<QLineEdit>(w, "txtFileName");
    typeInto(name, QStringLiteral("j.bin"));
    setSizeText(w, QStringLiteral("777"));
    PaintedTexts painted(child<QLabel>(w, "lblFileCount"));

    bool ran = false;
    bool busy = false;
    bool entriesStayedOff = false;
    bool dialogOpened = false;
    // Runs inside the join, when it handles events. Everything in here tries to disturb it, and
    // the results are kept in locals that are checked after the run.
    QTimer::singleShot(0, w, [&] {
        ran = true;
        // All of these have to be read during the run, since they are back to idle when the
        // trigger returns.
        busy = w->isRunning() && w->cursor().shape() == Qt::WaitCursor &&
               !action(w, "mnujoin")->isEnabled() && !action(w, "mnuSplit")->isEnabled();
        // A name whose file and first part both exist would enable both entries when idle.
        typeInto(name, QStringLiteral("other.bin"));
        entriesStayedOff =
            !action(w, "mnujoin")->isEnabled() && !action(w, "mnuSplit")->isEnabled();
        // Shortcuts and handlers reached any other way start nothing.
        QPointer<QTimer> watch = DialogDriver::whenShown([&](QFileDialog* d) {
            dialogOpened = true;
            d->reject();
        });
        // Calls the handler directly, past the disabled entry, so the handler itself has to refuse
        // during a run.
        w->mnuBrowse_Click();
        // No dialog came, so the waiting timer is taken away before it can catch anything later.
        delete watch.data();
        w->mnujoin_Click();
        w->mnuSplit_Click();
        // The plan is a valid one. That SplitFiles still gives false can thus only come from the
        // run going on.
        const auto plan = SplitJob::prepare(QStringLiteral("other.bin"), SplitRules::SplitBy::Size,
                                            QStringLiteral("1"));
        QVERIFY(plan);
        QVERIFY(!w->SplitFiles(*plan));
        QVERIFY(!w->JoinFiles(QStringLiteral("other.bin")));
        // Something else moves the current directory.
        QDir::setCurrent(m_dir.filePath(QStringLiteral("elsewhere")));
    });
    trigger(w, "mnujoin");
    QVERIFY(ran);
    QVERIFY(busy);
    QVERIFY(entriesStayedOff);
    QVERIFY(!dialogOpened);
    // The refusals during the run are silent, without any message.
    QCOMPARE(MsgBox::shown().size(), 0);
    VERIFY_PAINTED(painted, {"Join Count: 1 of 3", "Join Count: 2 of 3", "Join Count: 3 of 3",
                             "File Count: Finished (3 Files)"});
    // The parts were joined completely, in spite of the changed name in the box and the changed
    // directory.
    QCOMPARE(readFile(QStringLiteral("j.bin")), content);
    QCOMPARE(readFile(QStringLiteral("other.bin")), QByteArray("other"));
    // Neither run on the other name took place.
    QCOMPARE(readFile(QStringLiteral("other.bin.2")), QByteArray("<missing>"));
    // The target stayed where the name pointed when the join began, and did not follow the current
    // directory.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("elsewhere/j.bin"))));
    QDir(m_dir.path()).rmdir(QStringLiteral("elsewhere"));
}

// The bar and the statistics show only the run on the name in the box, and the estimates
// only a split's.
void TestFrmSplit::statusBelongsToTheName()
{
    const QByteArray content = TestFiles::randomBytes(3000, 3);
    writeFile(QStringLiteral("c.bin"), content);
    writeFile(QStringLiteral("other.bin"), "other");
    frmsplit* w = openWindow();
    QVERIFY(w);
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Unchecked);
    auto* bar = child<ctlProgress>(w, "ctlProgress1");
    auto* name = child<QLineEdit>(w, "txtFileName");
    // True when the bar is empty and the three time labels are back to their bare captions.
    const auto cleared = [&] {
        return bar->Caption().isEmpty() && bar->value() == 0 &&
               child<QLabel>(w, "lblStart")->text() == QStringLiteral("Start Time:") &&
               child<QLabel>(w, "lblFinish")->text() == QStringLiteral("Finish Time:") &&
               child<QLabel>(w, "lblElapsed")->text() == QStringLiteral("Elapsed Time:");
    };
    typeInto(name, path(QStringLiteral("c.bin")));
    setSizeText(w, QStringLiteral("1"));
    trigger(w, "mnuSplit");
    QCOMPARE(bar->Caption(), QStringLiteral("Finished Splitting"));

    // A join refused: nothing of the split before is shown as if it were this join's.
    MsgBox::setNextAnswer(MsgBox::No);
    trigger(w, "mnujoin");
    // The refusal has a text of its own in the count label, while the rest of the statistics is
    // cleared.
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
             QStringLiteral("Join Count: Output File Exists"));
    QVERIFY(cleared());

    // A finished run stays until the name changes.
    trigger(w, "mnuSplit");
    QCOMPARE(bar->Caption(), QStringLiteral("Finished Splitting"));
    typeInto(name, path(QStringLiteral("other.bin")));
    // Another name in the box, and what the last run showed is gone.
    QVERIFY(cleared());
    QCOMPARE(child<QLabel>(w, "lblFileCount")->text(), QStringLiteral("File Count:"));

    // During a join the estimates show no split.
    typeInto(name, path(QStringLiteral("c.bin")));
    QVERIFY(child<QLabel>(w, "lblEstFileCount")->text() != QStringLiteral("File Count:"));
    QVERIFY(QFile::remove(path(QStringLiteral("c.bin"))));
    // A target with other content takes the place of the source. The check after the join
    // therefore shows that the join wrote the file, and did not just leave it there.
    QFile::copy(path(QStringLiteral("other.bin")), path(QStringLiteral("c.bin")));
    QStringList duringJoin;
    // Reads the two estimate labels while the join is going on; afterwards they show a split
    // again.
    QTimer::singleShot(0, w, [&] {
        duringJoin << child<QLabel>(w, "lblEstFileCount")->text()
                   << child<QLabel>(w, "lblEstFileSize")->text();
    });
    MsgBox::setNextAnswer(MsgBox::Yes);
    trigger(w, "mnujoin");
    QCOMPARE(duringJoin, QStringList({"File Count:", "File Size:"}));
    QCOMPARE(readFile(QStringLiteral("c.bin")), content);
    // Afterwards they are the split's of the name again.
    QCOMPARE(child<QLabel>(w, "lblEstFileCount")->text(), QStringLiteral("File Count: 3"));
}

// Three ways to stop, for a split and for a join. All of them must leave the disk in the same
// state.
void TestFrmSplit::stoppingARun_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<QString>("how"); // Escape, the menu's Cancel, or the close box
    QTest::addColumn<bool>("atOnce"); // at the first chance, or once a few parts are through
    QTest::newRow("split, Escape at once") << false << "escape" << true;
    QTest::newRow("split, Escape after a few parts") << false << "escape" << false;
    QTest::newRow("split, Cancel in the menu") << false << "menu" << true;
    QTest::newRow("split, close box") << false << "close" << true;
    QTest::newRow("join, Escape at once") << true << "escape" << true;
    QTest::newRow("join, Cancel after a few parts") << true << "menu" << false;
    QTest::newRow("join, close box") << true << "close" << false;
}

// A run the user stops ends at once, asks nothing and leaves what the command line's Ctrl-C
// leaves: for a split the whole parts before and the mark that keeps a join from taking
// them, no script; for a join every part and no target.
void TestFrmSplit::stoppingARun()
{
    QFETCH(bool, join);
    QFETCH(QString, how);
    QFETCH(bool, atOnce);
    // Enough parts that the run is still going when it is asked to stop; the check of k near the
    // end makes sure of it for a split.
    const int parts = 2000;
    const QByteArray content = TestFiles::randomBytes(parts * 1024, 9);
    const QString source = path(QStringLiteral("s.bin"));
    writeFile(QStringLiteral("s.bin"), content);
    // The parts are written by the test itself, and the source goes so that no question is asked.
    if (join) {
        for (int k = 1; k <= parts; ++k)
            writeFile(QStringLiteral("s.bin.%1").arg(k), content.mid((k - 1) * 1024, 1024));
        QVERIFY(QFile::remove(source));
    }
    // Guarded, because the close box deletes the window in some rows.
    QPointer<frmsplit> w = openWindow();
    QVERIFY(w);
    // A key goes to the active window, so Escape needs this one to be active first.
    QVERIFY(QTest::qWaitForWindowActive(w));
    // On, so that a stopped join also shows that it deletes no parts.
    child<QCheckBox>(w, "chkDeleteParts")->setCheckState(Qt::Checked);
    typeInto(child<QLineEdit>(w, "txtFileName"), source);
    setSizeText(w, QStringLiteral("1"));

    bool cancelOffered = false;
    bool asked = false;
    auto* watch = new QTimer(w);
    QObject::connect(watch, &QTimer::timeout, w, [&, watch] {
        if (!atOnce && !QFile::exists(path(QStringLiteral("s.bin.%1").arg(join ? 1 : 5))) &&
            !child<QLabel>(w, "lblFileCount")->text().startsWith(QLatin1String("Join Count: 5")))
            return;
        // Asks once only: stopping handles events of its own, during which the handler could be
        // entered again.
        if (asked)
            return;
        asked = true;
        watch->stop();
        // Read before the stop is asked for, since Cancel goes off again with the end of the run.
        cancelOffered = w->isRunning() && action(w, "mnuCancel")->isEnabled();
        if (how == QLatin1String("escape"))
            QTest::keyClick(w, Qt::Key_Escape);
        else if (how == QLatin1String("menu"))
            trigger(w, "mnuCancel");
        else
            w->close();
    });
    // An interval of 0 fires each time the run handles events, which gives the earliest chance
    // there is.
    watch->start(0);
    trigger(w, join ? "mnujoin" : "mnuSplit");
    QVERIFY(asked);
    QVERIFY(cancelOffered);
    // Stopping asks for no confirmation and is not told as a failure.
    QCOMPARE(MsgBox::shown().size(), 0);
    if (how == QLatin1String("close")) {
        // The window goes once the run has cleaned up, its choices kept.
        QTRY_VERIFY(w.isNull());
        QCOMPARE(stored(QStringLiteral("SplitSize")), QStringLiteral("1"));
    } else {
        QVERIFY(!w->isRunning());
        QCOMPARE(child<QLabel>(w, "lblFileCount")->text(),
                 join ? QStringLiteral("Join Count: Stopped")
                      : QStringLiteral("Split Count: Stopped"));
        // A stop is no error, so no cause is left in the tip.
        QCOMPARE(child<QLabel>(w, "lblFileCount")->toolTip(), QString());
        auto* bar = child<ctlProgress>(w, "ctlProgress1");
        QCOMPARE(bar->Caption(),
                 join ? QStringLiteral("Join Stopped") : QStringLiteral("Split Stopped"));
        // Drawn too, not only set.
        QCOMPARE(bar->captionText(), bar->Caption());
        QCOMPARE(bar->CaptionStyle(), 1);
        QVERIFY(!action(w, "mnuCancel")->isEnabled());
        QVERIFY(w->cursor().shape() == Qt::ArrowCursor);
        // As after a failure, a run that did not end shows no finish time.
        QCOMPARE(child<QLabel>(w, "lblFinish")->text(), QStringLiteral("Finish Time:"));
    }
    if (join) {
        QVERIFY(!QFile::exists(source));
        for (int k = 1; k <= parts; ++k)
            QVERIFY(QFile::exists(path(QStringLiteral("s.bin.%1").arg(k))));
        // Exactly the parts and nothing else under that name: no target, no script and no mark.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral("s.bin*")}, QDir::Files | QDir::Hidden)
                     .size(),
                 parts);
        // What follows is about a split only.
        return;
    }
    QCOMPARE(readFile(QStringLiteral("s.bin")), content);
    QVERIFY(!QFile::exists(path(QStringLiteral("s.bin.bat"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("s.bin.sha256"))));
    // The mark stays, so the parts written so far cannot be joined by mistake.
    QVERIFY(QFile::exists(path(QStringLiteral("s.bin.splitting"))));
    int k = 1;
    // Leaves k at the first number without a file, so k - 1 parts were written. Each has to hold
    // its full 1024 bytes.
    for (; QFile::exists(path(QStringLiteral("s.bin.%1").arg(k))); ++k)
        QCOMPARE(readFile(QStringLiteral("s.bin.%1").arg(k)), content.mid((k - 1) * 1024, 1024));
    // A split that ran to its end would leave k at 2001.
    QVERIFY2(k < parts, "the run was not stopped");
    if (atOnce)
        QCOMPARE(k, 1); // asked before the first part
}

// Makes a main function with a QApplication, which widgets need. The moc file included after it
// belongs here because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestFrmSplit)
#include "test_frmsplit.moc"
