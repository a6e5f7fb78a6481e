#pragma once
// File calls of the program. Every failure is reported to the caller with a short cause.
#include <QByteArray>
#include <QList>
#include <QString>

namespace Files
{

// True when the path names an existing ordinary file; a folder, a hidden file, a device,
// a FIFO or a socket counts as missing.
bool isOrdinaryFile(const QString& path);
// Length in bytes, or -1 when the file cannot be examined.
qint64 length(const QString& path);
bool remove(const QString& path, QString* error = nullptr);
// Reads the whole file; false (and an empty result) when it is missing or unreadable.
bool readAll(const QString& path, QByteArray& content, QString* error = nullptr);
// Reads at most maxBytes from the start of the file.
bool readHead(const QString& path, qint64 maxBytes, QByteArray& content, QString* error = nullptr);
// Creates or empties the file and writes each line followed by CR LF. The old file is
// replaced only when the whole new text has reached the disk.
bool writeTextLines(const QString& path, const QList<QByteArray>& lines, QString* error = nullptr);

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

    bool open(const QString& path);
    // Like open(), but a missing file is a failure instead of being created.
    bool openExisting(const QString& path);
    // Creates the file, which must not exist yet; when anything is at the name (a dangling
    // link too) it fails with existed set, and no fault is counted for that attempt.
    bool openNew(const QString& path, bool* existed = nullptr);
    bool isOpen() const;
    // Reads up to maxBytes at the current position; returns the count read, -1 on failure.
    qint64 read(char* data, qint64 maxBytes);
    // Writes all n bytes at the current position; a short write is a failure.
    bool write(const char* data, qint64 n);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    bool seek(qint64 position);
    bool resize(qint64 size);
    qint64 size() const;
    // The length the file had when it was opened, without asking the system again.
    qint64 sizeAtOpen() const { return m_sizeAtOpen; }
    // Starts writing n bytes from position from to the disk and returns without waiting.
    bool startWriteback(qint64 from, qint64 n);
    // Waits until the written bytes and the length are on the disk (fdatasync).
    bool flush();
    bool close();
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    // The system's descriptor while open, -1 otherwise; for calls such as Files::copy.
    int handle() const;

private:
    enum class Create { Never, IfMissing, Always };
    bool fail(const QString& cause);
    bool openFile(const QString& path, Create create, bool* existed);
    int m_fd = -1;
    qint64 m_sizeAtOpen = -1;
    QString m_path;
    QString m_error;
};

// A new content for an existing file, written beside it. commit() puts it in the file's place
// in one step once all of it is on the disk; until then, after any failure and when the
// object goes without commit(), the old file stays whole. The file keeps its mode (and its
// owner where the system allows); through a symbolic link the file it points to is replaced.
// Other hard links to the old file keep the old content.
class Replacement
{
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool open(const QString& path);
    // Sets aside room for size bytes where the file system can, so that a full disk shows
    // before anything is written.
    bool reserve(qint64 size);
    // Appends all n bytes; a short write is a failure.
    bool write(const char* data, qint64 n);
    bool commit();
    void cancel();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& cause);
    int m_fd = -1;
    qint64 m_written = 0;
    qint64 m_reserved = 0;
    QByteArray m_temporary;
    QByteArray m_target;
    QString m_error;
};

// Test hook: makes the nth call of an operation from now on fail, as a real fault would.
// A failing write writes half of its bytes first.
namespace Faults
{
enum class Op { Open, Read, Write, Seek, Resize, Flush, Close, Remove, ReadAll, WriteText, Rename };
void failAt(Op op, int nth = 1);
void reset();
bool hit(Op op);
} // namespace Faults

} // namespace Files
