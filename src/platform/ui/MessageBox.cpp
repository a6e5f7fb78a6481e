#include "platform/ui/MessageBox.h"

#include <QMessageBox>

namespace
{
QList<MsgBox::Answer> queuedAnswers;
QList<MsgBox::Shown> history;

QMessageBox::StandardButton toButton(int answer)
{
    switch (answer) {
    case MsgBox::Ok:
        return QMessageBox::Ok;
    case MsgBox::Cancel:
        return QMessageBox::Cancel;
    case MsgBox::Abort:
        return QMessageBox::Abort;
    case MsgBox::Retry:
        return QMessageBox::Retry;
    case MsgBox::Ignore:
        return QMessageBox::Ignore;
    case MsgBox::Yes:
        return QMessageBox::Yes;
    case MsgBox::No:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

MsgBox::Answer toAnswer(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return MsgBox::Ok;
    case QMessageBox::Cancel:
        return MsgBox::Cancel;
    case QMessageBox::Abort:
        return MsgBox::Abort;
    case QMessageBox::Retry:
        return MsgBox::Retry;
    case QMessageBox::Ignore:
        return MsgBox::Ignore;
    case QMessageBox::Yes:
        return MsgBox::Yes;
    case QMessageBox::No:
        return MsgBox::No;
    }
    return MsgBox::Cancel;
}

QList<int> buttonsOf(int style)
{
    switch (style & 7) {
    case MsgBox::OkCancel:
        return {MsgBox::Ok, MsgBox::Cancel};
    case MsgBox::AbortRetryIgnore:
        return {MsgBox::Abort, MsgBox::Retry, MsgBox::Ignore};
    case MsgBox::YesNoCancel:
        return {MsgBox::Yes, MsgBox::No, MsgBox::Cancel};
    case MsgBox::YesNo:
        return {MsgBox::Yes, MsgBox::No};
    case MsgBox::RetryCancel:
        return {MsgBox::Retry, MsgBox::Cancel};
    default:
        return {MsgBox::Ok};
    }
}

QMessageBox::Icon iconOf(int style)
{
    switch (style & 0x70) {
    case MsgBox::Critical:
        return QMessageBox::Critical;
    case MsgBox::Question:
        return QMessageBox::Question;
    case MsgBox::Exclamation:
        return QMessageBox::Warning;
    case MsgBox::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}
} // namespace

namespace MsgBox
{

Answer show(QWidget* parent, const QString& text, int style, const QString& title)
{
    history.append({text, style, title});
    if (!queuedAnswers.isEmpty())
        return queuedAnswers.takeFirst();

    // Texts separate their lines with a lone carriage return; a label breaks only on LF.
    QString shownText = text;
    shownText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shownText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(iconOf(style), title, shownText, QMessageBox::NoButton, parent);
    const QList<int> buttons = buttonsOf(style);
    QMessageBox::StandardButtons set;
    for (int b : buttons)
        set |= toButton(b);
    box.setStandardButtons(set);
    const int defaultIndex = qMin<int>((style >> 8) & 3, buttons.size() - 1);
    box.setDefaultButton(toButton(buttons.at(defaultIndex)));
    // Escape answers Cancel where there is one; a lone OK box closes on Escape too.
    if (buttons.contains(Cancel))
        box.setEscapeButton(toButton(Cancel));
    else if (buttons.size() == 1)
        box.setEscapeButton(toButton(buttons.first()));
    box.setWindowModality(Qt::ApplicationModal);
    return toAnswer(box.exec());
}

void setNextAnswer(Answer answer)
{
    queuedAnswers.append(answer);
}

QList<Shown> shown()
{
    return history;
}

void reset()
{
    queuedAnswers.clear();
    history.clear();
}

} // namespace MsgBox
