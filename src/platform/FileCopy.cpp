#include "platform/FileCopy.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <unistd.h>

namespace Files
{

namespace
{
constexpr qint64 PlainChunk = 128 * 1024;
constexpr size_t PageSize = 4096;

struct PageFree {
    void operator()(char* p) const { ::operator delete(p, std::align_val_t(PageSize)); }
};

QString systemCause()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The kernel moved the descriptors; tell the files where they are now.
bool resync(BinaryFile& file)
{
    const off_t at = ::lseek(file.handle(), 0, SEEK_CUR);
    if (at < 0)
        return errno == ESPIPE; // a pipe has no position to keep
    return file.seek(at);
}

struct Copier {
    Copier(BinaryFile& f, BinaryFile& t) : from(f), to(t) {}
    BinaryFile& from;
    BinaryFile& to;
    CopySide side = CopySide::None;
    QString cause;
    std::unique_ptr<char, PageFree> buffer;
    bool kernel = true;

    bool failedOn(CopySide s, const QString& why)
    {
        side = s;
        cause = why;
        return false;
    }

    // Copies exactly n bytes unless from ends first; adds to done what was copied.
    bool run(qint64 n, qint64& done)
    {
        const int in = from.handle();
        const int out = to.handle();
        const qint64 goal = done + n;
        while (done < goal) {
            const qint64 want = goal - done;
            if (kernel) {
                const ssize_t r = ::copy_file_range(in, nullptr, out, nullptr,
                                                    size_t(qMin<qint64>(want, 1 << 30)), 0);
                if (r > 0) {
                    done += r;
                    continue;
                }
                if (r == 0)
                    return true;
                if (errno == EINTR)
                    continue;
                // Not possible between these files, or a real fault: the plain copy below
                // goes on where this stopped and tells a read from a write failure.
                kernel = false;
                continue;
            }
            if (!buffer) {
                buffer.reset(static_cast<char*>(
                    ::operator new(size_t(PlainChunk), std::align_val_t(PageSize), std::nothrow)));
                if (!buffer)
                    return failedOn(CopySide::Read, QStringLiteral("out of memory"));
            }
            const ssize_t got = ::read(in, buffer.get(), size_t(qMin(want, PlainChunk)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return failedOn(CopySide::Read, systemCause());
            if (got == 0)
                return true;
            for (ssize_t put = 0; put < got;) {
                const ssize_t w = ::write(out, buffer.get() + put, size_t(got - put));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return failedOn(CopySide::Write,
                                    w < 0 ? systemCause() : QStringLiteral("nothing written"));
                put += w;
            }
            done += got;
        }
        return true;
    }
};
} // namespace

qint64 copy(BinaryFile& from, BinaryFile& to, qint64 n, CopySide* failed, QString* error)
{
    Copier c(from, to);
    qint64 done = 0;
    if (!from.isOpen() || !to.isOpen()) {
        c.failedOn(from.isOpen() ? CopySide::Write : CopySide::Read,
                   QStringLiteral("the file is not open"));
    } else if (n > 0) {
        CopySide injected = CopySide::None;
        if (Faults::hit(Faults::Op::Read))
            injected = CopySide::Read;
        else if (Faults::hit(Faults::Op::Write))
            injected = CopySide::Write;
        const bool ok = c.run(injected == CopySide::None ? n : n / 2, done);
        if (ok && injected != CopySide::None)
            c.failedOn(injected, QStringLiteral("simulated failure"));
        if (!resync(from) && c.side == CopySide::None)
            c.failedOn(CopySide::Read, from.errorString());
        if (!resync(to) && c.side == CopySide::None)
            c.failedOn(CopySide::Write, to.errorString());
    }
    if (failed)
        *failed = c.side;
    if (error)
        *error = c.cause;
    return done;
}

} // namespace Files
