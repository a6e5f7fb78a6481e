#pragma once
// Answers the next file-open dialog from inside its own event loop.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace DialogDriver
{

// The open file dialog on screen, if any.
inline QFileDialog* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

inline QLineEdit* nameBox(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Runs act on the dialog as soon as one is shown. The timer gives up after about five
// seconds, so a test that expects a dialog never hangs; delete it to stop waiting sooner.
inline QTimer* whenShown(std::function<void(QFileDialog*)> act, bool* ran = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ran, tries = 0]() mutable {
        if (QFileDialog* dialog = openDialog()) {
            timer->stop();
            timer->deleteLater();
            if (ran)
                *ran = true;
            act(dialog);
            return;
        }
        if (++tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
}

// Types the text into the dialog's name box and presses Return.
inline void typeAndAccept(QFileDialog* dialog, const QString& text)
{
    QLineEdit* edit = nameBox(dialog);
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, text);
    // A person dismisses the completion list before pressing Return.
    if (QCompleter* c = edit->completer(); c && c->popup() && c->popup()->isVisible())
        c->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

// Picks the named files of the dialog's folder in its list, the first with a click and the
// others with Ctrl+click, then presses the Open button.
inline void pickAndOpen(QFileDialog* dialog, const QStringList& names)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(view && model);
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (const QString& name : names) {
        const QString path = dialog->directory().absoluteFilePath(name);
        QTRY_VERIFY(model->index(path).isValid() &&
                    !view->visualRect(model->index(path)).isEmpty());
        const QRect rect = view->visualRect(model->index(path));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
        modifiers = Qt::ControlModifier;
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    QVERIFY(open);
    QTest::mouseClick(open, Qt::LeftButton);
}

} // namespace DialogDriver
