#include "platform/FileCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include "platform/FileFaults.h"
#include "platform/SystemCalls_unix.h"
#include "platform/TemporaryName.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace Files
{

using Faults::Op;
using Posix::systemCause;

namespace
{
const QString missingText = QStringLiteral("the file does not exist");
const QString readOnlyText = QStringLiteral("the file is read-only");
const QString notOpenText = QStringLiteral("the file is not open");

bool hasNoWriteBits(const QString& path)
{
    const QFileInfo info(path);
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                           QFileDevice::WriteOther; // mode bits, not access()
    return info.exists() && !(info.permissions() & writeBits);
}

Failure systemFailure(const QString& file, int code = errno)
{
    return Failure::of(Posix::kindOf(code), file, systemCause(code));
}

Failure simulated(const QString& file)
{
    return Failure::of(FailureKind::Io, file, Faults::simulatedCause());
}
} // namespace

bool isOrdinaryFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A name that starts with a dot is hidden from listings only; it is a file like any other.
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

qint64 length(const QString& path)
{
    // One look-up: the join asks this for every part.
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

Status remove(const QString& path)
{
    if (Faults::hit(Op::Remove, path))
        return simulated(path).during(FailureStep::Removing);
    const QByteArray native = QFile::encodeName(path);
    if (!path.isEmpty() && ::unlink(native.constData()) == 0)
        return ok();
    return systemFailure(path).during(FailureStep::Removing);
}

Outcome<QByteArray> readHead(const QString& path, qint64 maxBytes)
{
    if (Faults::hit(Op::ReadAll, path))
        return simulated(path).during(FailureStep::Reading);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Failure::of(f.error() == QFile::OpenError && !f.exists() ? FailureKind::Missing
                                                                        : FailureKind::Io,
                           path, f.errorString(), FailureStep::Reading);
    const qint64 expected = maxBytes < 0 ? f.size() : qMin(maxBytes, f.size());
    QByteArray content = f.read(expected);
    if (content.size() != expected)
        return Failure::of(FailureKind::Io, path,
                           f.error() != QFile::NoError ? f.errorString()
                                                       : QStringLiteral("the file ended early"),
                           FailureStep::Reading);
    return content;
}

Outcome<QByteArray> readAll(const QString& path)
{
    return readHead(path, -1);
}

Status writeTextLines(const QString& path, const QList<QByteArray>& lines, LineEnd end)
{
    QSaveFile f(path);
    auto failed = [&](const QString& why) -> Status {
        f.cancelWriting();
        return Failure::of(FailureKind::Io, path, why, FailureStep::Writing);
    };
    if (Faults::hit(Op::WriteText, path))
        return failed(Faults::simulatedCause());
    // QSaveFile writes through a symbolic link to the file it names; the link itself is
    // replaced instead, so that a link planted at the name cannot aim the text elsewhere.
    if (QFileInfo(path).isSymLink() && ::unlink(QFile::encodeName(path).constData()) != 0)
        return systemFailure(path).during(FailureStep::Writing);
    if (!f.open(QIODevice::WriteOnly))
        return failed(f.errorString());
    const QByteArray lineEnd = end == LineEnd::CrLf ? QByteArray("\r\n") : QByteArray("\n");
    for (const QByteArray& line : lines) {
        const QByteArray withEnd = line + lineEnd;
        // QSaveFile does not notice a short write on its own; count every byte.
        if (f.write(withEnd) != withEnd.size())
            return failed(f.errorString());
    }
    // The writes only filled a buffer, and commit() would rename the file into place even
    // when emptying that buffer fails (a full disk): push it out and look first.
    if (!f.flush())
        return failed(f.errorString());
    // commit() syncs as well but ignores a failure of the sync; a file system that finds out
    // only then (delayed allocation) must not get the file renamed into place either.
    if (::fsync(f.handle()) != 0) {
        const int code = errno;
        f.cancelWriting();
        return systemFailure(path, code).during(FailureStep::Writing);
    }
    if (!f.commit())
        return Failure::of(FailureKind::Io, path, f.errorString(), FailureStep::Writing);
    return ok();
}

namespace
{

// The answers of a call that the file system does not offer at all (FAT has no owners or
// modes, FUSE file systems often no unnamed files or preallocation, some network shares no
// folder flush). Where the call only keeps something the file system does not hold, such an
// answer is no failure.
bool notOffered(int code)
{
    return code == EOPNOTSUPP || code == ENOTSUP || code == ENOSYS || code == EINVAL;
}

// A test fault for a call a file system may lack: the call fails as it does there.
bool simulatedMissing(Op op, const QString& file, int code)
{
    if (!Faults::hit(op, file))
        return false;
    errno = code;
    return true;
}

#ifdef O_TMPFILE
// A new file in the folder without a name, which gets one only once it is whole. -1 with errno
// set where there is none: older kernels answer EISDIR, file systems without it EOPNOTSUPP.
int openUnnamed(int folder, const QString& faultName)
{
    if (simulatedMissing(Op::Unnamed, faultName, EOPNOTSUPP))
        return -1;
    return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool unnamedNotOffered(int code)
{
    return notOffered(code) || code == EISDIR;
}
#endif

// Gives the unnamed file fd a short hidden name of its own in the folder; false with errno set.
bool linkUnnamed(int fd, int folder, QByteArray* name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = temporaryName();
        // Through /proc anyone may link the file; AT_EMPTY_PATH needs a privilege.
        if (::linkat(AT_FDCWD, self.constData(), folder, name->constData(), AT_SYMLINK_FOLLOW) ==
                0 ||
            (errno == ENOENT && ::linkat(fd, "", folder, name->constData(), AT_EMPTY_PATH) == 0))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Flushes the entries of an open folder: 0, or the error. A file system that cannot flush a
// folder (some network shares), or a read-only one, has nothing to make durable.
int folderFlushError(int folder, const QString& folderPath)
{
    int code = 0;
    if (simulatedMissing(Op::FolderFlush, folderPath, EINVAL))
        code = errno;
    else if (Faults::hit(Op::Flush, folderPath))
        code = EIO;
    else if (::fsync(folder) != 0)
        code = errno;
    return code == 0 || notOffered(code) || code == EROFS ? 0 : code;
}

} // namespace

Replacement::Replacement() = default;

Replacement::~Replacement()
{
    cancel();
}

bool Replacement::fail(FailureKind kind, const QString& why)
{
    cancel();
    m_failure = Failure::of(kind, m_path, why);
    return false;
}

void Replacement::cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty() && m_folder >= 0)
        ::unlinkat(m_folder, m_temporary.constData(), 0);
    m_temporary.clear();
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}

bool Replacement::open(const QString& path)
{
    cancel();
    m_path = path;
    m_failure = {};
    m_written = 0;
    m_reserved = 0;
    m_replaced = false;
    const auto failHere = [this](int code = errno) {
        return fail(Posix::kindOf(code), systemCause(code));
    };
    // Through a symbolic link the file it points to is replaced, so the link stays.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return fail(FailureKind::Missing, missingText);
    if (Faults::hit(Op::Open, path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    const QFileInfo info(target);
    m_name = QFile::encodeName(info.fileName());
    m_folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return failHere();
    struct stat st;
    if (::fstatat(m_folder, m_name.constData(), &st, 0) != 0)
        return errno == ENOENT ? fail(FailureKind::Missing, missingText) : failHere();
    if (!S_ISREG(st.st_mode))
        return fail(FailureKind::NotOrdinary, QStringLiteral("it is not an ordinary file"));
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    if (!openTemporary())
        return false;
    // Only the superuser may hand a file to another owner; anyone else keeps it as their own.
    // The owner goes first: changing it clears the set-user and set-group bits.
    if ((simulatedMissing(Op::Owner, m_path, ENOSYS) ||
         ::fchown(m_fd, st.st_uid, st.st_gid) != 0) &&
        errno != EPERM && !notOffered(errno))
        return failHere();
    if ((simulatedMissing(Op::Mode, m_path, ENOSYS) || ::fchmod(m_fd, st.st_mode & 07777) != 0) &&
        errno != EPERM && !notOffered(errno))
        return failHere();
    return true;
}

bool Replacement::openTemporary()
{
#ifdef O_TMPFILE
    m_fd = openUnnamed(m_folder, m_path);
    if (m_fd >= 0)
        return true;
    if (!unnamedNotOffered(errno))
        return fail(Posix::kindOf(errno), systemCause());
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryName();
        m_fd = ::openat(m_folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST)
            return fail(Posix::kindOf(errno), systemCause());
    }
    return fail(FailureKind::Io, systemCause());
}

bool Replacement::reserve(qint64 size)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Resize, m_path))
        return fail(FailureKind::Io, Faults::simulatedCause());
#ifdef Q_OS_LINUX
    // Where the file system cannot set room aside, the writes find out for themselves.
    if (size > 0) {
        if (simulatedMissing(Op::Allocate, m_path, EOPNOTSUPP) ||
            ::fallocate(m_fd, 0, 0, off_t(size)) != 0) {
            if (!notOffered(errno))
                return fail(Posix::kindOf(errno), systemCause());
        } else {
            m_reserved = qMax(m_reserved, size);
        }
    }
#else
    Q_UNUSED(size);
#endif
    return true;
}

bool Replacement::write(const char* data, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Write, m_path)) {
        [[maybe_unused]] const auto half = ::write(m_fd, data, size_t(n / 2));
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    if (!Posix::writeFully(m_fd, data, n))
        return fail(Posix::kindOf(errno), Posix::writeCause());
    m_written += n;
    return true;
}

// Gives the unnamed file a short name of its own in the folder, for the rename.
bool Replacement::nameTemporary()
{
    QByteArray name;
    if (!linkUnnamed(m_fd, m_folder, &name))
        return fail(errno == EEXIST ? FailureKind::Io : Posix::kindOf(errno), systemCause());
    m_temporary = name;
    return true;
}

bool Replacement::commit(BinaryFile* original)
{
    // Held until the new content has the name; only read from, so its close cannot lose data.
    const auto release = qScopeGuard([original] {
        if (original)
            (void)original->close();
    });
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    // Room set aside but not written to counts in the length; cut it off.
    if (m_reserved > m_written && ::ftruncate(m_fd, off_t(m_written)) != 0)
        return fail(Posix::kindOf(errno), systemCause());
    if (Faults::hit(Op::Flush, m_path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    if (::fsync(m_fd) != 0 && !notOffered(errno))
        return fail(Posix::kindOf(errno), systemCause());
    if (m_temporary.isEmpty() && !nameTemporary())
        return false;
    if (Faults::hit(Op::Close, m_path)) {
        ::close(m_fd);
        m_fd = -1;
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return fail(Posix::kindOf(errno), systemCause());
    if (Faults::hit(Op::Rename, m_path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    // A new version put at the name meanwhile would be lost under the content of the old one.
    struct stat now;
    if (::fstatat(m_folder, m_name.constData(), &now, 0) != 0 || quint64(now.st_dev) != m_device ||
        quint64(now.st_ino) != m_inode)
        return fail(FailureKind::Io, QStringLiteral("another program replaced it meanwhile"));
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
        return fail(Posix::kindOf(errno), systemCause());
    m_temporary.clear();
    m_replaced = true;
    // Make the new name itself durable; the content is already on the disk.
    if (const int code = folderFlushError(m_folder, QFileInfo(m_path).absolutePath()); code != 0)
        return fail(Posix::kindOf(code), systemCause(code));
    cancel();
    return true;
}

Status flushFolderOf(const QString& file)
{
    const QString folderPath = QFileInfo(file).absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for this cannot be flushed either; its entries reach
    // the disk with the system's own writeback.
    if (dir < 0) {
        if (errno == EACCES || errno == EPERM)
            return ok();
        return systemFailure(file).during(FailureStep::Flushing);
    }
    const int code = folderFlushError(dir, folderPath);
    ::close(dir);
    if (code != 0)
        return systemFailure(file, code).during(FailureStep::Flushing);
    return ok();
}

Folder::Folder() = default;

Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Folder::openOf(const QString& file)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_inMemory = false;
    m_failure = {};
    // The folder as the caller wrote it, so that the files' paths in messages stay theirs.
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    m_prefix = file.left(slash + 1);
    m_name = file.mid(slash + 1);
    const QByteArray native = m_prefix.isEmpty() ? QByteArray(".") : QFile::encodeName(m_prefix);
#ifdef O_PATH
    // Only for finding files in it: no right to read the folder is needed.
    m_fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (m_fd < 0) {
        m_failure = systemFailure(m_prefix.isEmpty() ? QStringLiteral(".") : m_prefix)
                        .during(FailureStep::Opening);
        return false;
    }
#ifdef Q_OS_LINUX
    struct statfs fs;
    if (::fstatfs(m_fd, &fs) == 0)
        m_inMemory = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
#endif
    return true;
}

QString Folder::filePath(const QString& name) const
{
    return m_prefix + name;
}

qint64 Folder::length(const QString& name) const
{
    struct stat st;
    const QByteArray native = QFile::encodeName(name);
    if (m_fd < 0 || name.isEmpty() || ::fstatat(m_fd, native.constData(), &st, 0) != 0 ||
        S_ISDIR(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

Status Folder::remove(const QString& name) const
{
    const QString path = filePath(name);
    if (Faults::hit(Op::Remove, name))
        return simulated(path).during(FailureStep::Removing);
    if (m_fd < 0)
        return Failure::of(FailureKind::Io, path, QStringLiteral("its folder is not open"),
                           FailureStep::Removing);
    const QByteArray native = QFile::encodeName(name);
    if (::unlinkat(m_fd, native.constData(), 0) == 0)
        return ok();
    return systemFailure(path).during(FailureStep::Removing);
}

Status Folder::rename(const QString& from, const QString& to) const
{
    const QString path = filePath(to);
    if (Faults::hit(Op::Rename, to))
        return simulated(path).during(FailureStep::Writing);
    if (m_fd < 0)
        return Failure::of(FailureKind::Io, path, QStringLiteral("its folder is not open"),
                           FailureStep::Writing);
    if (::renameat(m_fd, QFile::encodeName(from).constData(), m_fd,
                   QFile::encodeName(to).constData()) == 0)
        return ok();
    return systemFailure(path).during(FailureStep::Writing);
}

Status Folder::flush() const
{
    const QString path = m_prefix.isEmpty() ? QStringLiteral(".") : m_prefix;
    if (m_fd < 0)
        return Failure::of(FailureKind::Io, path, QStringLiteral("its folder is not open"),
                           FailureStep::Flushing);
    // A descriptor for finding files cannot be flushed: open the folder itself for it.
    const int dir = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return (errno == EACCES || errno == EPERM)
                   ? ok()
                   : Status(systemFailure(filePath(m_name)).during(FailureStep::Flushing));
    const int code = folderFlushError(dir, QFileInfo(path).absoluteFilePath());
    ::close(dir);
    if (code != 0)
        return systemFailure(filePath(m_name), code).during(FailureStep::Flushing);
    return ok();
}

bool Folder::sameFile(const QString& name, const QString& path) const
{
    struct stat here, there;
    if (m_fd < 0 || ::fstatat(m_fd, QFile::encodeName(name).constData(), &here, 0) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &there) != 0)
        return false;
    return here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

QList<Folder::Entry> Folder::entries(const QString& prefix) const
{
    QList<Entry> found;
    if (m_fd < 0)
        return found;
    // A descriptor for finding files cannot be listed: open the folder itself for it.
    const int dir = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return found;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return found;
    }
    struct stat self;
    const quint64 device = ::fstat(dir, &self) == 0 ? quint64(self.st_dev) : 0;
    const QByteArray start = QFile::encodeName(prefix);
    while (const struct dirent* e = ::readdir(listing)) {
        if (std::strncmp(e->d_name, start.constData(), size_t(start.size())) != 0)
            continue;
        Entry entry;
        entry.name = QFile::decodeName(e->d_name);
        switch (e->d_type) {
        case DT_REG:
            entry.type = Entry::Type::File;
            entry.device = device;
            entry.inode = quint64(e->d_ino);
            break;
        case DT_LNK:
            entry.type = Entry::Type::Link;
            break;
        case DT_UNKNOWN:
            break;
        default:
            entry.type = Entry::Type::Other;
        }
        found.append(entry);
    }
    ::closedir(listing); // closes dir as well
    return found;
}

std::pair<quint64, quint64> Folder::identity(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

BinaryFile::BinaryFile() = default;

bool BinaryFile::openTemporary(const Folder& folder, const QString& finalName)
{
    (void)close();
    m_faultName = folder.filePath(finalName);
#ifdef O_TMPFILE
    if (folder.isOpen()) {
        const int fd = openUnnamed(folder.handle(), m_faultName);
        if (fd >= 0) {
            m_path = m_faultName;
            m_failure = {};
            if (Faults::hit(Op::Open, faultName())) {
                ::close(fd);
                return fail(FailureKind::Io, Faults::simulatedCause());
            }
            m_fd = fd;
            m_unnamed = true;
            m_sizeAtOpen = 0;
            m_inMemory = folder.inMemory();
            return true;
        }
        if (!unnamedNotOffered(errno))
            return fail(Posix::kindOf(errno), systemCause());
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool existed = false;
        const QString name = QString::fromLatin1(temporaryName());
        (void)close();
        m_faultName = folder.filePath(finalName);
        if (openFile(folder.filePath(name), Create::Always, &existed, &folder, name))
            return true;
        if (!existed)
            return false;
    }
    return false;
}

bool BinaryFile::nameTemporary(const Folder& folder)
{
    if (!m_unnamed)
        return true;
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    QByteArray name;
    if (!linkUnnamed(m_fd, folder.handle(), &name))
        return fail(errno == EEXIST ? FailureKind::Io : Posix::kindOf(errno), systemCause());
    m_path = folder.filePath(QString::fromLatin1(name));
    m_unnamed = false;
    return true;
}

QString BinaryFile::fileName() const
{
    if (m_unnamed)
        return QString();
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

BinaryFile::~BinaryFile()
{
    // A caller that needs to know how the close went has closed the file itself.
    (void)close();
}

// Plain system calls: a part costs an open, a lock and a close, with no look-ups around them.
bool BinaryFile::openFile(const QString& path, Create create, bool* existed, const Folder* folder,
                          const QString& name)
{
    // Reopening lets go of the file before; its close is the caller's to check first.
    (void)close();
    m_path = path;
    m_unnamed = false;
    m_failure = {};
    if (existed)
        *existed = false;
    if (folder && !folder->isOpen())
        return fail(FailureKind::Io, QStringLiteral("its folder is not open"));
    const int at = folder ? folder->handle() : AT_FDCWD;
    const QByteArray native = QFile::encodeName(folder ? name : path);
    int fd = -1;
    bool created = false;
    if (create == Create::Always) {
        fd = ::openat(at, native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Something at the name is the caller's to deal with; it is no fault of the open.
        if (fd < 0 && errno == EEXIST) {
            if (existed)
                *existed = true;
            return fail(FailureKind::Exists, QStringLiteral("the file exists"));
        }
        created = fd >= 0;
    }
    if (Faults::hit(Op::Open, faultName())) {
        if (created) {
            ::close(fd);
            ::unlinkat(at, native.constData(), 0);
        }
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    if (create == Create::ReadOnly) {
        // Not waiting: a pipe's open would wait for a writer. Anything but an ordinary file,
        // for which the flag changes nothing, is refused below.
        fd = ::openat(at, native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } else if (create != Create::Always) {
        fd = ::openat(at, native.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create == Create::IfMissing) {
            fd = ::openat(at, native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            created = fd >= 0;
            // Made by someone else just now, or a link to a missing file, which is made.
            if (fd < 0 && errno == EEXIST)
                fd = ::openat(at, native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        }
    }
    if (fd < 0) {
        const int why = errno;
        if (why == ENOENT && (create == Create::Never || create == Create::ReadOnly))
            return fail(FailureKind::Missing, missingText);
        if ((why == EACCES || why == EPERM || why == EROFS) && hasNoWriteBits(path))
            return fail(FailureKind::ReadOnly, readOnlyText);
        return fail(Posix::kindOf(why), systemCause(why));
    }
    qint64 sizeAtOpen = 0;
    if (!created) {
        // Even the superuser, who may write anything, leaves a file without write bits alone.
        struct stat st;
        if (::fstat(fd, &st) != 0 ||
            (create != Create::ReadOnly && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))) {
            ::close(fd);
            return fail(FailureKind::ReadOnly, readOnlyText);
        }
        // Only an ordinary file is read: a pipe or a device could block the run for ever.
        if (create == Create::ReadOnly && !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(FailureKind::NotOrdinary, QStringLiteral("it is not an ordinary file"));
        }
        sizeAtOpen = qint64(st.st_size);
    }
    // Share mode 0: a second open of the same file by this program fails. A file system
    // without locks (some network shares) cannot keep others out; it is used all the same.
    const int lock = create == Create::ReadOnly ? LOCK_SH : LOCK_EX;
    if (simulatedMissing(Op::Lock, faultName(), ENOLCK) || ::flock(fd, lock | LOCK_NB) != 0) {
        if (errno != ENOLCK && !notOffered(errno)) {
            ::close(fd);
            return fail(FailureKind::InUse, QStringLiteral("the file is in use"));
        }
    }
    m_fd = fd;
    m_sizeAtOpen = sizeAtOpen;
    m_inMemory = folder && folder->inMemory();
    return true;
}

SystemHandle BinaryFile::handle() const
{
    return m_fd;
}

bool BinaryFile::isOpen() const
{
    return m_fd >= 0;
}

qint64 BinaryFile::read(char* data, qint64 maxBytes)
{
    if (m_fd < 0) {
        fail(FailureKind::Io, notOpenText);
        return -1;
    }
    if (Faults::hit(Op::Read, faultName())) {
        fail(FailureKind::Io, Faults::simulatedCause());
        return -1;
    }
    const qint64 got = Posix::readFully(m_fd, data, maxBytes);
    if (got < 0)
        fail(Posix::kindOf(errno), systemCause());
    return got;
}

bool BinaryFile::write(const char* data, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Write, faultName())) {
        [[maybe_unused]] const auto half = ::write(m_fd, data, size_t(n / 2));
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    if (!Posix::writeFully(m_fd, data, n))
        return fail(Posix::kindOf(errno), Posix::writeCause());
    return true;
}

bool BinaryFile::seek(qint64 position)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Seek, faultName()))
        return fail(FailureKind::Io, Faults::simulatedCause());
    if (position < 0)
        return fail(FailureKind::Io, QStringLiteral("a position before the start"));
    if (::lseek(m_fd, off_t(position), SEEK_SET) < 0)
        return fail(Posix::kindOf(errno), systemCause());
    return true;
}

bool BinaryFile::resize(qint64 size)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Resize, faultName()))
        return fail(FailureKind::Io, Faults::simulatedCause());
    if (::ftruncate(m_fd, off_t(size)) != 0)
        return fail(Posix::kindOf(errno), systemCause());
    return true;
}

qint64 BinaryFile::size() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool BinaryFile::startWriteback(qint64 from, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
#ifdef Q_OS_LINUX
    if (n > 0 && !m_inMemory &&
        ::sync_file_range(m_fd, off_t(from), off_t(n), SYNC_FILE_RANGE_WRITE) != 0) {
        // Where the system cannot, flush() does all the work later.
        if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail(Posix::kindOf(errno), systemCause());
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(n);
#endif
    return true;
}

bool BinaryFile::flush()
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Flush, faultName()))
        return fail(FailureKind::Io, Faults::simulatedCause());
    // The length is part of what fdatasync writes; other metadata is not needed to read it
    // back. A file system that offers no flush has nothing more to push.
    if (!m_inMemory && ::fdatasync(m_fd) != 0 && !notOffered(errno))
        return fail(Posix::kindOf(errno), systemCause());
    return true;
}

bool BinaryFile::close()
{
    if (m_fd < 0)
        return true;
    const bool injectedFault = Faults::hit(Op::Close, faultName());
    const int closed = ::close(m_fd); // also drops the lock
    const int code = errno;
    m_fd = -1;
    m_sizeAtOpen = -1;
    m_inMemory = false;
    if (injectedFault)
        return fail(FailureKind::Io, Faults::simulatedCause());
    // A close interrupted by a signal has still released the descriptor on this system.
    if (closed != 0 && code != EINTR)
        return fail(Posix::kindOf(code), systemCause(code));
    return true;
}

} // namespace Files
