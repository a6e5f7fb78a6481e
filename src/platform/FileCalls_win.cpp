#include "platform/FileCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "platform/FileFaults.h"
#include "platform/SystemCalls_win.h"
#include "platform/TemporaryName.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include <windows.h>

// Wide calls only: every name reaches the system as UTF-16, whatever the ANSI code page.
namespace Files
{

using Faults::Op;
using Win::handleOf;
using Win::nativePath;
using Win::systemCause;
using Win::valueOf;

namespace
{
const QString missingText = QStringLiteral("the file does not exist");
const QString readOnlyText = QStringLiteral("the file is read-only");
const QString notOpenText = QStringLiteral("the file is not open");
const QString inUseText = QStringLiteral("the file is in use");

Failure systemFailure(const QString& file, DWORD code = GetLastError())
{
    return Failure::of(Win::kindOf(code), file, systemCause(code));
}

Failure simulated(const QString& file)
{
    return Failure::of(FailureKind::Io, file, Faults::simulatedCause());
}

// The attributes of what is at the path, or INVALID_FILE_ATTRIBUTES.
DWORD attributesOf(const std::wstring& native)
{
    return GetFileAttributesW(native.c_str());
}

bool isReadOnly(const std::wstring& native)
{
    const DWORD a = attributesOf(native);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
           !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A handle on a folder that keeps it from being renamed or removed while it is held, so that
// names opened in it later are found where the path pointed at the start.
HANDLE holdFolder(const std::wstring& native)
{
    return CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void closeHandle(qintptr& h)
{
    if (h >= 0)
        CloseHandle(handleOf(h));
    h = -1;
}

// Windows offers programs no flush of a folder's entries: NTFS keeps them in its journal, and
// a rename is written through. What remains are the fault points the tests name.
int folderFlushFault(const QString& folderPath)
{
    if (Faults::hit(Op::FolderFlush, folderPath))
        return 0; // as where there is no folder flush: nothing to do
    if (Faults::hit(Op::Flush, folderPath))
        return ERROR_WRITE_FAULT;
    return 0;
}

// The path of the named file in a held folder, found through the folder's handle itself.
std::wstring inFolder(qintptr folder, const QString& name)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handleOf(folder), path.data(), DWORD(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n + 1);
    }
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + name.toStdWString();
}

// Removes a file whatever its read-only mark says, as POSIX does: that mark guards the content,
// and the folder's permissions decide on its names. The mark comes back if the file stays.
bool removeFile(const std::wstring& native)
{
    if (DeleteFileW(native.c_str()))
        return true;
    const DWORD code = GetLastError();
    const DWORD a = attributesOf(native);
    if (code != ERROR_ACCESS_DENIED || a == INVALID_FILE_ATTRIBUTES ||
        !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(code);
        return false;
    }
    if (SetFileAttributesW(native.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY)) &&
        DeleteFileW(native.c_str()))
        return true;
    const DWORD again = GetLastError();
    SetFileAttributesW(native.c_str(), a);
    SetLastError(again);
    return false;
}

// The volume and the index of the file at the path (through links), or 0 and 0.
std::pair<quint64, quint64> identityOf(const std::wstring& native)
{
    HANDLE h = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {0, 0};
    BY_HANDLE_FILE_INFORMATION about;
    const bool known = GetFileInformationByHandle(h, &about);
    CloseHandle(h);
    if (!known)
        return {0, 0};
    return {quint64(about.dwVolumeSerialNumber),
            (quint64(about.nFileIndexHigh) << 32) | about.nFileIndexLow};
}

qint64 lengthOf(const std::wstring& native)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}
} // namespace

bool isOrdinaryFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Opened for its attributes only, shared with everyone: a device (NUL, COM1) or a pipe
    // answers with a type other than a disk file. As the listing of normal files that the
    // program always took this from, a hidden or a system file counts as missing too; a name
    // that starts with a dot is nothing special on Windows.
    HANDLE h = CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION about;
    const DWORD unwanted = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const bool ordinary = GetFileType(h) == FILE_TYPE_DISK &&
                          GetFileInformationByHandle(h, &about) &&
                          !(about.dwFileAttributes & unwanted);
    CloseHandle(h);
    return ordinary;
}

qint64 length(const QString& path)
{
    return path.isEmpty() ? -1 : lengthOf(nativePath(path));
}

Status remove(const QString& path)
{
    if (Faults::hit(Op::Remove, path))
        return simulated(path).during(FailureStep::Removing);
    if (!path.isEmpty() && removeFile(nativePath(path)))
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

namespace
{
// Writes content into a new hidden file beside path, flushed; its name, or a failure.
// The handle stays open (share mode 0) so that nobody else writes into it meanwhile.
bool createTemporary(const QString& folder, HANDLE* handle, QString* name, DWORD* code)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QString::fromLatin1(temporaryName());
        *handle = CreateFileW(nativePath(folder + QLatin1Char('/') + candidate).c_str(),
                              GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (*handle != INVALID_HANDLE_VALUE) {
            *name = candidate;
            return true;
        }
        *code = GetLastError();
        if (*code != ERROR_FILE_EXISTS && *code != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}
} // namespace

Status writeTextLines(const QString& path, const QList<QByteArray>& lines, LineEnd end)
{
    auto failed = [&](const QString& why, FailureKind kind = FailureKind::Io) -> Status {
        return Failure::of(kind, path, why, FailureStep::Writing);
    };
    if (Faults::hit(Op::WriteText, path))
        return failed(Faults::simulatedCause());
    const QByteArray lineEnd = end == LineEnd::CrLf ? QByteArray("\r\n") : QByteArray("\n");
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + lineEnd;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    HANDLE h = INVALID_HANDLE_VALUE;
    QString temporary;
    DWORD code = 0;
    if (!createTemporary(folder, &h, &temporary, &code))
        return failed(systemCause(code), Win::kindOf(code));
    const std::wstring temporaryPath = nativePath(folder + QLatin1Char('/') + temporary);
    // The old file is replaced only by a whole new one that is on the disk.
    const bool written = Win::writeFully(h, text.constData(), text.size());
    code = written ? 0 : GetLastError();
    const bool flushed = written && FlushFileBuffers(h);
    if (written && !flushed)
        code = GetLastError();
    CloseHandle(h);
    if (!flushed) {
        DeleteFileW(temporaryPath.c_str());
        return failed(written ? systemCause(code) : Win::writeCause(code), Win::kindOf(code));
    }
    // The hidden mark belonged to the waiting file, not to the script.
    SetFileAttributesW(temporaryPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temporaryPath.c_str(), nativePath(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
        DeleteFileW(temporaryPath.c_str());
        return failed(systemCause(code), Win::kindOf(code));
    }
    return ok();
}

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
    closeHandle(m_fd);
    if (!m_temporary.isEmpty())
        DeleteFileW(
            nativePath(m_folderPath + QLatin1Char('/') + QString::fromUtf8(m_temporary)).c_str());
    m_temporary.clear();
    closeHandle(m_folder);
}

bool Replacement::open(const QString& path)
{
    cancel();
    m_path = path;
    m_failure = {};
    m_written = 0;
    m_reserved = 0;
    m_replaced = false;
    // Through a symbolic link the file it points to is replaced, so the link stays.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return fail(FailureKind::Missing, missingText);
    if (Faults::hit(Op::Open, path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    const QFileInfo info(target);
    m_name = info.fileName().toUtf8();
    m_folderPath = info.absolutePath();
    m_folder = valueOf(holdFolder(nativePath(m_folderPath)));
    if (m_folder < 0)
        return fail(Win::kindOf(GetLastError()), systemCause());
    const DWORD attributes = attributesOf(nativePath(target));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND
                   ? fail(FailureKind::Missing, missingText)
                   : fail(Win::kindOf(GetLastError()), systemCause());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(FailureKind::NotOrdinary, QStringLiteral("it is not an ordinary file"));
    std::tie(m_device, m_inode) = identityOf(nativePath(target));
    return openTemporary();
}

bool Replacement::openTemporary()
{
    // Windows has no unnamed files: the new content has a hidden name from the start.
    HANDLE h = INVALID_HANDLE_VALUE;
    QString name;
    DWORD code = 0;
    if (!createTemporary(m_folderPath, &h, &name, &code))
        return fail(Win::kindOf(code), systemCause(code));
    m_fd = valueOf(h);
    m_temporary = name.toUtf8();
    return true;
}

bool Replacement::reserve(qint64 size)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Resize, m_path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    // Room set aside without a change of the length, so nothing is cut off at the end. Where
    // the file system cannot, the writes find out for themselves.
    if (size > 0 && !Faults::hit(Op::Allocate, m_path)) {
        FILE_ALLOCATION_INFO room;
        room.AllocationSize.QuadPart = size;
        if (SetFileInformationByHandle(handleOf(m_fd), FileAllocationInfo, &room, sizeof room))
            m_reserved = qMax(m_reserved, size);
        else if (const DWORD code = GetLastError();
                 code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
            return fail(FailureKind::NoSpace, systemCause(code));
    }
    return true;
}

bool Replacement::write(const char* data, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Write, m_path)) {
        [[maybe_unused]] const bool half = Win::writeFully(handleOf(m_fd), data, n / 2);
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    if (!Win::writeFully(handleOf(m_fd), data, n)) {
        const DWORD code = GetLastError();
        return fail(Win::kindOf(code), Win::writeCause(code));
    }
    m_written += n;
    return true;
}

// A rename, not ReplaceFileW. The file being replaced stays open, and so kept from every other
// reader and writer, until the new content has its name: the rename of POSIX (Windows 10 1809
// and later, on NTFS) takes the name of a file held so, as its handle shares deletion alone;
// ReplaceFileW opens the old file again to read what it carries over and is refused. Where
// that rename is not offered, MoveFileExW does it once the original is let go. What a rename
// loses, the program carries over itself: the attributes (with the archive mark of a changed
// content) and the creation time. Both leave the old file whole on a failure; the content is
// on the disk before, and MOVEFILE_WRITE_THROUGH returns only once the rename is.
bool Replacement::commit(BinaryFile* original)
{
    // Held until the new content has the name, or as long as the system allows; only read
    // from, so its close cannot lose data.
    const auto release = qScopeGuard([original] {
        if (original)
            (void)original->close();
    });
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Flush, m_path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    if (!FlushFileBuffers(handleOf(m_fd)))
        return fail(Win::kindOf(GetLastError()), systemCause());
    const QString folder = m_folderPath + QLatin1Char('/');
    const std::wstring target = nativePath(folder + QString::fromUtf8(m_name));
    const std::wstring replacement = nativePath(folder + QString::fromUtf8(m_temporary));
    // A new version put at the name meanwhile would be lost under the content of the old one.
    if (identityOf(target) != std::pair(m_device, m_inode))
        return fail(FailureKind::Io, QStringLiteral("another program replaced it meanwhile"));
    WIN32_FILE_ATTRIBUTE_DATA old;
    if (!GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &old))
        return fail(Win::kindOf(GetLastError()), systemCause());
    if (Faults::hit(Op::Rename, m_path))
        return fail(FailureKind::Io, Faults::simulatedCause());
    // The rename of POSIX, through the new file's own handle: it takes the name even while the
    // old file is held open (Windows 10 1809 and later, on NTFS). A bare name stays in the
    // folder.
    // FILE_RENAME_INFO as Windows 10 lays it out, with flags in place of a yes or no; the
    // headers offer it only to programs that need Windows 10 (FileRenameInfoEx is 22).
    struct RenameRequest {
        DWORD flags;
        HANDLE root;
        DWORD length;
        WCHAR name[1];
    };
    constexpr auto RenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
    const std::wstring name = QString::fromUtf8(m_name).toStdWString();
    std::vector<char> request(sizeof(RenameRequest) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<RenameRequest*>(request.data());
    info->flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->root = nullptr;
    info->length = DWORD(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->name);
    bool renamed =
        SetFileInformationByHandle(handleOf(m_fd), RenameInfoEx, info, DWORD(request.size()));
    DWORD code = renamed ? 0 : GetLastError();
    if (renamed) {
        m_temporary.clear();
        m_replaced = true;
    }
    if (Faults::hit(Op::Close, m_path)) {
        closeHandle(m_fd);
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    const bool closed = CloseHandle(handleOf(m_fd));
    const DWORD closeCode = GetLastError();
    m_fd = -1;
    if (!closed)
        return fail(Win::kindOf(closeCode), systemCause(closeCode));
    // Where the system has no such rename (FAT, Windows before 1809, Wine), the plain one,
    // which takes the name only of a file that nobody holds open: the original goes first.
    // Another run that opened the file in between finds the name changed at its own rename.
    if (!renamed) {
        if (original)
            (void)original->close();
        renamed = MoveFileExW(replacement.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        code = renamed ? 0 : GetLastError();
    }
    if (!renamed)
        return fail(Win::kindOf(code), systemCause(code));
    m_temporary.clear();
    m_replaced = true;
    // The new file came with the hidden mark of the waiting one and a creation time of now.
    const DWORD wanted =
        (old.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE;
    HANDLE h = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    const bool timed =
        h != INVALID_HANDLE_VALUE && SetFileTime(h, &old.ftCreationTime, nullptr, nullptr);
    const DWORD timeCode = GetLastError();
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (!timed)
        return fail(Win::kindOf(timeCode), systemCause(timeCode));
    if (!SetFileAttributesW(target.c_str(), wanted))
        return fail(Win::kindOf(GetLastError()), systemCause());
    if (const int c = folderFlushFault(m_folderPath); c != 0)
        return fail(Win::kindOf(DWORD(c)), systemCause(DWORD(c)));
    cancel();
    return true;
}

Status flushFolderOf(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    // Nothing to flush, but a folder that is not there is a failure here as on POSIX.
    if (attributesOf(nativePath(folder)) == INVALID_FILE_ATTRIBUTES)
        return systemFailure(file).during(FailureStep::Flushing);
    if (const int code = folderFlushFault(folder); code != 0)
        return systemFailure(file, DWORD(code)).during(FailureStep::Flushing);
    return ok();
}

Folder::Folder() = default;

Folder::~Folder()
{
    closeHandle(m_fd);
}

bool Folder::openOf(const QString& file)
{
    closeHandle(m_fd);
    m_inMemory = false;
    m_failure = {};
    // The folder as the caller wrote it, so that the files' paths in messages stay theirs.
    const qsizetype slash =
        qMax(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    m_prefix = file.left(slash + 1);
    m_name = file.mid(slash + 1);
    const QString folder = m_prefix.isEmpty() ? QStringLiteral(".") : m_prefix;
    m_fd = valueOf(holdFolder(nativePath(folder)));
    if (m_fd < 0) {
        m_failure = systemFailure(folder).during(FailureStep::Opening);
        return false;
    }
    return true;
}

QString Folder::filePath(const QString& name) const
{
    return m_prefix + name;
}

qint64 Folder::length(const QString& name) const
{
    if (m_fd < 0 || name.isEmpty())
        return -1;
    return lengthOf(inFolder(m_fd, name));
}

Status Folder::remove(const QString& name) const
{
    const QString path = filePath(name);
    if (Faults::hit(Op::Remove, name))
        return simulated(path).during(FailureStep::Removing);
    if (m_fd < 0)
        return Failure::of(FailureKind::Io, path, QStringLiteral("its folder is not open"),
                           FailureStep::Removing);
    if (removeFile(inFolder(m_fd, name)))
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
    if (MoveFileExW(inFolder(m_fd, from).c_str(), inFolder(m_fd, to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ok();
    return systemFailure(path).during(FailureStep::Writing);
}

Status Folder::flush() const
{
    const QString path = m_prefix.isEmpty() ? QStringLiteral(".") : m_prefix;
    if (m_fd < 0)
        return Failure::of(FailureKind::Io, path, QStringLiteral("its folder is not open"),
                           FailureStep::Flushing);
    if (const int code = folderFlushFault(QFileInfo(path).absoluteFilePath()); code != 0)
        return systemFailure(filePath(m_name), DWORD(code)).during(FailureStep::Flushing);
    return ok();
}

bool Folder::sameFile(const QString& name, const QString& path) const
{
    // One file has one volume and one index there, whatever names it has.
    const auto identity = [](const std::wstring& native, BY_HANDLE_FILE_INFORMATION* about) {
        HANDLE h = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool known = GetFileInformationByHandle(h, about);
        CloseHandle(h);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION here, there;
    return m_fd >= 0 && identity(inFolder(m_fd, name), &here) &&
           identity(nativePath(path), &there) &&
           here.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
           here.nFileIndexHigh == there.nFileIndexHigh && here.nFileIndexLow == there.nFileIndexLow;
}

QList<Folder::Entry> Folder::entries(const QString& prefix) const
{
    QList<Entry> found;
    if (m_fd < 0)
        return found;
    // The listing of the held folder itself, with each file's index from the same call.
    const std::wstring self = inFolder(m_fd, QString());
    HANDLE dir = CreateFileW(self.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return found;
    BY_HANDLE_FILE_INFORMATION about;
    const quint64 volume =
        GetFileInformationByHandle(dir, &about) ? quint64(about.dwVolumeSerialNumber) : 0;
    alignas(8) char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(dir, next, buffer, sizeof buffer)) {
        next = FileIdBothDirectoryInfo;
        for (const char* at = buffer;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const QString name =
                QString::fromWCharArray(e->FileName, int(e->FileNameLength / sizeof(wchar_t)));
            if (name.startsWith(prefix)) {
                Entry entry;
                entry.name = name;
                if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    entry.type = Entry::Type::Other;
                } else if (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                    // For a reparse point the listing holds its tag where extended attributes
                    // would stand; other kinds than a link are left to a look-up.
                    if (e->EaSize == IO_REPARSE_TAG_SYMLINK)
                        entry.type = Entry::Type::Link;
                } else {
                    entry.type = Entry::Type::File;
                    entry.device = volume;
                    entry.inode = quint64(e->FileId.QuadPart);
                }
                found.append(entry);
            }
            if (e->NextEntryOffset == 0)
                break;
            at += e->NextEntryOffset;
        }
    }
    CloseHandle(dir);
    return found;
}

std::pair<quint64, quint64> Folder::identity(const QString& path)
{
    return path.isEmpty() ? std::pair<quint64, quint64>(0, 0) : identityOf(nativePath(path));
}

BinaryFile::BinaryFile() = default;

BinaryFile::~BinaryFile()
{
    // A caller that needs to know how the close went has closed the file itself.
    (void)close();
}

bool BinaryFile::openTemporary(const Folder& folder, const QString& finalName)
{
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

// Windows has no unnamed files: openTemporary() gave the file its hidden name.
bool BinaryFile::nameTemporary(const Folder&)
{
    return true;
}

QString BinaryFile::fileName() const
{
    return m_path.mid(
        qMax(m_path.lastIndexOf(QLatin1Char('/')), m_path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

SystemHandle BinaryFile::handle() const
{
    return m_fd;
}

bool BinaryFile::isOpen() const
{
    return m_fd >= 0;
}

// Unshared: while the file is open here, any other open of it for reading or writing, by this
// program or another, fails at once with a sharing violation, reported as "in use" rather than
// waited for.
bool BinaryFile::openFile(const QString& path, Create create, bool* existed, const Folder* folder,
                          const QString& name)
{
    // Reopening lets go of the file before; its close is the caller's to check first.
    (void)close();
    m_path = path;
    m_failure = {};
    if (existed)
        *existed = false;
    if (folder && !folder->isOpen())
        return fail(FailureKind::Io, QStringLiteral("its folder is not open"));
    // Within a folder, the name is found in the folder held since it was opened.
    const std::wstring native = folder ? inFolder(folder->handle(), name) : nativePath(path);
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    // No reader and no writer besides this handle; only a rename or a delete of the name,
    // which POSIX allows as well, and which the file's own replacement needs (see commit()).
    const DWORD unshared = FILE_SHARE_DELETE;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool created = false;
    if (create == Create::Always) {
        h = CreateFileW(native.c_str(), access, unshared, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // Something at the name is the caller's to deal with; it is no fault of the open.
        if (h == INVALID_HANDLE_VALUE &&
            (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
            if (existed)
                *existed = true;
            return fail(FailureKind::Exists, QStringLiteral("the file exists"));
        }
        created = h != INVALID_HANDLE_VALUE;
    }
    if (Faults::hit(Op::Open, faultName())) {
        if (created) {
            CloseHandle(h);
            DeleteFileW(native.c_str());
        }
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    if (create == Create::ReadOnly) {
        // Others may read it meanwhile, but nobody may write it.
        h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | unshared, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else if (create != Create::Always) {
        h = CreateFileW(native.c_str(), access, unshared, nullptr,
                        create == Create::IfMissing ? OPEN_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        created = h != INVALID_HANDLE_VALUE && create == Create::IfMissing &&
                  GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if ((why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) && create == Create::Never)
            return fail(FailureKind::Missing, missingText);
        if (why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION)
            return fail(FailureKind::InUse, inUseText);
        if (why == ERROR_ACCESS_DENIED && isReadOnly(native))
            return fail(FailureKind::ReadOnly, readOnlyText);
        const DWORD a = attributesOf(native);
        if (why == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
            (a & FILE_ATTRIBUTE_DIRECTORY))
            return fail(FailureKind::NotOrdinary, QStringLiteral("it is a folder"));
        return fail(Win::kindOf(why), systemCause(why));
    }
    qint64 sizeAtOpen = 0;
    if (!created) {
        // An administrator, or Wine run by root, may open a read-only file for writing all the
        // same; the attribute is the user's word, and the file is left alone.
        BY_HANDLE_FILE_INFORMATION about;
        if (!GetFileInformationByHandle(h, &about)) {
            const DWORD why = GetLastError();
            CloseHandle(h);
            return fail(Win::kindOf(why), systemCause(why));
        }
        if (create != Create::ReadOnly && (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            CloseHandle(h);
            return fail(FailureKind::ReadOnly, readOnlyText);
        }
        // Only an ordinary file is read: a device (NUL, COM1) or a pipe could block the run.
        if (create == Create::ReadOnly && GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return fail(FailureKind::NotOrdinary, QStringLiteral("it is not an ordinary file"));
        }
        sizeAtOpen = (qint64(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
    }
    m_fd = valueOf(h);
    m_sizeAtOpen = sizeAtOpen;
    m_inMemory = false;
    return true;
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
    const qint64 got = Win::readFully(handleOf(m_fd), data, maxBytes);
    if (got < 0)
        fail(Win::kindOf(GetLastError()), systemCause());
    return got;
}

bool BinaryFile::write(const char* data, qint64 n)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Write, faultName())) {
        [[maybe_unused]] const bool half = Win::writeFully(handleOf(m_fd), data, n / 2);
        return fail(FailureKind::Io, Faults::simulatedCause());
    }
    if (!Win::writeFully(handleOf(m_fd), data, n)) {
        const DWORD code = GetLastError();
        return fail(Win::kindOf(code), Win::writeCause(code));
    }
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
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!SetFilePointerEx(handleOf(m_fd), to, nullptr, FILE_BEGIN))
        return fail(Win::kindOf(GetLastError()), systemCause());
    return true;
}

bool BinaryFile::resize(qint64 size)
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Resize, faultName()))
        return fail(FailureKind::Io, Faults::simulatedCause());
    // Sets the length without moving the position, as ftruncate does.
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(handleOf(m_fd), FileEndOfFileInfo, &end, sizeof end))
        return fail(Win::kindOf(GetLastError()), systemCause());
    return true;
}

qint64 BinaryFile::size() const
{
    LARGE_INTEGER size;
    if (m_fd < 0 || !GetFileSizeEx(handleOf(m_fd), &size))
        return -1;
    return size.QuadPart;
}

bool BinaryFile::startWriteback(qint64 from, qint64 n)
{
    // Windows writes back on its own; flush() waits for it.
    Q_UNUSED(from);
    Q_UNUSED(n);
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    return true;
}

bool BinaryFile::flush()
{
    if (m_fd < 0)
        return fail(FailureKind::Io, notOpenText);
    if (Faults::hit(Op::Flush, faultName()))
        return fail(FailureKind::Io, Faults::simulatedCause());
    if (!FlushFileBuffers(handleOf(m_fd)))
        return fail(Win::kindOf(GetLastError()), systemCause());
    return true;
}

bool BinaryFile::close()
{
    if (m_fd < 0)
        return true;
    const bool injectedFault = Faults::hit(Op::Close, faultName());
    const bool closed = CloseHandle(handleOf(m_fd));
    const DWORD code = GetLastError();
    m_fd = -1;
    m_sizeAtOpen = -1;
    m_inMemory = false;
    if (injectedFault)
        return fail(FailureKind::Io, Faults::simulatedCause());
    if (!closed)
        return fail(Win::kindOf(code), systemCause(code));
    return true;
}

} // namespace Files
