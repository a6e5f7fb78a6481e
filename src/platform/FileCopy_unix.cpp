#include "platform/FileCopy.h"

#include "platform/FileFaults.h"
#include "platform/SystemCalls.h"

#include <QtGlobal>

#include <memory>
#include <new>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace Files
{

namespace
{
constexpr qint64 PlainChunk = 128 * 1024;
// Below this the kernel copy costs more in setting up than in copying: a read and a write
// through one buffer of the program are cheaper.
constexpr qint64 SmallCopy = 64 * 1024;
constexpr size_t PageSize = 4096;
// A fill reads this much at a time, and the bytes are seen this much at a time: whatever
// reads them finds them in the caches.
constexpr qint64 FillPiece = 256 * 1024;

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

// Lets the pages of a range of a mapping go from the program's memory as a reader or a writer
// moves on through it; they stay the file's. A page shared with the range beside is only read
// in again from the file, should that range still want it.
class LetGo
{
public:
    LetGo(char* pages, qint64 from) : m_pages(pages), m_next(pageAt(from)) {}
    // The pages wholly before at are done with.
    void before(qint64 at) { release(pageAt(at)); }
    // The range ends at end: its last page is done with too.
    void end(qint64 end) { release(pageAt(end + qint64(PageSize) - 1)); }

private:
    char* pageAt(qint64 at) const { return m_pages + at / qint64(PageSize) * qint64(PageSize); }
    void release(char* upTo)
    {
        if (upTo > m_next) {
            (void)::madvise(m_next, size_t(upTo - m_next), MADV_DONTNEED);
            m_next = upTo;
        }
    }
    char* m_pages;
    char* m_next; // the first page not let go of
};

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

    // Reads n bytes into the mapped pages of to at offset; adds to done what was placed. The
    // pages are let go of as it goes on, unless kept for a reader.
    bool place(char* pages, qint64 offset, qint64 n, bool keep, qint64& done)
    {
        LetGo letGo(pages, offset);
        std::vector<char> spare;
        bool ok = true;
        while (done < n) {
            char* const into = pages + offset + done;
            const qint64 want = qMin(n - done, FillPiece);
            ssize_t got = ::read(from.handle(), into, size_t(want));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EFAULT) {
                // The file's pages could not be had (its file system is full, say): the same
                // bytes written the usual way say why, or go in after all.
                spare.resize(size_t(qMin(want, PlainChunk)));
                qint64 read = 0;
                if (const int code = Sys::read(from.handle(), spare.data(), qint64(spare.size()),
                                               &read, QString())) {
                    ok = failedOn(CopySide::Read, code);
                    break;
                }
                got = ssize_t(read);
                for (ssize_t put = 0; put < got && ok;) {
                    const ssize_t r = ::pwrite(to.handle(), spare.data() + put, size_t(got - put),
                                               off_t(offset + done + put));
                    if (r > 0)
                        put += r;
                    else if (r < 0 && errno != EINTR)
                        ok = failedOn(CopySide::Write, errno);
                    else if (r == 0)
                        ok = failedOn(CopySide::Write, ENOSPC); // takes nothing: no room
                }
                if (!ok)
                    break;
            } else if (got < 0) {
                ok = failedOn(CopySide::Read, errno);
                break;
            }
            if (got == 0)
                break;
            done += got;
            if (!keep)
                letGo.before(offset + done);
        }
        if (!keep)
            letGo.end(offset + done);
        return ok;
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

FilePages::~FilePages()
{
    if (m_bytes)
        ::munmap(m_bytes, size_t(m_length));
}

bool FilePages::map(BinaryFile& file, qint64 length)
{
    if (m_bytes || length <= 0 || !file.isOpen() || !file.inMemory())
        return false;
    if (::ftruncate(file.handle(), off_t(length)) != 0)
        return false;
    void* bytes =
        ::mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, file.handle(), 0);
    if (bytes == MAP_FAILED) {
        (void)::ftruncate(file.handle(), 0);
        return false;
    }
    m_bytes = static_cast<char*>(bytes);
    m_length = length;
    m_file = &file;
    return true;
}

qint64 FilePages::fill(BinaryFile& from, qint64 offset, qint64 n, bool toBeSeen, CopySide* failed,
                       Failure* error) const
{
    Copier c(from, *m_file);
    qint64 done = 0;
    if (!m_bytes || !from.isOpen()) {
        c.failedOn(from.isOpen() ? CopySide::Write : CopySide::Read, FailureKind::Io,
                   QStringLiteral("the file is not open"));
    } else if (offset < 0 || n < 0 || n > m_length - offset) {
        c.failedOn(CopySide::Write, FailureKind::Io,
                   QStringLiteral("the range is outside the file"));
    } else if (n > 0) {
        CopySide injected = CopySide::None;
        if (Faults::hit(Faults::Op::Read, from.faultName()))
            injected = CopySide::Read;
        else if (Faults::hit(Faults::Op::Write, m_file->faultName()))
            injected = CopySide::Write;
        const bool ok =
            c.place(m_bytes, offset, injected == CopySide::None ? n : n / 2, toBeSeen, done);
        if (ok && injected != CopySide::None)
            c.failedOn(injected, FailureKind::Io, Faults::simulatedCause());
    }
    if (failed)
        *failed = c.side;
    if (error)
        *error = c.failure;
    return done;
}

void FilePages::see(qint64 offset, qint64 n, const Seen& seen) const
{
    if (!m_bytes || offset < 0 || n < 0 || n > m_length - offset)
        return;
    LetGo letGo(m_bytes, offset);
    for (qint64 done = 0; done < n;) {
        const qint64 piece = qMin(n - done, FillPiece);
        seen(m_bytes + offset + done, piece);
        done += piece;
        letGo.before(offset + done);
    }
    letGo.end(offset + n);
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
