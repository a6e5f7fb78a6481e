#include "platform/FileCopy.h"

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

bool Writeback::finish()
{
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
