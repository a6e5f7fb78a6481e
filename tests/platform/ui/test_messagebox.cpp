#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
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
};

void TestMessageBox::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestMessageBox::cleanup()
{
    MsgBox::reset();
}

void TestMessageBox::messageBoxQueuedAnswers()
{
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
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        icon = box->icon();
        title = box->windowTitle();
        buttonCount = box->buttons().size();
        yesIsDefault =
            static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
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
    QCOMPARE(MsgBox::shown().last().text,
             QStringLiteral("Output file (a) already exists.\rAre you sure?"));
}

QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
