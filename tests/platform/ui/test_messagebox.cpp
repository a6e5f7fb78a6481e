/*
 * Checks message boxes both with queued answers, which come back without a dialog, and with real
 * modal dialogs. A call that opens a dialog blocks until it closes, so each such test first sets a
 * zero timer; its callback runs inside the dialog's event loop, looks at the box and closes it
 * with a click or a key. MsgBox also records what it was asked to show, and that record is shared
 * by the whole program, so it is reset after every test.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

class TestMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void messageBoxQueuedAnswers();
    void messageBoxRealDialog();
    void enterPressesTheDefault_data();
    void enterPressesTheDefault();
    void longListScrolls();
};

void TestMessageBox::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestMessageBox::cleanup()
{
    // Qt calls this after each test function and each data row, failed ones too, so no queued
    // answer or recorded box reaches the next one.
    MsgBox::reset();
}

void TestMessageBox::messageBoxQueuedAnswers()
{
    // Answers are used up in the order they were queued: the first box gets No, the second Yes.
    MsgBox::setNextAnswer(MsgBox::No);
    MsgBox::setNextAnswer(MsgBox::Yes);
    QCOMPARE(MsgBox::show(nullptr, "first", MsgBox::YesNo | MsgBox::Question, "T1"),
             int(MsgBox::No));
    QCOMPARE(MsgBox::show(nullptr, "second", MsgBox::YesNo, "T2"), int(MsgBox::Yes));
    const auto shown = MsgBox::shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, QStringLiteral("first"));
    QCOMPARE(shown[0].style, MsgBox::YesNo | MsgBox::Question);
    QCOMPARE(shown[1].title, QStringLiteral("T2"));
}

void TestMessageBox::messageBoxRealDialog()
{
    // Without a queued answer a real modal box appears with the style's buttons and icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    int buttonCount = 0;
    bool yesIsDefault = false;
    // Has to be set before show(), which does not return while the box is open. The callback
    // copies what it sees into the locals above, and they are compared once show() is back.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        icon = box->icon();
        title = box->windowTitle();
        buttonCount = box->buttons().size();
        // The style names no default button, so the first one, Yes, is expected to be it.
        yesIsDefault =
            static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
        // Clicks the button that is not the default, so the answer must come from the click.
        box->button(QMessageBox::No)->click();
    });
    const int answer =
        MsgBox::show(nullptr, "Overwrite?", MsgBox::YesNo | MsgBox::Question, "Overwrite Warning");
    QCOMPARE(answer, int(MsgBox::No));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(title, QStringLiteral("Overwrite Warning"));
    QCOMPARE(buttonCount, 2);
    QVERIFY(yesIsDefault);

    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        // The style asks for no buttons, which gives a lone OK. Qt lets Escape press the only
        // button of a message box, hence the answer Ok.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(MsgBox::show(nullptr, "x", MsgBox::Critical, "File Read Error"), int(MsgBox::Ok));

    // A lone carriage return separates lines on screen; the recorded text keeps it.
    QString boxText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        boxText = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(MsgBox::show(nullptr, "Output file (a) already exists.\rAre you sure?", MsgBox::YesNo,
                          "Overwrite Warning"),
             int(MsgBox::Yes));
    QCOMPARE(boxText, QStringLiteral("Output file (a) already exists.\nAre you sure?"));
    // The record grows with each call, and this test has already shown two other boxes, so the
    // last entry is the one to look at.
    QCOMPARE(MsgBox::shown().last().text,
             QStringLiteral("Output file (a) already exists.\rAre you sure?"));
}

void TestMessageBox::enterPressesTheDefault_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("first button") << int(MsgBox::YesNo | MsgBox::DefaultButton1)
                                  << int(MsgBox::Yes);
    QTest::newRow("second button")
        << int(MsgBox::YesNo | MsgBox::DefaultButton2) << int(MsgBox::No);
    // The buttons count as Yes, No, Cancel, so the third is Cancel.
    QTest::newRow("third button") << int(MsgBox::YesNoCancel | MsgBox::DefaultButton3)
                                  << int(MsgBox::Cancel);
}

void TestMessageBox::enterPressesTheDefault()
{
    QFETCH(int, style);
    QFETCH(int, answer);
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        // The key goes to the box and not to a button, so the default button alone decides the
        // answer.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(int(MsgBox::show(nullptr, "Replace?", style | MsgBox::Question, "Overwrite Warning")),
             answer);
}

void TestMessageBox::longListScrolls()
{
    // Hundreds of lines: the box stays on the screen, summary and OK in sight, and the list
    // scrolls.
    QStringList lines;
    for (int k = 1; k <= 391; ++k)
        lines << QStringLiteral("/home/user/Videos/a rather long name of a film.avi.%1: ok").arg(k);
    // Put in front of the 391 others, so the list has 392 entries and the damaged part comes
    // first.
    lines.prepend(QStringLiteral("/home/user/Videos/a rather long name of a film.avi.200: damaged "
                                 "(checksum)"));
    QRect boxPlace;
    QRect room;
    QString summary;
    QStringList shownLines;
    bool scrolls = false;
    bool okInside = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // The frame geometry includes the title bar and borders, and the available geometry leaves
        // out areas such as a task bar, so the whole window has to fit the usable space.
        boxPlace = box->frameGeometry();
        room = box->screen()->availableGeometry();
        summary = box->findChild<QLabel*>(QStringLiteral("summary"))->text();
        auto* list = box->findChild<QListWidget*>(QStringLiteral("lines"));
        QVERIFY(list);
        for (int i = 0; i < list->count(); ++i)
            shownLines << list->item(i)->text();
        // A maximum above 0 means that there are more lines than the list can show at once.
        scrolls =
            list->verticalScrollBar()->isVisible() && list->verticalScrollBar()->maximum() > 0;
        auto* ok = box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // The button's position is relative to itself, so it is mapped to screen coordinates
        // before it is compared with the screen's area.
        okInside =
            ok->isVisible() && room.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(int(MsgBox::showList(nullptr, "1 of 391 parts damaged", lines,
                                  MsgBox::OkOnly | MsgBox::Critical, "Verify Parts")),
             int(MsgBox::Ok));
    QCOMPARE(summary, QStringLiteral("1 of 391 parts damaged"));
    // Compares content and order, so a line that was dropped, shortened or moved would fail here.
    QCOMPARE(shownLines, lines);
    // On failure the message gives the box's size and position, for example "800x600 at 10,20".
    QVERIFY2(room.contains(boxPlace), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                     .arg(boxPlace.width())
                                                     .arg(boxPlace.height())
                                                     .arg(boxPlace.x())
                                                     .arg(boxPlace.y())));
    QVERIFY(scrolls);
    QVERIFY(okInside);
    QCOMPARE(MsgBox::shown().last().lines, lines);
    QCOMPARE(MsgBox::shown().last().text, QStringLiteral("1 of 391 parts damaged"));
}

QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
