#pragma once
// The rules before a split that the window and the command line share: which file, which part
// size, and whether files named like its parts are in the way. The caller answers that
// question (the window asks, the command line needs --overwrite) and then runs the plan.
#include "platform/Failure.h"
#include "split/RunResult.h"
#include "split/SplitEngine.h"
#include "split/SplitRules.h"

#include <QList>
#include <QString>

#include <memory>

namespace SplitJob
{

// A split that prepare() found possible. Only prepare() makes one, so a plan's part size is
// always usable and its source was an ordinary file with content.
class Plan
{
public:
    const QString& source() const { return m_source; }
    qint64 length() const { return m_length; }
    qint64 partSize() const { return m_partSize; }
    int parts() const { return m_parts; }
    // Files named source.<number> that no earlier split is known to have made (its script or
    // checksum file names its parts): how many, and the lowest of them.
    int unknownParts() const { return m_unknownParts; }
    const QString& firstUnknown() const { return m_firstUnknown; }

private:
    Plan() = default;
    friend Outcome<Plan> prepare(const QString& source, SplitRules::SplitBy by,
                                 const QString& text);
    friend RunResult run(const Plan& plan, SplitEngine::Observer& observer);

    QString m_source;
    qint64 m_length = 0;
    qint64 m_partSize = 0;
    int m_parts = 0;
    int m_unknownParts = 0;
    QString m_firstUnknown;
    // The folder looked at, held open: the run writes where the checks were made, and the
    // numbers of the files named like parts there spare it another listing.
    std::shared_ptr<const Files::Folder> m_folder;
    QList<int> m_present;
};

// The checks before anything is written: an ordinary file (Missing, or NotOrdinary for a
// folder, a pipe or a device), with content (Empty), a text that gives a usable part size
// (InvalidValue), and no file named like a part that is the source itself or a link to it
// (SameFile, other: the source).
Outcome<Plan> prepare(const QString& source, SplitRules::SplitBy by, const QString& text);

// Splits as planned (see SplitEngine::run).
RunResult run(const Plan& plan, SplitEngine::Observer& observer);

} // namespace SplitJob
