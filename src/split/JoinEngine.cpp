#include "split/JoinEngine.h"

#include "platform/FileCalls.h"
#include "split/PartNames.h"

#include <vector>

namespace JoinEngine
{

namespace
{
// Parts are copied through a buffer of at most this size, so a large part never sits in
// memory whole.
constexpr qint64 ChunkSize = 4 * 1024 * 1024;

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

    std::vector<char> buffer;
    qint64 position = 0;
    for (int k = 1; k <= parts; ++k) {
        observer.yield();
        const QString name = partFileName(target, k);
        const qint64 length = Files::length(name);
        if (length < 0)
            return failed(Outcome::ReadError, k - 1, QStringLiteral("%1 is gone").arg(name));
        Files::BinaryFile part;
        if (!part.open(name))
            return failed(Outcome::ReadError, k - 1, part.errorString());
        const qint64 chunk = qMin(length, ChunkSize);
        if (qint64(buffer.size()) < chunk)
            buffer.resize(size_t(chunk));

        for (qint64 left = length; left > 0;) {
            const qint64 got = part.read(buffer.data(), qMin(left, chunk));
            if (got <= 0) {
                // Take back what this part put in, so the target ends on a whole part.
                const QString why =
                    got < 0 ? part.errorString() : QStringLiteral("%1 ended early").arg(name);
                out.resize(position);
                return failed(Outcome::ReadError, k - 1, why);
            }
            if (!out.write(buffer.data(), got))
                return failed(Outcome::WriteError, k - 1, out.errorString());
            left -= got;
        }
        if (!out.flush())
            return failed(Outcome::WriteError, k - 1, out.errorString());
        part.close();
        position += length;
        observer.partJoined(k, parts, length);
    }
    if (!out.close())
        return failed(Outcome::WriteError, parts, out.errorString());

    if (observer.deleteMode()) {
        QString why;
        for (int k = 1; k <= parts; ++k) {
            if (!Files::remove(partFileName(target, k), &why))
                return failed(Outcome::WriteError, parts, why);
        }
        const QString script = joinScriptName(target);
        if (Files::length(script) >= 0 && !Files::remove(script, &why))
            return failed(Outcome::WriteError, parts, why);
    }
    Result r;
    r.parts = parts;
    return r;
}

} // namespace JoinEngine
