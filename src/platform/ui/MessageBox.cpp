/*
 * Turns a classic style number into a modal Qt box and the pressed button back into an Answer.
 * Both box functions first record the call in the history, then take the oldest queued answer if
 * there is one, and build widgets only when the queue is empty. The helpers above them split the
 * style into its button, icon and default-button fields. The queue and the history are plain
 * globals without a lock, shared by all callers.
 */
#include "platform/ui/MessageBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

namespace
{
// Used first in, first out: each call of show() or showList() takes one entry, whatever buttons
// its style asks for.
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

// The inverse of toButton(). Any other value, NoButton included, becomes Cancel, even for a box
// that offers no Cancel.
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

// The order matters: show() picks the default button by its index in this list.
QList<int> buttonsOf(int style)
{
    // The low three bits hold the button set. YesNo + Question + DefaultButton2 is 4 + 32 + 256 =
    // 292, and 292 & 7 gives 4, YesNo. The undefined values 6 and 7 get a lone OK.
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
    // The field must be compared as a whole: Exclamation (48) is the bits of Critical (16) and
    // Question (32) together, so testing single bits would confuse them.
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
    history.append({text, style, title, {}});
    if (!queuedAnswers.isEmpty())
        return queuedAnswers.takeFirst();

    // Texts separate their lines with a lone carriage return; a label breaks only on LF.
    QString shownText = text;
    // Pairs go first; otherwise the CR of each CR LF would become a second LF and leave a blank
    // line.
    shownText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shownText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(iconOf(style), title, shownText, QMessageBox::NoButton, parent);
    const QList<int> buttons = buttonsOf(style);
    QMessageBox::StandardButtons set;
    for (int b : buttons)
        set |= toButton(b);
    box.setStandardButtons(set);
    // Bits 8 and 9 give the index, capped at the last button: YesNo with DefaultButton3 gives 2,
    // which becomes 1, so No is the default.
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

Answer showList(QWidget* parent, const QString& summary, const QStringList& lines, int style,
                const QString& title)
{
    history.append({summary, style, title, lines});
    if (!queuedAnswers.isEmpty())
        return queuedAnswers.takeFirst();

    // The box lives on the stack and owns the widgets created below, which go with it on return.
    QDialog box(parent);
    box.setObjectName(QStringLiteral("listBox"));
    box.setWindowTitle(title);
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* grid = new QGridLayout(&box);
    const QMessageBox::Icon icon = iconOf(style);
    if (icon != QMessageBox::NoIcon) {
        auto* iconLabel = new QLabel(&box);
        iconLabel->setObjectName(QStringLiteral("icon"));
        const QStyle::StandardPixmap pixmap =
            icon == QMessageBox::Critical   ? QStyle::SP_MessageBoxCritical
            : icon == QMessageBox::Warning  ? QStyle::SP_MessageBoxWarning
            : icon == QMessageBox::Question ? QStyle::SP_MessageBoxQuestion
                                            : QStyle::SP_MessageBoxInformation;
        const int extent = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        iconLabel->setPixmap(box.style()->standardIcon(pixmap, nullptr, &box).pixmap(extent));
        grid->addWidget(iconLabel, 0, 0, Qt::AlignTop);
    }
    auto* text = new QLabel(summary, &box);
    text->setObjectName(QStringLiteral("summary"));
    // Plain text keeps characters such as < and & in the summary from being read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    grid->addWidget(text, 0, 1);
    auto* list = new QListWidget(&box);
    list->setObjectName(QStringLiteral("lines"));
    list->addItems(lines);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    grid->addWidget(list, 1, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    grid->addWidget(buttons, 2, 0, 1, 2);

    // Wide enough for the longest line, up to most of the screen; as tall as the lines need,
    // up to half of it, where the list scrolls.
    const QScreen* screen = parent ? parent->screen() : box.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // The hint is -1 for an empty list, so the height is kept positive.
    const int rowHeight = qMax(1, list->sizeHintForRow(0));
    // At most 20 rows count. With 50 lines of 18 pixels and a frame of 1, this is 360 + 2 + 9 =
    // 371; a screen 600 high then limits it to 300.
    const int wanted =
        qMin(int(lines.size()), 20) * rowHeight + 2 * list->frameWidth() + rowHeight / 2;
    list->setMinimumHeight(qMin(wanted, room.height() / 2));
    list->setMinimumWidth(qMin(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                                   box.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8,
                               room.width() * 3 / 4));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Closing the box by any means counts as OK; only a queued answer can differ.
    return Ok;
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
    // A leftover answer would otherwise suppress the next box.
    queuedAnswers.clear();
    history.clear();
}

} // namespace MsgBox
