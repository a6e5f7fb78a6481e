#include "split/JoinEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/PartNames.h"

#include <QFileInfo>

namespace JoinEngine
{

namespace
{
// Small parts start their writeback a few together.
constexpr qint64 WritebackBatch = 1 << 20;

RunResult failed(RunOutcome outcome, int parts, const QString& cause)
{
    return RunResult::failure(outcome, parts, cause);
}
} // namespace

QString unusableTarget(const QString& target)
{
    const QFileInfo info(target);
    if (!info.exists() || info.isFile())
        return {};
    const QString what =
        info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a pipe, a device or a socket");
    return target + QStringLiteral(" is ") + what +
           QStringLiteral(", not an ordinary file; the parts can be joined only into an ordinary "
                          "file. Remove it or choose another name.");
}

QList<qint64> probe(const QString& target)
{
    QList<qint64> lengths;
    Files::Folder folder;
    if (!folder.openOf(target))
        return lengths;
    for (int k = 1; k <= MaxParts; ++k) {
        const qint64 length = folder.length(partFileName(folder.fileName(), k));
        if (length < 0)
            break;
        lengths.append(length);
    }
    return lengths;
}

RunResult run(const QString& target, int parts, Observer& observer)
{
    using enum RunOutcome;
    parts = qBound(0, parts, MaxParts);
    if (const QString why = unusableTarget(target); !why.isEmpty())
        return failed(WriteError, 0, why);
    Files::BinaryFile out;
    if (!out.open(target))
        return failed(WriteError, 0, RunResult::writing(out.errorString(), target));
    // The open never truncates: an old file here would keep its tail behind the join.
    if (out.size() != 0)
        return failed(WriteError, 0, target + QStringLiteral(" is not empty"));
    Files::Folder folder;
    if (!folder.openOf(target))
        return failed(ReadError, 0, RunResult::reading(folder.errorString(), target));

    qint64 position = 0;
    qint64 handedOver = 0; // bytes whose writeback has been started
    for (int k = 1; k <= parts; ++k) {
        observer.yield();
        Files::BinaryFile part;
        // A part that vanished is not made anew.
        const bool opened = part.openExisting(folder, partFileName(folder.fileName(), k));
        const QString name = part.path();
        if (!opened)
            return failed(ReadError, k - 1, RunResult::reading(part.errorString(), name));
        const qint64 length = part.sizeAtOpen();
        if (length < 0)
            return failed(ReadError, k - 1, name + QStringLiteral(" is gone"));
        // Copied inside the kernel, or in small pieces: a large part never sits in memory.
        QString why;
        Files::CopySide side = Files::CopySide::None;
        const qint64 copied = Files::copy(part, out, length, &side, &why);
        if (side == Files::CopySide::Write)
            return failed(WriteError, k - 1, RunResult::writing(why, target));
        if (copied < length) {
            QString cause = side == Files::CopySide::Read ? RunResult::reading(why, name)
                                                          : name + QStringLiteral(" ended early");
            // Take back what this part put in, so the target ends on a whole part. Where that
            // fails, the unfinished target goes instead: it was empty before this run.
            if (!out.resize(position)) {
                (void)out.close();
                (void)Files::remove(target);
                cause +=
                    QStringLiteral("; the unfinished ") + target + QStringLiteral(" was removed");
            }
            return failed(ReadError, k - 1, cause);
        }
        (void)part.close(); // only read from: nothing of it is lost if the close fails
        position += length;
        // The disk takes what is copied while the next parts are; the end waits for all.
        if (position - handedOver >= WritebackBatch || k == parts) {
            if (!out.startWriteback(handedOver, position - handedOver))
                return failed(WriteError, k - 1, RunResult::writing(out.errorString(), target));
            handedOver = position;
        }
        observer.partJoined(k, parts, length);
    }
    // Nothing is finished, and nothing deleted, before the target and its name are on the disk.
    QString why;
    if (!out.flush() || !out.close())
        return failed(WriteError, 0, RunResult::writing(out.errorString(), target));
    if (!Files::flushFolderOf(target, &why))
        return failed(WriteError, 0, why);

    if (observer.deleteMode()) {
        for (int k = 1; k <= parts; ++k) {
            const QString name = partFileName(folder.fileName(), k);
            if (!folder.remove(name, &why))
                return failed(WriteError, parts,
                              why + QStringLiteral(" while removing ") + folder.filePath(name));
        }
        const QString script = joinScriptName(target);
        if (Files::length(script) >= 0 && !Files::remove(script, &why))
            return failed(WriteError, parts, why + QStringLiteral(" while removing ") + script);
    }
    RunResult r;
    r.parts = parts;
    return r;
}

} // namespace JoinEngine
