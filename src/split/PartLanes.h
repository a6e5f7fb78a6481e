#pragma once
// The parts of a run, written and hashed on threads of their own from the very bytes the run
// reads: a file changed meanwhile cannot give parts that differ from their hashes, and several
// parts are written at once while the run reads on. Consecutive parts go to one thread until
// they come to about a MiB (or a few dozen parts); the next ones go to the next thread.
//
// The run reads into blocks and hands slices of them over; a block stays shared with the
// threads until they are done with it, and release() waits for that before the run reads
// into the block again.
#include "platform/Failure.h"
#include "platform/FileCopy.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <vector>

class PartLanes
{
public:
    // Opens part k (from 0) for writing, or says why it cannot; called on the threads.
    using Opener = std::function<std::unique_ptr<Files::BinaryFile>(int part, Failure* why)>;
    // Without hashing, the threads only write. With open, a thread opens each part, writes
    // its bytes into it, in order, and hands it back by take(); with hashing too, a thread
    // beside each one hashes what it wrote, so that the writes never wait for the hashing.
    explicit PartLanes(bool hashing = true, Opener open = {});
    // Lanes for fill(). With hashing, threads of their own hash each part from its place once
    // it is filled, beside the fills: a file in memory fills only so fast on any number of
    // threads, and the hashing then costs little more than the cores it takes.
    struct Filling {
        bool hashing = true;
    };
    explicit PartLanes(Filling filling);
    // Waits for the work under way.
    ~PartLanes();
    PartLanes(const PartLanes&) = delete;
    PartLanes& operator=(const PartLanes&) = delete;

    // The next part begins; the one before, if any, is complete.
    void startPart();
    // The next length bytes of the current part, from from on in block.
    void add(const QByteArray& block, qsizetype from, qsizetype length);
    // The current part is complete (startPart() and finish() say so too).
    void endPart();
    // The next part, complete: length bytes of from, from its position, which a thread reads
    // straight into pages at offset and hashes from there (see Files::FilePages::fill). from
    // comes back by take(), as Written::file. For lanes made for it (Filling).
    void fill(std::unique_ptr<Files::BinaryFile> from, const Files::FilePages& pages, qint64 offset,
              qint64 length);
    // Waits until no thread holds block, so that it can be read into again without a copy.
    void release(QByteArray& block);
    // Called now and then while the run waits for the threads.
    void whileWaiting(std::function<void()> waiting) { m_waiting = std::move(waiting); }

    // A part's file, given back once all of its bytes were written, or once its open, a
    // write or its fill failed.
    struct Written {
        std::unique_ptr<Files::BinaryFile> file; // none where the open failed
        bool failed = false;
        Failure failure; // of the open or the write that failed
        // Of a fill: the side that failed, None where its file ended early.
        Files::CopySide side = Files::CopySide::None;
    };
    // Part k's file (from 0, started and ended) into *w: without wait, false while its thread
    // is still at it.
    [[nodiscard]] bool take(int part, bool wait, Written* w);
    // Waits for all parts (their files wait to be taken): their hashes as lowercase hex, in the
    // order they were started (none without hashing).
    [[nodiscard]] QList<QByteArray> finish();

    // What the threads share with the run; for them alone.
    struct Shared;
    struct Piece;

private:
    void start(bool hashers);
    void submit();
    template <typename Done> void waitUntil(Done done);
    std::function<void()> m_waiting;
    std::shared_ptr<Shared> m_shared;
    std::vector<Piece> m_pending; // for the current lane, not handed over yet
    qint64 m_pendingBytes = 0;
    int m_lane = 0;
    qint64 m_laneBytes = 0; // of the parts given to the current lane in a row
    int m_laneParts = 0;
    int m_parts = 0;
    bool m_ended = true; // the current part
};

// The blocks a run reads into, in turn. A block is read into again only once no thread holds
// it, so that the threads write and hash the bytes that were read, and the memory stays
// bounded.
class Blocks
{
public:
    Blocks(int count, qsizetype size, PartLanes* lanes)
        : m_blocks(count), m_size(size), m_lanes(lanes)
    {
    }
    // The next block, whole, free to be read into.
    QByteArray& next()
    {
        QByteArray& block = m_blocks[m_next];
        m_next = (m_next + 1) % int(m_blocks.size());
        if (m_lanes)
            m_lanes->release(block);
        if (block.isNull())
            block = QByteArray(m_size, Qt::Uninitialized);
        m_current = &block;
        m_used = 0;
        return block;
    }
    // Room for up to want bytes: a block with at least that much (or a whole block) free
    // from *at on, and where to read into it. Small pieces share a block: the threads hash
    // the bytes before *at while the ones after it are read, so the block is written through
    // the pointer taken while it was nobody else's, never through a call that would copy it.
    char* room(qint64 want, qsizetype* at)
    {
        if (!m_current || m_size - m_used < qMin<qint64>(want, m_size)) {
            next();
            m_data = m_current->data();
        }
        *at = m_used;
        return m_data + m_used;
    }
    // The block room() gave.
    const QByteArray& current() const { return *m_current; }
    void used(qsizetype n) { m_used += n; }

private:
    QList<QByteArray> m_blocks;
    qsizetype m_size;
    PartLanes* m_lanes;
    int m_next = 0;
    QByteArray* m_current = nullptr;
    char* m_data = nullptr;
    qsizetype m_used = 0;
};

// Reads length bytes of file from its position, once, into blocks; each piece is hashed as
// the next part (when hashes is given) and handed to write (when given) before the next piece
// is read. What it returns tells why it stopped.
enum class PartRead { Done, ReadFailed, EndedEarly, WriteFailed };
PartRead readPart(Files::BinaryFile& file, qint64 length, Blocks& blocks, PartLanes* hashes,
                  const std::function<bool(const char*, qint64)>& write);
