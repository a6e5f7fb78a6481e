#pragma once
// File calls of the program: the one layer over the operating system's files. Every failure
// is reported to the caller as a Failure: its kind, the file, the system's code and its own
// words for it. The classes are written once (FileCalls.cpp) over the system's calls, one
// call each (SystemCalls.h, filled by SystemCalls_unix.cpp and SystemCalls_win.cpp).
#include "platform/Failure.h"
#include "platform/PathNames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace Files
{

namespace Sys
{
struct Stat;
}

// The system's own handle of an open file or folder: a descriptor on POSIX, a HANDLE on
// Windows; -1 while nothing is open.
using SystemHandle = qintptr;

// True when the path names an existing ordinary file (a link to one too); a folder, a device,
// a FIFO or a socket counts as missing. A dotfile is an ordinary file.
[[nodiscard]] bool isOrdinaryFile(const QString& path);
// Length in bytes, or -1 when the file cannot be examined.
[[nodiscard]] qint64 length(const QString& path);
[[nodiscard]] Status remove(const QString& path);
// Reads the whole file.
[[nodiscard]] Outcome<QByteArray> readAll(const QString& path);
// Reads at most maxBytes from the start of the file.
[[nodiscard]] Outcome<QByteArray> readHead(const QString& path, qint64 maxBytes);
enum class LineEnd { CrLf, Lf };
class Folder;
// Creates or empties the file and writes each line followed by its line end. The old file is
// replaced only when the whole new text has reached the disk; a symbolic link at the name is
// replaced itself, so that it cannot aim the text elsewhere. in (may be null) is the folder of
// path that the writing run holds open: the text goes there, and the leftovers there are not
// looked for again where the run has done so.
[[nodiscard]] Status writeTextLines(const QString& path, const QList<QByteArray>& lines,
                                    LineEnd end = LineEnd::CrLf, const Folder* in = nullptr);

// Makes the entries of the folder that holds file durable (fsync of the folder). A folder that
// the file system cannot flush, or that this user cannot open, is no failure.
[[nodiscard]] Status flushFolderOf(const QString& file);

// Where runs killed before they ended (a kill, a power cut) left the hidden new contents of
// NewFile behind, the next new file in that folder removes those that no running program
// holds, once per open folder; notice (may be null) is told each path removed.
void setLeftoverNotice(void (*notice)(const QString& path));

// A folder held open while a run opens many files in it: each is then found by its name alone,
// without the whole path being looked up again, and in the folder the path meant at the start.
class Folder
{
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder that holds file. The system finds it, ".." and links as it resolves
    // them; the path is never rewritten as text.
    [[nodiscard]] bool openOf(const QString& file);
    // The same for a file named from this open folder (as a relative link's target is): this
    // folder is let go for the one that holds file.
    [[nodiscard]] bool openFrom(const QString& file);
    bool isOpen() const { return m_fd >= 0; }
    // The name of that file within the folder.
    QString fileName() const { return m_name; }
    // The path of the named file in this folder, as the messages name it.
    QString filePath(const QString& name) const;
    // Length in bytes of the named file here, or -1 when it cannot be examined (as length()).
    [[nodiscard]] qint64 length(const QString& name) const;
    // Removes the named file here (as remove()).
    [[nodiscard]] Status remove(const QString& name) const;
    // Gives the file named from the name to, in one step, replacing a file there.
    [[nodiscard]] Status rename(const QString& from, const QString& to) const;
    // Makes this folder's entries durable (as flushFolderOf()).
    [[nodiscard]] Status flush() const;
    // True when the named file here is the same file as the one at path (a link to it, or
    // another name of it).
    bool sameFile(const QString& name, const QString& path) const;
    // What one listing of the folder finds under names that start with prefix: each name, and
    // whether it is a symbolic link and which file it is (for plain names), without looking
    // each one up.
    struct Entry {
        enum class Type { File, Link, Other, Unknown }; // Unknown: the listing did not say
        QString name;
        Type type = Type::Unknown;
        quint64 device = 0; // with inode: the file, for a File
        quint64 inode = 0;
    };
    // While the folder's leftovers are still to be removed (see setLeftoverNotice), the
    // listing notes theirs too, and the first new file here removes those without listing the
    // folder again: a folder of thousands is listed once a run. One left over after the
    // listing waits for the next run.
    [[nodiscard]] QList<Entry> entries(const QString& prefix) const;
    // The device and inode of the file at path (through links), or 0 and 0.
    static std::pair<quint64, quint64> identity(const QString& path);
    // True when the folder's files live in memory only (tmpfs, ramfs): there is no disk for
    // their writeback to reach, so waiting for it can be left out.
    bool inMemory() const { return m_inMemory; }
    // Why openOf() failed.
    Failure failure() const { return m_failure; }
    // The system's handle while open, -1 otherwise.
    SystemHandle handle() const { return m_fd; }

private:
    friend class NewFile;
    bool openFolder(SystemHandle base, const QString& file);
    // Removes the leftovers here, once: those the last listing noted, else those a listing
    // finds now.
    void sweep() const;
    SystemHandle m_fd = -1;
    mutable bool m_swept = false;                    // its leftovers are removed
    mutable std::optional<QList<Entry>> m_leftovers; // as the last listing found them
    bool m_inMemory = false;
    QString m_prefix; // the folder's path with its separator, for filePath()
    QString m_name;
    Failure m_failure;
};

// A binary handle that opens for reading and writing, creating a missing file and never
// truncating one. Nobody else of this program's kind may hold the file while it is open,
// and a file without any write permission counts as read-only, even for the superuser.
class BinaryFile
{
public:
    BinaryFile();
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    [[nodiscard]] bool open(const QString& path);
    // Like open(), but a missing file is a failure instead of being created.
    [[nodiscard]] bool openExisting(const QString& path);
    // Creates the file, which must not exist yet; when anything is at the name (a dangling
    // link too) it fails with existed set, and no fault is counted for that attempt.
    [[nodiscard]] bool openNew(const QString& path, bool* existed = nullptr);
    // The same for a file named within an open folder.
    [[nodiscard]] bool openExisting(const Folder& folder, const QString& name);
    // Whether the open keeps others of this program's kind out (see above). A new file that
    // a run guards by other means (a locked mark) needs no lock of its own.
    enum class Locking { Exclusive, None };
    [[nodiscard]] bool openNew(const Folder& folder, const QString& name, bool* existed = nullptr,
                               Locking locking = Locking::Exclusive);
    // Opens an existing file for reading only: a file without write permission opens too.
    // Others of this program's kind may read it at the same time, but none may write it.
    [[nodiscard]] bool openForReading(const QString& path);
    [[nodiscard]] bool openForReading(const Folder& folder, const QString& name);
    // The file's name within its folder, as opened.
    QString fileName() const;
    bool isOpen() const;
    // Reads up to maxBytes at the current position; returns the count read, -1 on failure.
    [[nodiscard]] qint64 read(char* data, qint64 maxBytes);
    // Writes all n bytes at the current position; a short write is a failure.
    [[nodiscard]] bool write(const char* data, qint64 n);
    [[nodiscard]] bool write(const QByteArray& data)
    {
        return write(data.constData(), data.size());
    }
    [[nodiscard]] bool seek(qint64 position);
    [[nodiscard]] bool resize(qint64 size);
    [[nodiscard]] qint64 size() const;
    // The length the file had when it was opened, without asking the system again.
    qint64 sizeAtOpen() const { return m_sizeAtOpen; }
    // Starts writing n bytes from position from to the disk and returns without waiting.
    [[nodiscard]] bool startWriteback(qint64 from, qint64 n);
    // Waits until the written bytes and the length are on the disk (fdatasync). A file opened
    // in a folder that lives in memory has no disk to wait for; neither call asks the system.
    [[nodiscard]] bool flush();
    // True when the file was opened in a folder that lives in memory (see flush()).
    bool inMemory() const { return m_inMemory; }
    [[nodiscard]] bool close();
    // The last failure, naming this file.
    Failure failure() const { return m_failure; }
    QString path() const { return m_path; }
    // The name test faults know the file by: its path, or the final name of a new content.
    const QString& faultName() const { return m_faultName.isEmpty() ? m_path : m_faultName; }
    // The system's handle while open, -1 otherwise; for calls such as Files::copy.
    SystemHandle handle() const;

private:
    friend class NewFile;
    enum class Create { Never, IfMissing, Always, ReadOnly };
    bool fail(FailureKind kind, const QString& cause, int code = 0);
    bool failCode(int code);
    bool openFile(const QString& path, Create create, bool* existed, const Folder* folder = nullptr,
                  const QString& name = QString(), Locking locking = Locking::Exclusive);
    SystemHandle m_fd = -1;
    bool m_inMemory = false;
    qint64 m_sizeAtOpen = -1;
    QString m_path;
    QString m_faultName;
    Failure m_failure;
};

// A new file, or a new content for an existing one, written beside its name: commit() gives
// it the name in one step once all of it is on the disk (and flushes the folder for the name);
// until then, after any failure and when the object goes without commit(), whatever was at
// the name stays whole. Where the file system offers unnamed files the new content has no
// name until it is complete, so a kill leaves nothing behind (one that replaces a file has a
// short hidden name for the moment before its rename); elsewhere it has that short hidden
// name (".~bvk" and six more characters) from the start, which every failure seen here
// removes.
// A call the file system does not offer (owners, modes, setting room aside, flushing a
// folder) is skipped. Test faults name the new content by the name it is to get.
class NewFile
{
public:
    NewFile();
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // A new content for the existing file at path. The file keeps its mode (and its owner
    // where the system allows); through a symbolic link the file it points to is replaced.
    // Other hard links to the old file keep the old content. commit() fails with kind Io,
    // replacing nothing, when the name no longer means the file found here (another program
    // put a new file in its place meanwhile). Where the system cannot swap two names in one
    // step, the old file waits beside its name as "NAME.bvk-old" between the two renames that
    // replace it, so that a kill then leaves it in sight and to no sweep.
    [[nodiscard]] bool replace(const QString& path);
    // A new file named name in folder, which must stay open until commit(). With overwrite,
    // commit() replaces whatever is at the name then (a symbolic link itself, not the file it
    // points to); without, it fails with kind Exists when anything has appeared there and
    // leaves that alone.
    [[nodiscard]] bool create(const Folder& folder, const QString& name, bool overwrite);
    // Sets aside room for size bytes where the file system can, so that a full disk shows
    // before anything is written; what write() leaves unused is cut off at commit().
    [[nodiscard]] bool reserve(qint64 size);
    // Appends all n bytes; a short write is a failure.
    [[nodiscard]] bool write(const char* data, qint64 n);
    [[nodiscard]] bool write(const QByteArray& data)
    {
        return write(data.constData(), data.size());
    }
    // Writes n bytes again at position, over bytes already written; write() still appends.
    [[nodiscard]] bool rewrite(qint64 position, const char* data, qint64 n);
    // Appends bytes (of a small file, read) through memory: they wait there with those
    // appended so before them and reach the new content together in one write, once no more
    // fit (GatherBytes in all), at flushGathered(), and before this object's other writes and
    // its commit(). Thousands of tiny files then cost one write between them, not one each;
    // whoever writes through file() flushes first. False when a write of the bytes waiting
    // before fails, as write() fails.
    static constexpr qint64 GatherBytes = 128 * 1024;
    [[nodiscard]] bool gather(QByteArrayView bytes);
    // How many bytes gather() holds that are not written yet.
    qint64 gathered() const { return m_gathered.size(); }
    [[nodiscard]] bool flushGathered();
    // The new content's handle, for calls such as Files::copy; its failures are its own.
    BinaryFile& file() { return m_file; }
    // Flushes the new content, gives it the name and flushes the folder. original, the old
    // file's own handle, is closed at the latest moment the system allows: after the rename
    // where a name can be replaced under an open file, so that no other run of this program
    // gets in between, just before it elsewhere.
    [[nodiscard]] bool commit(BinaryFile* original = nullptr);
    // True once the new content has the name, even when a step after that failed.
    bool replaced() const { return m_replaced; }
    void cancel();
    // The last failure, naming the file as the caller did.
    Failure failure() const { return m_failure; }
    // True when the new content is an unnamed file (for tests).
    bool isUnnamed() const { return m_file.isOpen() && m_temporary.isEmpty(); }

private:
    bool fail(const Failure& failure);
    bool failCode(int code);
    bool openContent(bool privately);
    bool giveName(BinaryFile* original);
    bool replaceBeside(const Failure& replacedMeanwhile);
    Folder m_ownFolder;               // the folder replace() opened
    const Folder* m_folder = nullptr; // the folder the new content is in
    BinaryFile m_file;
    QString m_temporary; // name in the folder; empty while the new content has none
    QString m_name;      // the name it is to get
    QString m_path;      // as the caller named it
    bool m_overwrite = false;
    bool m_replaced = false;
    qint64 m_written = 0;
    qint64 m_reserved = 0;
    QByteArray m_gathered;            // appended by gather(), not written yet
    std::unique_ptr<Sys::Stat> m_old; // what replace() found at the name
    Failure m_failure;
};

} // namespace Files
