#include "platform/FileCopy.h"

#include "platform/FileFaults.h"
#include "platform/SystemCalls.h"

#include <QtGlobal>

#include <memory>

#include <windows.h>

namespace Files
{

namespace
{
// Windows copies between two open handles only through the program: one buffer of this size,
// made when first needed, carries every copy.
constexpr qint64 Chunk = 1024 * 1024;

char* buffer()
{
    static const std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t(Chunk)]);
    return bytes.get();
}
} // namespace

qint64 copy(BinaryFile& from, BinaryFile& to, qint64 n, CopySide* failed, Failure* error)
{
    CopySide side = CopySide::None;
    Failure failure;
    const auto failOn = [&](CopySide s, FailureKind kind, const QString& why) {
        side = s;
        const bool reading = s == CopySide::Read;
        failure = Failure::of(kind, reading ? from.path() : to.path(), why,
                              reading ? FailureStep::Reading : FailureStep::Writing);
    };
    qint64 done = 0;
    if (!from.isOpen() || !to.isOpen()) {
        failOn(from.isOpen() ? CopySide::Write : CopySide::Read, FailureKind::Io,
               QStringLiteral("the file is not open"));
    } else if (n > 0) {
        CopySide injected = CopySide::None;
        if (Faults::hit(Faults::Op::Read, from.faultName()))
            injected = CopySide::Read;
        else if (Faults::hit(Faults::Op::Write, to.faultName()))
            injected = CopySide::Write;
        const qint64 goal = injected == CopySide::None ? n : n / 2;
        char* const bytes = buffer();
        if (!bytes)
            failOn(CopySide::Read, FailureKind::Io, QStringLiteral("out of memory"));
        while (bytes && side == CopySide::None && done < goal) {
            const qint64 want = qMin(goal - done, Chunk);
            // The copy's faults are its own (see above): these calls have none.
            qint64 got = 0;
            if (const int code = Sys::read(from.handle(), bytes, want, &got, QString())) {
                side = CopySide::Read;
                failure = Sys::failure(code, from.path(), FailureStep::Reading);
                break;
            }
            if (const int code = got > 0 ? Sys::write(to.handle(), bytes, got, QString()) : 0) {
                side = CopySide::Write;
                failure = Sys::failure(code, to.path(), FailureStep::Writing);
                break;
            }
            done += got;
            if (got < want)
                break;
        }
        if (side == CopySide::None && injected != CopySide::None)
            failOn(injected, FailureKind::Io, Faults::simulatedCause());
    }
    if (failed)
        *failed = side;
    if (error)
        *error = failure;
    return done;
}

// Windows has no small limit of open handles to leave room under.
FilePages::~FilePages() = default;

// Windows has no file system in memory of its own: the caller writes the file as usual.
bool FilePages::map(BinaryFile&, qint64)
{
    return false;
}

qint64 FilePages::fill(BinaryFile&, qint64, qint64, bool, CopySide* failed, Failure* error) const
{
    if (failed)
        *failed = CopySide::Write;
    if (error)
        *error = Failure::of(FailureKind::Io, QString(), QStringLiteral("the file is not mapped"),
                             FailureStep::Writing);
    return 0;
}

void FilePages::see(qint64, qint64, const Seen&) const {}

int openFilesAllowed(int wanted)
{
    return qMax(1, wanted);
}

Writeback::Writeback(int keepOpen) : m_keepOpen(openFilesAllowed(keepOpen)) {}

} // namespace Files
