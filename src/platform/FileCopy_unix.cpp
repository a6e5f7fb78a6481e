#include "platform/FileCopy.h"

#include "platform/FileFaults.h"
#include "platform/SystemCalls.h"

#include <QtGlobal>

#include <memory>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace Files
{

namespace
{
constexpr qint64 PlainChunk = 128 * 1024;
// Below this the kernel copy costs more in setting up than in copying: a read and a write
// through one buffer of the program are cheaper.
constexpr qint64 SmallCopy = 64 * 1024;
constexpr size_t PageSize = 4096;

// One buffer for the whole program, made when first needed; its size is fixed.
char* plainBuffer()
{
    struct PageFree {
        void operator()(char* p) const { ::operator delete(p, std::align_val_t(PageSize)); }
    };
    static const std::unique_ptr<char, PageFree> buffer(static_cast<char*>(
        ::operator new(size_t(PlainChunk), std::align_val_t(PageSize), std::nothrow)));
    return buffer.get();
}

struct Copier {
    Copier(BinaryFile& f, BinaryFile& t) : from(f), to(t) {}
    BinaryFile& from;
    BinaryFile& to;
    CopySide side = CopySide::None;
    Failure failure;
    char* buffer = nullptr;
    bool kernel = true;

    bool failedOn(CopySide s, FailureKind kind, const QString& why)
    {
        side = s;
        const bool reading = s == CopySide::Read;
        failure = Failure::of(kind, reading ? from.path() : to.path(), why,
                              reading ? FailureStep::Reading : FailureStep::Writing);
        return false;
    }
    // A failure of the system on that side, from its code.
    bool failedOn(CopySide s, int code)
    {
        side = s;
        const bool reading = s == CopySide::Read;
        failure = Sys::failure(code, reading ? from.path() : to.path(),
                               reading ? FailureStep::Reading : FailureStep::Writing);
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
                buffer = plainBuffer();
                if (!buffer)
                    return failedOn(CopySide::Read, FailureKind::Io,
                                    QStringLiteral("out of memory"));
            }
            // The copy's faults are its own (see copy()): these calls have none.
            qint64 got = 0;
            if (const int code = Sys::read(in, buffer, qMin(want, PlainChunk), &got, QString()))
                return failedOn(CopySide::Read, code);
            if (got == 0)
                return true;
            if (const int code = Sys::write(out, buffer, got, QString()))
                return failedOn(CopySide::Write, code);
            done += got;
            if (got < qMin(want, PlainChunk))
                return true;
        }
        return true;
    }
};
} // namespace

qint64 copy(BinaryFile& from, BinaryFile& to, qint64 n, CopySide* failed, Failure* error)
{
    Copier c(from, to);
    qint64 done = 0;
    if (!from.isOpen() || !to.isOpen()) {
        c.failedOn(from.isOpen() ? CopySide::Write : CopySide::Read, FailureKind::Io,
                   QStringLiteral("the file is not open"));
    } else if (n > 0) {
        CopySide injected = CopySide::None;
        if (Faults::hit(Faults::Op::Read, from.faultName()))
            injected = CopySide::Read;
        else if (Faults::hit(Faults::Op::Write, to.faultName()))
            injected = CopySide::Write;
        c.kernel = n > SmallCopy;
        const bool ok = c.run(injected == CopySide::None ? n : n / 2, done);
        if (ok && injected != CopySide::None)
            c.failedOn(injected, FailureKind::Io, Faults::simulatedCause());
    }
    if (failed)
        *failed = c.side;
    if (error)
        *error = c.failure;
    return done;
}

int openFilesAllowed(int wanted)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        wanted = int(qMin<rlim_t>(rlim_t(wanted), limit.rlim_cur / 4));
    return qMax(1, wanted);
}

Writeback::Writeback(int keepOpen) : m_keepOpen(openFilesAllowed(keepOpen)) {}

} // namespace Files
