#pragma once
// What the Windows file calls share: wide paths in the form the system takes for any length,
// the system's words for an error and its kind, and reads and writes that go on until all
// bytes are through. For the file layer's own files only.
#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <windows.h>

namespace Files::Win
{

// The path as the wide calls take it: absolute, with backslashes, and beyond the old limit of
// 260 characters in the \\?\ form, which the system passes on without parsing (so "." and
// ".." are resolved here first).
inline std::wstring nativePath(const QString& path)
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

inline QString systemCause(DWORD code = GetLastError())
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
inline FailureKind kindOf(DWORD code)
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

inline HANDLE handleOf(qintptr h)
{
    return reinterpret_cast<HANDLE>(h);
}

inline qintptr valueOf(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<qintptr>(h);
}

// One call moves at most this much: ReadFile and WriteFile count in 32 bits.
constexpr qint64 Chunk = qint64(1) << 30;

// Reads until n bytes are in or the file ends: the count read, or -1 (GetLastError() says why).
inline qint64 readFully(HANDLE h, char* data, qint64 n)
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

// Writes all n bytes: true, or false (GetLastError() says why, 0 when the system took none).
inline bool writeFully(HANDLE h, const char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        DWORD put = 0;
        if (!WriteFile(h, data + total, DWORD(qMin(n - total, Chunk)), &put, nullptr))
            return false;
        if (put == 0) {
            SetLastError(0);
            return false;
        }
        total += put;
    }
    return true;
}

inline QString writeCause(DWORD code = GetLastError())
{
    return code == 0 ? QStringLiteral("nothing could be written") : systemCause(code);
}

} // namespace Files::Win
