#pragma once
// Copying between two open files without passing every byte through the program, and making
// many written files durable without waiting for the disk after each one.
#include "platform/FileCalls.h"

#include <deque>
#include <functional>
#include <memory>

namespace Files
{

enum class CopySide { None, Read, Write };

// Copies up to n bytes from the position of from to the position of to, inside the kernel
// where the system allows it; both positions advance by the count copied, which is returned.
// It is less than n when from ends early (failed stays None) or on a failure: failed then
// names the side that failed and error says why, naming that side's file. A Faults::Op::Read or
// Op::Write fault copies half of n first and then fails on that side.
[[nodiscard]] qint64 copy(BinaryFile& from, BinaryFile& to, qint64 n, CopySide* failed = nullptr,
                          Failure* error = nullptr);

// A new file's bytes seen as its pages, for several threads to fill at once, each its own
// range, straight from other files: a file in memory takes one write at a time, while its
// pages fill side by side. On a disk each page costs the file system more than a write does,
// so map() declines there.
class FilePages
{
public:
    FilePages() = default;
    ~FilePages();
    FilePages(const FilePages&) = delete;
    FilePages& operator=(const FilePages&) = delete;

    // Gives file, new and empty, its length and maps it for fill(). False, with nothing
    // changed, where the file does not live in memory or the system cannot map it: the
    // caller writes it as usual then. file stays open until this object goes.
    [[nodiscard]] bool map(BinaryFile& file, qint64 length);

    // Reads n bytes of from, from its position, into the file's bytes at offset. Returns the
    // count, as copy() does: less than n when from ends early (failed stays None) or on a
    // failure, with copy()'s faults. A full file system fails the write side. Threads may
    // fill ranges apart at once. The pages filled leave the program's memory (they stay the
    // file's), unless toBeSeen: then they stay until see() has shown them.
    [[nodiscard]] qint64 fill(BinaryFile& from, qint64 offset, qint64 n, bool toBeSeen = false,
                              CopySide* failed = nullptr, Failure* error = nullptr) const;
    // Shows the n bytes the file holds at offset to seen, piece by piece, as fill() left
    // them; their pages leave the program's memory. Nothing outside the file.
    using Seen = std::function<void(const char* data, qint64 n)>;
    void see(qint64 offset, qint64 n, const Seen& seen) const;

private:
    char* m_bytes = nullptr;
    qint64 m_length = 0;
    BinaryFile* m_file = nullptr;
};

// How many files a run may hold open at once for one purpose: wanted, or fewer where the
// system allows few descriptors, so that most of them are left to the rest of the program.
int openFilesAllowed(int wanted);

// Files written one after another that must all be on the disk at the end. Each file starts
// its writeback as it is handed over, so the disk works while the next one is written; once
// more than keepOpen (fewer where the system allows few descriptors) wait open, all of them
// are waited for, in order, and so are the rest by finish(). Many small ones are waited for
// with one flush of their file system where the system can say that it failed, each one on
// its own elsewhere, or where that flush fails. Any failure of the disk found while waiting
// is reported, and the files not yet known to be on the disk are closed.
class Writeback
{
public:
    explicit Writeback(int keepOpen = 256);
    ~Writeback();
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    // Takes a file of length bytes that has been written completely.
    [[nodiscard]] bool add(std::unique_ptr<BinaryFile> file, qint64 length);
    [[nodiscard]] bool finish();
    // How many of the files handed over are on the disk; they are the first ones, in order.
    int flushed() const { return m_flushed; }
    // The failure while writing, naming the file.
    Failure failure() const { return m_failure; }

private:
    bool flushOldest();
    enum class Together { Done, Failed, OneByOne };
    Together flushTogether();
    bool fail(Failure failure);
    std::deque<std::unique_ptr<BinaryFile>> m_open;
    int m_keepOpen = 1;
    int m_flushed = 0;
    qint64 m_waitingBytes = 0; // of the files open
    Failure m_failure;
};

} // namespace Files
