/*
 * Tests the open-file dialog on two levels. The first cases feed plain values to CommonDialog
 * helpers and compare results, placement and filters. The later ones run ShowOpenDialog, which
 * returns only when the dialog has closed, so each first hands DialogDriver::whenShown a callback
 * that plays the user. The request behind openDialogRequest() outlives a call, so these tests
 * reset it before filling it in; message box state and the current folder are shared too, and are
 * put back after each test.
 */
#include "TestFiles.h"
#include "split/ui/basCommonDialog.h"

#include "platform/ui/MessageBox.h"
#include "split/DialogDriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestOpenDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void result_data();
    void result();
    void centreOnOwner_data();
    void centreOnOwner();
    void centreOnScreen();
    void filterMeansEveryFile();

    void typedMissingNameIsConfirmedNotCreated();
    void refusedCreatePromptKeepsDialogOpen();
    void secondCallOpensWithSelectionAndTakesSeveral();
    void cancelChangesNothing();

private:
    // Deletes its folder when the test object is destroyed, so the files in it serve all the
    // tests.
    QTemporaryDir m_dir;
    QString m_home;
    void touch(const QString& name) { TestFiles::writeFile(m_dir.filePath(name), "x"); }
};

void TestOpenDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Recorded before any dialog runs, because an accepted dialog changes the process's current
    // folder.
    m_home = QDir::currentPath();
    // The prompt tests type missing.bin, so that name must not be added here.
    touch(QStringLiteral("a.1"));
    touch(QStringLiteral("a.2"));
    touch(QStringLiteral("film.avi"));
}

// Qt Test calls this after each test function and data row, also after a failed check, so one
// failure does not spill into the next test.
void TestOpenDialog::cleanup()
{
    MsgBox::reset();
    if (QFileDialog* left = DialogDriver::openDialog())
        left->reject();
    // Left inside m_dir, the process would fail the later checks that a cancelled dialog keeps
    // m_home.
    QDir::setCurrent(m_home);
}

void TestOpenDialog::result_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("paths");
    // Passing the separator in lets the drive-letter paths be split the same way on every
    // platform.
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("cancelled");

    const QChar bs('\\');
    const QChar sl('/');
    QTest::newRow("cancel") << false << QStringList() << bs << 0 << QStringList() << QString()
                            << true;
    // The accepted flag decides alone: a path handed in with a cancel must not leak into the
    // result.
    QTest::newRow("cancel ignores any paths") << false << QStringList{"C:\\data\\film.avi"} << bs
                                              << 0 << QStringList() << QString() << true;
    // For one file the folder keeps its trailing separator, "C:\data\", while for several it is
    // "C:\data".
    QTest::newRow("single") << true << QStringList{"C:\\data\\film.avi"} << bs << 1
                            << QStringList{"film.avi"} << "C:\\data\\" << false;
    QTest::newRow("single at a drive root")
        << true << QStringList{"C:\\x.bin"} << bs << 1 << QStringList{"x.bin"} << "C:\\" << false;
    QTest::newRow("multiple") << true << QStringList{"C:\\data\\a.1", "C:\\data\\a.2"} << bs << 2
                              << QStringList{"a.1", "a.2"} << "C:\\data" << false;
    // At a root the separator stays even for several files, since "C:" alone would not name the
    // root. The names also keep the order given, a.2 before a.1, and are not sorted.
    QTest::newRow("multiple at a drive root") << true << QStringList{"C:\\a.2", "C:\\a.1"} << bs
                                              << 2 << QStringList{"a.2", "a.1"} << "C:\\" << false;
    QTest::newRow("single here") << true << QStringList{"/home/u/film.avi"} << sl << 1
                                 << QStringList{"film.avi"} << "/home/u/" << false;
    QTest::newRow("single at the root")
        << true << QStringList{"/x.bin"} << sl << 1 << QStringList{"x.bin"} << "/" << false;
    QTest::newRow("multiple here") << true << QStringList{"/home/u/a.1", "/home/u/a.2"} << sl << 2
                                   << QStringList{"a.1", "a.2"} << "/home/u" << false;
    QTest::newRow("multiple at the root") << true << QStringList{"/a.1", "/a.2"} << sl << 2
                                          << QStringList{"a.1", "a.2"} << "/" << false;
}

void TestOpenDialog::result()
{
    QFETCH(bool, accepted);
    QFETCH(QStringList, paths);
    QFETCH(QChar, separator);
    QFETCH(int, count);
    QFETCH(QStringList, files);
    QFETCH(QString, folder);
    QFETCH(bool, cancelled);

    const OpenDialogResult r = CommonDialog::buildResult(accepted, paths, separator);
    QCOMPARE(r.Count, count);
    QCOMPARE(r.Files, files);
    QCOMPARE(r.Folder, folder);
    QCOMPARE(r.Cancelled, cancelled);
    // file() counts from 1. The guard keeps first() from being called on the empty list of a
    // cancelled row.
    if (count > 0)
        QCOMPARE(r.file(1), files.first());
}

void TestOpenDialog::centreOnOwner_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");

    // Rectangles given by their corners, the right and bottom edges exclusive.
    auto corners = [](int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); };
    // Across, the owner's middle is 100 + 400 / 2 = 300, less half the dialog, 150, gives 150.
    QTest::newRow("even") << corners(100, 100, 500, 400) << QSize(300, 200) << QPoint(150, 150);
    // The owner is 301 wide: 100 + 150.5 - 100 = 150.5, which goes to the even 150, where ordinary
    // rounding would give 151.
    QTest::newRow("half rounds down to even")
        << corners(100, 100, 401, 400) << QSize(200, 200) << QPoint(150, 150);
    // One pixel further right the sum is 151.5, and the even neighbour is now 152.
    QTest::newRow("half rounds up to even")
        << corners(101, 100, 402, 400) << QSize(200, 200) << QPoint(152, 150);
    // The position is not clamped to the owner: 50 - 150 = -100 across and 50 - 100 = -50 down.
    QTest::newRow("dialog larger than owner")
        << corners(0, 0, 100, 100) << QSize(300, 200) << QPoint(-100, -50);
}

void TestOpenDialog::centreOnOwner()
{
    QFETCH(QRect, owner);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    QCOMPARE(CommonDialog::centredOnOwner(owner, dialog), expected);
}

void TestOpenDialog::centreOnScreen()
{
    // 512 - 150.5 = 361.5 goes to 362; 384 - 100.5 = 283.5 goes to 284.
    QCOMPARE(CommonDialog::centredOnScreen(QRect(0, 0, 1024, 768), QSize(301, 201)),
             QPoint(362, 284));
    // 512 - 149.5 = 362.5 goes to 362; a second screen keeps its own offset.
    QCOMPARE(CommonDialog::centredOnScreen(QRect(1024, 0, 1024, 768), QSize(299, 200)),
             QPoint(1024 + 362, 284));
}

// A filter is a description and its patterns, parted by a NUL; the closing NUL may be absent, as
// in the second case. A pattern already in the description is replaced, not repeated, and "*.*"
// becomes "*", which also matches names without a dot.
void TestOpenDialog::filterMeansEveryFile()
{
    QCOMPARE(CommonDialog::nameFilters(QStringLiteral("All Files (*.*)") + QChar(0) +
                                       QStringLiteral("*.*") + QChar(0)),
             QStringList{QStringLiteral("All Files (*)")});
    // The semicolon turns into the space that QFileDialog expects between patterns.
    QCOMPARE(
        CommonDialog::nameFilters(QStringLiteral("Parts") + QChar(0) + QStringLiteral("*.1;*.2")),
        QStringList{QStringLiteral("Parts (*.1 *.2)")});
}

void TestOpenDialog::typedMissingNameIsConfirmedNotCreated()
{
    QWidget owner;
    owner.setGeometry(200, 150, 700, 500);
    owner.show();
    // The frame geometry is dependable only once the window system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    OpenDialogRequest& request = openDialogRequest();
    request = OpenDialogRequest();
    request.Filter = QStringLiteral("All Files (*.*)") + QChar(0) + QStringLiteral("*.*");
    request.InitialDir = m_dir.path();

    bool ran = false;
    QPoint placed;
    QPoint expected;
    QString openedIn;
    QStringList filters;
    DialogDriver::whenShown(
        [&](QFileDialog* dialog) {
            placed = dialog->frameGeometry().topLeft();
            // Worked out while the dialog is open, as its frame size is not known before.
            expected =
                CommonDialog::centredOnOwner(owner.frameGeometry(), dialog->frameGeometry().size());
            openedIn = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            // Must be set before the name is accepted, because the prompt comes up during that
            // call.
            MsgBox::setNextAnswer(MsgBox::Yes);
            DialogDriver::typeAndAccept(dialog, QStringLiteral("missing.bin"));
        },
        &ran);
    const OpenDialogResult r = ShowOpenDialog(&owner, true);

    // Had the callback never run, placed and expected would both be default points and compare
    // equal.
    QVERIFY(ran);
    QCOMPARE(placed, expected);
    QCOMPARE(openedIn, QDir(m_dir.path()).absolutePath());
    QCOMPARE(filters, QStringList{QStringLiteral("All Files (*)")});
    QCOMPARE(MsgBox::shown().size(), 1);
    QVERIFY(MsgBox::shown().first().text.contains(QStringLiteral("missing.bin")));
    QCOMPARE(MsgBox::shown().first().style, MsgBox::YesNo | MsgBox::Exclamation);

    QVERIFY(!r.Cancelled);
    QCOMPARE(r.Count, 1);
    QCOMPARE(r.file(1), QStringLiteral("missing.bin"));
    QCOMPARE(r.Folder, QDir::toNativeSeparators(m_dir.path()) + QDir::separator());
    // Answering Yes only lets the name through; creating the file is left to the caller.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing.bin"))));
    QCOMPARE(QDir::currentPath(), QDir(m_dir.path()).absolutePath());
}

void TestOpenDialog::refusedCreatePromptKeepsDialogOpen()
{
    openDialogRequest() = OpenDialogRequest();
    openDialogRequest().InitialDir = m_dir.path();
    bool stillOpen = false;
    DialogDriver::whenShown([&](QFileDialog* dialog) {
        MsgBox::setNextAnswer(MsgBox::No);
        DialogDriver::typeAndAccept(dialog, QStringLiteral("missing.bin"));
        // Read before the reject below, which is what lets ShowOpenDialog return.
        stillOpen = dialog->isVisible();
        dialog->reject();
    });
    const OpenDialogResult r = ShowOpenDialog(nullptr, false);
    QVERIFY(stillOpen);
    QCOMPARE(MsgBox::shown().size(), 1);
    QVERIFY(r.Cancelled);
    QCOMPARE(QDir::currentPath(), m_home);
}

void TestOpenDialog::secondCallOpensWithSelectionAndTakesSeveral()
{
    openDialogRequest() = OpenDialogRequest();
    openDialogRequest().InitialDir = m_dir.path();

    DialogDriver::whenShown([&](QFileDialog* dialog) {
        DialogDriver::typeAndAccept(dialog, QStringLiteral("film.avi"));
    });
    OpenDialogResult r = ShowOpenDialog(nullptr, false);
    QCOMPARE(r.Count, 1);
    QCOMPARE(r.file(1), QStringLiteral("film.avi"));
    QCOMPARE(openDialogRequest().File,
             QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("film.avi"))));
    // Points away from m_dir, so that opening there can only come from the remembered File.
    openDialogRequest().InitialDir = QDir::rootPath();

    // The next dialog opens at the last file, although the starting folder says otherwise.
    QString offered;
    QString openedIn;
    DialogDriver::whenShown([&](QFileDialog* dialog) {
        offered = DialogDriver::nameBox(dialog)->text();
        openedIn = dialog->directory().absolutePath();
        DialogDriver::pickAndOpen(dialog, {QStringLiteral("a.1"), QStringLiteral("a.2")});
    });
    r = ShowOpenDialog(nullptr, false);
    QCOMPARE(offered, QStringLiteral("film.avi"));
    QCOMPARE(openedIn, QDir(m_dir.path()).absolutePath());
    QVERIFY(!r.Cancelled);
    QCOMPARE(r.Count, 2);
    QCOMPARE(r.Files, (QStringList{QStringLiteral("a.1"), QStringLiteral("a.2")}));
    QCOMPARE(r.Folder, QDir::toNativeSeparators(QDir(m_dir.path()).absolutePath()));
    // After several files the request remembers just their folder, not a file in it.
    QCOMPARE(openDialogRequest().File, r.Folder);
}

void TestOpenDialog::cancelChangesNothing()
{
    openDialogRequest() = OpenDialogRequest();
    openDialogRequest().InitialDir = m_dir.path();
    bool ran = false;
    DialogDriver::whenShown([](QFileDialog* dialog) { dialog->reject(); }, &ran);
    const OpenDialogResult r = ShowOpenDialog(nullptr, true);
    // A dialog that never appeared could give the same empty result, so the flag is checked first.
    QVERIFY(ran);
    QVERIFY(r.Cancelled);
    QCOMPARE(r.Count, 0);
    QVERIFY(r.Files.isEmpty());
    QVERIFY(r.Folder.isEmpty());
    QVERIFY(openDialogRequest().File.isEmpty());
    QCOMPARE(QDir::currentPath(), m_home);
}

QTEST_MAIN(TestOpenDialog)
#include "test_opendialog.moc"
