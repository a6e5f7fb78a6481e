#pragma once
// The one way the program asks the user something or tells them of a failure.
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace MsgBox
{

// Style bits and answers keep the classic numeric values, so a style reads the same everywhere.
enum Style : int {
    OkOnly = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    DefaultButton1 = 0,
    DefaultButton2 = 256,
    DefaultButton3 = 512,
};

enum Answer : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// Shows a modal box with the style's buttons and icon and returns the button pressed.
// With an answer queued by setNextAnswer() no box appears and that answer is returned.
Answer show(QWidget* parent, const QString& text, int style, const QString& title);

// A box for a summary over many lines: the summary on top, the lines in a list below it that
// scrolls rather than grows past the screen, and an OK button. Style gives only the icon.
Answer showList(QWidget* parent, const QString& summary, const QStringList& lines, int style,
                const QString& title);

struct Shown {
    QString text;
    int style = 0;
    QString title;
    QStringList lines; // showList's list; empty for show()
};

// For tests: queue answers, and read what the program asked since the last reset().
void setNextAnswer(Answer answer);
QList<Shown> shown();
void reset();

} // namespace MsgBox
