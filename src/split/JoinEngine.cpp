#include "split/JoinEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/PartNames.h"

namespace JoinEngine
{

namespace
{
constexpr qint64 WritebackBatch = 1 << 20;

Result failed(Outcome outcome, int parts, const QString& cause)
{
    Result r;
    r.outcome = outcome;
    r.parts = parts;
    r.cause = cause;
    return r;
}
} // namespace

QString overwriteQuestion(const QString& target)
{
    return QStringLiteral("Output file (") + target + QStringLiteral(") already exists.") +
           QChar(13) + QStringLiteral("Are you sure you want to overwrite it?");
}

QString countText(int k, int total)
{
    return QStringLiteral("Join Count: %1 of %2").arg(k).arg(total);
}

QString finishedText(int parts)
{
    return QStringLiteral("File Count: Finished (%1 Files)").arg(parts);
}

QList<qint64> probe(const QString& target)
{
    QList<qint64> lengths;
    for (int k = 1; k <= MaxParts; ++k) {
        const qint64 length = Files::length(partFileName(target, k));
        if (length < 0)
            break;
        lengths.append(length);
    }
    return lengths;
}

Result run(const QString& target, int parts, Observer& observer)
{
    parts = qBound(0, parts, MaxParts);
    Files::BinaryFile out;
    if (!out.open(target))
        return failed(Outcome::WriteError, 0, out.errorString());
    // The open never truncates: an old file here would keep its tail behind the join.
    if (out.size() != 0)
        return failed(Outcome::WriteError, 0, QStringLiteral("the target is not empty"));

    qint64 position = 0;
    qint64 handedOver = 0; // bytes whose writeback has been started
    for (int k = 1; k <= parts; ++k) {
        observer.yield();
        const QString name = partFileName(target, k);
        Files::BinaryFile part;
        if (!part.openExisting(name)) // a part that vanished is not made anew
            return failed(Outcome::ReadError, k - 1, part.errorString());
        const qint64 length = part.sizeAtOpen();
        if (length < 0)
            return failed(Outcome::ReadError, k - 1, QStringLiteral("%1 is gone").arg(name));
        // Copied inside the kernel, or in small pieces: a large part never sits in memory.
        QString why;
        Files::CopySide side = Files::CopySide::None;
        const qint64 copied = Files::copy(part, out, length, &side, &why);
        if (side == Files::CopySide::Write)
            return failed(Outcome::WriteError, k - 1, why);
        if (copied < length) {
            // Take back what this part put in, so the target ends on a whole part.
            (void)out.resize(position);
            return failed(
                Outcome::ReadError, k - 1,
                side == Files::CopySide::Read ? why : QStringLiteral("%1 ended early").arg(name));
        }
        part.close();
        position += length;
        // The disk takes what is copied while the next parts are; the end waits for all. Small
        // parts are handed over a few together.
        if (position - handedOver >= WritebackBatch || k == parts) {
            if (!out.startWriteback(handedOver, position - handedOver))
                return failed(Outcome::WriteError, k - 1, out.errorString());
            handedOver = position;
        }
        observer.partJoined(k, parts, length);
    }
    // Nothing is finished, and nothing deleted, before the target and its name are on the disk.
    QString why;
    if (!out.flush())
        return failed(Outcome::WriteError, 0, out.errorString());
    if (!Files::flushFolderOf(target, &why))
        return failed(Outcome::WriteError, 0, why);

    if (observer.deleteMode()) {
        for (int k = 1; k <= parts; ++k) {
            if (!Files::remove(partFileName(target, k), &why))
                return failed(Outcome::WriteError, parts, why);
        }
        const QString script = joinScriptName(target);
        if (Files::length(script) >= 0 && !Files::remove(script, &why))
            return failed(Outcome::WriteError, parts, why);
    }
    if (!out.close())
        return failed(Outcome::WriteError, parts, out.errorString());
    Result r;
    r.parts = parts;
    return r;
}

} // namespace JoinEngine
