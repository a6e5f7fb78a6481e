#pragma once
// What the POSIX file calls share: the system's words for an error, its kind, and reads and
// writes that go on until all bytes are through. For the file layer's own files only.
#include "platform/Failure.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Files::Posix
{

inline QString systemCause(int code = errno)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

inline FailureKind kindOf(int code)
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

// Reads until n bytes are in or the file ends: the count read, or -1 with errno set.
inline qint64 readFully(int fd, char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        const ssize_t got = ::read(fd, data + total, size_t(qMin<qint64>(n - total, 1 << 30)));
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

// Writes all n bytes: true, or false with errno set (0 when the system took none).
inline bool writeFully(int fd, const char* data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        const ssize_t put = ::write(fd, data + total, size_t(qMin<qint64>(n - total, 1 << 30)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = 0;
            return false;
        }
        total += put;
    }
    return true;
}

// The words for a failed writeFully().
inline QString writeCause(int code = errno)
{
    return code == 0 ? QStringLiteral("nothing could be written") : systemCause(code);
}

} // namespace Files::Posix
