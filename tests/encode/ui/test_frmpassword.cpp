/*
 * Exercises the password dialog with key presses, clicks and closes, and checks what it hands back
 * to its caller. Most tests pass a lambda to runDialog, which opens a new dialog modally, calls
 * the lambda inside the modal loop and records the outcome in m_driven, m_confirmed and
 * m_confirmations. The lambda must leave the dialog confirmed or closed, because runDialog returns
 * only when that loop ends; the test then checks the recorded members. The two tests of the
 * dialog's looks use one on the stack with no modal loop, and the last test goes through the
 * static ask().
 */
#include "WindowDriver.h"
#include "encode/ui/frmPassword.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

class TestFrmPassword : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void appearance();
    void labelsOnThePlainDialogColour();
    void confirmsEqualEntries_data();
    void confirmsEqualEntries();
    void mismatchKeepsDialogOpen_data();
    void mismatchKeepsDialogOpen();
    void enterInFirstBoxNeverConfirms();
    void escapeOrCloseBoxConfirmsNothing_data();
    void escapeOrCloseBoxConfirmsNothing();
    void everyOpeningStartsEmpty();
    void refusesCharactersWithoutSingleByteForm();
    void askHandsBackTheEntry_data();
    void askHandsBackTheEntry();

private:
    // Runs a new dialog modally; `drive` acts inside its loop once it is active.
    int runDialog(const std::function<void(frmPassword*)>& drive);
    // Types text as key presses; unlike keyClicks it takes letters beyond ASCII too.
    static void type(QWidget* w, const QString& text)
    {
        // Each character travels as the event's text under an unknown key code, and a line edit
        // inserts the text, so no key mapping is involved. A character outside the basic plane
        // would arrive as two events, one per surrogate half.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    static QLineEdit* box(frmPassword* d, const char* name)
    {
        return d->findChild<QLineEdit*>(QLatin1String(name));
    }
    // runDialog sets this just before it calls drive, so a test can tell that its checks inside
    // the loop were reached.
    bool m_driven = false;
    // What the last dialog handed back, and how often it did.
    QByteArray m_confirmed;
    // An empty password can be confirmed too, and m_confirmed is then as empty as when nothing was
    // confirmed; the count tells the two apart.
    int m_confirmations = 0;
};

// Qt Test calls this after each test and data row, failed ones included, so a dialog or message
// left over does not reach the next one.
void TestFrmPassword::cleanup()
{
    while (QWidget* w = QApplication::activeModalWidget())
        w->close();
    MsgBox::reset();
}

// Returns the dialog's result code, Accepted or Rejected. exec() blocks, so drive is queued on a
// zero timer first and runs once the modal loop takes events.
int TestFrmPassword::runDialog(const std::function<void(frmPassword*)>& drive)
{
    m_driven = false;
    m_confirmed.clear();
    m_confirmations = 0;
    // The dialog deletes itself on close, so it must be on the heap and is not deleted here; the
    // QPointer turns null when it goes.
    QPointer<frmPassword> dialog = new frmPassword;
    connect(dialog, &frmPassword::confirmed, this, [this](const QByteArray& password) {
        m_confirmed = password;
        ++m_confirmations;
    });
    // With the dialog as context the timer is dropped if the dialog goes first. A failed QVERIFY
    // in here returns from this lambda alone, not from the test.
    QTimer::singleShot(0, dialog, [this, dialog, drive] {
        QVERIFY(QApplication::activeModalWidget() == dialog);
        // A widget reports hasFocus() only in the active window, and several lambdas check the
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        m_driven = true;
        drive(dialog);
        // Whatever a failed check left open must not hang the run.
        if (dialog && dialog->isVisible() && QTest::currentTestFailed())
            dialog->close();
    });
    // QVERIFY leaves its function with a bare return, which a function returning int cannot have,
    // so the null check below is wrapped in a lambda of its own.
    const int result = dialog->exec();
    // exec() deletes a dialog that deletes itself on close.
    [&] { QVERIFY(dialog.isNull()); }();
    return result;
}

// The dialog carries WA_DeleteOnClose yet sits on the stack, which works because it is not shown
// or closed here.
void TestFrmPassword::appearance()
{
    frmPassword d;
    QCOMPARE(d.objectName(), QStringLiteral("frmPassword"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Password Verification"));
    // A twip is 1/1440 inch, so at 96 dpi 15 of them make a pixel and 4710 by 1875 twips are 314
    // by 125 pixels.
    QCOMPARE(d.size(), Geometry::twipsSize(4710, 1875));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(d.testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!d.windowIcon().isNull());
    const Qt::WindowFlags flags = d.windowFlags();
    QCOMPARE(d.windowType(), Qt::Dialog);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("Enter the password..."));
    QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
             QStringLiteral("Please enter the same password again..."));
    for (const char* name : {"txtPassword", "txtPassCheck"}) {
        QLineEdit* b = box(&d, name);
        QVERIFY2(b, name);
        QVERIFY(b->text().isEmpty());
        QCOMPARE(b->echoMode(), QLineEdit::Password);
        type(b, QStringLiteral("pw d"));
        QCOMPARE(b->displayText(), QStringLiteral("****"));
        QCOMPARE(b->font().pointSizeF(), 12.0);
        // QFontInfo names the family the system actually found, not the one asked for, so the list
        // has to allow for substitutes.
        QVERIFY(QStringList({"Times New Roman", "Liberation Serif", "Tinos", "Nimbus Roman",
                             "DejaVu Serif"})
                    .contains(QFontInfo(b->font()).family()));
    }
    QCOMPARE(box(&d, "txtPassword")->geometry(), Geometry::twipsRect(120, 360, 4455, 315));
    QCOMPARE(box(&d, "txtPassCheck")->geometry(), Geometry::twipsRect(120, 960, 4455, 315));
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("Command1"));
    QCOMPARE(ok->text(), QStringLiteral("&OK"));
    QCOMPARE(ok->geometry(), Geometry::twipsRect(600, 1440, 3495, 375));
    // QDialog passes an Enter that a box leaves unhandled to its default button, and an
    // autoDefault button can become that one. With both off, Enter in the first box cannot press
    // OK by that route.
    QVERIFY(!ok->isDefault());
    QVERIFY(!ok->autoDefault());

    QVERIFY(!ok->autoDefault());
}

void TestFrmPassword::labelsOnThePlainDialogColour()
{
    // What reached the screen (the backing store), not a fresh rendering: every label shows
    // its text on the dialog's own colour, and the corner above the first label is plain too.
    frmPassword d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QColor plain = d.palette().color(QPalette::Window);
    // Each label's last row lies under the top of the box below it; the rest is the label's.
    for (const auto& [name, below] :
         {std::pair{"Label1", "txtPassword"}, {"Label2", "txtPassCheck"}}) {
        auto* label = d.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label, name);
        const int rows = box(&d, below)->y() - label->y();
        // More than 10 rows keeps the comparison from passing on next to nothing, and the label's
        // height bounds it so that copy() stays within the picture.
        QVERIFY(rows > 10 && rows <= label->height());
        QImage alone(label->size(), QImage::Format_RGB32);
        alone.fill(plain);
        label->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
        QTRY_COMPARE(WindowDriver::onScreen(label).copy(0, 0, label->width(), rows),
                     alone.copy(0, 0, label->width(), rows));
    }
    const QImage corner = WindowDriver::onScreen(&d).copy(0, 0, 40, 40);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < corner.width(); ++x)
            QCOMPARE(corner.pixelColor(x, y), plain);
    // The boxes start 120 twips from the left, 8 pixels at 96 dpi, so a strip 8 pixels wide runs
    // past them without touching one.
    for (int y = 0; y < corner.height(); ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(corner.pixelColor(x, y), plain);
}

void TestFrmPassword::confirmsEqualEntries_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("enter in second box") << "Secret" << false << QByteArray("Secret");
    QTest::newRow("OK button") << "Secret" << true << QByteArray("Secret");
    QTest::newRow("blanks kept") << "  pass word " << false << QByteArray("  pass word ");
    // The two accented letters become one byte each with their Latin-1 codes, so U+00E9 is
    // expected as the byte E9.
    QTest::newRow("single-byte letters")
        << QString::fromUtf8("d\u00e9j\u00e0 vu") << true << QByteArray("d\xe9j\xe0 vu");
    QTest::newRow("two empty boxes") << "" << false << QByteArray();
    QTest::newRow("two empty boxes, OK") << "" << true << QByteArray();
}

void TestFrmPassword::confirmsEqualEntries()
{
    QFETCH(QString, typed);
    QFETCH(bool, byButton);
    QFETCH(QByteArray, expected);
    const int result = runDialog([&](frmPassword* d) {
        QLineEdit* first = box(d, "txtPassword");
        QLineEdit* second = box(d, "txtPassCheck");
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("Command1"));
        // Tab order: the two boxes, then the button.
        QVERIFY(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key_Tab);
        QVERIFY(ok->hasFocus());
        // The Tab walk ended on the button, so the focus goes back before typing. Return in the
        // first box must then move on to the second without confirming.
        first->setFocus();
        type(first, typed);
        QTest::keyClick(first, Qt::Key_Return);
        QVERIFY(second->hasFocus());
        type(second, typed);
        if (byButton)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            QTest::keyClick(second, Qt::Key_Return);
    });
    QVERIFY(m_driven);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_confirmations, 1);
    QCOMPARE(m_confirmed, expected);
    QVERIFY(MsgBox::shown().isEmpty());
}

// The rows differ by as little as one letter's case or one trailing blank, so the comparison may
// neither fold case nor trim.
void TestFrmPassword::mismatchKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("byButton");
    QTest::newRow("letter case, enter") << "Secret"
                                        << "secret" << false;
    QTest::newRow("letter case, OK") << "Secret"
                                     << "secret" << true;
    QTest::newRow("trailing blank") << "pw"
                                    << "pw " << false;
    QTest::newRow("second empty") << "pw"
                                  << "" << true;
}

void TestFrmPassword::mismatchKeepsDialogOpen()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, byButton);
    MsgBox::setNextAnswer(MsgBox::Ok);
    const int result = runDialog([&](frmPassword* d) {
        type(box(d, "txtPassword"), first);
        type(box(d, "txtPassCheck"), second);
        if (byButton)
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")),
                              Qt::LeftButton);
        else
            QTest::keyClick(box(d, "txtPassCheck"), Qt::Key_Return);
        QCOMPARE(MsgBox::shown().size(), 1);
        QCOMPARE(MsgBox::shown().at(0).text, QStringLiteral("The two passwords are not the same!"));
        QCOMPARE(MsgBox::shown().at(0).style, int(MsgBox::Exclamation));
        QCOMPARE(MsgBox::shown().at(0).title, QStringLiteral("Zelkor 1"));
        QVERIFY(d->isVisible());
        QCOMPARE(box(d, "txtPassword")->text(), first);
        QCOMPARE(box(d, "txtPassCheck")->text(), second);
        QCOMPARE(m_confirmations, 0);
        // The person corrects the second box and confirms.
        box(d, "txtPassCheck")->clear();
        type(box(d, "txtPassCheck"), first);
        // Key_Enter is the keypad's key and Key_Return the main one; both must confirm.
        QTest::keyClick(box(d, "txtPassCheck"), Qt::Key_Enter);
    });
    QVERIFY(m_driven);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_confirmed, first.toLatin1());
    QCOMPARE(MsgBox::shown().size(), 1);
}

void TestFrmPassword::enterInFirstBoxNeverConfirms()
{
    const int result = runDialog([&](frmPassword* d) {
        QLineEdit* first = box(d, "txtPassword");
        QLineEdit* second = box(d, "txtPassCheck");
        // Both boxes already hold the same text, so nothing but the focus keeps Enter from
        // confirming.
        type(second, QStringLiteral("same"));
        type(first, QStringLiteral("same"));
        first->setFocus();
        for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            first->setFocus();
            QTest::keyClick(first, enter);
            QVERIFY(d->isVisible());
            QVERIFY(second->hasFocus());
            QCOMPARE(m_confirmations, 0);
        }
        // Enter on the focused button presses it, as in every window.
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("Command1"));
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Return);
        // exec() holds back WA_DeleteOnClose until its loop has ended, so d may still be asked
        // here after it closed.
        QVERIFY(!d->isVisible());
        QVERIFY(MsgBox::shown().isEmpty());
    });
    QVERIFY(m_driven);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_confirmed, QByteArray("same"));
}

void TestFrmPassword::escapeOrCloseBoxConfirmsNothing_data()
{
    QTest::addColumn<QString>("where"); // the box Escape is pressed in, or "close box"
    QTest::newRow("Escape in the first box") << "txtPassword";
    QTest::newRow("Escape in the second box") << "txtPassCheck";
    QTest::newRow("Escape on the button") << "Command1";
    QTest::newRow("close box") << "close box";
}

void TestFrmPassword::escapeOrCloseBoxConfirmsNothing()
{
    // Two equal entries are typed, and the dialog is left without confirming them.
    QFETCH(QString, where);
    const int result = runDialog([&](frmPassword* d) {
        type(box(d, "txtPassword"), QStringLiteral("equal"));
        type(box(d, "txtPassCheck"), QStringLiteral("equal"));
        if (where == QLatin1String("close box")) {
            // Closing a QDialog rejects it, so exec() returns Rejected as it does after Escape.
            d->close();
            return;
        }
        auto* target = d->findChild<QWidget*>(where);
        QVERIFY(target);
        target->setFocus();
        QPointer<frmPassword> open = d;
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!open || !open->isVisible());
    });
    QVERIFY(m_driven);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(m_confirmations, 0);
    QVERIFY(MsgBox::shown().isEmpty());
}

void TestFrmPassword::everyOpeningStartsEmpty()
{
    runDialog([&](frmPassword* d) {
        type(box(d, "txtPassword"), QStringLiteral("one"));
        QTest::keyClick(box(d, "txtPassword"), Qt::Key_Return);
        type(box(d, "txtPassCheck"), QStringLiteral("one"));
        QTest::keyClick(box(d, "txtPassCheck"), Qt::Key_Return);
    });
    QCOMPARE(m_confirmed, QByteArray("one"));
    runDialog([&](frmPassword* d) {
        QVERIFY(box(d, "txtPassword")->text().isEmpty());
        QVERIFY(box(d, "txtPassCheck")->text().isEmpty());
        QVERIFY(box(d, "txtPassword")->hasFocus());
        d->close();
    });
    QVERIFY(m_driven);
    QCOMPARE(m_confirmations, 0);
}

void TestFrmPassword::refusesCharactersWithoutSingleByteForm()
{
    runDialog([&](frmPassword* d) {
        // The euro sign U+20AC has no Latin-1 code and is dropped on entry, while U+00FF, the
        // highest one, stays: four characters typed, three kept.
        type(box(d, "txtPassword"), QString::fromUtf8("a\u20acb\u00ff"));
        QCOMPARE(box(d, "txtPassword")->text(), QString::fromUtf8("ab\u00ff"));
        type(box(d, "txtPassCheck"), QString::fromUtf8("ab\u00ff"));
        QTest::keyClick(box(d, "txtPassCheck"), Qt::Key_Return);
    });
    QVERIFY(m_driven);
    QCOMPARE(m_confirmed, QByteArray("ab\xff"));
}

// Closing the dialog and confirming two empty boxes both give an empty array, so a caller of ask()
// cannot tell them apart.
void TestFrmPassword::askHandsBackTheEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<QByteArray>("handed");
    QTest::newRow("confirmed") << "Key 1" << false << QByteArray("Key 1");
    QTest::newRow("closed after two equal entries") << "Key 1" << true << QByteArray();
    QTest::newRow("two empty entries") << "" << false << QByteArray();
}

void TestFrmPassword::askHandsBackTheEntry()
{
    QFETCH(QString, typed);
    QFETCH(bool, closeBox);
    QFETCH(QByteArray, handed);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QPointer<frmPassword> seen;
    bool driven = false;
    // ask() creates the dialog itself and returns after it is gone, so the dialog has to be
    // reached as the active modal window. The captured locals stay alive meanwhile because ask()
    // blocks this function.
    QTimer::singleShot(0, this, [&] {
        auto* d = qobject_cast<frmPassword*>(QApplication::activeModalWidget());
        QVERIFY(d);
        seen = d;
        driven = true;
        QCOMPARE(d->parentWidget(), &owner);
        type(box(d, "txtPassword"), typed);
        type(box(d, "txtPassCheck"), typed);
        if (closeBox)
            d->close();
        else
            QTest::keyClick(box(d, "txtPassCheck"), Qt::Key_Return);
    });
    QCOMPARE(frmPassword::ask(&owner), handed);
    QVERIFY(driven);
    QVERIFY(seen.isNull()); // gone with what was typed
}

QTEST_MAIN(TestFrmPassword)
#include "test_frmpassword.moc"
