#pragma once
// The words for a failure, the same for the command line, the split and join window and the
// encode texts: one case a kind, so that a new failure needs one kind and its words here.
#include "platform/Failure.h"

#include <QString>

// Where the words go. Most kinds read the same everywhere; the window says a few of them as
// sentences, and under a run's "read error" or "write error" the cause is what the system
// said and what the program was doing ("No space left on device while writing a.bin.7").
// The encode texts say the cause as a clause about the file: "it could not be read (...)".
enum class Wording { CommandLine, Window, Detail, Cause };

QString failureText(const Failure& f, Wording wording);

// The cause under a run's "read error" or "write error", naming the file.
inline QString failureDetail(const Failure& f)
{
    return failureText(f, Wording::Detail);
}

// The words for a hidden new content that a stopped run left behind and a later run removed.
QString leftoverText(const QString& path);
