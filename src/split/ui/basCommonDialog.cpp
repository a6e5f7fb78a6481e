#include "split/ui/basCommonDialog.h"

#include "platform/NumberForms.h"
#include "platform/ui/MessageBox.h"
#ifdef Q_OS_WIN
#include "platform/ui/SystemDialog_win.h"
#endif

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace
{

// It takes one or several existing files of a folder. Qt's widget dialog also takes one typed
// name of a missing file once the user has agreed to create it (nothing is created here).
// Windows' own dialog, which users there know (Quick access, their columns), is shown there
// and refuses a missing name itself; elsewhere the widget dialog looks the same everywhere.
class OpenFileDialog : public QFileDialog
{
public:
    explicit OpenFileDialog(QWidget* parent) : QFileDialog(parent)
    {
        setObjectName(QStringLiteral("basCommonDialog"));
#ifndef Q_OS_WIN
        setOption(QFileDialog::DontUseNativeDialog);
#endif
        setOption(QFileDialog::DontResolveSymlinks);
        setFileMode(QFileDialog::ExistingFiles);
        setAcceptMode(QFileDialog::AcceptOpen);
    }

    QStringList chosen() const
    {
        return m_chosen;
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            const QFileInfo info(files.first());
            if (!info.exists() && !info.isSymLink() && !info.fileName().isEmpty() &&
                info.absoluteDir().exists()) {
                const int answer =
                    MsgBox::show(this,
                                 info.fileName() + QStringLiteral("\nThis file does not exist.\n"
                                                                  "Do you want to create it?"),
                                 MsgBox::YesNo | MsgBox::Exclamation, windowTitle());
                if (answer != MsgBox::Yes)
                    return;
                m_chosen = files;
                QDialog::accept();
                return;
            }
        }
        // The base class refuses missing names of a multiple selection and opens folders.
        m_chosen = files;
        QFileDialog::accept();
    }

private:
    QStringList m_chosen;
};

// Moves the dialog once, when it is first shown, so that only the dialog is placed.
class CentreOnFirstShow : public QObject
{
public:
    CentreOnFirstShow(QWidget* dialog, QWidget* owner, bool onOwner)
        : QObject(dialog), m_owner(owner), m_onOwner(onOwner)
    {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* dialog = static_cast<QWidget*>(watched);
            dialog->removeEventFilter(this);
            const QSize size = dialog->frameGeometry().size();
            QPoint to;
            if (m_onOwner && m_owner) {
                to = CommonDialog::centredOnOwner(m_owner->window()->frameGeometry(), size);
            } else {
                const QScreen* screen = m_owner ? m_owner->screen() : nullptr;
                if (!screen)
                    screen = QGuiApplication::primaryScreen();
                if (screen)
                    to = CommonDialog::centredOnScreen(screen->geometry(), size);
            }
            dialog->move(to);
        }
        return false;
    }

private:
    QPointer<QWidget> m_owner;
    bool m_onOwner;
};

bool isRootFolder(const QString& folder, QChar separator)
{
    // "/" here, "C:\" or "\\server\share\" style roots elsewhere end in their separator.
    if (folder == QString(separator))
        return true;
    return folder.size() == 3 && folder.at(1) == QLatin1Char(':') && folder.at(2) == separator;
}

} // namespace

OpenDialogRequest& openDialogRequest()
{
    static OpenDialogRequest request;
    return request;
}

namespace CommonDialog
{

OpenDialogResult buildResult(bool accepted, const QStringList& paths, QChar separator)
{
    OpenDialogResult result;
    if (!accepted || paths.isEmpty())
        return result;
    const QString& first = paths.first();
    const qsizetype cut = first.lastIndexOf(separator);
    // The folder up to and including the separator before the first name.
    const QString withSeparator = first.left(cut + 1);
    for (const QString& path : paths)
        result.Files.append(path.mid(path.lastIndexOf(separator) + 1));
    result.Count = int(result.Files.size());
    if (result.Count == 1) {
        result.Folder = withSeparator;
    } else {
        result.Folder = withSeparator;
        if (!isRootFolder(withSeparator, separator) && result.Folder.endsWith(separator))
            result.Folder.chop(1);
    }
    result.Cancelled = false;
    return result;
}

QPoint centredOnOwner(const QRect& owner, const QSize& dialog)
{
    const double x = owner.width() / 2.0 + owner.left() - dialog.width() / 2.0;
    const double y = owner.height() / 2.0 + owner.top() - dialog.height() / 2.0;
    return QPoint(int(Numbers::roundHalfEven(x)), int(Numbers::roundHalfEven(y)));
}

QPoint centredOnScreen(const QRect& screen, const QSize& dialog)
{
    const double x = screen.width() / 2.0 - dialog.width() / 2.0;
    const double y = screen.height() / 2.0 - dialog.height() / 2.0;
    return QPoint(screen.left() + int(Numbers::roundHalfEven(x)),
                  screen.top() + int(Numbers::roundHalfEven(y)));
}

QStringList nameFilters(const QString& filter)
{
    const QStringList pieces = filter.split(QChar(0), Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        QString text = pieces.at(i).trimmed();
        // The dialog shows the patterns it applies in parentheses; drop the text's own.
        if (text.endsWith(QLatin1Char(')')) && text.contains(QLatin1Char('(')))
            text = text.left(text.lastIndexOf(QLatin1Char('('))).trimmed();
        QStringList patterns = pieces.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*"); // every file, with or without a dot
        }
        filters.append(text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}

} // namespace CommonDialog

OpenDialogResult ShowOpenDialog(QWidget* Owner, bool CenterOnOwner)
{
    OpenDialogRequest& request = openDialogRequest();
    OpenFileDialog dialog(Owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = CommonDialog::nameFilters(request.Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.InitialDir.isEmpty())
        dialog.setDirectory(request.InitialDir);
    // The last selection wins over the starting folder, as it names a place the user chose.
    if (!request.File.isEmpty()) {
        const QString previous = QDir::fromNativeSeparators(request.File);
        if (QFileInfo(previous).isDir()) {
            dialog.setDirectory(previous);
        } else {
            dialog.setDirectory(QFileInfo(previous).absolutePath());
            dialog.selectFile(QFileInfo(previous).fileName());
        }
    }
    new CentreOnFirstShow(&dialog, Owner, CenterOnOwner);
#ifdef Q_OS_WIN
    // Windows' dialog is no widget: it is placed by the same rule as it appears.
    const SystemDialog::Placement placement(
        Owner, [CenterOnOwner](const QRect& owner, const QRect& screen, const QSize& box) {
            return CenterOnOwner ? CommonDialog::centredOnOwner(owner, box)
                                 : CommonDialog::centredOnScreen(screen, box);
        });
#endif

    const bool accepted = dialog.exec() == QDialog::Accepted;
    QStringList paths;
    for (const QString& path : dialog.chosen())
        paths.append(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    const OpenDialogResult result = CommonDialog::buildResult(accepted, paths, QDir::separator());
    if (result.Cancelled)
        return result;

    request.File = result.Count == 1 ? paths.first() : result.Folder;
    QDir::setCurrent(result.Folder);
    return result;
}
