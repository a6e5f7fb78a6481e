#pragma once
// The system's file calls, one call each: SystemCalls_unix.cpp and SystemCalls_win.cpp hold
// them, FileCalls.cpp builds the program's files on them. Each returns 0 when done or the
// system's error code (errno, GetLastError), and makes no Failure: the file layer does that in
// one place. A call that tests can make fail checks its fault here, next to the call itself,
// and fails as the call would; fault is the name the tests know the file by. For the file
// layer's own files only.
#include "platform/FileCalls.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <climits>

namespace Files::Sys
{

using Handle = SystemHandle;

// The code of a call that a test fault made fail. The Failure reports ioError() with the
// words of a simulated failure.
constexpr int Injected = INT_MIN;
int ioError();

// The system's words and the program's kind for a code.
QString words(int code);
FailureKind kindOf(int code);
// Refused for want of permission (or a read-only file system).
bool denied(int code);
// The answers of a call that the file system does not offer at all (FAT has no owners or
// modes, FUSE file systems often no unnamed files or preallocation, some network shares no
// folder flush or locks).
bool notOffered(int code);

// What the system says about a file.
struct Stat {
    enum class Type { File, Folder, Other };
    Type type = Type::Other;
    qint64 size = 0;
    quint64 device = 0; // with inode: which file it is
    quint64 inode = 0;
    bool writable = true; // any write permission (POSIX), no read-only mark (Windows)
    bool hidden = false;  // a hidden or system file on Windows; never on POSIX
    // What a replacement carries over: mode and owner on POSIX, attributes and creation time
    // on Windows.
    quint32 mode = 0;
    quint32 owner = 0;
    quint32 group = 0;
    quint32 attributes = 0;
    quint64 created = 0;
    qint64 modified = 0; // the last write, in seconds since 1970
};

// A folder that calls find names in, without its path being looked up again.
int openFolder(const QString& path, Handle* folder);
// The folder at path as seen from the folder base (-1: the working folder); an absolute path
// ignores base.
int openFolderAt(Handle base, const QString& path, Handle* folder);
// What the symbolic link name in folder points to, as written in it; empty when name is no
// link. A target that does not come back to the same bytes is refused (EILSEQ and its like).
int linkTarget(Handle folder, const QString& name, QString* target);
// True when the folder's files live in memory only (tmpfs, ramfs).
bool inMemory(Handle folder);
// Lists the folder's names that start with each of prefixes, in one pass: (*found)[i] holds
// those that start with prefixes[i].
int list(Handle folder, const QStringList& prefixes, QList<QList<Folder::Entry>>* found);

enum class Mode {
    Look,          // reading, beside any other opener, with no lock
    Read,          // reading; others may read but not write (with lock())
    Write,         // reading and writing an existing file
    WriteOrCreate, // the same, creating a missing file
    CreateNew,     // a new file; EEXIST (and no fault) when anything is at the name
    Temporary,     // a new and hidden file for content that gets its name later
    Private,       // the same, readable by its owner alone until it takes another's mode
};
// Opens name within folder, or the path name when folder is -1. created says whether the
// call made the file.
int openAt(Handle folder, const QString& name, Mode mode, Handle* file, bool* created,
           const QString& fault);
// A new file in the folder without a name. privately: readable by its owner alone, for a
// content that replaces a file whose mode follows later.
int openUnnamed(Handle folder, bool privately, Handle* file, const QString& fault);
// The codes with which a system or a file system says that it has no unnamed files.
bool unnamedNotOffered(int code);
// Gives the unnamed file a name in the folder; EEXIST when the name is taken. With a fault,
// this is the step that names the file for good and fails as its rename would.
int linkUnnamed(Handle file, Handle folder, const QString& name, const QString& fault);

int read(Handle file, char* data, qint64 maxBytes, qint64* got, const QString& fault);
// Writes all n bytes. A failing fault writes half of them first. A write that takes nothing
// is a full disk.
int write(Handle file, const char* data, qint64 n, const QString& fault);
int seek(Handle file, qint64 position, const QString& fault);
int truncate(Handle file, qint64 size, const QString& fault);
// Sets aside room for size bytes without changing the length.
int allocate(Handle file, qint64 size, const QString& fault);
// Starts the writeback of n bytes from from without waiting for it.
int startWriteback(Handle file, qint64 from, qint64 n);
// Waits until the content and the length are on the disk.
int syncData(Handle file, const QString& fault);
// Waits until the content and all of the file's metadata are on the disk.
int sync(Handle file, const QString& fault);
// Waits until everything written to the file system that holds file is on the disk, and
// fails when any writeback there failed since file was opened: one call for many files that
// covered names. A fault of a covered file's flush (Op::Flush) fails the call for that file:
// failedAt says which, and the ones before it count as on the disk. A code of notOffered()
// where the system cannot tell such failures.
int syncFileSystem(Handle file, const QStringList& covered, int* failedAt);
// The handle is let go even when the close fails.
int close(Handle file, const QString& fault);
// Keeps other openers of this program's kind out: all of them, or only writers when shared.
int lock(Handle file, bool shared, const QString& fault);
// The codes with which a file system says that it has no locks.
bool locksNotOffered(int code);

int stat(Handle file, Stat* about);
// Through links; folder -1: name is a path.
int statAt(Handle folder, const QString& name, Stat* about);

// folder -1: name is a path. Removes a file whatever a read-only mark on it says.
int removeAt(Handle folder, const QString& name, const QString& fault);
// Gives the file from the name to in one step; without replace it fails with EEXIST when
// anything is at to.
int renameAt(Handle folder, const QString& from, const QString& to, bool replace,
             const QString& fault);
// Swaps the files at the names a and b in one step (both must exist); a code of notOffered()
// where the system or the file system cannot. Its fault is that of the rename it stands for:
// a rename that follows it takes no fault of its own.
int exchangeAt(Handle folder, const QString& a, const QString& b, const QString& fault);
// The same for a file through its open handle, where the system can rename an open file
// (and where it does so even while the file it replaces is held open); elsewhere a code of
// notOffered().
int renameOpen(Handle file, Handle folder, const QString& to, bool replace, const QString& fault);
// True where a name can be given to a new file while the file it replaces is open.
bool renameUnderOpenFile();
// Holds the file at name itself (a link is not followed) so that nobody else can rename,
// replace or remove it until the handle is closed; renameOpen() and removeOpen() still can.
// A code of notOffered() where the system cannot hold a name so (POSIX).
int holdAt(Handle folder, const QString& name, Handle* held);
// Removes the file through its open handle, whatever a read-only mark on it says; its name
// goes when its last handle is closed. A code of notOffered() where the system cannot.
int removeOpen(Handle file, const QString& fault);
// Makes the folder's entries durable. A folder that cannot be flushed answers 0.
int flushFolder(Handle folder, const QString& folderPath);
// Gives the new file what the old one had (old), or what a new file has (null), as far as
// this user may: mode and owner, or attributes and creation time.
int carryOver(Handle file, const Stat* old, const QString& fault);

// The Failure of code, naming file: the one place where a system's code becomes a Failure.
Failure failure(int code, const QString& file, FailureStep step = FailureStep::None);

} // namespace Files::Sys
