/*
 * Tests the help page, the window that shows it, the About window and the ways the main window
 * opens both. Some tests read the page's HTML and hold its claims against the program's code
 * tables, the split engine and real shell commands. Others build a window on its own and check its
 * layout or its handling of links, and the rest start from frmMain and send mouse and key events.
 * Windows are found by object name among the application's top-level widgets, hidden ones
 * included, so leftovers have to be deleted between tests. The tests that write pages share one
 * temporary folder.
 */
#include "RunEnd.h"
#include "TestFiles.h"
#include "app/Form1.h"
#include "app/HelpPage.h"
#include "app/frmBrowser.h"
#include "app/frmMain.h"
#include "platform/Cp850.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "split/PartNames.h"
#include "split/SplitEngine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <utility>

namespace
{
const QString Sep = QDir::separator();

// Returns the top-level widgets with this object name that are also a T, shown or hidden. The list
// is empty when there are none, so callers use value(0), which then gives null, unless they have
// already checked the size; first() needs a non-empty list.
template <class T> QList<T*> topLevels(const char* name)
{
    QList<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            if (auto* t = qobject_cast<T*>(w))
                found << t;
    return found;
}

// The view is looked up by its object name, so renaming it in the window makes this return null.
QTextBrowser* viewOf(QWidget* window)
{
    return window->findChild<QTextBrowser*>(QStringLiteral("WebBrowser1"));
}

// Clicks the middle of the first place where the view shows this link text.
bool clickLink(QTextBrowser* view, const QString& linkText)
{
    QTextCursor c = view->document()->find(linkText);
    // A null cursor means the text is nowhere in the document.
    if (c.isNull())
        return false;
    // Setting one position drops the selection, so cursorRect below gives the place of a single
    // character. For a nine-letter link starting at 100 that is (100 + 109) / 2 = 104, well inside
    // the link.
    c.setPosition((c.selectionStart() + c.selectionEnd()) / 2);
    const QPoint at = view->cursorRect(c).center();
    // Nothing is scrolled here: a link outside the visible part gives false. A caller must first
    // bring the link into view, or retry while the view is still moving.
    if (!view->viewport()->rect().contains(at))
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// A page long enough to scroll, with a contents link to its last section and a link on to a
// second page in the same folder.
QByteArray longPage(const QByteArray& marker)
{
    // The marker is the first text of the page, so tests tell one version from another by how the
    // plain text starts. It goes into the HTML unescaped.
    QByteArray html =
        "<html><body><h1>" + marker + "</h1><p><a href=\"#last\">Go to the end</a></p>";
    // The filler pushes the last section out of the first screenful; without it, following the
    // link to it would leave the scroll bar at 0 and prove nothing.
    for (int i = 0; i < 80; ++i)
        html += "<p>Filler paragraph " + QByteArray::number(i) + "</p>";
    html += "<h2><a name=\"last\"></a>Last section</h2>"
            "<p><a href=\"other.htm\">Second page</a> and <a href=\"gone.htm\">Lost page</a></p>"
            "</body></html>";
    return html;
}
} // namespace

// Qt Test runs the private slots as tests: initTestCase once at the start, cleanup after every
// test function and every data row, and a slot ending in _data to supply the rows for the slot
// named without that ending.
class TestHelp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void helpPath_data();
    void helpPath();
    void addressBecomesLocalUrl_data();
    void addressBecomesLocalUrl();
    void helpPageLinksResolve();
    void helpPageCodePages();
    void helpPagePartSizesFit();
    void helpPageJoinsWithCatInOrder();
    void helpPageChecksPartsWithSha256sum();

    void pageShownAndLinksFollowed_data();
    void pageShownAndLinksFollowed();
    void missingPage_data();
    void missingPage();
    void navigateAgainReloadsFromTop();
    void browserWindowLayout();

    void aboutWindowLayout();

    void startupLoadsBothHidden();
    void aboutEnterCloses();
    void escapeCloses_data();
    void escapeCloses();
    void secondAboutLeavesOneWindowInFront();
    void closedWindowsComeBackFresh();
    void helpTwiceLeavesOneWindowAndReloads();
    void f1OpensHelpFromEveryWindow_data();
    void f1OpensHelpFromEveryWindow();

private:
    // One folder for the whole run, deleted with this object. Files stay in it from one test to
    // the next, so a test writes the pages it relies on itself or works in a subfolder.
    QTemporaryDir m_dir;
    void write(const QString& name, const QByteArray& data)
    {
        TestFiles::writeFile(m_dir.filePath(name), data);
    }
    // Picks a top-level menu bar entry with the mouse.
    static void clickMenu(frmMain& main, const char* name)
    {
        auto* action = main.findChild<QAction*>(QLatin1String(name));
        // A failing check in here returns from clickMenu only. The test is marked as failed, but
        // the caller carries on, so callers still check that the window they wanted is there.
        QVERIFY2(action, name);
        QVERIFY(action->isEnabled());
        // The rectangle is in the menu bar's own coordinates, as mouseClick expects. It is empty
        // for an entry the bar does not display, and a click at its centre would then miss.
        const QRect place = main.menuBar()->actionGeometry(action);
        QVERIFY(!place.isEmpty());
        QTest::mouseClick(main.menuBar(), Qt::LeftButton, {}, place.center());
    }
};

void TestHelp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before a test builds a window, so configuration looked up through this variable lands in
    // the temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestHelp::cleanup()
{
    // Some tests require MsgBox::shown() to be empty, so nothing may carry over from the test
    // before.
    MsgBox::reset();
    // Guarded pointers, because deleting one window may take another in the list with it. Such an
    // entry turns null, and deleting null does nothing. The windows are collected first because
    // the list of top-level widgets changes as they go.
    QList<QPointer<QWidget>> left;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form1") ||
            w->objectName() == QLatin1String("frmBrowser"))
            left << w;
    for (const QPointer<QWidget>& w : left)
        delete w.data();
}

void TestHelp::helpPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    // The expected values follow one rule: the folder, one separator, then the file name, with no
    // tidying. A folder that already ends in a separator therefore gets two, as in
    // "/opt/bravik//Help.htm" where the separator is a slash.
    QTest::newRow("plain folder") << "/opt/bravik"
                                  << "/opt/bravik" + Sep + "Help.htm";
    QTest::newRow("trailing separator doubles")
        << "/opt/bravik" + Sep << "/opt/bravik" + Sep + Sep + "Help.htm";
    QTest::newRow("root") << Sep << Sep + Sep + "Help.htm";
    QTest::newRow("blanks kept") << " /a b "
                                 << " /a b " + Sep + "Help.htm";
}

void TestHelp::helpPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(HelpPage::path(folder), expected);
    // The page is looked for beside the running program, which here is the test program itself.
    QCOMPARE(HelpPage::address(),
             QCoreApplication::applicationDirPath() + Sep + QStringLiteral("Help.htm"));
}

void TestHelp::addressBecomesLocalUrl_data()
{
    QTest::addColumn<QString>("address");
    // The local path expected back from the URL. Doubled separators are collapsed in it, though
    // the address itself keeps them.
    QTest::addColumn<QString>("path");
#ifdef Q_OS_WIN
    // A path starts at a drive there; a leading "//" names a share on another machine.
    const QString root = QStringLiteral("C:/");
#else
    const QString root = QStringLiteral("/");
#endif
    QTest::newRow("plain") << root + "opt/bravik/Help.htm" << root + "opt/bravik/Help.htm";
    QTest::newRow("doubled separator")
        << root + "opt/bravik//Help.htm" << root + "opt/bravik/Help.htm";
    // At the root the doubled separator must not turn into a host name.
    QTest::newRow("root") << root + "/Help.htm" << root + "Help.htm";
}

void TestHelp::addressBecomesLocalUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, path);
    const QUrl url = HelpView::urlFor(address);
    QVERIFY(url.isLocalFile());
    // A path starting with two slashes can be read as host plus path. An empty host shows that the
    // whole address stayed a path.
    QCOMPARE(url.host(), QString());
    QCOMPARE(url.toLocalFile(), path);
}

void TestHelp::helpPageLinksResolve()
{
    // The page in the source tree is the one the build puts beside the program.
    QFile source(qEnvironmentVariable("BRAVIK_SOURCE_DIR") + QStringLiteral("/assets/Help.htm"));
    // Both folders come from environment variables the test run has to set. With the first one
    // unset the path would be just "/assets/Help.htm", and opening it is expected to fail here.
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray page = source.readAll();
    QFile built(qEnvironmentVariable("BRAVIK_BINARY_DIR") + QStringLiteral("/Help.htm"));
    QVERIFY(built.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a build step that changed line ends or encoding would fail too.
    QCOMPARE(built.readAll(), page);

    const QString html = QString::fromUtf8(page);
    // All anchors are collected before a link is checked, because links in a contents list point
    // forward to sections further down the page.
    QSet<QString> anchors;
    for (const auto& m :
         QRegularExpression(QStringLiteral("<a name=\"([^\"]+)\"")).globalMatch(html))
        anchors << m.captured(1);
    int links = 0;
    for (const auto& m :
         QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).globalMatch(html)) {
        // An empty href fails the check for "#", and a lone "#" fails the next one, since the
        // anchor pattern needs at least one character in a name.
        const QString target = m.captured(1);
        QVERIFY2(target.startsWith(u'#'), qPrintable(target)); // the page stands alone
        QVERIFY2(anchors.contains(target.mid(1)), qPrintable(target));
        ++links;
    }
    // Keeps the test from passing on nothing if the page's markup changes and the patterns stop
    // matching.
    QVERIFY(links > 10);
}

namespace
{
QString helpSource()
{
    QFile source(qEnvironmentVariable("BRAVIK_SOURCE_DIR") + QStringLiteral("/assets/Help.htm"));
    // A page that cannot be opened gives an empty string, which helpSection turns into an empty
    // section, and the tests' first checks on that section then fail.
    return source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
}

// The HTML of one section of the page: from its anchor to the next heading.
QString helpSection(const QString& anchor)
{
    const QString html = helpSource();
    const qsizetype start = html.indexOf(QStringLiteral("<a name=\"%1\">").arg(anchor));
    if (start < 0)
        return QString();
    // The search starts at the anchor, so the anchor has to sit inside or after its own <h2>.
    // Placed before it, the section would end at its own heading. The tag is matched literally, so
    // a heading with attributes does not end a section.
    const qsizetype end = html.indexOf(QLatin1String("<h2>"), start);
    // The last section has no heading after it; a length of -1 makes mid take everything to the
    // end of the page.
    return html.mid(start, end < 0 ? -1 : end - start);
}

// Lets Qt's own HTML reader drop the tags and decode the entities, so a command written with &gt;
// in the page comes out with a plain > that a shell understands.
QString plainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}
} // namespace

void TestHelp::helpPageCodePages()
{
    // The page says what the join script writer does: a name gets a script only when it reads
    // alike in code pages 437 and 850, and its examples agree with the program's own tables.
    const QString parts = helpSection(QStringLiteral("parts"));
    QVERIFY(!parts.isEmpty());
    // Runs of blanks and line breaks become one blank, so a phrase that wraps in the page still
    // matches.
    const QString text = plainText(parts).simplified();
    QVERIFY(text.contains(QLatin1String("code pages 437 and 850")));
    QVERIFY(!text.contains(QLatin1String("written in code page 850")));
    // Each pair holds the class of a span and the answer sameIn437 must give for every character
    // in it. The first pair spells out its type; the second brace list takes its type from that.
    for (const auto& [kind, same] : {std::pair{"samebyte", true}, {"notsame", false}}) {
        const QRegularExpression span(
            QStringLiteral("<span class=\"%1\">([^<]*)</span>").arg(QLatin1String(kind)));
        // Only the first span of each class is read, from the raw HTML. The examples must be
        // literal characters: an entity would stay undecoded and fail below at its "&". A missing
        // span gives an empty string and fails the size check.
        const QString examples = span.match(parts).captured(1).remove(u' ');
        QVERIFY2(examples.size() >= 3, kind);
        for (const QChar c : examples) {
            // The two code pages agree on plain ASCII, so an ASCII example would show nothing
            // about where they differ.
            QVERIFY2(c.unicode() > 0x7F, qPrintable(QString(c)));
            QVERIFY2(Cp850::sameIn437(QString(c)) == same, qPrintable(QString(c)));
        }
    }
}

void TestHelp::helpPagePartSizesFit()
{
    // Every size the page suggests is one the program takes, and a part of it (grown by a
    // third where it travels as e-mail text) fits the limit it is given for.
    const QString sizes = helpSection(QStringLiteral("sizes"));
    QVERIFY(!sizes.isEmpty());
    // The four cells are the use, its limit in bytes, whether the part grows on the way, and the
    // suggested size in KB. Numbers must be bare digits. A row in any other form is passed over
    // without an error, which is why the rows are counted.
    const QRegularExpression row(QStringLiteral(
        "<tr><td>([^<]*)</td><td>([0-9]+)</td><td>([^<]*)</td><td>([0-9]+)</td></tr>"));
    int rows = 0;
    bool email25 = false;
    for (const auto& m : row.globalMatch(sizes)) {
        const QString what = m.captured(1);
        const qint64 limit = m.captured(2).toLongLong();
        const bool grows = m.captured(3) == QLatin1String("by a third");
        const qint64 kb = m.captured(4).toLongLong();
        // The upper bound is 2097151 * 1024 = 2147482624 bytes, the last whole KB below 2^31.
        QVERIFY2(kb >= 1 && kb <= 2097151, qPrintable(what));
        const qint64 bytes = kb * 1024;
        // Adding 2 before dividing rounds up to whole groups of three bytes. For 18000 KB:
        // 18432000 bytes make 6144000 groups, so 24576000 characters are sent. Line breaks in the
        // encoded text are not counted.
        const qint64 sent = grows ? (bytes + 2) / 3 * 4 : bytes; // base64: 4 for every 3
        // With the lower bound that follows, 24576000 sent would suit limits from 24576000 up to
        // 30720000. A limit beyond the largest part size is excused from that lower bound, because
        // even the largest part may fall far short of it.
        QVERIFY2(sent <= limit, qPrintable(what));
        // Not wastefully small either: at least four fifths of the limit.
        QVERIFY2(sent * 5 >= limit * 4 || limit > 2097151LL * 1024, qPrintable(what));
        // The cell is raw HTML, so the fixed blank is still written as an entity. The flag stays
        // set once one row has matched.
        email25 |= what.contains(QLatin1String("E-mail with a 25&nbsp;MB")) && kb == 18000;
        ++rows;
    }
    QVERIFY(rows >= 5);
    QVERIFY(email25);
    const QString text = plainText(sizes);
    for (const char* named : {"FAT32", "CD", "Chat services", "E-mail"})
        QVERIFY2(text.contains(QLatin1String(named)), named);
}

void TestHelp::helpPageJoinsWithCatInOrder()
{
    // The page's warning holds, and its command joins twelve parts in order.
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("bash is not on PATH");
    const QString section = helpSection(QStringLiteral("cat"));
    const QRegularExpression pre(QStringLiteral("<pre>([^<]*)</pre>"));
    const QString command = plainText(pre.match(section).captured(1)).trimmed();
    QVERIFY2(command.startsWith(QLatin1String("cat ")), qPrintable(command));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray whole;
    // Twelve parts, because the order only goes wrong from the tenth on; with nine or fewer the
    // plain wildcard would join them correctly and the check on it below would fail.
    for (int n = 1; n <= 12; ++n) {
        const QByteArray part = "part " + QByteArray::number(n) + "\n";
        TestFiles::writeFile(dir.filePath(QStringLiteral("report.zip.%1").arg(n)), part);
        whole += part;
    }
    // True only if bash started, ended within ten seconds and returned 0. The line runs inside the
    // temporary folder, so the bare file names of the page's command refer to the parts written
    // above.
    const auto run = [&](const QString& line) {
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        shell.start(QStringLiteral("bash"), {"-c", line});
        return shell.waitForFinished(10000) && shell.exitCode() == 0;
    };
    // The shell sorts the names as text: 1, 10, 11, 12, 2 and so on. The joined file has the right
    // length but the wrong order.
    QVERIFY(run(QStringLiteral("cat report.zip.* > globbed")));
    QVERIFY(TestFiles::readFile(dir.filePath(QStringLiteral("globbed"))) != whole);
    QVERIFY(run(command));
    // The command itself must name report.zip as its output, since the test reads the result from
    // there.
    QCOMPARE(TestFiles::readFile(dir.filePath(QStringLiteral("report.zip"))), whole);
}

void TestHelp::helpPageChecksPartsWithSha256sum()
{
    // The page's command checks the list a split writes, and names a damaged part.
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("sha256sum")).isEmpty())
        QSKIP("bash or sha256sum is not on PATH");
    const QString section = helpSection(QStringLiteral("check"));
    const QRegularExpression pre(QStringLiteral("<pre>([^<]*)</pre>"));
    const QString command = plainText(pre.match(section).captured(1)).trimmed();
    // Compared in full because the list's file name must match the one the split derives from
    // report.zip.
    QCOMPARE(command, QStringLiteral("sha256sum -c report.zip.sha256"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("report.zip"));
    TestFiles::writeFile(source, TestFiles::pattern(3500, 7));
    // Ignores the progress calls and answers yes to checksums(), which asks the split for the list
    // that the page's command reads.
    struct Listed : SplitEngine::Observer {
        void blockRead(qint64) override {}
        void partStarting(int, int) override {}
        bool checksums() override { return true; }
    } observer;
    // 3500 bytes in parts of 1000 give four parts, the last of 500, so the line for report.zip.4
    // below shows the list reaches the final, shorter part.
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), RunEnd::Finished);
    // Fills in the command's output on failure as well, because the second run is meant to fail
    // and its output is then searched for the damaged part.
    const auto run = [&](QByteArray* said) {
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
        const bool done = shell.waitForFinished(10000);
        *said = shell.readAllStandardOutput();
        return done && shell.exitCode() == 0;
    };
    QByteArray said;
    QVERIFY2(run(&said), said.constData());
    QVERIFY2(said.contains("report.zip.4: OK"), said.constData());
    QByteArray part = TestFiles::readFile(partFileName(source, 2));
    // Flips the lowest bit of one byte, leaving the length as it was, so only the checksum can
    // reveal the change. Part 2 has 1000 bytes, so index 500 lies inside it.
    part[500] = char(part.at(500) ^ 1);
    TestFiles::writeFile(partFileName(source, 2), part);
    // A timeout would also give false, so the next check makes sure the reason was the damaged
    // part.
    QVERIFY(!run(&said));
    QVERIFY2(said.contains("report.zip.2: FAILED"), said.constData());
}

void TestHelp::pageShownAndLinksFollowed_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::newRow("folder") << false;
    QTest::newRow("folder ending in a separator") << true;
}

void TestHelp::pageShownAndLinksFollowed()
{
    QFETCH(bool, trailingSeparator);
    write(QStringLiteral("Help.htm"), longPage("First page"));
    write(QStringLiteral("other.htm"), "<html><body><p>This is the second page.</p></body></html>");
    const QString folder = QDir::toNativeSeparators(m_dir.path()) + (trailingSeparator ? Sep : "");
    const QString address = HelpPage::path(folder);

    // The window has the delete-on-close attribute, as browserWindowLayout checks. One made on the
    // stack like this must go out of scope and never be closed, or it would be deleted twice.
    frmBrowser window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Navigate(address);
    QCOMPARE(window.address(), address); // kept as given, separators and all
    QTextBrowser* view = viewOf(&window);
    QVERIFY(view);
    // Checked without waiting: the page has to be loaded by the time Navigate returns. The steps
    // after a click on a link are polled instead.
    QVERIFY(view->toPlainText().startsWith(QStringLiteral("First page")));
    QCOMPARE(view->verticalScrollBar()->value(), 0);

    // A link within the page scrolls to its anchor.
    QVERIFY(clickLink(view, QStringLiteral("Go to the end")));
    // This jump also brings the last section into view. The next links clicked are in that section
    // and clickLink does not scroll, so this step has to stay ahead of them.
    QTRY_COMPARE(view->source().fragment(), QStringLiteral("last"));
    QVERIFY(view->verticalScrollBar()->value() > 0);

    // A link to a missing page shows the view's own text for it.
    QVERIFY(clickLink(view, QStringLiteral("Lost page")));
    QTRY_VERIFY(view->toPlainText().contains(QStringLiteral("cannot be displayed")));
    QVERIFY(view->toPlainText().contains(QDir::cleanPath(m_dir.filePath("gone.htm"))));
    // The page that could not be found still counts as a step in the history, so going back leads
    // to the first page.
    QVERIFY(view->isBackwardAvailable());
    view->backward();
    // The text alone is not enough for the next step: the link to the second page is near the end,
    // so the old scroll position has to return as well. That is why the click itself is retried.
    QTRY_VERIFY(view->toPlainText().startsWith(QStringLiteral("First page")));

    // A relative link resolves against the page's own folder.
    QTRY_VERIFY(clickLink(view, QStringLiteral("Second page")));
    QTRY_COMPARE(view->toPlainText(), QStringLiteral("This is the second page."));
    QVERIFY(MsgBox::shown().isEmpty());
}

void TestHelp::missingPage_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder without the page")
        << QDir::toNativeSeparators(m_dir.path()) + Sep + "empty";
    QTest::newRow("missing folder") << QDir::toNativeSeparators(m_dir.path()) + Sep + "nowhere";
    QTest::newRow("trailing separator")
        << QDir::toNativeSeparators(m_dir.path()) + Sep + "empty" + Sep;
}

void TestHelp::missingPage()
{
    QFETCH(QString, folder);
    // Makes the folder for the rows that use "empty"; "nowhere" is left out so that its row starts
    // with no folder at all.
    QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
    const QString address = HelpPage::path(folder);

    frmBrowser window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Navigate(address);
    const QString shown = viewOf(&window)->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("The page cannot be displayed")), qPrintable(shown));
    QVERIFY2(shown.contains(address), qPrintable(shown)); // the address exactly as given
    // Nothing but the view says so.
    QVERIFY(MsgBox::shown().isEmpty());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(window.isVisible());

    // Once the page is there, the same command shows it.
    QDir(m_dir.path()).mkpath(folder);
    QFile page(address);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>Now it is here.</p></body></html>");
    // Closing flushes the buffered text to disk before the window reads the file.
    page.close();
    window.Navigate(address);
    QCOMPARE(viewOf(&window)->toPlainText(), QStringLiteral("Now it is here."));
    // Two rows use the folder "empty". If the page were left behind, the later one would find it
    // and the check for a missing page would fail.
    QVERIFY(QFile::remove(address));
}

void TestHelp::navigateAgainReloadsFromTop()
{
    write(QStringLiteral("Help.htm"), longPage("Old text"));
    const QString address = HelpPage::path(QDir::toNativeSeparators(m_dir.path()));
    frmBrowser window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Navigate(address);
    QTextBrowser* view = viewOf(&window);
    QVERIFY(clickLink(view, QStringLiteral("Go to the end")));
    // The view has to be away from the top before the reload, or the checks for 0 and for no
    // fragment would pass even if nothing was reset.
    QTRY_VERIFY(view->verticalScrollBar()->value() > 0);

    // The new page is as long as the old one, so the old scroll position would still be valid in
    // it; a value of 0 then means it was really reset.
    write(QStringLiteral("Help.htm"), longPage("New text"));
    window.Navigate(address);
    QVERIFY(view->toPlainText().startsWith(QStringLiteral("New text")));
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QVERIFY(view->source().fragment().isEmpty());
}

void TestHelp::browserWindowLayout()
{
    frmBrowser window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Quelvar Help"));
    QCOMPARE(window.size(), QSize(553, 272));
    // It grows, with the page, and never gets smaller than it opens.
    QCOMPARE(window.minimumSize(), QSize(553, 272));
    // Stands for "no practical limit"; the exact maximum does not matter.
    QVERIFY(window.maximumSize().width() > 2000 && window.maximumSize().height() > 2000);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(window.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(window.windowModality(), Qt::NonModal);
    QTextBrowser* view = viewOf(&window);
    QVERIFY(view);
    // Leaves margins of 8 on the left, top and right and 7 at the bottom: 8 + 537 + 8 = 553 and 8
    // + 257 + 7 = 272. The resize below keeps them, so at 900 by 600 the view is 884 by 585.
    QCOMPARE(view->geometry(), QRect(8, 8, 537, 257));
    window.show();
    window.resize(900, 600);
    QTRY_COMPARE(view->geometry(), QRect(8, 8, 900 - 16, 600 - 15));
    // Asking for less than the minimum must leave the window at its opening size.
    window.resize(300, 200);
    QCOMPARE(window.size(), QSize(553, 272));
    QVERIFY(view->openLinks());
    QCOMPARE(window.findChildren<QPushButton*>().size(), 0); // links are the only way around
    // QIcon has no comparison of its own, so both icons are drawn at the same size and their
    // pixels compared.
    QCOMPARE(window.windowIcon().pixmap(32).toImage(), Resources::helpIcon().pixmap(32).toImage());
}

void TestHelp::aboutWindowLayout()
{
    Form1 about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Bravik  2000"));
    QCOMPARE(about.size(), QSize(361, 162));
    // Equal minimum and maximum sizes make the window impossible to resize.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(about.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(about.palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(about.autoFillBackground());

    // The window icon: a red question mark on a white disc, not the program's crystal.
    const QImage icon = about.windowIcon().pixmap(32).toImage();
    QCOMPARE(icon, Resources::helpIcon().pixmap(32).toImage());
    QVERIFY(icon != Resources::applicationIcon().pixmap(32).toImage());
    // A point near the left edge, half way down, which lies on the disc and clear of the question
    // mark.
    QCOMPARE(QColor(icon.pixel(4, 16)).name(), QStringLiteral("#ffffff"));
    // One clearly red pixel anywhere is enough, so the test does not depend on exactly where the
    // mark is drawn.
    bool red = false;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            red = red || (c.red() > 180 && c.green() < 60 && c.blue() < 60);
        }
    QVERIFY(red);

    auto* ok = about.findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QCOMPARE(ok->geometry(), QRect(280, 144, 65, 17));

    auto* picture = about.findChild<QLabel*>(QStringLiteral("Picture1"));
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(200, 0, 153, 145));
    QCOMPARE(picture->pixmap().size(), QSize(150, 143));
    QCOMPARE(picture->palette().color(QPalette::Window), QColor(Qt::black));

    // The place is left, top, width and height within the window, in the order QRect takes them.
    struct Expected {
        const char* name;
        QString text;
        QRect place;
    };
    const Expected labels[] = {
        {"Label1", QStringLiteral("Coded By tovrin"), QRect(8, 24, 89, 17)},
        {"Label2", QStringLiteral("Greetz to :"), QRect(8, 56, 49, 17)},
        {"Label3",
         QStringLiteral(
             "Anouk - Teodor - Halvard - Yseult - Bramwell - Marisol - Dorrik - the night shift"),
         QRect(16, 80, 169, 57)},
        // The version the build says it is, as --version prints it.
        {"Label4", QStringLiteral("Version 1.26"), QRect(8, 144, 89, 17)},
    };
    for (const Expected& e : labels) {
        auto* label = about.findChild<QLabel*>(QLatin1String(e.name));
        QVERIFY2(label, e.name);
        QCOMPARE(label->text(), e.text);
        // Left, top and height as laid out; a wide system font may widen a one-line label.
        QCOMPARE(label->pos(), e.place.topLeft());
        QCOMPARE(label->height(), e.place.height());
        // A wrapping label keeps its laid-out width. A one-line label takes the larger of that
        // width and what its text needs, so with 89 laid out and 100 needed it must be 100 wide.
        QCOMPARE(label->width(), label->wordWrap()
                                     ? e.place.width()
                                     : qMax(e.place.width(), label->sizeHint().width()));
        // The right edge of a QRect is x + width - 1. Label3 ends at 16 + 169 - 1 = 184, clear of
        // the picture at 200; a label widened by its font has to stay clear of it as well.
        QVERIFY(label->geometry().right() < picture->x());
        QVERIFY(!label->geometry().intersects(ok->geometry()));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::black));
        // The whole text shows inside the label's own area.
        if (label->wordWrap())
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), e.name);
        else
            QVERIFY2(label->sizeHint().width() <= label->width(), e.name);
    }
    // Entry 2 is Label3. The loop has already found its text equal to the window's, so counting
    // the names here counts what the window shows.
    QVERIFY(labels[2].text.split(QStringLiteral(" - ")).size() > 3);
    QVERIFY(about.findChild<QLabel*>(QStringLiteral("Label3"))->wordWrap());
}

void TestHelp::startupLoadsBothHidden()
{
    frmMain main;
    // Building the main window is enough to create both windows; it has not been shown yet.
    QCOMPARE(topLevels<Form1>("Form1").size(), 1);
    QCOMPARE(topLevels<frmBrowser>("frmBrowser").size(), 1);
    QVERIFY(!topLevels<Form1>("Form1").first()->isVisible());
    QVERIFY(!topLevels<frmBrowser>("frmBrowser").first()->isVisible());

    // The menu shows the windows loaded at startup rather than making new ones.
    QPointer<Form1> loaded = topLevels<Form1>("Form1").first();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    clickMenu(main, "mnuAbout");
    QVERIFY(loaded && loaded->isVisible());
    // Together with the guarded pointer above, this shows that the menu used the existing window
    // and added no second one.
    QCOMPARE(topLevels<Form1>("Form1").size(), 1);
}

void TestHelp::aboutEnterCloses()
{
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    clickMenu(main, "mnuAbout");
    QPointer<Form1> about = topLevels<Form1>("Form1").value(0);
    QVERIFY(about && about->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(about));
    // A window counts as active while the main window it belongs to is; wait for its own turn.
    QTRY_COMPARE(QApplication::activeWindow(), about.data());
    QCOMPARE(QApplication::focusWidget(), about->findChild<QPushButton*>("Command1"));
    // Modeless: the main window stays usable.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // Sent to the window and not to the button, so the keyboard focus decides who gets Return, as
    // with a real key press.
    QTest::keyClick(about->windowHandle(), Qt::Key_Return);
    // Polled, because a window that deletes itself on closing goes only when the event loop runs.
    QTRY_VERIFY(about.isNull());
    QVERIFY(main.isVisible());
}

void TestHelp::escapeCloses_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("focus"); // where the focus is when Escape is pressed
    QTest::newRow("About, on Ok") << "mnuAbout"
                                  << "Form1"
                                  << "Command1";
    QTest::newRow("help, in the page") << "mnuHelp"
                                       << "frmBrowser"
                                       << "WebBrowser1";
}

void TestHelp::escapeCloses()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    QFETCH(QString, focus);
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    clickMenu(main, qPrintable(entry));
    // Looked up as a plain QWidget so that one test body serves both window classes; the row's
    // name picks the window.
    QPointer<QWidget> opened = topLevels<QWidget>(qPrintable(window)).value(0);
    QVERIFY(opened && opened->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), opened.data());
    auto* target = opened->findChild<QWidget*>(focus);
    QVERIFY(target);
    // A focused child sees a key before its window does. Escape is sent to that child to show that
    // it does not keep the key for itself.
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY(opened.isNull()); // closed and gone, as with the close box
    QVERIFY(main.isVisible());
    // The next time it comes back fresh.
    clickMenu(main, qPrintable(entry));
    // The earlier window is known to be gone, so one found here is new.
    QVERIFY(topLevels<QWidget>(qPrintable(window)).value(0));
}

void TestHelp::secondAboutLeavesOneWindowInFront()
{
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    clickMenu(main, "mnuAbout");
    QPointer<Form1> about = topLevels<Form1>("Form1").value(0);
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTRY_COMPARE(QApplication::activeWindow(), about.data());

    clickMenu(main, "mnuHelp");
    auto* help = topLevels<frmBrowser>("frmBrowser").value(0);
    QVERIFY(help);
    // Help must really be in front first; otherwise the last check could not show that the About
    // window was brought forward again.
    QTRY_COMPARE(QApplication::activeWindow(), help);

    clickMenu(main, "mnuAbout");
    QCOMPARE(topLevels<Form1>("Form1").size(), 1);
    // The same pointer as before: the open window is reused, not closed and replaced.
    QCOMPARE(topLevels<Form1>("Form1").first(), about.data());
    QVERIFY(about->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), about.data());
}

void TestHelp::closedWindowsComeBackFresh()
{
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    clickMenu(main, "mnuAbout");
    QPointer<Form1> first = topLevels<Form1>("Form1").value(0);
    QVERIFY(first);
    QTest::mouseClick(first->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    // Waiting for the old window to go keeps it out of the count after the next click.
    QTRY_VERIFY(first.isNull());
    clickMenu(main, "mnuAbout");
    QCOMPARE(topLevels<Form1>("Form1").size(), 1);
    Form1* second = topLevels<Form1>("Form1").first();
    QVERIFY(second->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(second));
    QTRY_COMPARE(QApplication::activeWindow(), second);
    // A window made anew must also start with the focus on its button, as the one loaded at
    // startup does.
    QCOMPARE(QApplication::focusWidget(), second->findChild<QPushButton*>("Command1"));

    clickMenu(main, "mnuHelp");
    QPointer<frmBrowser> help = topLevels<frmBrowser>("frmBrowser").value(0);
    QVERIFY(help && help->isVisible());
    help->close(); // the close box
    QTRY_VERIFY(help.isNull());
    clickMenu(main, "mnuHelp");
    QCOMPARE(topLevels<frmBrowser>("frmBrowser").size(), 1);
    frmBrowser* fresh = topLevels<frmBrowser>("frmBrowser").first();
    QVERIFY(fresh->isVisible());
    QCOMPARE(fresh->address(), HelpPage::address());
    // This reads the real page, so Help.htm has to be beside the test program.
    QVERIFY(viewOf(fresh)->toPlainText().contains(QStringLiteral("Contents")));
}

void TestHelp::helpTwiceLeavesOneWindowAndReloads()
{
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The access key works as well as the mouse.
    QTest::keyClick(&main, Qt::Key_H, Qt::AltModifier);
    // The first half guards the second: first() must not be called on an empty list while the
    // window does not exist yet.
    QTRY_VERIFY(topLevels<frmBrowser>("frmBrowser").value(0) &&
                topLevels<frmBrowser>("frmBrowser").first()->isVisible());
    QPointer<frmBrowser> help = topLevels<frmBrowser>("frmBrowser").first();
    QCOMPARE(help->address(), HelpPage::address());
    QTextBrowser* view = viewOf(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QVERIFY(view->toPlainText().contains(QStringLiteral("Contents")));
    QVERIFY(!view->toPlainText().contains(QStringLiteral("The page cannot be displayed")));

    // Move within the page, then ask for help again: the same window, back at the page's top.
    QVERIFY(clickLink(view, QStringLiteral("What encoding does not do")));
    // The link text and this anchor belong to the real page, so a change to either there needs one
    // here. The link must also be visible without scrolling, and must be the first place where its
    // words appear.
    QTRY_COMPARE(view->source().fragment(), QStringLiteral("notsecret"));
    QVERIFY(view->verticalScrollBar()->value() > 0);
    clickMenu(main, "mnuHelp");
    QCOMPARE(topLevels<frmBrowser>("frmBrowser").size(), 1);
    QCOMPARE(topLevels<frmBrowser>("frmBrowser").first(), help.data());
    QVERIFY(view->source().fragment().isEmpty());
    QCOMPARE(view->verticalScrollBar()->value(), 0);
}

void TestHelp::f1OpensHelpFromEveryWindow_data()
{
    QTest::addColumn<QString>("entry"); // of the main window's menus; empty: the main window
    QTest::addColumn<QString>("window");
    // With an empty entry the test starts from the main window directly and does not use the
    // window name.
    QTest::newRow("main") << QString() << "frmMain";
    QTest::newRow("encode") << "mnuenc"
                            << "Form3a";
    QTest::newRow("split/join") << "mnuFileSplit"
                                << "frmsplit";
    QTest::newRow("about") << "mnuAbout"
                           << "Form1";
}

void TestHelp::f1OpensHelpFromEveryWindow()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget* from = &main;
    if (!entry.isEmpty()) {
        auto* open = main.findChild<QAction*>(entry);
        QVERIFY(open);
        // Triggering the action works for an entry at any depth, while clickMenu reaches only
        // those on the bar itself.
        open->trigger();
        from = nullptr;
        // Visibility matters here: the About window exists hidden from startup, so its name alone
        // does not show that the entry opened it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == window && w->isVisible())
                from = w;
        QVERIFY2(from, qPrintable(window));
    }
    from->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(from));
    const auto helpShown = [] {
        const QList<frmBrowser*> help = topLevels<frmBrowser>("frmBrowser");
        return !help.isEmpty() && help.first()->isVisible();
    };
    // The help window is already loaded but hidden, so this makes sure that F1 is what shows it.
    QVERIFY(!helpShown());
    // The key goes to the widget with the focus, as a real one would, and to the window itself
    // when no widget has it.
    QTest::keyClick(from->focusWidget() ? from->focusWidget() : from, Qt::Key_F1);
    QTRY_VERIFY(helpShown());
    QCOMPARE(topLevels<frmBrowser>("frmBrowser").first()->address(), HelpPage::address());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestHelp)
#include "test_help.moc"
