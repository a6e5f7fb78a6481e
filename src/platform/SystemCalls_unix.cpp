#include "platform/SystemCalls.h"

#include <QFile>

#include "platform/FileFaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

// The POSIX calls, one each. A name within a folder is found through the folder's descriptor.
namespace Files::Sys
{

using Faults::Op;

namespace
{
QByteArray native(const QString& name)
{
    return QFile::encodeName(name);
}

int at(Handle folder)
{
    return folder < 0 ? AT_FDCWD : int(folder);
}

int fd(Handle h)
{
    return int(h);
}

// errno of a call that returned nonzero.
int result(int returned)
{
    return returned == 0 ? 0 : errno;
}

// A test fault for a call a file system may lack: the call fails as it does there.
bool lacking(Op op, const QString& fault)
{
    return !fault.isEmpty() && Faults::hit(op, fault);
}

bool faulted(Op op, const QString& fault)
{
    return !fault.isEmpty() && Faults::hit(op, fault);
}

// Reads until n bytes are in or the file ends: the count read, or -1 with errno set.
qint64 readFully(int from, char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        const ssize_t got = ::read(from, data + total, size_t(qMin<qint64>(n - total, 1 << 30)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Writes all n bytes: 0, or the error. A write that takes no byte of an ordinary file has no
// room for it.
int writeFully(int to, const char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        const ssize_t put = ::write(to, data + total, size_t(qMin<qint64>(n - total, 1 << 30)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        total += put;
    }
    return 0;
}

Stat statOf(const struct stat& st)
{
    Stat about;
    about.type = S_ISREG(st.st_mode)   ? Stat::Type::File
                 : S_ISDIR(st.st_mode) ? Stat::Type::Folder
                                       : Stat::Type::Other;
    about.size = qint64(st.st_size);
    about.device = quint64(st.st_dev);
    about.inode = quint64(st.st_ino);
    // Mode bits, not access(): even the superuser leaves a file without them alone.
    about.writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    about.mode = quint32(st.st_mode & 07777);
    about.owner = quint32(st.st_uid);
    about.group = quint32(st.st_gid);
    about.modified = qint64(st.st_mtime);
    return about;
}
} // namespace

int ioError()
{
    return EIO;
}

QString words(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

FailureKind kindOf(int code)
{
    switch (code) {
    case ENOENT:
        return FailureKind::Missing;
    case EEXIST:
        return FailureKind::Exists;
    case ENOSPC:
    case EDQUOT:
        return FailureKind::NoSpace;
    case EISDIR:
        return FailureKind::NotOrdinary;
    default:
        return FailureKind::Io;
    }
}

bool denied(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

bool notOffered(int code)
{
    return code == EOPNOTSUPP || code == ENOTSUP || code == ENOSYS || code == EINVAL;
}

int openFolder(const QString& path, Handle* folder)
{
    return openFolderAt(-1, path, folder);
}

int openFolderAt(Handle base, const QString& path, Handle* folder)
{
#ifdef O_PATH
    // Only for finding files in it: no right to read the folder is needed.
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    const int opened = ::openat(at(base), native(path).constData(), flags);
    *folder = opened;
    return opened < 0 ? errno : 0;
}

int linkTarget(Handle folder, const QString& name, QString* target)
{
    target->clear();
    if (name.isEmpty())
        return ENOENT;
    const QByteArray here = native(name);
    struct stat st;
    if (::fstatat(at(folder), here.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISLNK(st.st_mode))
        return 0;
    QByteArray bytes(qMax<qsizetype>(256, qsizetype(st.st_size) + 1), Qt::Uninitialized);
    for (;;) {
        const ssize_t n =
            ::readlinkat(at(folder), here.constData(), bytes.data(), size_t(bytes.size()));
        if (n < 0)
            return errno;
        if (n < bytes.size()) {
            bytes.truncate(n);
            break;
        }
        bytes.resize(bytes.size() * 2);
    }
    // Read as text it would name another file.
    *target = QFile::decodeName(bytes);
    if (bytes.isEmpty() || native(*target) != bytes) {
        target->clear();
        return EILSEQ;
    }
    return 0;
}

bool inMemory(Handle folder)
{
#ifdef Q_OS_LINUX
    struct statfs fs;
    if (::fstatfs(fd(folder), &fs) == 0)
        return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
#else
    Q_UNUSED(folder);
#endif
    return false;
}

int list(Handle folder, const QStringList& prefixes, QList<QList<Folder::Entry>>* found)
{
    found->clear();
    found->resize(prefixes.size());
    // A descriptor for finding files cannot be listed: open the folder itself for it.
    const int dir = ::openat(fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        const int code = errno;
        ::close(dir);
        return code;
    }
    struct stat self;
    const quint64 device = ::fstat(dir, &self) == 0 ? quint64(self.st_dev) : 0;
    QList<QByteArray> starts;
    for (const QString& prefix : prefixes)
        starts.append(native(prefix));
    using Type = Folder::Entry::Type;
    while (const struct dirent* e = ::readdir(listing)) {
        // Only the names asked for become text: a folder may hold thousands of others.
        std::optional<Folder::Entry> entry;
        for (qsizetype i = 0; i < starts.size(); ++i) {
            if (std::strncmp(e->d_name, starts.at(i).constData(), size_t(starts.at(i).size())) != 0)
                continue;
            if (!entry) {
                entry.emplace();
                entry->name = QFile::decodeName(e->d_name);
                switch (e->d_type) {
                case DT_REG:
                    entry->type = Type::File;
                    entry->device = device;
                    entry->inode = quint64(e->d_ino);
                    break;
                case DT_LNK:
                    entry->type = Type::Link;
                    break;
                case DT_UNKNOWN:
                    break;
                default:
                    entry->type = Type::Other;
                }
            }
            (*found)[i].append(*entry);
        }
    }
    ::closedir(listing); // closes dir as well
    return 0;
}

int openAt(Handle folder, const QString& name, Mode mode, Handle* file, bool* created,
           const QString& fault)
{
    *file = -1;
    *created = false;
    const QByteArray path = native(name);
    int opened = -1;
    if (mode == Mode::CreateNew || mode == Mode::Temporary || mode == Mode::Private) {
        const mode_t permissions = mode == Mode::Private ? 0600 : 0666;
        opened = ::openat(at(folder), path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          permissions);
        // Something at the name is the caller's to deal with; it is no fault of the open.
        if (opened < 0)
            return errno;
        if (faulted(Op::Open, fault)) {
            ::close(opened);
            ::unlinkat(at(folder), path.constData(), 0);
            return Injected;
        }
        *created = true;
        *file = opened;
        return 0;
    }
    // Another program may act just before an existing file is opened.
    Faults::before(Op::Open, fault);
    if (faulted(Op::Open, fault))
        return Injected;
    if (mode == Mode::Look || mode == Mode::Read) {
        // Not waiting: a pipe's open would wait for a writer. Anything but an ordinary file,
        // for which the flag changes nothing, is the caller's to refuse.
        opened = ::openat(at(folder), path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } else {
        opened = ::openat(at(folder), path.constData(), O_RDWR | O_CLOEXEC);
        if (opened < 0 && errno == ENOENT && mode == Mode::WriteOrCreate) {
            opened =
                ::openat(at(folder), path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            *created = opened >= 0;
            // Made by someone else just now, or a link to a missing file, which is made.
            if (opened < 0 && errno == EEXIST)
                opened = ::openat(at(folder), path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        }
    }
    if (opened < 0)
        return errno;
    *file = opened;
    return 0;
}

int openUnnamed(Handle folder, bool privately, Handle* file, const QString& fault)
{
    *file = -1;
#ifdef O_TMPFILE
    if (lacking(Op::Unnamed, fault))
        return EOPNOTSUPP;
    const int opened =
        ::openat(fd(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, privately ? 0600 : 0666);
    if (opened < 0)
        return errno;
    if (faulted(Op::Open, fault)) {
        ::close(opened);
        return Injected;
    }
    *file = opened;
    return 0;
#else
    Q_UNUSED(folder);
    Q_UNUSED(privately);
    Q_UNUSED(fault);
    return ENOSYS;
#endif
}

bool unnamedNotOffered(int code)
{
    // Older kernels answer EISDIR.
    return notOffered(code) || code == EISDIR;
}

int linkUnnamed(Handle file, Handle folder, const QString& name, const QString& fault)
{
    if (faulted(Op::Rename, fault))
        return Injected;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd(file));
    const QByteArray to = native(name);
    // Through /proc anyone may link the file; AT_EMPTY_PATH needs a privilege.
    if (::linkat(AT_FDCWD, self.constData(), fd(folder), to.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    return result(::linkat(fd(file), "", fd(folder), to.constData(), AT_EMPTY_PATH));
}

int read(Handle file, char* data, qint64 maxBytes, qint64* got, const QString& fault)
{
    *got = 0;
    if (faulted(Op::Read, fault))
        return Injected;
    const qint64 n = readFully(fd(file), data, maxBytes);
    if (n < 0)
        return errno;
    *got = n;
    return 0;
}

int write(Handle file, const char* data, qint64 n, const QString& fault)
{
    if (faulted(Op::Write, fault)) {
        [[maybe_unused]] const auto half = ::write(fd(file), data, size_t(n / 2));
        return Injected;
    }
    return writeFully(fd(file), data, n);
}

int seek(Handle file, qint64 position, const QString& fault)
{
    if (faulted(Op::Seek, fault))
        return Injected;
    return ::lseek(fd(file), off_t(position), SEEK_SET) < 0 ? errno : 0;
}

int truncate(Handle file, qint64 size, const QString& fault)
{
    if (faulted(Op::Resize, fault))
        return Injected;
    return result(::ftruncate(fd(file), off_t(size)));
}

int allocate(Handle file, qint64 size, const QString& fault)
{
    if (faulted(Op::Resize, fault))
        return Injected;
    if (lacking(Op::Allocate, fault))
        return EOPNOTSUPP;
#ifdef Q_OS_LINUX
    return result(::fallocate(fd(file), 0, 0, off_t(size)));
#else
    Q_UNUSED(file);
    Q_UNUSED(size);
    return EOPNOTSUPP;
#endif
}

int startWriteback(Handle file, qint64 from, qint64 n)
{
#ifdef Q_OS_LINUX
    const int code =
        result(::sync_file_range(fd(file), off_t(from), off_t(n), SYNC_FILE_RANGE_WRITE));
    // A pipe has no writeback to start.
    return code == ESPIPE ? ENOSYS : code;
#else
    Q_UNUSED(file);
    Q_UNUSED(from);
    Q_UNUSED(n);
    return ENOSYS;
#endif
}

int syncData(Handle file, const QString& fault)
{
    if (faulted(Op::Flush, fault))
        return Injected;
    return result(::fdatasync(fd(file)));
}

int sync(Handle file, const QString& fault)
{
    if (faulted(Op::Flush, fault))
        return Injected;
    return result(::fsync(fd(file)));
}

int syncFileSystem(Handle file, const QStringList& covered, int* failedAt)
{
    *failedAt = -1;
#ifdef Q_OS_LINUX
    // Before 5.8 the call reports no failed writeback: it could vouch for nothing.
    static const bool reports = [] {
        struct utsname about;
        int major = 0, minor = 0;
        return ::uname(&about) == 0 && std::sscanf(about.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    if (!reports)
        return ENOSYS;
    for (qsizetype i = 0; i < covered.size(); ++i) {
        if (faulted(Op::Flush, covered.at(i))) {
            *failedAt = int(i);
            return Injected;
        }
    }
    return result(::syncfs(fd(file)));
#else
    Q_UNUSED(file);
    Q_UNUSED(covered);
    return ENOSYS;
#endif
}

int close(Handle file, const QString& fault)
{
    const bool injected = faulted(Op::Close, fault);
    const int closed = ::close(fd(file));
    const int code = errno;
    if (injected)
        return Injected;
    // A close interrupted by a signal has still released the descriptor on this system.
    return closed != 0 && code != EINTR ? code : 0;
}

int lock(Handle file, bool shared, const QString& fault)
{
    if (lacking(Op::Lock, fault))
        return ENOLCK;
    return result(::flock(fd(file), (shared ? LOCK_SH : LOCK_EX) | LOCK_NB));
}

bool locksNotOffered(int code)
{
    return code == ENOLCK || notOffered(code);
}

int stat(Handle file, Stat* about)
{
    struct stat st;
    if (::fstat(fd(file), &st) != 0)
        return errno;
    *about = statOf(st);
    return 0;
}

int statAt(Handle folder, const QString& name, Stat* about)
{
    struct stat st;
    if (name.isEmpty())
        return ENOENT;
    if (::fstatat(at(folder), native(name).constData(), &st, 0) != 0)
        return errno;
    *about = statOf(st);
    return 0;
}

int removeAt(Handle folder, const QString& name, const QString& fault)
{
    if (faulted(Op::Remove, fault))
        return Injected;
    if (name.isEmpty())
        return ENOENT;
    return result(::unlinkat(at(folder), native(name).constData(), 0));
}

int exchangeAt(Handle folder, const QString& a, const QString& b, const QString& fault)
{
#if defined(Q_OS_LINUX) && defined(SYS_renameat2)
    Faults::before(Op::Rename, fault);
    if (faulted(Op::Rename, fault))
        return Injected;
    // As a file system without the swap answers (exFAT, NFS, many FUSE ones).
    if (lacking(Op::Exchange, fault))
        return EINVAL;
    const QByteArray first = native(a);
    const QByteArray second = native(b);
    return ::syscall(SYS_renameat2, at(folder), first.constData(), at(folder), second.constData(),
                     RENAME_EXCHANGE) == 0
               ? 0
               : errno;
#else
    Q_UNUSED(folder);
    Q_UNUSED(a);
    Q_UNUSED(b);
    Q_UNUSED(fault);
    return ENOSYS;
#endif
}

int renameAt(Handle folder, const QString& from, const QString& to, bool replace,
             const QString& fault)
{
    Faults::before(Op::Rename, fault);
    if (faulted(Op::Rename, fault))
        return Injected;
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (replace)
        return result(::renameat(at(folder), source.constData(), at(folder), target.constData()));
#if defined(Q_OS_LINUX) && defined(SYS_renameat2)
    const long renamed = ::syscall(SYS_renameat2, at(folder), source.constData(), at(folder),
                                   target.constData(), RENAME_NOREPLACE);
    if (renamed == 0 || !notOffered(errno))
        return renamed == 0 ? 0 : errno;
#endif
    // Where the file system has no such rename, a second name, which refuses one that is
    // taken, and then the first one goes. Without links either (FAT), the name is looked at
    // just before a plain rename: the best such a file system allows.
    if (::linkat(at(folder), source.constData(), at(folder), target.constData(), 0) == 0) {
        ::unlinkat(at(folder), source.constData(), 0);
        return 0;
    }
    if (errno != EPERM && !notOffered(errno))
        return errno;
    struct stat st;
    if (::fstatat(at(folder), target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return result(::renameat(at(folder), source.constData(), at(folder), target.constData()));
}

int renameOpen(Handle, Handle, const QString&, bool, const QString&)
{
    // A name is given by the folder here; the open file is renamed by renameAt().
    return ENOSYS;
}

bool renameUnderOpenFile()
{
    return true;
}

int holdAt(Handle, const QString&, Handle* held)
{
    // A name belongs to its folder here: holding the file keeps nobody from renaming it.
    *held = -1;
    return ENOSYS;
}

int removeOpen(Handle, const QString&)
{
    return ENOSYS;
}

int flushFolder(Handle folder, const QString& folderPath)
{
    if (lacking(Op::FolderFlush, folderPath))
        return 0; // as where there is no folder flush: nothing to do
    if (faulted(Op::Flush, folderPath))
        return EIO;
    // A descriptor for finding files cannot be flushed: open the folder itself for it. A
    // folder that cannot be opened for this cannot be flushed either; its entries reach the
    // disk with the system's own writeback.
    const int dir = ::openat(fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno == EACCES || errno == EPERM ? 0 : errno;
    const int code = result(::fsync(dir));
    ::close(dir);
    // Some network shares cannot flush a folder; a read-only one has nothing to make durable.
    return notOffered(code) || code == EROFS ? 0 : code;
}

int carryOver(Handle file, const Stat* old, const QString& fault)
{
    // A new file has the mode it was made with.
    if (!old)
        return 0;
    // Only the superuser may hand a file to another owner; anyone else keeps it as their own.
    // The owner goes first: changing it clears the set-user and set-group bits.
    const int owner = lacking(Op::Owner, fault)
                          ? ENOSYS
                          : result(::fchown(fd(file), uid_t(old->owner), gid_t(old->group)));
    if (owner != 0 && owner != EPERM && !notOffered(owner))
        return owner;
    const int mode =
        lacking(Op::Mode, fault) ? ENOSYS : result(::fchmod(fd(file), mode_t(old->mode)));
    if (mode != 0 && mode != EPERM && !notOffered(mode))
        return mode;
    return 0;
}

} // namespace Files::Sys
