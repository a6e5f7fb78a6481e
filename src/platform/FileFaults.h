#pragma once
// Test hook of the file layer: makes a named call on a named file fail, as a real fault would.
// Tests name the fault by what it hits ("fail the write of src.bin.2"), so reordering the
// calls of a run does not move it to another file. Only the file layer and tests include this.
#include <QString>

#include <functional>

namespace Files::Faults
{

// A failing write writes half of its bytes first, and a failing copy copies half. The
// operations from Unnamed on stand for calls a file system may not offer at all: they fail as
// they do where it lacks them.
enum class Op {
    Open,
    Read,
    Write,
    Seek,
    Resize,
    Flush, // of a file, or of a folder (named by the folder's own path)
    Close,
    Remove,
    ReadAll,   // a read of a file read whole (readAll()); any read of that file hits it
    WriteText, // the write of a text file (writeTextLines()); any write of that file hits it
    Rename,
    Unnamed,     // no unnamed files (O_TMPFILE)
    Owner,       // no owners (fchown)
    Mode,        // no modes (fchmod)
    Allocate,    // no setting room aside (fallocate)
    FolderFlush, // no flushing of a folder
    Lock,        // no locks (flock)
    Exchange,    // no swapping of two names in one step (RENAME_EXCHANGE)
};

// The nth call of op on the file from now on fails. file is matched by its name without the
// folder, so a path and a bare name name the same file.
void failAt(Op op, const QString& file, int nth = 1);
// A count alone names no file (and would become a one-character name).
void failAt(Op op, int nth, int = 1) = delete;
void failAt(Op op, QChar, int = 1) = delete;
// Runs action just before the next call of op on the file, as another program could act at
// that moment; the call then goes on as usual.
void actBefore(Op op, const QString& file, std::function<void()> action);
void reset();
// For the file layer's system calls: true when this call of op on path is to fail.
bool hit(Op op, const QString& path);
// For the file layer's system calls: runs what a test set to happen before this call.
void before(Op op, const QString& path);
// The cause a simulated failure reports.
QString simulatedCause();

} // namespace Files::Faults
