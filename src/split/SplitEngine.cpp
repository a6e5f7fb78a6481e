#include "split/SplitEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/JoinScript.h"
#include "split/PartNames.h"
#include "split/SplitRules.h"

#include <QFileInfo>

namespace
{
RunResult failed(RunOutcome outcome, int parts, const QString& cause)
{
    return RunResult::failure(outcome, parts, cause);
}

QString reading(const QString& why, const QString& name)
{
    return why + QStringLiteral(" while reading ") + name;
}

QString writing(const QString& why, const QString& name)
{
    return why + QStringLiteral(" while writing ") + name;
}

// Anything at the name, a dangling link included: the part must start empty.
bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A part that did not get all of its bytes: a later join must not take it in.
void abandon(Files::BinaryFile& part, const QString& name)
{
    part.close();
    Files::remove(name);
}
} // namespace

namespace SplitEngine
{

RunResult run(const QString& source, qint64 partSize, Observer& observer)
{
    using enum RunOutcome;
    if (partSize < 1)
        return failed(ReadError, 0, QStringLiteral("the part size is below one byte"));
    // The open below would create a missing source; a missing one is a read error.
    const qint64 length = Files::length(source);
    if (length < 0)
        return failed(ReadError, 0, source + QStringLiteral(" does not exist"));
    const int total = SplitRules::partCount(length, partSize);

    Files::BinaryFile in;
    if (!in.open(source))
        return failed(ReadError, 0, reading(in.errorString(), source));
    int written = 0;
    qint64 offset = 0;
    for (;;) {
        // The block of this part: what one read of the part size would deliver now.
        const qint64 size = in.size();
        if (size < 0)
            return failed(ReadError, written, reading(in.errorString(), source));
        const qint64 block = qMin(partSize, qMax<qint64>(size - offset, 0));
        observer.blockRead(block);
        if (block == 0)
            break;
        const int n = written + 1;
        if (n > MaxParts)
            return failed(WriteError, written,
                          QStringLiteral("more than %1 parts are needed").arg(MaxParts));
        observer.partStarting(n, total);

        const QString name = partFileName(source, n);
        QString why;
        // The open never truncates, so an old part of this number goes first.
        if (somethingAt(name) && !Files::remove(name, &why))
            return failed(WriteError, written, why + QStringLiteral(" while removing ") + name);
        Files::BinaryFile part;
        if (!part.open(name))
            return failed(WriteError, written, writing(part.errorString(), name));
        Files::CopySide side = Files::CopySide::None;
        const qint64 copied = Files::copy(in, part, block, &side, &why);
        if (side == Files::CopySide::Write) {
            abandon(part, name);
            return failed(WriteError, written, writing(why, name));
        }
        if (copied < block) {
            // The source failed or shrank under us: this part is not one to keep.
            abandon(part, name);
            return failed(ReadError, written,
                          side == Files::CopySide::Read ? reading(why, source)
                                                        : source + QStringLiteral(" ended early"));
        }
        if (!part.flush() || !part.close()) {
            why = part.errorString();
            if (why.isEmpty())
                why = QStringLiteral("the part could not be closed");
            abandon(part, name);
            return failed(WriteError, written, writing(why, name));
        }
        offset += block;
        written = n;
    }
    in.close();

    // Parts above the last of this run belong to an earlier, longer split of the same name,
    // whose first parts were just replaced; a join would append them.
    for (int k = written + 1; k <= MaxParts; ++k) {
        const QString stale = partFileName(source, k);
        if (Files::length(stale) < 0)
            break;
        QString why;
        if (!Files::remove(stale, &why))
            return failed(WriteError, written,
                          why + QStringLiteral(" while removing the earlier part ") + stale);
    }

    RunResult r;
    r.parts = written;
    const bool deleteMode = observer.deleteMode();
    const QString refusal = JoinScript::refusal(source);
    if (!refusal.isEmpty()) {
        r.scriptProblem = refusal;
        return r;
    }
    QString why;
    if (!JoinScript::write(source, written, deleteMode, &why))
        return failed(WriteError, written, writing(why, joinScriptName(source)));
    return r;
}

} // namespace SplitEngine
