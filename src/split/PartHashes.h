#pragma once
// The SHA-256 of every part of a run, worked out on threads of their own from the very bytes
// the run reads and writes: a file changed meanwhile cannot give parts that differ from their
// hashes, and the copy goes on at the speed of the disk while the threads hash.
//
// The run reads into blocks and hands slices of them over; a block stays shared with the
// threads until they are done with it, and release() waits for that before the run reads
// into the block again.
#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

class PartHashes
{
public:
    PartHashes();
    // Waits for the hashing under way.
    ~PartHashes();
    PartHashes(const PartHashes&) = delete;
    PartHashes& operator=(const PartHashes&) = delete;

    // The next part begins; the one before, if any, is complete.
    void startPart();
    // The next length bytes of the current part, from from on in block.
    void add(const QByteArray& block, qsizetype from, qsizetype length);
    // Waits until no thread holds block, so that it can be read into again without a copy.
    void release(QByteArray& block);
    // Waits for all parts: their hashes as lowercase hex, in the order they were started.
    [[nodiscard]] QList<QByteArray> finish();

    // What the threads share with the run; for them alone.
    struct Shared;

private:
    void submit();
    std::shared_ptr<Shared> m_shared;
    struct Piece {
        QByteArray block;
        qsizetype from;
        qsizetype length;
        int part;
    };
    QList<Piece> m_pending; // for the current lane, not handed over yet
    qsizetype m_pendingBytes = 0;
    int m_lane = 0;
    qint64 m_laneBytes = 0; // of the parts given to the current lane in a row
    int m_laneParts = 0;
    int m_parts = 0;
};

// The blocks a run reads into, in turn. A block is read into again only once no hashing holds
// it, so that the threads hash the bytes that were written, and the memory stays bounded.
class Blocks
{
public:
    Blocks(int count, qsizetype size, PartHashes* hashes)
        : m_blocks(count), m_size(size), m_hashes(hashes)
    {
    }
    // The next block, whole, free to be read into.
    QByteArray& next()
    {
        QByteArray& block = m_blocks[m_next];
        m_next = (m_next + 1) % int(m_blocks.size());
        if (m_hashes)
            m_hashes->release(block);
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
    PartHashes* m_hashes;
    int m_next = 0;
    QByteArray* m_current = nullptr;
    char* m_data = nullptr;
    qsizetype m_used = 0;
};

namespace Files
{
class BinaryFile;
}

// Reads length bytes of file from its position, once, into blocks; each piece is hashed as
// the next part (when hashes is given) and handed to write (when given) before the next piece
// is read. What it returns tells why it stopped.
enum class PartRead { Done, ReadFailed, EndedEarly, WriteFailed };
PartRead readPart(Files::BinaryFile& file, qint64 length, Blocks& blocks, PartHashes* hashes,
                  const std::function<bool(const char*, qint64)>& write);
