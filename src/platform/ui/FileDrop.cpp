/*
 * Lets a widget take a dropped file as a path through an event filter, so its class needs no drag
 * handlers. The filter judges every drag enter, move and drop afresh with fileOf() and the ready
 * callback, so the answer can change during a drag. Only an accepted drop calls take.
 */
#include "platform/ui/FileDrop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace
{

class DropTarget : public QObject
{
public:
    // The target is the filter's parent and deletes it, so m_target stays valid and install()
    // keeps no pointer.
    DropTarget(QWidget* target, std::function<void(const QString&)> take,
               std::function<bool()> ready)
        : QObject(target), m_target(target), m_take(std::move(take)), m_ready(std::move(ready))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_target ||
            (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
            return false;
        // Qt derives the enter and move events from QDropEvent, so one cast serves all three
        // types.
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return false;
        const QString path = FileDrop::fileOf(drop->mimeData());
        // Never a move: a file manager would delete its file once we had accepted one.
        const Qt::DropActions actions = drop->possibleActions();
        const Qt::DropAction action = actions.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                      : actions.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                         : Qt::IgnoreAction;
        // A refusal also returns true: the target's own handler would otherwise see the event and
        // might insert the URL as text.
        if (path.isEmpty() || action == Qt::IgnoreAction || (m_ready && !m_ready())) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(action);
        drop->accept();
        if (type == QEvent::Drop)
            m_take(path);
        return true;
    }

private:
    QWidget* m_target;
    std::function<void(const QString&)> m_take;
    std::function<bool()> m_ready;
};

} // namespace

namespace FileDrop
{

QString fileOf(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    // Only the first URL counts: a folder followed by two files yields nothing.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return QString();
    const QFileInfo info(urls.first().toLocalFile());
    if (!info.isFile())
        return QString();
    return info.absoluteFilePath();
}

void install(QWidget* target, std::function<void(const QString&)> take, std::function<bool()> ready)
{
    new DropTarget(target, std::move(take), std::move(ready));
}

} // namespace FileDrop
