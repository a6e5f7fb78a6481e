/*
 * Drives the encode window through its buttons, menu entries, format box and modal dialogs, and
 * checks what the window shows, what lies on the disk and which message boxes were recorded. A
 * typical test writes a file into m_dir, opens the window, arms an answer with answerBrowse() or
 * answerPassword() and then clicks. The answer has to be armed first, because the click runs the
 * dialog's own event loop and comes back after the dialog has closed. state() gathers the window
 * into one list for a single comparison, and m_answered proves that the dialogs really came up.
 * init() and cleanup() reset the settings, faults, boxes and window around each test row, while
 * m_dir and its files last for the whole run.
 */
#include "EncodeCalls.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "app/frmMain.h"
#include "encode/EncodedFile.h"
#include "encode/Module1.h"
#include "encode/ui/Form3a.h"
#include "encode/ui/frmPassword.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/Settings.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{
// What the preview box shows for raw bytes: one character per byte, line breaks as breaks.
QString shownAs(const QByteArray& bytes)
{
    // Latin-1 maps each byte to the character of the same number, so no byte is lost or joined
    // with its neighbour as it could be under UTF-8.
    QString text = QString::fromLatin1(bytes);
    // The pair has to go before the lone \r: the other way round, "a\r\nb" would become "a\n\nb",
    // two breaks for one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // toPlainText() of a Qt text box gives a no-break space back as a plain space, so the expected
    // text needs the same change.
    text.replace(QChar(0xA0), QLatin1Char(' '));
    return text;
}

// What the preview box shows for a file: its first bytes by the preview's NUL rule.
QString previewOf(const QByteArray& bytes)
{
    // The cut to PreviewLimit comes before the NUL rule. The rule itself is taken from Form3a, so
    // tests that use this helper check that the preview follows the file; previewRule() checks the
    // rule against results written out by hand.
    return shownAs(Form3a::previewText(bytes.left(Form3a::PreviewLimit)).toLatin1());
}

// Letters, digits and bytes the cipher leaves alone, with no NUL and no line break.
QByteArray filler(qsizetype n)
{
    // The pattern is 53 bytes long and the last copy is cut to fit: filler(60) is one whole
    // pattern and its first 7 bytes. A shorter filler is therefore a prefix of a longer one, which
    // the preview rows rely on when they expect filler(5000) from a file made with filler(6000).
    static const QByteArray pattern("The quick brown fox, 12 jumps; [over] the lazy dog\xe9! ");
    QByteArray out;
    out.reserve(n);
    while (out.size() < n)
        out.append(pattern.left(n - out.size()));
    return out;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and one with a _data() partner
// once per row, with init() before and cleanup() after each run. The helpers below act on
// m_window, so a test has to set it, through openWindow() or by hand, before it clicks or reads
// anything.
class TestForm3a : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init()
    {
        // Starts at zero for each row, so that the counts in a test are the dialogs of that row
        // alone.
        m_answered = 0;
        // The window remembers the chosen format in the settings; without this, a test that picks
        // 1.26 would change the default that the next one starts from.
        Settings::clear();
    }
    void cleanup();

    void freshWindow();
    void encodeThenDecode_data();
    void encodeThenDecode();
    void noPasswordDoesNothing_data();
    void noPasswordDoesNothing();
    void formatChoiceIsRemembered();
    void wrongPasswordChangesNothing_data();
    void wrongPasswordChangesNothing();
    void fileEncodedAnewIsRefused();
    void cancelledBrowse();
    void missingFile();
    void previewRule_data();
    void previewRule();
    void dialogOffersEveryFile();
    void failureReachesTheUser_data();
    void failureReachesTheUser();
    void mainMenuOpensFreshWindow();
    void leftoversAreTold_data();
    void leftoversAreTold();

private:
    Form3a* openWindow();
    template <class T> T* child(const char* name) const
    {
        return WindowDriver::child<T>(m_window, name);
    }
    // Runs `act` on the modal T as soon as it is up, from inside its own loop.
    template <class T> void whenModal(std::function<void(T*)> act);
    // Arms the answer and returns at once; the dialog comes up with the next Browse.
    void answerBrowse(const QString& name); // a null name cancels
    // Arms the answer for the next password box. With closeBox the entries are typed but the box
    // is closed instead of confirmed.
    void answerPassword(const QString& first, const QString& second, bool closeBox = false);
    void click(const char* button);
    // Picks entry index of the format box with the keyboard, as a person would.
    void chooseFormat(int index);
    void trigger(const char* action);
    QStringList state() const;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString writeFile(const QString& name, const QByteArray& data);
    QByteArray onDisk(const QString& path) const;

    // Shared by all tests, so a file name used twice, such as kept.txt, is written anew by each
    // test that needs it.
    QTemporaryDir m_dir;
    // A QPointer, because the window deletes itself when closed; it turns null then, which the
    // tests wait for and which makes the delete in cleanup() harmless.
    QPointer<Form3a> m_window;
    // How many modal dialogs were answered since init().
    int m_answered = 0;
};

void TestForm3a::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Qt on Linux looks for the user's configuration folder in this variable, so settings stored
    // there go to the temporary folder. It has to be set before the first window or setting is
    // used, hence here and not in init().
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestForm3a::cleanup()
{
    // A failed check may leave a dialog open, possibly with another below it, so they are closed
    // from the top until none is left.
    while (QWidget* w = QApplication::activeModalWidget())
        w->close();
    // Does nothing when the window is already gone, as after a test that closed it.
    delete m_window;
    MsgBox::reset();
    Files::Faults::reset();
    // A run that set a wait cursor must have taken it back on its way out, also when it failed or
    // was refused.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

Form3a* TestForm3a::openWindow()
{
    // The pointer is simply overwritten, so an earlier window has to be closed or deleted before
    // this is called again, as formatChoiceIsRemembered() does.
    m_window = new Form3a;
    m_window->show();
    // QVERIFY returns without a value when it fails, which a function returning a pointer cannot
    // do. Inside the lambda it ends the lambda alone: the failure is recorded and the window is
    // still returned.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window)); }();
    return m_window;
}

template <class T> void TestForm3a::whenModal(std::function<void(T*)> act)
{
    // The count goes up before act runs, so a dialog counts as answered even if a check inside act
    // fails. If no dialog appears, the count stays as it was and the test's comparison of
    // m_answered tells.
    WindowDriver::whenModal<T>(this, [this, act](T* modal) {
        ++m_answered;
        act(modal);
    });
}

void TestForm3a::answerBrowse(const QString& name)
{
    // The name is captured by value, since the lambda runs long after this function has returned.
    // A check that fails in here leaves just the lambda; WindowDriver::whenModal() then closes the
    // dialog so that the click can return.
    whenModal<QFileDialog>([this, name](QFileDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Encode"));
        QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("All files (*.*)")});
        // AnyFile accepts a name that does not exist, which missingFile() depends on; with
        // ExistingFile the dialog would stay open on it.
        QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
#ifdef Q_OS_WIN
        // Windows' own dialog is asked for; the offscreen platform has none, so Qt's shows.
        QVERIFY(!d->testOption(QFileDialog::DontUseNativeDialog));
#else
        QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
#endif
        // Null and empty differ here: QString() cancels, while an empty literal would be typed as
        // a name.
        if (name.isNull()) {
            auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        d->setDirectory(m_dir.path()); // the person walks to the folder
        auto* nameBox = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameBox->clear();
        QTest::keyClicks(nameBox, name);
        QTest::keyClick(nameBox, Qt::Key_Return);
        // Return must have accepted the name. A dialog still open would keep the click that opened
        // it from returning.
        QVERIFY(!d->isVisible());
    });
}

void TestForm3a::answerPassword(const QString& first, const QString& second, bool closeBox)
{
    // Both entries are copied into the lambda, as the box comes up after this function has
    // returned.
    whenModal<frmPassword>([=, this](frmPassword* d) {
        // Owned by the encode window, so it has no taskbar button of its own.
        QCOMPARE(d->parentWidget(), m_window.data());
        QCOMPARE(d->windowType(), Qt::Dialog);
        auto* one = d->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        auto* two = d->findChild<QLineEdit*>(QStringLiteral("txtPassCheck"));
        // Nothing typed for an earlier run may still stand in the boxes.
        QVERIFY(one->text().isEmpty() && two->text().isEmpty());
        // The keys go straight to the given box whichever has the focus, so this does not show
        // that Return moves on to the second one. It does show that Return in the first box leaves
        // the dialog usable for the second entry.
        QTest::keyClicks(one, first);
        QTest::keyClick(one, Qt::Key_Return);
        QTest::keyClicks(two, second);
        if (closeBox)
            d->close();
        else
            QTest::keyClick(two, Qt::Key_Return);
    });
}

void TestForm3a::click(const char* button)
{
    // The tests check the outcome right after this returns, without waiting, so the handler has to
    // be through with its dialogs and its work on the file by then.
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
}

void TestForm3a::chooseFormat(int index)
{
    // Each key press moves by one entry, so index has to be one the box holds: beyond the last
    // entry the index would stop growing and the loop would not end.
    auto* box = child<QComboBox>("cmbFormat");
    box->setFocus();
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->currentIndex(), index);
}

void TestForm3a::trigger(const char* action)
{
    // A failed check in there returns from the helper alone, so the calling test goes on to its
    // own next check.
    WindowDriver::trigger(m_window, action);
}

QStringList TestForm3a::state() const
{
    // Ten entries in a fixed order: caption, path and preview, then 1 or 0 for three buttons and
    // four menu entries. The lists the tests expect have to keep that order. Buttons and menu
    // entries are listed apart, so that one enabled without the other shows up. The format box is
    // not part of it.
    QStringList s;
    s << QStringLiteral("caption=") + m_window->windowTitle()
      << QStringLiteral("path=") +
             m_window->findChild<QLineEdit*>(QStringLiteral("txtFile"))->text()
      << QStringLiteral("preview=") +
             m_window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText();
    for (const char* name : {"cmdBrowse", "cmdEncipher", "cmdDecipher"})
        s << QString::fromLatin1(name) + QLatin1Char('=') +
                 QString::number(
                     m_window->findChild<QPushButton*>(QLatin1String(name))->isEnabled());
    for (const char* name : {"mnuFileBrowse", "mnuFileEncipher", "mnuFileDecipher", "mnuclose"})
        s << QString::fromLatin1(name) + QLatin1Char('=') +
                 QString::number(m_window->findChild<QAction*>(QLatin1String(name))->isEnabled());
    return s;
}

QString TestForm3a::writeFile(const QString& name, const QByteArray& data)
{
    TestFiles::writeFile(file(name), data);
    return file(name);
}

QByteArray TestForm3a::onDisk(const QString& path) const
{
    return TestFiles::readFile(path);
}

// Checks the window before any file is chosen: its frame and place, its controls, the texts, and
// the order in which Tab visits them.
void TestForm3a::freshWindow()
{
    Form3a* w = openWindow();
    QCOMPARE(w->objectName(), QStringLiteral("Form3a"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Encode"));
    // Closing then destroys the window, which the last check here and the QPointer in m_window
    // build on.
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!w->windowIcon().isNull());
    // A window of its own (taskbar button), fixed size, only a close box.
    QCOMPARE(w->windowType(), Qt::Window);
    QVERIFY(!w->parentWidget());
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Equal limits leave no size to drag to.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->centralWidget()->size(), Geometry::twipsSize(6315, 2790));

    const QRect screen = w->screen()->geometry();
    // Takes the free width or height in pixels. centredOffset() works in twips, so the value goes
    // there and back; halving the pixels directly could round differently.
    const auto centred = [](int difference) {
        return Geometry::twipsToPixels(
            Geometry::centredOffset(double(difference) * Geometry::TwipsPerPixel));
    };
    QCOMPARE(w->pos(), QPoint(screen.left() + centred(screen.width() - w->width()),
                              screen.top() + centred(screen.height() - w->height())));

    auto* label = child<QLabel>("Label1");
    QCOMPARE(label->text(), QStringLiteral("File Path:"));
    QVERIFY(label->alignment() & Qt::AlignRight);
    QCOMPARE(label->geometry(), Geometry::twipsRect(360, 150, 855, 255));
    auto* path = child<QLineEdit>("txtFile");
    auto* preview = child<QPlainTextEdit>("Text1");
    QVERIFY(path->isReadOnly());
    QVERIFY(preview->isReadOnly());
    QCOMPARE(preview->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(path->geometry(), Geometry::twipsRect(1560, 120, 4455, 345));
    QCOMPARE(preview->geometry(), Geometry::twipsRect(1560, 570, 4455, 1815));
    QCOMPARE(child<QPushButton>("cmdBrowse")->geometry(), Geometry::twipsRect(240, 570, 1215, 375));
    QCOMPARE(child<QPushButton>("cmdEncipher")->geometry(),
             Geometry::twipsRect(240, 1050, 1215, 375));
    QCOMPARE(child<QPushButton>("cmdDecipher")->geometry(),
             Geometry::twipsRect(240, 1530, 1215, 375));
    for (QWidget* box : {static_cast<QWidget*>(label), static_cast<QWidget*>(path),
                         static_cast<QWidget*>(preview)}) {
        QCOMPARE(box->font().pointSizeF(), 9.75);
        // font() would name the family that was asked for, whereas QFontInfo tells which one is
        // really in use. Arial is not installed everywhere, so its usual substitutes pass too.
        QVERIFY(QStringList({"Arial", "Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"})
                    .contains(QFontInfo(box->font()).family()));
    }
    // Typing into the read-only boxes changes nothing.
    QTest::keyClicks(path, QStringLiteral("typed"));
    QTest::keyClicks(preview, QStringLiteral("typed"));

    // Without a file there is nothing to encode or decode, so just Browse and Close are enabled.
    // The empty path and preview also prove that the typing above had no effect.
    QCOMPARE(state(), QStringList({"caption=Encode", "path=", "preview=", "cmdBrowse=1",
                                   "cmdEncipher=0", "cmdDecipher=0", "mnuFileBrowse=1",
                                   "mnuFileEncipher=0", "mnuFileDecipher=0", "mnuclose=1"}));
    QCOMPARE(child<QPushButton>("cmdEncipher")->text(), QStringLiteral("&Encode"));
    QCOMPARE(child<QPushButton>("cmdDecipher")->text(), QStringLiteral("&Decode"));
    QCOMPARE(child<QAction>("mnufile1")->text(), QStringLiteral("&File"));
    QCOMPARE(child<QAction>("mnuFileBrowse")->text(), QStringLiteral("&Browse"));
    QCOMPARE(child<QAction>("mnuFileEncipher")->text(), QStringLiteral("&Encode File"));
    QCOMPARE(child<QAction>("mnuFileDecipher")->text(), QStringLiteral("&Decode File"));
    QVERIFY(child<QAction>("bar")->isSeparator());
    QCOMPARE(child<QAction>("mnuclose")->text(), QStringLiteral("&Close"));

    // Browse has the focus; Tab goes on to the preview and the path box.
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The focus arrives with the window's activation, through the event loop, so it is waited for.
    QTRY_VERIFY(child<QPushButton>("cmdBrowse")->hasFocus());
    // Encode and Decode are disabled at this point and Tab skips disabled controls, so this first
    // round goes past them. The preview lets Tab through because it is read-only; an editable text
    // box would take the key as text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(preview->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(path->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(child<QComboBox>("cmbFormat")->hasFocus());

    // The format box below the buttons: age's by default, the 1.26 format on request.
    auto* format = child<QComboBox>("cmbFormat");
    QCOMPARE(format->geometry(), Geometry::twipsRect(240, 2010, 1215, 375));
    QCOMPARE(format->count(), 2);
    QCOMPARE(format->currentIndex(), 0);
    QVERIFY(format->itemText(0).contains(QLatin1String("age")));
    QVERIFY(format->itemText(1).contains(QLatin1String("1.26")));
    QVERIFY(format->itemText(1).contains(QLatin1String("letters and digits only")));

    // With both actions enabled the order starts at Decode, then Encode, then Browse.
    child<QPushButton>("cmdEncipher")->setEnabled(true);
    // Enabled by hand, since no file is chosen. The state no longer fits the window's own rules
    // after this, so it is not compared again in this test.
    child<QPushButton>("cmdDecipher")->setEnabled(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(child<QPushButton>("cmdDecipher")->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(child<QPushButton>("cmdEncipher")->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(child<QPushButton>("cmdBrowse")->hasFocus());

    trigger("mnuclose");
    // Closing schedules the deletion, which happens when the event loop runs, so the pointer turns
    // null a little later.
    QTRY_VERIFY(m_window.isNull());
}

void TestForm3a::encodeThenDecode_data()
{
    // byMenu picks menu entries over buttons, so that both ways are covered, and legacy picks the
    // 1.26 format over age's.
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("legacy");
    QTest::newRow("text, buttons")
        << QByteArray("Hello, World 2000!\r\nSecond line: [x] ~ok~\r\n") << false << true;
    QTest::newRow("text, menu") << filler(3000) << true << true;
    QTest::newRow("empty file") << QByteArray() << false << true;
    // None of these 20 bytes lies in the ranges that the 1.26 cipher changes, so they have to
    // follow the header just as they are.
    QTest::newRow("bytes beyond the alphabet")
        << QByteArray("\x01\x7f\xff\xe9:;<=>[]^_`\\ {}|~", 20) << true << true;
    QTest::newRow("age, text, buttons")
        << QByteArray("Hello, World 2000!\r\nSecond line: [x] ~ok~\r\n") << false << false;
    // 65541 bytes fill one chunk of 65536 and put 5 bytes into a second, so the join between
    // chunks is covered.
    QTest::newRow("age, past a chunk, menu") << filler(64 * 1024 + 5) << true << false;
    QTest::newRow("age, empty file") << QByteArray() << false << false;
}

// Takes one file through browse, encode, decode and a second encode, comparing disk and window
// after the first three steps.
void TestForm3a::encodeThenDecode()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, byMenu);
    QFETCH(bool, legacy);
    const QString path = writeFile(QStringLiteral("doc.txt"), plain);
    openWindow();
    // age needs no choice: init() has cleared the settings, so the window opens on it.
    if (legacy)
        chooseFormat(1);

    answerBrowse(QStringLiteral("doc.txt"));
    byMenu ? trigger("mnuFileBrowse") : click("cmdBrowse");
    QCOMPARE(m_answered, 1);
    const QString caption = QStringLiteral("Encode - ") + path;
    // A plain file turns on Encode and leaves Decode off; after the encode below it is the other
    // way round.
    QCOMPARE(state(),
             QStringList({"caption=" + caption, "path=" + path, "preview=" + previewOf(plain),
                          "cmdBrowse=1", "cmdEncipher=1", "cmdDecipher=0", "mnuFileBrowse=1",
                          "mnuFileEncipher=1", "mnuFileDecipher=0", "mnuclose=1"}));

    answerPassword(QStringLiteral("Key 1"), QStringLiteral("Key 1"));
    byMenu ? trigger("mnuFileEncipher") : click("cmdEncipher");
    QCOMPARE(m_answered, 2);
    QVERIFY(MsgBox::shown().isEmpty());
    const QByteArray encoded = onDisk(path);
    if (legacy) {
        // The 1.26 header takes 18 bytes: 8 for the signature, 8 for the digest and 2 for the line
        // break. The cipher keeps the length, so the 43 bytes of the first row become 61 and an
        // empty file becomes the bare header.
        QCOMPARE(encoded.size(), plain.size() + 18);
        QCOMPARE(encoded.left(18), "[tovrin]" + PasswordDigest("Key 1") + "\r\n");
        // Byte i of the text stands at 18 + i. Digits, '?' to 'Z' and 'a' to 'z' may change and
        // are passed over; the others must be the same. A byte above 0x7f falls outside the ranges
        // whether char is signed or not.
        for (qsizetype i = 0; i < plain.size(); ++i) {
            const char c = plain.at(i);
            const bool symbol =
                (c >= '0' && c <= '9') || (c >= '?' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!symbol)
                QCOMPARE(encoded.at(18 + i), c);
        }
        // Makes sure that the cipher did change something. Short texts are left out, as they may
        // hold nothing to change, like the 20 bytes beyond the alphabet.
        if (plain.size() > 100)
            QVERIFY(encoded.mid(18) != plain);
    } else {
        // A passphrase stanza at age's work factor, then the payload: no plain byte shows.
        QVERIFY(encoded.startsWith("age-encryption.org/v1\n-> scrypt "));
        QVERIFY(encoded.contains(" 18\n"));
        // Rounds up to whole chunks, with one at least: 43 bytes give 1, 65541 give 2, and an
        // empty file still has 1.
        const qsizetype chunks = qMax<qsizetype>(1, (plain.size() + 65535) / 65536);
        // A nonce of 16 bytes, the text, and a tag of 16 bytes for each chunk. For 65541 bytes
        // that is 16 + 65541 + 32 = 65589, for an empty file 32. The header comes on top, hence
        // the "greater than" below.
        const qsizetype payload = 16 + plain.size() + 16 * chunks;
        QVERIFY(encoded.size() > payload);
        // An empty text is left out because contains() finds an empty array in anything.
        if (!plain.isEmpty())
            QVERIFY(!encoded.contains(plain.left(16)));
    }
    // Binary age content has NULs, which the preview rule shows or stops at.
    const QString encodedShown = legacy ? shownAs(encoded) : previewOf(encoded);
    QCOMPARE(state(),
             QStringList({"caption=" + caption, "path=" + path, "preview=" + encodedShown,
                          "cmdBrowse=1", "cmdEncipher=0", "cmdDecipher=1", "mnuFileBrowse=1",
                          "mnuFileEncipher=0", "mnuFileDecipher=1", "mnuclose=1"}));

    answerPassword(QStringLiteral("Key 1"), QStringLiteral("Key 1"));
    byMenu ? trigger("mnuFileDecipher") : click("cmdDecipher");
    QCOMPARE(m_answered, 3);
    QVERIFY(MsgBox::shown().isEmpty());
    QCOMPARE(onDisk(path), plain);
    QCOMPARE(state(),
             QStringList({"caption=" + caption, "path=" + path, "preview=" + previewOf(plain),
                          "cmdBrowse=1", "cmdEncipher=1", "cmdDecipher=0", "mnuFileBrowse=1",
                          "mnuFileEncipher=1", "mnuFileDecipher=0", "mnuclose=1"}));

    // The same password gives the same 1.26 file again; an age file has a fresh salt, key
    // and nonce each time.
    answerPassword(QStringLiteral("Key 1"), QStringLiteral("Key 1"));
    click("cmdEncipher");
    // The parts of an age file that are new each time have fixed lengths, so the content differs
    // while the size stays the same.
    if (legacy)
        QCOMPARE(onDisk(path), encoded);
    else
        QVERIFY(onDisk(path) != encoded && onDisk(path).size() == encoded.size());
}

void TestForm3a::formatChoiceIsRemembered()
{
    openWindow();
    auto* box = child<QComboBox>("cmbFormat");
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(box->itemText(0).contains(QLatin1String("age")));
    QVERIFY(box->itemText(1).contains(QLatin1String("1.26")) &&
            box->itemText(1).contains(QLatin1String("hides letters and digits only")));
    // The default stands whole in the closed box, beside its arrow.
    QStyleOptionComboBox option;
    option.initFrom(box);
    // The part of the box that the style leaves for the text, without frame and arrow; the width
    // of the whole box would let a cut-off text pass.
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    QVERIFY2(box->fontMetrics().horizontalAdvance(box->itemText(0)) <= field.width(),
             qPrintable(box->itemText(0)));
    chooseFormat(1);
    delete m_window;
    // Read after the window is gone, so the choice has to be in the settings by then. A key that
    // was not stored gives the null default and fails the comparison.
    QCOMPARE(Settings::get(QLatin1String(Form3a::FormatKey), QString()), QStringLiteral("1.26"));

    // The next window opens on it, and a new encode is written in it.
    const QString path = writeFile(QStringLiteral("kept.txt"), "kept choice");
    openWindow();
    QCOMPARE(child<QComboBox>("cmbFormat")->currentIndex(), 1);
    answerBrowse(QStringLiteral("kept.txt"));
    click("cmdBrowse");
    answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
    click("cmdEncipher");
    // No format was chosen in this window, so the signature shows that the remembered one is
    // really used for encoding and not merely displayed.
    QVERIFY(onDisk(path).startsWith(Encoded::Signature));

    // The way back to the default has to be stored as well, not just the departure from it.
    chooseFormat(0);
    delete m_window;
    QCOMPARE(Settings::get(QLatin1String(Form3a::FormatKey), QString()), QStringLiteral("age"));
    openWindow();
    QCOMPARE(child<QComboBox>("cmbFormat")->currentIndex(), 0);
}

void TestForm3a::noPasswordDoesNothing_data()
{
    QTest::addColumn<bool>("encodedFirst");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("encode, close box") << false << true;
    QTest::newRow("encode, two empty boxes") << false << false;
    QTest::newRow("decode, close box") << true << true;
    QTest::newRow("decode, two empty boxes") << true << false;
}

void TestForm3a::noPasswordDoesNothing()
{
    QFETCH(bool, encodedFirst);
    QFETCH(bool, closeBox);
    const QString path = writeFile(QStringLiteral("quiet.txt"), "Nothing to see here");
    openWindow();
    answerBrowse(QStringLiteral("quiet.txt"));
    click("cmdBrowse");
    // Decode is enabled for an encoded file alone, so the decode rows encode first.
    if (encodedFirst) {
        answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
        click("cmdEncipher");
    }
    // Taken after any encoding above, so that it is the state just before the run without a
    // password.
    const QByteArray before = onDisk(path);
    const QStringList shown = state();

    // Typed entries that agree but are dropped by the close box count as no password.
    const QString typed = closeBox ? QStringLiteral("agreed") : QString();
    answerPassword(typed, typed, closeBox);
    click(encodedFirst ? "cmdDecipher" : "cmdEncipher");
    // One for Browse, one for the password, and one more where the file was encoded first. Without
    // this check the test would also pass if the password box had not come up at all.
    QCOMPARE(m_answered, encodedFirst ? 3 : 2);
    QVERIFY(MsgBox::shown().isEmpty());
    QCOMPARE(onDisk(path), before);
    QCOMPARE(state(), shown);
}

void TestForm3a::wrongPasswordChangesNothing_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("age") << false;
    QTest::newRow("1.26") << true;
}

void TestForm3a::wrongPasswordChangesNothing()
{
    QFETCH(bool, legacy);
    const QString path = writeFile(QStringLiteral("secret.txt"), filler(200));
    openWindow();
    if (legacy)
        chooseFormat(1);
    answerBrowse(QStringLiteral("secret.txt"));
    click("cmdBrowse");
    answerPassword(QStringLiteral("right"), QStringLiteral("right"));
    click("cmdEncipher");
    // Both are taken after the encode; each refusal below has to leave the file and the window
    // just so.
    const QByteArray encoded = onDisk(path);
    const QStringList before = state();

    // "Right" differs from the true password in its first letter's case alone, so it shows that
    // case counts.
    for (const QString& wrong : {QStringLiteral("wrong"), QStringLiteral("Right")}) {
        // Drops the box of the round before, so that exactly one is expected in each round.
        MsgBox::reset();
        MsgBox::setNextAnswer(MsgBox::Ok);
        answerPassword(wrong, wrong);
        trigger("mnuFileDecipher");
        QCOMPARE(MsgBox::shown().size(), 1);
        QCOMPARE(MsgBox::shown().at(0).text,
                 QStringLiteral("Sorry, password incorrect for this file."));
        QCOMPARE(MsgBox::shown().at(0).style, int(MsgBox::Exclamation));
        QCOMPARE(MsgBox::shown().at(0).title, QStringLiteral("Encode"));
        QCOMPARE(onDisk(path), encoded);
        // Decode is still enabled, so the person can try again at once.
        QCOMPARE(state(), before);
    }
    // The right one still works after the refusals.
    answerPassword(QStringLiteral("right"), QStringLiteral("right"));
    click("cmdDecipher");
    QCOMPARE(onDisk(path), filler(200));
}

void TestForm3a::fileEncodedAnewIsRefused()
{
    const QString path = writeFile(QStringLiteral("stale.txt"), filler(300));
    openWindow();
    // The test needs the 1.26 format, whose header carries a digest of the password that can be
    // checked before the decode starts.
    chooseFormat(1);
    answerBrowse(QStringLiteral("stale.txt"));
    click("cmdBrowse");
    answerPassword(QStringLiteral("first"), QStringLiteral("first"));
    click("cmdEncipher");
    // Behind the window's back: decoded and encoded again under another password.
    QString error;
    QVERIFY(EncodeCalls::decipher(path, "first", &error));
    QVERIFY(EncodeCalls::encipher(path, "second", &error));
    // The content under the second password, which the refused decode has to leave alone.
    const QByteArray now = onDisk(path);

    // The window's own check still passes on the header it read; the decode itself refuses.
    MsgBox::setNextAnswer(MsgBox::Ok);
    answerPassword(QStringLiteral("first"), QStringLiteral("first"));
    click("cmdDecipher");
    QCOMPARE(MsgBox::shown().size(), 1);
    QCOMPARE(MsgBox::shown().at(0).text,
             QStringLiteral("Sorry, password incorrect for this file."));
    QCOMPARE(MsgBox::shown().at(0).style, int(MsgBox::Exclamation));
    QCOMPARE(MsgBox::shown().at(0).title, QStringLiteral("Encode"));
    QCOMPARE(onDisk(path), now);
    QVERIFY(child<QPushButton>("cmdDecipher")->isEnabled());

    // The window had read the header made with "first". That "second" is now accepted shows that
    // it went by the new header after the refusal.
    answerPassword(QStringLiteral("second"), QStringLiteral("second"));
    click("cmdDecipher");
    QCOMPARE(onDisk(path), filler(300));
    // Still the one box from the refusal, as nothing was reset in between: the successful decode
    // adds none.
    QCOMPARE(MsgBox::shown().size(), 1);
}

void TestForm3a::cancelledBrowse()
{
    const QString path = writeFile(QStringLiteral("kept.txt"), "first version");
    openWindow();
    answerBrowse(QString());
    click("cmdBrowse");
    QCOMPARE(m_answered, 1);
    // Even a cancel sets the caption anew: "Encode - " with an empty path, where a window that was
    // not used yet says "Encode".
    QCOMPARE(state(), QStringList({"caption=Encode - ", "path=", "preview=", "cmdBrowse=1",
                                   "cmdEncipher=0", "cmdDecipher=0", "mnuFileBrowse=1",
                                   "mnuFileEncipher=0", "mnuFileDecipher=0", "mnuclose=1"}));

    answerBrowse(QStringLiteral("kept.txt"));
    click("cmdBrowse");
    // Changed while the window still shows the first version, so the preview below can come only
    // from a new read.
    writeFile(QStringLiteral("kept.txt"), "second version");
    // A cancel keeps the path and reads the preview again from it.
    answerBrowse(QString());
    trigger("mnuFileBrowse");
    QCOMPARE(m_answered, 3);
    QCOMPARE(state(),
             QStringList({"caption=Encode - " + path, "path=" + path, "preview=second version",
                          "cmdBrowse=1", "cmdEncipher=1", "cmdDecipher=0", "mnuFileBrowse=1",
                          "mnuFileEncipher=1", "mnuFileDecipher=0", "mnuclose=1"}));
}

void TestForm3a::missingFile()
{
    // A real file first, so that Encode is on and the missing one has to turn it off again, and
    // the old preview has to go.
    writeFile(QStringLiteral("real.txt"), "real content");
    openWindow();
    answerBrowse(QStringLiteral("real.txt"));
    click("cmdBrowse");
    QVERIFY(child<QPushButton>("cmdEncipher")->isEnabled());

    const QString missing = file(QStringLiteral("not there.txt"));
    answerBrowse(QStringLiteral("not there.txt"));
    click("cmdBrowse");
    QCOMPARE(m_answered, 2);
    QCOMPARE(state(), QStringList({"caption=Encode - " + missing, "path=" + missing,
                                   "preview=", "cmdBrowse=1", "cmdEncipher=0", "cmdDecipher=0",
                                   "mnuFileBrowse=1", "mnuFileEncipher=0", "mnuFileDecipher=0",
                                   "mnuclose=1"}));
    // Choosing a name that does not exist must not create the file.
    QVERIFY(!QFile::exists(missing));
}

void TestForm3a::previewRule_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("shown");
    // Positions below count from 1, as a person counts characters.
    auto withNuls = [](qsizetype size, std::initializer_list<qsizetype> positions) {
        // Puts a NUL at each given position of a filler: position 10 is index 9.
        QByteArray b = filler(size);
        for (qsizetype p : positions)
            b[p - 1] = '\0';
        return b;
    };
    // Builds the expected text: a NUL that is shown appears as the character 1.
    auto replaced = [](QByteArray b, std::initializer_list<qsizetype> positions) {
        for (qsizetype p : positions)
            b[p - 1] = '\1';
        return b;
    };
    // The rule these rows pin down: a NUL up to position 5000 is shown as character 1, and the
    // first one after 5000 ends the text. With NULs at 10 and 4999 all 6000 bytes are shown.
    const QByteArray at10and4999 = withNuls(6000, {10, 4999});
    QTest::newRow("NULs at 10 and 4999, none later")
        << at10and4999 << replaced(at10and4999, {10, 4999});
    // The text stops before the NUL, at 5000 characters; the second NUL, at 5500, no longer
    // matters.
    QTest::newRow("first NUL at 5001") << withNuls(6000, {5001, 5500}) << filler(5000);
    const QByteArray at5000 = withNuls(6000, {1, 5000, 5001});
    // Both sides of the limit at once: the NUL at 5000 is still shown, the one at 5001 ends the
    // text, which leaves 5000 characters.
    QTest::newRow("NUL at 5000 shown, 5001 ends") << at5000 << replaced(filler(5000), {1, 5000});
    // The end is not tied to position 5000 but to the first NUL beyond it: here at 7000, so 6999
    // characters remain.
    QTest::newRow("late NUL ends") << withNuls(9000, {3, 7000}) << replaced(filler(6999), {3});
    // Positions 1 to 5000 are shown and the NUL at 5001 ends the text, so 8000 NULs give 5000
    // characters.
    QTest::newRow("only NULs") << QByteArray(8000, '\0') << QByteArray(5000, '\1');
    QTest::newRow("Latin-1 bytes")
        << QByteArray("caf\xe9 \xff\x80\x01 ok") << QByteArray("caf\xe9 \xff\x80\x01 ok");
    // Without any NUL it is PreviewLimit that cuts the text.
    QTest::newRow("larger than the box holds")
        << filler(Form3a::PreviewLimit * 4) << filler(Form3a::PreviewLimit);
}

void TestForm3a::previewRule()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, shown);
    writeFile(QStringLiteral("preview.bin"), content);
    openWindow();
    answerBrowse(QStringLiteral("preview.bin"));
    click("cmdBrowse");
    QCOMPARE(m_answered, 1);
    // The expected text comes from the row and not from Form3a::previewText(), so a change to the
    // rule fails here.
    QCOMPARE(child<QPlainTextEdit>("Text1")->toPlainText(), shownAs(shown));
}

void TestForm3a::dialogOffersEveryFile()
{
    // Taken literally, the filter *.* asks for a dot in the name. README has none and must be
    // offered all the same.
    writeFile(QStringLiteral("README"), "no extension");
    writeFile(QStringLiteral("data.bin"), "with extension");
    openWindow();
    whenModal<QFileDialog>([this](QFileDialog* d) {
        d->setDirectory(m_dir.path());
        auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(view);
        // Reads the list afresh at each call, because its rows change while the folder is being
        // loaded.
        const auto names = [view] {
            QStringList n;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                n << view->model()->index(r, 0, root).data().toString();
            return n;
        };
        // Qt's file dialog loads a folder in the background, so the entries appear some time after
        // setDirectory().
        QTRY_VERIFY(names().contains(QStringLiteral("data.bin")));
        QVERIFY(names().contains(QStringLiteral("README")));
        // Choosing by double click, as a person would.
        const QModelIndex readme =
            view->model()->index(names().indexOf("README"), 0, view->rootIndex());
        // Return on the current entry accepts it, and the dialog closes without a name being
        // typed.
        view->setCurrentIndex(readme);
        QTest::keyClick(view, Qt::Key_Return);
    });
    click("cmdBrowse");
    QCOMPARE(m_answered, 1);
    QCOMPARE(child<QLineEdit>("txtFile")->text(), file(QStringLiteral("README")));
    QCOMPARE(child<QPlainTextEdit>("Text1")->toPlainText(), QStringLiteral("no extension"));
}

void TestForm3a::failureReachesTheUser_data()
{
    QTest::addColumn<bool>("decode");
    QTest::addColumn<int>("fault"); // a Files::Faults::Op, or -1: the file is removed
    QTest::newRow("encode, open fails") << false << int(Files::Faults::Op::Open);
    QTest::newRow("encode, write fails") << false << int(Files::Faults::Op::Write);
    QTest::newRow("encode, file removed") << false << -1;
    QTest::newRow("decode, write fails") << true << int(Files::Faults::Op::Write);
    QTest::newRow("decode, file removed") << true << -1;
}

void TestForm3a::failureReachesTheUser()
{
    QFETCH(bool, decode);
    QFETCH(int, fault);
    const QByteArray plain = filler(500);
    const QString path = writeFile(QStringLiteral("fragile.txt"), plain);
    openWindow();
    answerBrowse(QStringLiteral("fragile.txt"));
    click("cmdBrowse");
    // The file is encoded before the fault is set, otherwise this preparation would be what fails.
    if (decode) {
        answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
        click("cmdEncipher");
    }
    const QByteArray before = onDisk(path);
    // Negative means that the file is removed behind the window's back; other values name the
    // operation that is to fail on this path.
    if (fault < 0)
        QVERIFY(QFile::remove(path));
    else
        Files::Faults::failAt(Files::Faults::Op(fault), path);

    MsgBox::setNextAnswer(MsgBox::Ok);
    answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
    click(decode ? "cmdDecipher" : "cmdEncipher");
    QCOMPARE(MsgBox::shown().size(), 1);
    QVERIFY(!MsgBox::shown().at(0).text.isEmpty());
    // A failure of the file comes as Critical, unlike a wrong password, which comes as
    // Exclamation.
    QCOMPARE(MsgBox::shown().at(0).style, int(MsgBox::Critical));
    QCOMPARE(MsgBox::shown().at(0).title, QStringLiteral("Encode"));
    // The checks below read the file again and must not run into the fault themselves.
    Files::Faults::reset();

    // The file is as it was, and the window shows what is on the disk.
    const bool exists = fault >= 0;
    // onDisk() gives "<missing>" for a file that is not there, which keeps it apart from an empty
    // one.
    QCOMPARE(onDisk(path), exists ? before : QByteArray("<missing>"));
    QByteArray header;
    const Encoded::HeaderState found = Encoded::headerTest(path, header);
    // A plain file turns Encode on, an encoded one Decode, and a missing one neither.
    const QString encodeOn = found == Encoded::HeaderState::Plain ? "1" : "0";
    const QString decodeOn = found == Encoded::HeaderState::Encoded ? "1" : "0";
    // Checked against the row as well: the expected buttons are derived from this result, so a
    // wrong one could otherwise confirm itself.
    QCOMPARE(found, !exists  ? Encoded::HeaderState::NoFile
                    : decode ? Encoded::HeaderState::Encoded
                             : Encoded::HeaderState::Plain);
    QCOMPARE(
        state(),
        QStringList({"caption=Encode - " + path, "path=" + path,
                     "preview=" + (exists ? previewOf(before) : QString()), "cmdBrowse=1",
                     "cmdEncipher=" + encodeOn, "cmdDecipher=" + decodeOn, "mnuFileBrowse=1",
                     "mnuFileEncipher=" + encodeOn, "mnuFileDecipher=" + decodeOn, "mnuclose=1"}));
}

void TestForm3a::mainMenuOpensFreshWindow()
{
    writeFile(QStringLiteral("menu.txt"), "from the menu");
    frmMain main;
    auto* hiddenPassword = main.findChild<frmPassword*>();
    QVERIFY(hiddenPassword && !hiddenPassword->isVisible());
    // topLevelWidgets() lists hidden windows too, so this counts the encode windows that exist,
    // not those that are seen.
    const auto encodeWindows = [] {
        QList<Form3a*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form3a*>(w))
                found << f;
        return found;
    };
    // The main window already has one encode window, still hidden, before the menu entry is used.
    QCOMPARE(encodeWindows().size(), 1);
    // Set by hand in place of openWindow(), so that click(), trigger() and state() act on the main
    // window's own encode window.
    m_window = encodeWindows().first();
    QVERIFY(!m_window->isVisible());

    auto* mnuenc = main.findChild<QAction*>(QStringLiteral("mnuenc"));
    QVERIFY(mnuenc);
    QCOMPARE(mnuenc->text(), QStringLiteral("&Encode / Decode"));
    auto* fileMenu = main.findChild<QMenu*>(QStringLiteral("mnuFile"));
    QCOMPARE(fileMenu->actions().first(), mnuenc);
    mnuenc->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    answerBrowse(QStringLiteral("menu.txt"));
    click("cmdBrowse");
    const QStringList chosen = state();
    // Keeps watch on this window, since m_window is given the next one further down.
    QPointer<Form3a> first = m_window;

    mnuenc->trigger(); // already open: nothing changes
    QCOMPARE(encodeWindows().size(), 1);
    // The chosen file is still there, so the entry did not replace or clear the open window.
    QCOMPARE(state(), chosen);

    trigger("mnuclose");
    QTRY_VERIFY(first.isNull());
    mnuenc->trigger();
    QCOMPARE(encodeWindows().size(), 1);
    m_window = encodeWindows().first();
    QVERIFY(m_window->isVisible());
    // The path chosen before is gone: after a close, the entry brings up a new window and not the
    // old one again.
    QCOMPARE(state(), QStringList({"caption=Encode", "path=", "preview=", "cmdBrowse=1",
                                   "cmdEncipher=0", "cmdDecipher=0", "mnuFileBrowse=1",
                                   "mnuFileEncipher=0", "mnuFileDecipher=0", "mnuclose=1"}));
    // The close box discards it as well.
    m_window->close();
    QTRY_VERIFY(m_window.isNull());
    mnuenc->trigger();
    QCOMPARE(encodeWindows().size(), 1);
    m_window = encodeWindows().first(); // frmMain deletes it when it goes
}

void TestForm3a::leftoversAreTold_data()
{
    QTest::addColumn<bool>("decode");
    QTest::addColumn<bool>("fails");
    QTest::newRow("encode") << false << false;
    QTest::newRow("decode") << true << false;
    QTest::newRow("a failed encode") << false << true;
}

// A stopped run's hidden leftover in the file's folder goes with the next run, and the window
// says so in a box of its own after the run, as the command line says it in a line.
void TestForm3a::leftoversAreTold()
{
    QFETCH(bool, decode);
    QFETCH(bool, fails);
    // Three rows: a good encode, a good decode and an encode whose write fails. The leftover has
    // to go and be told in all of them.
    const QByteArray plain = filler(700);
    const QString path = writeFile(QStringLiteral("kept.txt"), plain);
    openWindow();
    answerBrowse(QStringLiteral("kept.txt"));
    click("cmdBrowse");
    if (decode) {
        answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
        click("cmdEncipher");
        QVERIFY(MsgBox::shown().isEmpty());
    }
    // Written after the encode that prepares the decode row, otherwise that run would already have
    // removed and told it.
    const QString stale = file(QStringLiteral(".~bvkStale1"));
    TestFiles::writeLeftover(stale);
    // One written to a moment ago may be a live run's, not yet locked: it stays.
    const QString fresh = writeFile(QStringLiteral(".~bvkFresh1"), "x");
    // Removes the file also when a failed check returns early. The folder serves the later rows
    // too, which would otherwise meet it again.
    const auto noFresh = qScopeGuard([&] { QFile::remove(fresh); });
    if (fails)
        Files::Faults::failAt(Files::Faults::Op::Write, path);

    // Two answers, because the failing row shows two boxes: the error and then the note.
    MsgBox::setNextAnswer(MsgBox::Ok);
    MsgBox::setNextAnswer(MsgBox::Ok);
    answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
    click(decode ? "cmdDecipher" : "cmdEncipher");
    Files::Faults::reset();
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(fresh));
    const QList<MsgBox::Shown> shown = MsgBox::shown();
    // The note comes last, after the error box if there is one, so it is found with last() in
    // every row.
    QCOMPARE(shown.size(), fails ? 2 : 1);
    if (fails)
        QCOMPARE(shown.first().style, int(MsgBox::Critical));
    WindowDriver::verifyLeftoverNote(shown.last(), stale);
    // The comparisons in verifyLeftoverNote() return from that function alone, so the test has to
    // stop here by itself.
    if (QTest::currentTestFailed())
        return;
    // The plain text is on the disk after a decode and after a failed encode, and not after a good
    // encode.
    QCOMPARE(onDisk(path) == plain, decode || fails);

    // Once gone, it is not told again.
    MsgBox::reset();
    answerPassword(QStringLiteral("pw"), QStringLiteral("pw"));
    // Picks the action that is enabled for the file as it is now: Decode after the good encode,
    // Encode in the other two rows, where the fault is already off.
    click(onDisk(path) == plain ? "cmdEncipher" : "cmdDecipher");
    QVERIFY(MsgBox::shown().isEmpty());
}

QTEST_MAIN(TestForm3a)
#include "test_form3a.moc"
