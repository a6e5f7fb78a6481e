#include "platform/FileCalls.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include "platform/FileFaults.h"
#include "platform/PathNames.h"
#include "platform/SystemCalls.h"
#include "platform/TemporaryName.h"

// The file calls, written once over the system's own calls (SystemCalls.h): each failure of a
// call becomes a Failure in Sys::failure(), from the code the call gave.
namespace Files
{

namespace
{
const QString missingText = QStringLiteral("the file does not exist");
const QString readOnlyText = QStringLiteral("the file is read-only");
const QString notOpenText = QStringLiteral("the file is not open");
const QString inUseText = QStringLiteral("the file is in use");
const QString notOrdinaryText = QStringLiteral("it is not an ordinary file");
const QString folderNotOpenText = QStringLiteral("its folder is not open");

void (*leftoverNotice)(const QString&) = nullptr;

const QString leftoverPrefix = QStringLiteral(".~bvk");

// A short hidden name of a new content that waits (temporaryName()) with nothing holding it:
// a live run locks its own from the start. One written to in the last minute is left alone, as
// its run may not have locked it yet. listed: the folder's names under leftoverPrefix.
void removeLeftovers(const Folder& folder, const QList<Folder::Entry>& listed)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const Folder::Entry& e : listed) {
        if (e.name.size() != temporaryName().size() ||
            (e.type != Folder::Entry::Type::File && e.type != Folder::Entry::Type::Unknown))
            continue;
        Sys::Handle h = -1;
        bool created = false;
        // Windows refuses the open of one that a run holds, POSIX the lock.
        if (Sys::openAt(folder.handle(), e.name, Sys::Mode::Write, &h, &created, QString()) != 0)
            continue;
        Sys::Stat about;
        const bool stale = Sys::lock(h, false, QString()) == 0 && Sys::stat(h, &about) == 0 &&
                           about.type == Sys::Stat::Type::File && now - about.modified > 60;
        if (stale && Sys::removeAt(folder.handle(), e.name, QString()) == 0 && leftoverNotice)
            leftoverNotice(folder.filePath(e.name));
        (void)Sys::close(h, QString());
    }
}

Failure failureOf(FailureKind kind, const QString& file, const QString& words, int code = 0,
                  FailureStep step = FailureStep::None)
{
    Failure f = Failure::of(kind, file, words, step);
    f.code = code;
    return f;
}
} // namespace

Failure Sys::failure(int code, const QString& file, FailureStep step)
{
    if (code == Injected)
        return failureOf(FailureKind::Io, file, Faults::simulatedCause(), ioError(), step);
    FailureKind kind = kindOf(code);
    QString said = words(code);
    // Lock refusals come in several codes; this program's own words are the same for all.
    if (kind == FailureKind::InUse)
        said = inUseText;
    return failureOf(kind, file, said, code, step);
}

bool isOrdinaryFile(const QString& path)
{
    // A name that starts with a dot is hidden from listings only; it is a file like any other.
    // Windows' hidden and system files count as missing, as in the listing of normal files
    // the program always took this from.
    Sys::Stat about;
    return !path.isEmpty() && Sys::statAt(-1, path, &about) == 0 &&
           about.type == Sys::Stat::Type::File && !about.hidden;
}

qint64 length(const QString& path)
{
    // One look-up: the join asks this for every part.
    Sys::Stat about;
    if (path.isEmpty() || Sys::statAt(-1, path, &about) != 0 ||
        about.type == Sys::Stat::Type::Folder)
        return -1;
    return about.size;
}

Status remove(const QString& path)
{
    if (const int code = Sys::removeAt(-1, path, path); code != 0)
        return Sys::failure(code, path, FailureStep::Removing);
    return ok();
}

Outcome<QByteArray> readHead(const QString& path, qint64 maxBytes)
{
    Sys::Handle h = -1;
    bool created = false;
    // Its faults are those of a read (Faults::Op::ReadAll): the open has none of its own.
    if (const int code = Sys::openAt(-1, path, Sys::Mode::Look, &h, &created, QString()); code != 0)
        return Sys::failure(code, path, FailureStep::Reading);
    const auto failed = [&](int code) {
        (void)Sys::close(h, QString());
        return Sys::failure(code, path, FailureStep::Reading);
    };
    Sys::Stat about;
    if (const int code = Sys::stat(h, &about); code != 0)
        return failed(code);
    if (about.type != Sys::Stat::Type::File) {
        (void)Sys::close(h, QString());
        return failureOf(FailureKind::NotOrdinary, path, notOrdinaryText, 0, FailureStep::Reading);
    }
    const qint64 expected = maxBytes < 0 ? about.size : qMin(maxBytes, about.size);
    QByteArray content(expected, Qt::Uninitialized);
    qint64 got = 0;
    if (const int code = Sys::read(h, content.data(), expected, &got, path); code != 0)
        return failed(code);
    (void)Sys::close(h, QString()); // only read from: nothing is lost if the close fails
    if (got != expected)
        return failureOf(FailureKind::Io, path, QStringLiteral("the file ended early"), 0,
                         FailureStep::Reading);
    return content;
}

Outcome<QByteArray> readAll(const QString& path)
{
    return readHead(path, -1);
}

Status writeTextLines(const QString& path, const QList<QByteArray>& lines, LineEnd end,
                      const Folder* in)
{
    const QByteArray lineEnd = end == LineEnd::CrLf ? QByteArray("\r\n") : QByteArray("\n");
    Folder opened;
    if (!in && !opened.openOf(path))
        return opened.failure().on(path).during(FailureStep::Writing);
    const Folder& folder = in ? *in : opened;
    NewFile out;
    const auto failed = [&out] {
        // Once the text has its name, only the folder's flush can have failed, and says so.
        return out.replaced() ? out.failure() : out.failure().during(FailureStep::Writing);
    };
    if (!out.create(folder, bareName(path), true))
        return failed();
    // A piece at a time: a long text (the script of thousands of parts) is never in memory a
    // second time, whole and growing.
    constexpr qsizetype PieceBytes = 1 << 20;
    QByteArray piece;
    piece.reserve(PieceBytes);
    for (const QByteArray& line : lines) {
        piece += line;
        piece += lineEnd;
        if (piece.size() >= PieceBytes) {
            if (!out.write(piece))
                return failed();
            piece.truncate(0);
        }
    }
    // The last piece is written even when empty: an empty text is written too.
    if (!out.write(piece) || !out.commit())
        return failed();
    return ok();
}

void setLeftoverNotice(void (*notice)(const QString& path))
{
    leftoverNotice = notice;
}

Status flushFolderOf(const QString& file)
{
    // The folder the system finds for the path, as every other call here.
    Folder folder;
    if (!folder.openOf(file))
        return folder.failure().on(file).during(FailureStep::Flushing);
    return folder.flush();
}

// Folder

Folder::Folder() = default;

Folder::~Folder()
{
    if (m_fd >= 0)
        (void)Sys::close(m_fd, QString());
}

bool Folder::openOf(const QString& file)
{
    if (m_fd >= 0)
        (void)Sys::close(m_fd, QString());
    m_fd = -1;
    return openFolder(-1, file);
}

bool Folder::openFrom(const QString& file)
{
    const SystemHandle base = m_fd;
    m_fd = -1;
    const QString before = m_prefix;
    const bool opened = openFolder(base, file);
    if (base >= 0)
        (void)Sys::close(base, QString());
    // Messages name a relative target from the folder it was found in.
    if (opened && !QDir::isAbsolutePath(file))
        m_prefix = before + m_prefix;
    return opened;
}

bool Folder::openFolder(SystemHandle base, const QString& file)
{
    m_inMemory = false;
    m_failure = {};
    // Another folder has leftovers of its own.
    m_swept = false;
    m_leftovers.reset();
    // The folder as the caller wrote it, so that the files' paths in messages stay theirs.
    const qsizetype start = nameStart(file);
    m_prefix = file.left(start);
    m_name = file.mid(start);
    const QString folder = m_prefix.isEmpty() ? QStringLiteral(".") : m_prefix;
    if (const int code = Sys::openFolderAt(base, folder, &m_fd); code != 0) {
        m_fd = -1;
        m_failure = Sys::failure(code, folder, FailureStep::Opening);
        return false;
    }
    m_inMemory = Sys::inMemory(m_fd);
    return true;
}

QString Folder::filePath(const QString& name) const
{
    return m_prefix + name;
}

qint64 Folder::length(const QString& name) const
{
    Sys::Stat about;
    if (m_fd < 0 || name.isEmpty() || Sys::statAt(m_fd, name, &about) != 0 ||
        about.type == Sys::Stat::Type::Folder)
        return -1;
    return about.size;
}

Status Folder::remove(const QString& name) const
{
    const QString path = filePath(name);
    if (m_fd < 0)
        return failureOf(FailureKind::Io, path, folderNotOpenText, 0, FailureStep::Removing);
    if (const int code = Sys::removeAt(m_fd, name, name); code != 0)
        return Sys::failure(code, path, FailureStep::Removing);
    return ok();
}

Status Folder::rename(const QString& from, const QString& to) const
{
    const QString path = filePath(to);
    if (m_fd < 0)
        return failureOf(FailureKind::Io, path, folderNotOpenText, 0, FailureStep::Writing);
    if (const int code = Sys::renameAt(m_fd, from, to, true, to); code != 0)
        return Sys::failure(code, path, FailureStep::Writing);
    return ok();
}

Status Folder::flush() const
{
    const QString path = m_prefix.isEmpty() ? QStringLiteral(".") : m_prefix;
    if (m_fd < 0)
        return failureOf(FailureKind::Io, path, folderNotOpenText, 0, FailureStep::Flushing);
    // The absolute path only names the folder to test faults; the flush goes to the handle.
    if (const int code = Sys::flushFolder(m_fd, QFileInfo(path).absoluteFilePath()); code != 0)
        return Sys::failure(code, filePath(m_name), FailureStep::Flushing);
    return ok();
}

bool Folder::sameFile(const QString& name, const QString& path) const
{
    // One file has one device and one inode (a volume and an index), whatever names it has.
    Sys::Stat here, there;
    return m_fd >= 0 && Sys::statAt(m_fd, name, &here) == 0 && Sys::statAt(-1, path, &there) == 0 &&
           here.device == there.device && here.inode == there.inode;
}

QList<Folder::Entry> Folder::entries(const QString& prefix) const
{
    if (m_fd < 0)
        return {};
    // Every listing reads every name: while the leftovers are still to be removed, theirs are
    // noted on the way, and the sweep need not list the folder again.
    const bool note = !m_swept;
    QList<QList<Entry>> found;
    const int code =
        Sys::list(m_fd, note ? QStringList{prefix, leftoverPrefix} : QStringList{prefix}, &found);
    if (note && code == 0)
        m_leftovers = found.at(1);
    return found.value(0);
}

void Folder::sweep() const
{
    if (m_swept || m_fd < 0)
        return;
    m_swept = true;
    std::optional<QList<Entry>> listed = std::move(m_leftovers);
    m_leftovers.reset();
    if (!listed) {
        QList<QList<Entry>> found;
        (void)Sys::list(m_fd, {leftoverPrefix}, &found);
        listed = found.value(0);
    }
    removeLeftovers(*this, *listed);
}

std::pair<quint64, quint64> Folder::identity(const QString& path)
{
    Sys::Stat about;
    if (path.isEmpty() || Sys::statAt(-1, path, &about) != 0)
        return {0, 0};
    return {about.device, about.inode};
}

// BinaryFile

BinaryFile::BinaryFile() = default;

BinaryFile::~BinaryFile()
{
    // A caller that needs to know how the close went has closed the file itself.
    (void)close();
}

bool BinaryFile::fail(FailureKind kind, const QString& why, int code)
{
    m_failure = failureOf(kind, m_path, why, code);
    return false;
}

bool BinaryFile::failCode(int code)
{
    m_failure = Sys::failure(code, m_path);
    return false;
}

bool BinaryFile::open(const QString& path)
{
    m_faultName.clear();
    return openFile(path, Create::IfMissing, nullptr);
}

bool BinaryFile::openExisting(const QString& path)
{
    m_faultName.clear();
    return openFile(path, Create::Never, nullptr);
}

bool BinaryFile::openNew(const QString& path, bool* existed)
{
    m_faultName.clear();
    return openFile(path, Create::Always, existed);
}

bool BinaryFile::openForReading(const QString& path)
{
    m_faultName.clear();
    return openFile(path, Create::ReadOnly, nullptr);
}

bool BinaryFile::openForReading(const Folder& folder, const QString& name)
{
    m_faultName.clear();
    return openFile(folder.filePath(name), Create::ReadOnly, nullptr, &folder, name);
}

bool BinaryFile::openExisting(const Folder& folder, const QString& name)
{
    m_faultName.clear();
    return openFile(folder.filePath(name), Create::Never, nullptr, &folder, name);
}

bool BinaryFile::openNew(const Folder& folder, const QString& name, bool* existed, Locking locking)
{
    m_faultName.clear();
    return openFile(folder.filePath(name), Create::Always, existed, &folder, name, locking);
}

// Plain system calls: a part costs an open, a lock and a close, with no look-ups around them.
bool BinaryFile::openFile(const QString& path, Create create, bool* existed, const Folder* folder,
                          const QString& name, Locking locking)
{
    // Reopening lets go of the file before; its close is the caller's to check first.
    (void)close();
    m_path = path;
    m_failure = {};
    if (existed)
        *existed = false;
    if (folder && !folder->isOpen())
        return fail(FailureKind::Io, folderNotOpenText);
    const Sys::Handle at = folder ? folder->handle() : -1;
    const QString& here = folder ? name : path;
    const Sys::Mode mode = create == Create::Always      ? Sys::Mode::CreateNew
                           : create == Create::IfMissing ? Sys::Mode::WriteOrCreate
                           : create == Create::ReadOnly  ? Sys::Mode::Read
                                                         : Sys::Mode::Write;
    Sys::Handle h = -1;
    bool created = false;
    if (const int code = Sys::openAt(at, here, mode, &h, &created, faultName()); code != 0) {
        const FailureKind kind = code == Sys::Injected ? FailureKind::Io : Sys::kindOf(code);
        // Something at the name is the caller's to deal with.
        if (kind == FailureKind::Exists && create == Create::Always && existed)
            *existed = true;
        if (kind == FailureKind::Missing && (create == Create::Never || create == Create::ReadOnly))
            return fail(FailureKind::Missing, missingText, code);
        // Refused: for the file's own lack of write permission, or for something else (the
        // folder's permissions, a folder at the name), which the system's words say.
        Sys::Stat about;
        if (Sys::denied(code) && Sys::statAt(at, here, &about) == 0) {
            if (about.type == Sys::Stat::Type::File && !about.writable)
                return fail(FailureKind::ReadOnly, readOnlyText, code);
            if (about.type == Sys::Stat::Type::Folder)
                return fail(FailureKind::NotOrdinary, QStringLiteral("it is a folder"), code);
        }
        return failCode(code);
    }
    qint64 sizeAtOpen = 0;
    if (!created) {
        // Even the superuser, or an administrator, who may write anything, leaves a file
        // without write permission alone.
        Sys::Stat about;
        const int code = Sys::stat(h, &about);
        if (code != 0) {
            (void)Sys::close(h, QString());
            return failCode(code);
        }
        if (create != Create::ReadOnly && !about.writable) {
            (void)Sys::close(h, QString());
            return fail(FailureKind::ReadOnly, readOnlyText);
        }
        // Only an ordinary file is read: a pipe or a device could block the run for ever.
        if (create == Create::ReadOnly && about.type != Sys::Stat::Type::File) {
            (void)Sys::close(h, QString());
            return fail(FailureKind::NotOrdinary, notOrdinaryText);
        }
        sizeAtOpen = about.size;
    }
    // A second open of the same file by this program fails. A file system without locks
    // (some network shares) cannot keep others out; it is used all the same.
    if (const int code =
            locking == Locking::None ? 0 : Sys::lock(h, create == Create::ReadOnly, faultName());
        code != 0 && !Sys::locksNotOffered(code)) {
        (void)Sys::close(h, QString());
        return fail(FailureKind::InUse, inUseText, code);
    }
    m_fd = h;
    m_sizeAtOpen = sizeAtOpen;
    m_inMemory = folder && folder->inMemory();
    return true;
}

QString BinaryFile::fileName() const
{
    return m_path.mid(nameStart(m_path));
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
    qint64 got = 0;
    if (const int code = Sys::read(m_fd, data, maxBytes, &got, faultName()); code != 0) {
        failCode(code);
        return -1;
    }
    return got;
}

bool BinaryFile::write(const char* data, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (const int code = Sys::write(m_fd, data, n, faultName()); code != 0)
        return failCode(code);
    return true;
}

bool BinaryFile::seek(qint64 position)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (position < 0)
        return fail(FailureKind::Io, QStringLiteral("a position before the start"));
    if (const int code = Sys::seek(m_fd, position, faultName()); code != 0)
        return failCode(code);
    return true;
}

bool BinaryFile::resize(qint64 size)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (const int code = Sys::truncate(m_fd, size, faultName()); code != 0)
        return failCode(code);
    return true;
}

qint64 BinaryFile::size() const
{
    Sys::Stat about;
    if (m_fd < 0 || Sys::stat(m_fd, &about) != 0)
        return -1;
    return about.size;
}

bool BinaryFile::startWriteback(qint64 from, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    // Where the system cannot, flush() does all the work later.
    if (n > 0 && !m_inMemory) {
        if (const int code = Sys::startWriteback(m_fd, from, n);
            code != 0 && !Sys::notOffered(code))
            return failCode(code);
    }
    return true;
}

bool BinaryFile::flush()
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    // The length is part of what fdatasync writes; other metadata is not needed to read it
    // back. A file system that offers no flush has nothing more to push.
    if (m_inMemory)
        return true;
    if (const int code = Sys::syncData(m_fd, faultName()); code != 0 && !Sys::notOffered(code))
        return failCode(code);
    return true;
}

bool BinaryFile::close()
{
    if (m_fd < 0)
        return true;
    const int code = Sys::close(m_fd, faultName()); // also drops the lock
    m_fd = -1;
    m_sizeAtOpen = -1;
    m_inMemory = false;
    if (code != 0)
        return failCode(code);
    return true;
}

// NewFile

NewFile::NewFile() = default;

NewFile::~NewFile()
{
    cancel();
}

bool NewFile::fail(const Failure& failure)
{
    cancel();
    m_failure = failure;
    m_failure.file = m_path;
    return false;
}

bool NewFile::failCode(int code)
{
    return fail(Sys::failure(code, m_path));
}

void NewFile::cancel()
{
    if (m_file.m_fd >= 0)
        (void)Sys::close(m_file.m_fd, QString());
    m_file.m_fd = -1;
    if (!m_temporary.isEmpty() && m_folder && m_folder->isOpen())
        (void)Sys::removeAt(m_folder->handle(), m_temporary, QString());
    m_temporary.clear();
    m_gathered.resize(0);
}

bool NewFile::replace(const QString& path)
{
    cancel();
    m_path = path;
    m_failure = {};
    m_written = 0;
    m_reserved = 0;
    m_replaced = false;
    m_overwrite = true;
    // Through a symbolic link the file it points to is replaced, so the link stays. Each link
    // is followed from its own folder, as the system does, never by rewriting the path.
    m_folder = &m_ownFolder;
    if (!m_ownFolder.openOf(path))
        return m_ownFolder.failure().kind == FailureKind::Missing
                   ? fail(failureOf(FailureKind::Missing, path, missingText))
                   : fail(m_ownFolder.failure());
    m_name = m_ownFolder.fileName();
    for (int links = 0;; ++links) {
        QString target;
        if (const int code = Sys::linkTarget(m_ownFolder.handle(), m_name, &target); code != 0)
            return Sys::kindOf(code) == FailureKind::Missing
                       ? fail(failureOf(FailureKind::Missing, path, missingText, code))
                       : failCode(code);
        if (target.isEmpty())
            break;
        // The system's own limit of links in one look-up.
        if (links == 40)
            return fail(failureOf(FailureKind::Io, path,
                                  QStringLiteral("too many levels of symbolic links")));
        if (!m_ownFolder.openFrom(target))
            return m_ownFolder.failure().kind == FailureKind::Missing
                       ? fail(failureOf(FailureKind::Missing, path, missingText))
                       : fail(m_ownFolder.failure());
        m_name = m_ownFolder.fileName();
    }
    m_old = std::make_unique<Sys::Stat>();
    if (const int code = Sys::statAt(m_ownFolder.handle(), m_name, m_old.get()); code != 0)
        return Sys::kindOf(code) == FailureKind::Missing
                   ? fail(failureOf(FailureKind::Missing, path, missingText, code))
                   : failCode(code);
    if (m_old->type != Sys::Stat::Type::File)
        return fail(failureOf(FailureKind::NotOrdinary, path, notOrdinaryText));
    // Readable by its owner alone until it takes the old file's mode.
    return openContent(true);
}

bool NewFile::create(const Folder& folder, const QString& name, bool overwrite)
{
    cancel();
    m_path = folder.filePath(name);
    m_failure = {};
    m_written = 0;
    m_reserved = 0;
    m_replaced = false;
    m_overwrite = overwrite;
    m_old.reset();
    m_folder = &folder;
    m_name = name;
    if (!folder.isOpen())
        return fail(failureOf(FailureKind::Io, m_path, folderNotOpenText));
    return openContent(false);
}

bool NewFile::openContent(bool privately)
{
    const Sys::Handle folder = m_folder->handle();
    m_folder->sweep();
    // The tests name the new content by the name it is to get.
    m_file.m_path = m_path;
    m_file.m_faultName = m_path;
    m_file.m_sizeAtOpen = 0;
    m_file.m_inMemory = m_folder->inMemory();
    m_file.m_failure = {};
    Sys::Handle h = -1;
    int code = Sys::openUnnamed(folder, privately, &h, m_path);
    if (code == 0) {
        // Held too: a replacement gives it a short name for a moment before its rename.
        (void)Sys::lock(h, false, QString());
        m_file.m_fd = h;
        return true;
    }
    if (!Sys::unnamedNotOffered(code))
        return failCode(code);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QString::fromLatin1(temporaryName());
        bool created = false;
        code = Sys::openAt(folder, name, privately ? Sys::Mode::Private : Sys::Mode::Temporary, &h,
                           &created, m_path);
        if (code == 0) {
            // Held while in use, so that no other run takes it for a leftover.
            (void)Sys::lock(h, false, QString());
            m_file.m_fd = h;
            m_temporary = name;
            return true;
        }
        if (code == Sys::Injected || Sys::kindOf(code) != FailureKind::Exists)
            break;
    }
    return failCode(code);
}

bool NewFile::reserve(qint64 size)
{
    if (!m_file.isOpen())
        return fail(failureOf(FailureKind::Io, m_path, notOpenText));
    if (size <= 0)
        return true;
    // Where the file system cannot set room aside, the writes find out for themselves.
    const int code = Sys::allocate(m_file.m_fd, size, m_path);
    if (code == 0)
        m_reserved = qMax(m_reserved, size);
    else if (code == Sys::Injected || !Sys::notOffered(code))
        return failCode(code);
    return true;
}

bool NewFile::write(const char* data, qint64 n)
{
    if (!flushGathered())
        return false;
    if (!m_file.write(data, n))
        return fail(m_file.failure());
    m_written += n;
    return true;
}

bool NewFile::gather(QByteArrayView bytes)
{
    if (!m_file.isOpen())
        return fail(failureOf(FailureKind::Io, m_path, notOpenText));
    if (bytes.isEmpty())
        return true;
    if (gathered() + bytes.size() > GatherBytes && !flushGathered())
        return false;
    if (m_gathered.capacity() < m_gathered.size() + bytes.size())
        m_gathered.reserve(qMax(GatherBytes, m_gathered.size() + bytes.size()));
    m_gathered.append(bytes.data(), bytes.size());
    return true;
}

bool NewFile::flushGathered()
{
    if (m_gathered.isEmpty())
        return true;
    const bool written = m_file.write(m_gathered.constData(), m_gathered.size());
    if (!written)
        return fail(m_file.failure());
    m_written += m_gathered.size();
    // The room stays for the next ones.
    m_gathered.resize(0);
    return true;
}

bool NewFile::rewrite(qint64 position, const char* data, qint64 n)
{
    if (!flushGathered())
        return false;
    if (position < 0 || n < 0 || position + n > m_written)
        return fail(failureOf(FailureKind::Io, m_path, QStringLiteral("a write past the end")));
    if (!m_file.seek(position) || !m_file.write(data, n) || !m_file.seek(m_written))
        return fail(m_file.failure());
    return true;
}

bool NewFile::commit(BinaryFile* original)
{
    // Held until the new content has the name, or as long as the system allows; only read
    // from, so its close cannot lose data.
    struct Release {
        BinaryFile* file;
        ~Release()
        {
            if (file)
                (void)file->close();
        }
    } release{original};
    if (!m_file.isOpen())
        return fail(failureOf(FailureKind::Io, m_path, notOpenText));
    if (!flushGathered())
        return false;
    const Sys::Handle h = m_file.m_fd;
    // Room set aside but not written to counts in the length; cut it off.
    if (m_reserved > m_written) {
        if (const int code = Sys::truncate(h, m_written, QString()); code != 0)
            return failCode(code);
    }
    // The whole content is on the disk before it gets the name.
    if (const int code = Sys::sync(h, m_path); code != 0 && !Sys::notOffered(code))
        return failCode(code);
    if (const int code = Sys::carryOver(h, m_old.get(), m_path); code != 0)
        return failCode(code);
    if (!giveName(original))
        return false;
    m_replaced = true;
    // Make the new name itself durable; the content is already on the disk.
    if (const Status flushed = m_folder->flush(); !flushed)
        return fail(flushed.error());
    cancel();
    return true;
}

// An unnamed new file that replaces nothing takes its name in one call that refuses a taken
// one. Otherwise it gets a short name of its own first, and a rename gives it the final one.
bool NewFile::giveName(BinaryFile* original)
{
    const Sys::Handle folder = m_folder->handle();
    int code = 0;
    if (m_temporary.isEmpty()) {
        if (!m_overwrite) {
            code = Sys::linkUnnamed(m_file.m_fd, folder, m_name, m_path);
            if (code != 0)
                return failCode(code);
            if (const int closed = Sys::close(m_file.m_fd, m_path); closed != 0) {
                m_file.m_fd = -1;
                m_replaced = true; // complete and on the disk, under its name
                return failCode(closed);
            }
            m_file.m_fd = -1;
            return true;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = QString::fromLatin1(temporaryName());
            code = Sys::linkUnnamed(m_file.m_fd, folder, name, QString());
            if (code == 0) {
                m_temporary = name;
                break;
            }
            if (Sys::kindOf(code) != FailureKind::Exists)
                break;
        }
        if (code != 0)
            return failCode(Sys::kindOf(code) == FailureKind::Exists ? Sys::ioError() : code);
    }
    // A new version put at the name meanwhile would be lost under the content of the old one.
    const Failure replacedMeanwhile =
        failureOf(FailureKind::Io, m_path, QStringLiteral("another program replaced it meanwhile"));
    QString fault = m_path;
    if (m_old) {
        const auto isOld = [this](const Sys::Stat& about) {
            return about.device == m_old->device && about.inode == m_old->inode;
        };
        // One step swaps the new content in and brings out what was at the name, so nothing
        // can come between a look and the rename: what comes out must be the file read, or it
        // goes back.
        code = Sys::exchangeAt(folder, m_temporary, m_name, m_path);
        if (code == Sys::Injected)
            return failCode(code);
        if (code == 0) {
            Sys::Stat out;
            if (Sys::statAt(folder, m_temporary, &out) != 0 || !isOld(out)) {
                if (Sys::exchangeAt(folder, m_temporary, m_name, QString()) != 0 &&
                    Sys::renameAt(folder, m_temporary, m_name, true, QString()) != 0)
                    m_temporary.clear(); // holds the other program's file: it stays
                return fail(replacedMeanwhile);
            }
            // A close that fails takes the new content back out: the old file stays whole.
            const int closed = Sys::close(m_file.m_fd, m_path);
            m_file.m_fd = -1;
            if (closed != 0) {
                if (Sys::exchangeAt(folder, m_temporary, m_name, QString()) != 0) {
                    m_temporary.clear(); // the new content keeps the name; the old one waits
                    m_replaced = true;
                }
                return failCode(closed);
            }
            // The old content is under the short name now.
            (void)Sys::removeAt(folder, m_temporary, QString());
            m_temporary.clear();
            return true;
        }
        // Nothing left at the name to swap with: it is no longer the file read either.
        if (Sys::kindOf(code) == FailureKind::Missing)
            return fail(replacedMeanwhile);
        if (!Sys::notOffered(code))
            return failCode(code);
        return replaceBeside(replacedMeanwhile);
    }
    // Through the open handle where the system renames so even while the file it replaces is
    // held open; otherwise by the folder, once the new file is closed.
    code = Sys::renameOpen(m_file.m_fd, folder, m_name, m_overwrite, fault);
    const bool renamed = code == 0;
    if (!renamed && code == Sys::Injected)
        return failCode(code);
    if (renamed)
        m_temporary.clear();
    const int closed = Sys::close(m_file.m_fd, m_path);
    m_file.m_fd = -1;
    if (closed != 0) {
        m_replaced = renamed;
        return failCode(closed);
    }
    if (renamed)
        return true;
    if (!Sys::notOffered(code))
        return failCode(code);
    // The plain rename takes the name only of a file that nobody holds open where names
    // cannot be replaced under open files: the original goes first. Another run that opened
    // the file in between finds the name changed at its own rename.
    if (original && !Sys::renameUnderOpenFile())
        (void)original->close();
    if (code = Sys::renameAt(folder, m_temporary, m_name, m_overwrite, fault); code != 0)
        return failCode(code);
    m_temporary.clear();
    return true;
}

// Without the swap, the old file is set aside under a name of its own beside it, and the new
// content then takes the free name with a call that refuses a taken one: a file that another
// program puts there meanwhile stays. Where the system can, the old file is held from the look
// on, so that nobody else renames, replaces or removes it at all; elsewhere what was set aside
// is looked at, and goes back when it is not the file read. The name set aside is in sight and
// no leftover: a kill between the two steps leaves the old content where the user finds it.
// No name is replaced, so the original may stay open throughout.
bool NewFile::replaceBeside(const Failure& replacedMeanwhile)
{
    const Sys::Handle folder = m_folder->handle();
    const auto isOld = [this](const Sys::Stat& about) {
        return about.device == m_old->device && about.inode == m_old->inode;
    };
    Sys::Handle held = -1;
    int code = Sys::holdAt(folder, m_name, &held);
    const auto release = qScopeGuard([&held] {
        if (held >= 0)
            (void)Sys::close(held, QString());
    });
    if (code != 0 && !Sys::notOffered(code))
        return Sys::kindOf(code) == FailureKind::Missing ? fail(replacedMeanwhile) : failCode(code);
    if (held >= 0) {
        Sys::Stat found;
        if (const int looked = Sys::stat(held, &found); looked != 0)
            return failCode(looked);
        if (!isOld(found))
            return fail(replacedMeanwhile);
    }
    // The file's own name with a mark of what it is, so that it sorts beside it; a name too
    // long for that gets a short one.
    const QString mark = QStringLiteral(".bvk-old");
    const bool roomy = m_name.toUtf8().size() + mark.size() + 3 <= 255;
    QString aside;
    for (int attempt = 0; attempt < 100 && aside.isEmpty(); ++attempt) {
        const QString name =
            roomy ? m_name + mark + (attempt > 0 ? QString::number(attempt + 1) : QString())
                  : QStringLiteral("bvk-old-") + QString::fromLatin1(temporaryName().mid(5));
        const QString fault = attempt == 0 ? m_path : QString();
        code = held >= 0 ? Sys::renameOpen(held, folder, name, false, fault)
                         : Sys::renameAt(folder, m_name, name, false, fault);
        if (code == 0)
            aside = name;
        else if (code == Sys::Injected || Sys::kindOf(code) != FailureKind::Exists)
            break;
    }
    if (aside.isEmpty()) {
        if (Sys::kindOf(code) == FailureKind::Missing)
            return fail(replacedMeanwhile);
        return failCode(Sys::kindOf(code) == FailureKind::Exists ? Sys::ioError() : code);
    }
    if (held < 0) {
        Sys::Stat out;
        if (Sys::statAt(folder, aside, &out) != 0 || !isOld(out)) {
            // Another program's file, put there just before: it goes back, or stays in sight.
            (void)Sys::renameAt(folder, aside, m_name, false, QString());
            return fail(replacedMeanwhile);
        }
    }
    // The old file takes its name again after a failure; should something have taken that
    // meanwhile, the old file stays in sight beside it.
    const auto putBack = [&] {
        (void)(held >= 0 ? Sys::renameOpen(held, folder, m_name, false, QString())
                         : Sys::renameAt(folder, aside, m_name, false, QString()));
    };
    const auto removeAside = [&](const QString& fault) {
        (void)(held >= 0 ? Sys::removeOpen(held, fault) : Sys::removeAt(folder, aside, fault));
    };
    // Closed first, as the name is given by the folder; a close that fails keeps the old file.
    const int closed = Sys::close(m_file.m_fd, m_path);
    m_file.m_fd = -1;
    if (closed != 0) {
        putBack();
        return failCode(closed);
    }
    code = Sys::renameAt(folder, m_temporary, m_name, false, m_path);
    if (code == 0) {
        m_temporary.clear();
        // Should this fail, the old content stays in sight beside the new one.
        removeAside(m_path);
        return true;
    }
    if (code != Sys::Injected && Sys::kindOf(code) == FailureKind::Exists) {
        // Another program's file took the free name: it stays, as it would had it come a moment
        // later, over the new content. The file read was replaced, so its old content and the
        // new one made from it go.
        removeAside(QString());
        return fail(replacedMeanwhile);
    }
    putBack();
    return failCode(code);
}

} // namespace Files
