#include "platform/SystemCalls.h"

#include "platform/FileFaults.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <windows.h>

// The Windows calls, one each, wide calls only: every name reaches the system as UTF-16,
// whatever the ANSI code page. A name within a folder is found through the folder's handle.
namespace Files::Sys
{

using Faults::Op;

namespace
{
// The path as the wide calls take it: absolute, with backslashes, and beyond the old limit of
// 260 characters in the \\?\ form, which the system passes on without parsing (so "." and
// ".." are resolved here first).
std::wstring nativePath(const QString& path)
{
    QString absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // The limit of a folder's path, 248, leaves room for a name of 8.3 characters in it.
    if (absolute.size() >= MAX_PATH - 12 && !absolute.startsWith(QLatin1String("\\\\?\\"))) {
        if (absolute.startsWith(QLatin1String("\\\\")))
            absolute = QLatin1String("\\\\?\\UNC\\") + absolute.mid(2);
        else
            absolute = QLatin1String("\\\\?\\") + absolute;
    }
    return absolute.toStdWString();
}

QString systemCause(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString cause = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed()
                          : QStringLiteral("error %1").arg(code);
    if (text)
        LocalFree(text);
    // The system ends its sentences; the messages go on after the cause.
    if (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    return cause;
}

// Read-only is the file's own mark, which the file layer looks at; a write-protected medium
// or a refused permission is a failure of the system like any other.
FailureKind kindOfCode(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FailureKind::Missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FailureKind::Exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FailureKind::NoSpace;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FailureKind::InUse;
    case ERROR_DIRECTORY:
        return FailureKind::NotOrdinary;
    default:
        return FailureKind::Io;
    }
}

HANDLE handleOf(qintptr h)
{
    return reinterpret_cast<HANDLE>(h);
}

qintptr valueOf(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<qintptr>(h);
}

// One call moves at most this much: ReadFile and WriteFile count in 32 bits.
constexpr qint64 Chunk = qint64(1) << 30;

// Reads until n bytes are in or the file ends: the count read, or -1 (GetLastError() says why).
qint64 readFully(HANDLE h, char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        DWORD got = 0;
        if (!ReadFile(h, data + total, DWORD(qMin(n - total, Chunk)), &got, nullptr))
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Writes all n bytes: 0, or the error. A write that takes no byte has no room for it (Wine
// says so without a code).
int writeFully(HANDLE h, const char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        DWORD put = 0;
        if (!WriteFile(h, data + total, DWORD(qMin(n - total, Chunk)), &put, nullptr))
            return int(GetLastError());
        if (put == 0)
            return int(ERROR_DISK_FULL);
        total += put;
    }
    return 0;
}

bool faulted(Op op, const QString& fault)
{
    return !fault.isEmpty() && Faults::hit(op, fault);
}

// GetLastError() of a call that failed, as this layer's code.
int lastError()
{
    return int(GetLastError());
}

// The paths the held folders were opened by, for where the system cannot say a folder's path
// from its handle (Wine beyond 260 characters answers ERROR_MORE_DATA to any buffer).
std::mutex openedLock;
std::map<Handle, std::wstring> openedFolders;

void remember(Handle folder, const std::wstring& path)
{
    const std::lock_guard<std::mutex> hold(openedLock);
    openedFolders[folder] = path;
}

void forget(Handle folder)
{
    const std::lock_guard<std::mutex> hold(openedLock);
    openedFolders.erase(folder);
}

// The path of the named file in a held folder, found through the folder's handle itself, so
// that a folder renamed meanwhile is still the one meant; else by the path it was opened by.
std::wstring inFolder(Handle folder, const QString& name)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handleOf(folder), path.data(), DWORD(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 && GetLastError() == ERROR_MORE_DATA && path.size() < 32768) {
            path.resize(32768);
            continue;
        }
        if (n == 0 || n >= 32768) {
            const std::lock_guard<std::mutex> hold(openedLock);
            const auto known = openedFolders.find(folder);
            if (known == openedFolders.end())
                return {};
            path = known->second;
            break;
        }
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

std::wstring pathOf(Handle folder, const QString& name)
{
    return folder < 0 ? nativePath(name) : inFolder(folder, name);
}

quint64 timeOf(const FILETIME& t)
{
    return (quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
} // namespace

int ioError()
{
    return int(ERROR_GEN_FAILURE);
}

QString words(int code)
{
    return systemCause(DWORD(code));
}

FailureKind kindOf(int code)
{
    return kindOfCode(DWORD(code));
}

bool denied(int code)
{
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
}

bool notOffered(int code)
{
    return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER ||
           code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED;
}

namespace
{
// Held so that it cannot be renamed or removed meanwhile, and names opened in it later are
// found where the path pointed at the start.
int openFolderNative(const std::wstring& native, Handle* folder)
{
    *folder = valueOf(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (*folder < 0)
        return lastError();
    remember(*folder, native);
    return 0;
}
} // namespace

int openFolder(const QString& path, Handle* folder)
{
    return openFolderNative(nativePath(path), folder);
}

int openFolderAt(Handle base, const QString& path, Handle* folder)
{
    if (base < 0 || QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char('/')) ||
        path.startsWith(QLatin1Char('\\')))
        return openFolder(path, folder);
    // A path within the folder may hold "..", which the \\?\ form passes on unresolved: the
    // folder's path goes back to its plain form, and nativePath() resolves it as Windows does.
    QString within = QString::fromStdWString(inFolder(base, path));
    if (within.startsWith(QLatin1String("\\\\?\\UNC\\")))
        within = QLatin1String("\\\\") + within.mid(8);
    else if (within.startsWith(QLatin1String("\\\\?\\")))
        within = within.mid(4);
    return openFolderNative(nativePath(within), folder);
}

int linkTarget(Handle folder, const QString& name, QString* target)
{
    target->clear();
    if (name.isEmpty())
        return int(ERROR_FILE_NOT_FOUND);
    const QString path = QString::fromStdWString(pathOf(folder, name));
    const DWORD attributes = GetFileAttributesW(path.toStdWString().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    const QFileInfo link(path);
    if (link.isSymLink())
        *target = QDir::toNativeSeparators(link.symLinkTarget());
    return 0;
}

bool inMemory(Handle)
{
    return false;
}

int list(Handle folder, const QStringList& prefixes, QList<QList<Folder::Entry>>* found)
{
    found->clear();
    found->resize(prefixes.size());
    // The listing of the held folder itself, with each file's index from the same call.
    HANDLE dir = CreateFileW(inFolder(folder, QString()).c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return lastError();
    BY_HANDLE_FILE_INFORMATION about;
    const quint64 volume =
        GetFileInformationByHandle(dir, &about) ? quint64(about.dwVolumeSerialNumber) : 0;
    alignas(8) char buffer[64 * 1024];
    using Type = Folder::Entry::Type;
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(dir, next, buffer, sizeof buffer)) {
        next = FileIdBothDirectoryInfo;
        for (const char* at = buffer;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const QString name =
                QString::fromWCharArray(e->FileName, int(e->FileNameLength / sizeof(wchar_t)));
            Folder::Entry entry;
            entry.name = name;
            if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                entry.type = Type::Other;
            } else if (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // For a reparse point the listing holds its tag where extended attributes
                // would stand; other kinds than a link are left to a look-up.
                if (e->EaSize == IO_REPARSE_TAG_SYMLINK)
                    entry.type = Type::Link;
            } else {
                entry.type = Type::File;
                entry.device = volume;
                entry.inode = quint64(e->FileId.QuadPart);
            }
            for (qsizetype i = 0; i < prefixes.size(); ++i) {
                if (name.startsWith(prefixes.at(i)))
                    (*found)[i].append(entry);
            }
            if (e->NextEntryOffset == 0)
                break;
            at += e->NextEntryOffset;
        }
    }
    CloseHandle(dir);
    return 0;
}

// Unshared: while a file is open for writing here, any other open of it for reading or
// writing, by this program or another, fails at once with a sharing violation. Only a rename
// or a delete of the name is allowed, which POSIX allows as well, and which the file's own
// replacement needs.
int openAt(Handle folder, const QString& name, Mode mode, Handle* file, bool* created,
           const QString& fault)
{
    *file = -1;
    *created = false;
    const std::wstring native = pathOf(folder, name);
    const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == Mode::CreateNew || mode == Mode::Temporary || mode == Mode::Private) {
        // The new content waits hidden, and with the right to be renamed through its handle.
        const bool temporary = mode != Mode::CreateNew;
        h = CreateFileW(native.c_str(), temporary ? readWrite | DELETE : readWrite,
                        FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        temporary ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
        // Something at the name is the caller's to deal with; it is no fault of the open.
        if (h == INVALID_HANDLE_VALUE)
            return lastError();
        if (faulted(Op::Open, fault)) {
            CloseHandle(h);
            DeleteFileW(native.c_str());
            return Injected;
        }
        *created = true;
        *file = valueOf(h);
        return 0;
    }
    // Another program may act just before an existing file is opened.
    Faults::before(Op::Open, fault);
    if (faulted(Op::Open, fault))
        return Injected;
    if (mode == Mode::Look) {
        h = CreateFileW(native.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else if (mode == Mode::Read) {
        // Others may read it meanwhile, but nobody may write it.
        h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        const bool orCreate = mode == Mode::WriteOrCreate;
        h = CreateFileW(native.c_str(), readWrite, FILE_SHARE_DELETE, nullptr,
                        orCreate ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        *created = h != INVALID_HANDLE_VALUE && orCreate && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    *file = valueOf(h);
    return 0;
}

int openUnnamed(Handle, bool, Handle* file, const QString& fault)
{
    // Windows has no unnamed files: a new content has a hidden name from the start.
    *file = -1;
    (void)faulted(Op::Unnamed, fault);
    return int(ERROR_NOT_SUPPORTED);
}

bool unnamedNotOffered(int code)
{
    return notOffered(code);
}

int linkUnnamed(Handle, Handle, const QString&, const QString&)
{
    return int(ERROR_NOT_SUPPORTED);
}

int read(Handle file, char* data, qint64 maxBytes, qint64* got, const QString& fault)
{
    *got = 0;
    if (faulted(Op::Read, fault))
        return Injected;
    const qint64 n = readFully(handleOf(file), data, maxBytes);
    if (n < 0)
        return lastError();
    *got = n;
    return 0;
}

int write(Handle file, const char* data, qint64 n, const QString& fault)
{
    if (faulted(Op::Write, fault)) {
        [[maybe_unused]] const int half = writeFully(handleOf(file), data, n / 2);
        return Injected;
    }
    return writeFully(handleOf(file), data, n);
}

int seek(Handle file, qint64 position, const QString& fault)
{
    if (faulted(Op::Seek, fault))
        return Injected;
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(handleOf(file), to, nullptr, FILE_BEGIN) ? 0 : lastError();
}

int truncate(Handle file, qint64 size, const QString& fault)
{
    if (faulted(Op::Resize, fault))
        return Injected;
    // Sets the length without moving the position, as ftruncate does.
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : lastError();
}

int allocate(Handle file, qint64 size, const QString& fault)
{
    if (faulted(Op::Resize, fault))
        return Injected;
    if (faulted(Op::Allocate, fault))
        return int(ERROR_NOT_SUPPORTED);
    // Room set aside without a change of the length, so nothing is cut off at the end.
    FILE_ALLOCATION_INFO room;
    room.AllocationSize.QuadPart = size;
    if (SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &room, sizeof room))
        return 0;
    // Only a full disk counts; elsewhere the writes find out for themselves.
    const int code = lastError();
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? code
                                                                     : int(ERROR_NOT_SUPPORTED);
}

int startWriteback(Handle, qint64, qint64)
{
    // Windows writes back on its own; a flush waits for it.
    return 0;
}

int syncData(Handle file, const QString& fault)
{
    return sync(file, fault);
}

int sync(Handle file, const QString& fault)
{
    if (faulted(Op::Flush, fault))
        return Injected;
    return FlushFileBuffers(handleOf(file)) ? 0 : lastError();
}

int syncFileSystem(Handle, const QStringList&, int* failedAt)
{
    // A volume's flush needs the administrator: each file is flushed on its own.
    *failedAt = -1;
    return ERROR_NOT_SUPPORTED;
}

int close(Handle file, const QString& fault)
{
    const bool injected = faulted(Op::Close, fault);
    forget(file);
    const bool closed = CloseHandle(handleOf(file));
    const int code = lastError();
    if (injected)
        return Injected;
    return closed ? 0 : code;
}

int lock(Handle, bool, const QString& fault)
{
    // The share modes of the open keep others out already.
    if (faulted(Op::Lock, fault))
        return int(ERROR_NOT_SUPPORTED);
    return 0;
}

bool locksNotOffered(int code)
{
    return notOffered(code);
}

int stat(Handle file, Stat* about)
{
    HANDLE h = handleOf(file);
    *about = Stat();
    BY_HANDLE_FILE_INFORMATION info;
    // A device (NUL, COM1) or a pipe answers with a type other than a disk file.
    if (GetFileType(h) != FILE_TYPE_DISK)
        return 0;
    if (!GetFileInformationByHandle(h, &info))
        return lastError();
    about->type =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Stat::Type::Folder : Stat::Type::File;
    about->size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    about->device = quint64(info.dwVolumeSerialNumber);
    about->inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // The read-only mark is the user's word, even for an administrator (or Wine run by root)
    // who may write the file all the same.
    about->writable = !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    about->hidden = (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    about->attributes = quint32(info.dwFileAttributes);
    about->created = timeOf(info.ftCreationTime);
    // FILETIME counts tenths of microseconds from 1601.
    about->modified = qint64(timeOf(info.ftLastWriteTime) / 10000000) - 11644473600LL;
    return 0;
}

int statAt(Handle folder, const QString& name, Stat* about)
{
    if (name.isEmpty())
        return int(ERROR_FILE_NOT_FOUND);
    // Opened for its attributes only, shared with everyone.
    HANDLE h = CreateFileW(pathOf(folder, name).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    const int code = stat(valueOf(h), about);
    CloseHandle(h);
    return code;
}

int removeAt(Handle folder, const QString& name, const QString& fault)
{
    if (faulted(Op::Remove, fault))
        return Injected;
    if (name.isEmpty())
        return int(ERROR_FILE_NOT_FOUND);
    const std::wstring native = pathOf(folder, name);
    if (DeleteFileW(native.c_str()))
        return 0;
    // A file goes whatever its read-only mark says, as on POSIX: that mark guards the
    // content, and the folder's permissions decide on its names. The mark comes back if the
    // file stays.
    const int code = lastError();
    const DWORD a = GetFileAttributesW(native.c_str());
    if (code != ERROR_ACCESS_DENIED || a == INVALID_FILE_ATTRIBUTES ||
        !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY))
        return code;
    if (SetFileAttributesW(native.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY)) &&
        DeleteFileW(native.c_str()))
        return 0;
    const int again = lastError();
    SetFileAttributesW(native.c_str(), a);
    return again;
}

int exchangeAt(Handle, const QString&, const QString&, const QString& fault)
{
    // Windows swaps no names in one step; the renames that follow stand in, fault and all.
    Faults::before(Op::Rename, fault);
    if (faulted(Op::Rename, fault))
        return Injected;
    (void)faulted(Op::Exchange, fault);
    return int(ERROR_NOT_SUPPORTED);
}

int renameAt(Handle folder, const QString& from, const QString& to, bool replace,
             const QString& fault)
{
    Faults::before(Op::Rename, fault);
    if (faulted(Op::Rename, fault))
        return Injected;
    // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(pathOf(folder, from).c_str(), pathOf(folder, to).c_str(), flags)
               ? 0
               : lastError();
}

namespace
{
// The path in the system's own form (\??\C:\...), from the one the wide calls take.
std::wstring systemPath(const std::wstring& path)
{
    const auto starts = [&path](const wchar_t* prefix) { return path.rfind(prefix, 0) == 0; };
    if (starts(L"\\\\?\\UNC\\"))
        return L"\\??\\UNC\\" + path.substr(8);
    if (starts(L"\\\\?\\"))
        return L"\\??\\" + path.substr(4);
    if (starts(L"\\\\"))
        return L"\\??\\UNC\\" + path.substr(2);
    return L"\\??\\" + path;
}
} // namespace

// The rename of POSIX, through the file's own handle: it takes the name even while the old
// file is held open (Windows 10 1809 and later, on NTFS), as its handle shares deletion alone.
// ReplaceFileW would open the old file again and be refused. Where that rename is missing
// (FAT, older Windows, Wine) the plain one through the handle serves, which replaces only a
// file that nobody holds open.
int renameOpen(Handle file, Handle folder, const QString& to, bool replace, const QString& fault)
{
    Faults::before(Op::Rename, fault);
    if (faulted(Op::Rename, fault))
        return Injected;
    // FILE_RENAME_INFO as Windows 10 lays it out, with flags in place of a yes or no; the
    // headers offer it only to programs that need Windows 10 (FileRenameInfoEx is 22). A bare
    // name stays in the folder.
    struct RenameRequest {
        DWORD flags;
        HANDLE root;
        DWORD length;
        WCHAR name[1];
    };
    constexpr auto RenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
    constexpr DWORD ReplaceIfExists = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
    constexpr DWORD PosixSemantics = 0x2;  // FILE_RENAME_FLAG_POSIX_SEMANTICS
    const std::wstring name = to.toStdWString();
    std::vector<char> request(sizeof(RenameRequest) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<RenameRequest*>(request.data());
    info->flags = PosixSemantics | (replace ? ReplaceIfExists : 0);
    info->root = nullptr;
    info->length = DWORD(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->name);
    if (SetFileInformationByHandle(handleOf(file), RenameInfoEx, info, DWORD(request.size())))
        return 0;
    int code = lastError();
    const auto taken = [](int c) { return c == ERROR_ALREADY_EXISTS || c == ERROR_FILE_EXISTS; };
    if (!taken(code)) {
        // The plain request has a yes or no where the flags stood, and takes the system's own
        // form of the whole path: a bare name would be looked for in the working folder.
        const std::wstring path = systemPath(pathOf(folder, to));
        request.assign(sizeof(RenameRequest) + path.size() * sizeof(wchar_t), 0);
        info = reinterpret_cast<RenameRequest*>(request.data());
        info->flags = replace ? 1 : 0;
        info->root = nullptr;
        info->length = DWORD(path.size() * sizeof(wchar_t));
        std::copy(path.begin(), path.end(), info->name);
        if (SetFileInformationByHandle(handleOf(file), FileRenameInfo, info, DWORD(request.size())))
            return 0;
        code = lastError();
    }
    // A name that is taken stays taken; any other refusal leaves the rename to MoveFileExW.
    return taken(code) ? code : int(ERROR_NOT_SUPPORTED);
}

bool renameUnderOpenFile()
{
    return false;
}

int holdAt(Handle folder, const QString& name, Handle* held)
{
    *held = -1;
    if (name.isEmpty())
        return int(ERROR_FILE_NOT_FOUND);
    // Deletion, which any rename or replacement of the name needs, is shared with nobody;
    // reading and writing with everyone, as the file's own readers and writers hold it already.
    HANDLE h = CreateFileW(pathOf(folder, name).c_str(),
                           DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    *held = valueOf(h);
    return 0;
}

int removeOpen(Handle file, const QString& fault)
{
    if (faulted(Op::Remove, fault))
        return Injected;
    const HANDLE h = handleOf(file);
    FILE_DISPOSITION_INFO gone;
    gone.DeleteFile = TRUE;
    if (SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone))
        return 0;
    // A read-only mark refuses it, as it does DeleteFileW: removeAt() says why it goes all the
    // same. The mark comes back if the file stays.
    const int code = lastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (code != ERROR_ACCESS_DENIED || !GetFileInformationByHandle(h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return code;
    const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                           FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = info.dwFileAttributes & settable & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) &&
        SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone))
        return 0;
    const int again = lastError();
    basic.FileAttributes = info.dwFileAttributes & settable;
    SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    return again;
}

int flushFolder(Handle, const QString& folderPath)
{
    // Windows offers programs no flush of a folder's entries: NTFS keeps them in its journal,
    // and a rename is written through. What remains are the fault points the tests name.
    if (faulted(Op::FolderFlush, folderPath))
        return 0; // as where there is no folder flush: nothing to do
    if (faulted(Op::Flush, folderPath))
        return int(ERROR_WRITE_FAULT);
    return 0;
}

int carryOver(Handle file, const Stat* old, const QString&)
{
    // The hidden mark belonged to the waiting file. A replacement keeps the old file's
    // attributes, with the archive mark of a changed content, and its creation time; zero
    // times stay as they are.
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (old) {
        // Only the marks a program may set: compression, a reparse point and the like belong
        // to the old file's own record.
        const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
        basic.FileAttributes |= old->attributes & settable;
        basic.CreationTime.QuadPart = LONGLONG(old->created);
    }
    return SetFileInformationByHandle(handleOf(file), FileBasicInfo, &basic, sizeof basic)
               ? 0
               : lastError();
}

} // namespace Files::Sys
