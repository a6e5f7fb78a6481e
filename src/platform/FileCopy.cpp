#include "platform/FileCopy.h"

#include "platform/SystemCalls.h"

// What the copy calls do alike on every system; the copy itself and the count of files kept
// open are in FileCopy_unix.cpp and FileCopy_win.cpp.
namespace Files
{

Writeback::~Writeback() = default;

bool Writeback::add(std::unique_ptr<BinaryFile> file, qint64 length)
{
    if (!file->startWriteback(0, length))
        return fail(file->failure());
    m_open.push_back(std::move(file));
    // A file in memory has no disk to wait for. Held open, thousands of them would only grow
    // the table of descriptors, which in a program with threads waits for the kernel at each
    // doubling.
    if (m_open.back()->inMemory())
        return finish();
    m_waitingBytes += length;
    // Waiting for many files at once costs the file system one commit of its journal for all
    // of them rather than one each; only so many descriptors wait open, though.
    return int(m_open.size()) <= m_keepOpen || finish();
}

bool Writeback::flushOldest()
{
    std::unique_ptr<BinaryFile> oldest = std::move(m_open.front());
    m_open.pop_front();
    if (!oldest->flush() || !oldest->close())
        return fail(oldest->failure());
    ++m_flushed;
    return true;
}

namespace
{
// From this many files on, one flush of the file system beats a flush of each: each file's own
// flush also flushes the disk's cache, again and again. Only for small files, though, whose
// flushes cost more than their bytes: the file system's flush waits for whatever else anyone
// wrote there too.
constexpr size_t TogetherFrom = 8;
constexpr qint64 SmallFiles = 256 * 1024; // on average
} // namespace

// One flush of the file system says for all the files whether they are on the disk; where it
// cannot say or has failed, each file's own flush says which of them is not.
Writeback::Together Writeback::flushTogether()
{
    QStringList names;
    for (const auto& file : m_open)
        names.append(file->faultName());
    int failedAt = -1;
    const int code = Sys::syncFileSystem(m_open.front()->handle(), names, &failedAt);
    if (code != 0 && code != Sys::Injected)
        return Together::OneByOne;
    const int done = code == 0 ? int(m_open.size()) : failedAt;
    for (int k = 0; k < done; ++k) {
        std::unique_ptr<BinaryFile> file = std::move(m_open.front());
        m_open.pop_front();
        if (!file->close()) {
            fail(file->failure());
            return Together::Failed;
        }
        ++m_flushed;
    }
    if (code == Sys::Injected) {
        fail(Sys::failure(code, m_open.front()->path()));
        return Together::Failed;
    }
    return Together::Done;
}

bool Writeback::finish()
{
    const bool together = m_open.size() >= TogetherFrom && !m_open.front()->inMemory() &&
                          m_waitingBytes <= SmallFiles * qint64(m_open.size());
    m_waitingBytes = 0;
    if (together) {
        switch (flushTogether()) {
        case Together::Done:
            return true;
        case Together::Failed:
            return false;
        case Together::OneByOne:
            break;
        }
    }
    while (!m_open.empty()) {
        if (!flushOldest())
            return false;
    }
    return true;
}

bool Writeback::fail(Failure failure)
{
    m_failure = failure.during(FailureStep::Writing);
    // Files not known to be on the disk are closed without waiting for them.
    m_open.clear();
    return false;
}

} // namespace Files
