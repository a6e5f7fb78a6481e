#include "split/SplitJob.h"

#include "platform/FileCalls.h"
#include "platform/PathNames.h"
#include "split/PartNames.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

namespace SplitJob
{

namespace
{
// The part numbers that an earlier split's script or checksum file names: those parts are
// this program's to replace.
QSet<int> knownParts(const QString& source)
{
    QSet<int> known;
    const QString bare = Files::bareName(source);
    const auto collect = [&](const QString& file, const QString& before, const QString& after) {
        const auto text = Files::readHead(file, 8 << 20);
        if (!text)
            return;
        // Both files name the parts by their bare names: quoted in the script, after two
        // blanks and before the line end in the checksum file.
        const QString content = QString::fromLatin1(*text);
        const QString prefix = before + bare + QLatin1Char('.');
        for (qsizetype at = content.indexOf(prefix); at >= 0;
             at = content.indexOf(prefix, at + 1)) {
            qsizetype end = at + prefix.size();
            while (end < content.size() && content.at(end).isDigit())
                ++end;
            // A view: a copy of the rest at every name costs seconds for thousands of parts.
            const QStringView rest = QStringView(content).sliced(end);
            if (end == at + prefix.size() || !rest.startsWith(after))
                continue;
            known.insert(
                QStringView(content).sliced(at + prefix.size(), end - at - prefix.size()).toInt());
        }
    };
    collect(joinScriptName(source), QStringLiteral("\""), QStringLiteral("\""));
    collect(source + QStringLiteral(".sha256"), QStringLiteral("  "), QStringLiteral("\n"));
    return known;
}
} // namespace

Outcome<Plan> prepare(const QString& source, SplitRules::SplitBy by, const QString& text)
{
    const QFileInfo info(source);
    if (info.exists() && !info.isFile())
        return Failure::of(FailureKind::NotOrdinary, source);
    if (!Files::isOrdinaryFile(source))
        return Failure::of(FailureKind::Missing, source);
    Plan plan;
    plan.m_source = source;
    plan.m_length = qMax<qint64>(0, Files::length(source));
    if (plan.m_length == 0)
        return Failure::of(FailureKind::Empty, source);
    const auto size = SplitRules::usablePartSize(by, text, plan.m_length);
    if (!size)
        return Failure::of(FailureKind::InvalidValue, source, text);
    plan.m_partSize = *size;
    plan.m_parts = SplitRules::partCount(plan.m_length, plan.m_partSize);

    auto held = std::make_shared<Files::Folder>();
    const Files::Folder& folder = *held;
    if (!held->openOf(source))
        return folder.failure().on(source);
    plan.m_folder = held;
    // One listing of the folder finds the files named like parts.
    const QString bare = folder.fileName();
    QList<int> present;
    const auto [device, inode] = Files::Folder::identity(source);
    for (const Files::Folder::Entry& e : folder.entries(bare + QLatin1Char('.'))) {
        const int k = partNumber(e.name, bare);
        if (k == 0 || e.type == Files::Folder::Entry::Type::Other)
            continue;
        // A split would overwrite, or remove as stale, the file it reads.
        const bool same = e.type == Files::Folder::Entry::Type::File
                              ? e.device == device && e.inode == inode
                              : folder.sameFile(e.name, source);
        if (same)
            return Failure::of(FailureKind::SameFile, partFileName(source, k)).with(source);
        present.append(k);
    }
    std::sort(present.begin(), present.end());
    plan.m_present = present;
    if (present.isEmpty())
        return plan;
    const QSet<int> known = knownParts(source);
    for (const int k : present) {
        if (known.contains(k))
            continue;
        if (plan.m_unknownParts++ == 0)
            plan.m_firstUnknown = partFileName(source, k);
    }
    return plan;
}

RunResult run(const Plan& plan, SplitEngine::Observer& observer)
{
    return SplitEngine::run(plan.source(), plan.partSize(), observer, plan.m_folder.get(),
                            &plan.m_present);
}

} // namespace SplitJob
