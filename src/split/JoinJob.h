#pragma once
// The rules before a join that the window and the command line share: which parts there are,
// whether they can be joined, and whether the target is there already. The caller answers
// that question (the window asks, the command line needs --overwrite) and then runs the plan.
#include "platform/Failure.h"
#include "split/JoinEngine.h"
#include "split/RunResult.h"

#include <QList>
#include <QString>

#include <memory>

namespace JoinJob
{

struct Plan {
    QString target; // as given; the system resolves it, never its text
    QList<qint64> parts;
    qint64 total = 0;
    bool targetExists = false; // an ordinary file (or a link) is at the target's name
    // The SHA-256 of each part as the checksum file beside them lists it; empty without one.
    QList<QByteArray> expectedHashes;
    // The folder the parts were found in, held open: the run joins the parts checked here,
    // and its listing serves the run's new file too.
    std::shared_ptr<const Files::Folder> folder;
};

// One part as the checksum file and the folder show it.
struct PartState {
    enum class State { Ok, Missing, DamagedSize, DamagedChecksum, NotListed };
    QString part; // its name, as the target was given
    State state = State::Ok;
};

// The checks before anything is written, in this order: part 1 is there (Missing, naming
// it); the target is no folder, pipe or device (NotOrdinary); no split of this name was cut
// off (Unfinished); no part is the target itself or a link to it (SameFile, other: the
// target); every line of the split's checksum file, where there is one, is a checksum line of
// the parts (NoChecksumLine, with the line). Then the parts must be the split's, as verify()
// judges them: none of them lost (ListedMissing, other: the checksum file or the join script
// that lists it; PartMissing, other: the highest part there, where neither is there to count
// them), none above the last (NotListed, other: the checksum file; NotOfSplit, with the
// script's count) and then every one of the split's length (DamagedSize). The run then
// checks each part's SHA-256 as it copies it.
Outcome<Plan> prepare(const QString& target);

// Checks every part against the checksum file beside them without joining: the state of each
// part the file lists, and of any part there beyond its list. A part whose length is not the
// split's is damaged (size), judged by the same rule as prepare(): the part size the join
// script records, where it was written for as many parts, else the one that leaves the
// fewest parts blamed.
// Fails without a checksum file (Missing, naming it) or when it cannot be read.
Outcome<QList<PartState>> verify(const QString& target);
// The words for a verified part's state, the same in the window and on the command line.
QString stateText(PartState::State state);

// One line for all the states: "All 3 parts are ok", or how many of them are damaged, missing
// or beyond the list ("1 of 391 parts damaged, 2 missing").
QString verifySummary(const QList<PartState>& states);
// The states with the parts that are not ok first, each group in part order.
QList<PartState> notOkFirst(const QList<PartState>& states);

// Joins the plan's parts (see JoinEngine::run).
RunResult run(const Plan& plan, JoinEngine::Observer& observer);

} // namespace JoinJob
