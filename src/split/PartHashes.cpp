#include "split/PartHashes.h"

#include "platform/FileCalls.h"
#include "platform/Sha256.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <vector>

namespace
{
// Consecutive parts go to one thread until they come to about this much, so that tiny parts
// do not cost a hand-over each; the next parts go to the next thread. A part's pieces all go
// to one thread, in order. A few lanes' worth fits in the run's blocks in turn.
constexpr qint64 LaneBytes = 1 << 20;
constexpr int LaneParts = 512;
// Pieces wait in the run until they come to this much, or the thread changes.
constexpr qsizetype HandOverBytes = 256 << 10;
// The run waits while this much is handed over and not hashed yet: whatever holds the bytes
// (the run's blocks, or parts read ahead), the memory they take stays bounded.
constexpr qint64 MaxUnhashed = 8 << 20;
} // namespace

struct PartHashes::Shared {
    struct Piece {
        QByteArray block;
        qsizetype from;
        qsizetype length;
        int part;
    };
    struct Lane {
        QMutex lock;
        QWaitCondition more;
        std::deque<Piece> queue;
        bool closing = false;
        QThread* thread = nullptr;
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    QMutex lock; // for hashes, unhashed, and for the wait on a block
    QWaitCondition released;
    QList<QByteArray> hashes;
    qint64 unhashed = 0; // bytes handed over, not hashed yet

    void work(Lane& lane)
    {
        Sha256 hash;
        int current = -1;
        std::deque<Piece> taken;
        for (;;) {
            {
                QMutexLocker locked(&lane.lock);
                while (lane.queue.empty() && !lane.closing)
                    lane.more.wait(&lane.lock);
                if (lane.queue.empty())
                    break;
                taken.swap(lane.queue);
            }
            qint64 bytes = 0;
            for (const Piece& p : taken) {
                if (p.part != current) {
                    store(current, hash);
                    current = p.part;
                }
                hash.add(QByteArrayView(p.block.constData() + p.from, p.length));
                bytes += p.length;
            }
            // The blocks are let go before the run hears of it.
            taken.clear();
            QMutexLocker locked(&lock);
            unhashed -= bytes;
            released.wakeAll();
        }
        store(current, hash);
    }

    void store(int part, Sha256& hash)
    {
        if (part < 0)
            return;
        const QByteArray hex = hash.result();
        QMutexLocker locked(&lock);
        if (hashes.size() <= part)
            hashes.resize(part + 1);
        hashes[part] = hex;
    }
};

PartHashes::PartHashes() : m_shared(std::make_shared<Shared>())
{
    // One core is the copy's; the hashing takes what is left, but a few at most.
    const int threads = qBound(1, QThread::idealThreadCount() - 1, 4);
    for (int i = 0; i < threads; ++i) {
        auto lane = std::make_unique<Shared::Lane>();
        Shared::Lane* raw = lane.get();
        std::shared_ptr<Shared> shared = m_shared;
        lane->thread = QThread::create([shared, raw] {
            shared->work(*raw);
            Sha256::releaseThread();
        });
        m_shared->lanes.push_back(std::move(lane));
        raw->thread->start();
    }
}

PartHashes::~PartHashes()
{
    (void)finish();
}

void PartHashes::startPart()
{
    if (m_parts > 0 && (m_laneBytes >= LaneBytes || m_laneParts >= LaneParts)) {
        submit();
        m_lane = (m_lane + 1) % int(m_shared->lanes.size());
        m_laneBytes = 0;
        m_laneParts = 0;
    }
    ++m_parts;
    ++m_laneParts;
    // A part of no bytes still has its hash.
    m_pending.append({QByteArray(), 0, 0, m_parts - 1});
}

void PartHashes::add(const QByteArray& block, qsizetype from, qsizetype length)
{
    if (length <= 0 || m_parts == 0)
        return;
    m_pending.append({block, from, length, m_parts - 1});
    m_pendingBytes += length;
    m_laneBytes += length;
    if (m_pendingBytes >= HandOverBytes)
        submit();
}

void PartHashes::submit()
{
    if (m_pending.isEmpty() || m_shared->lanes.empty())
        return;
    Shared::Lane& lane = *m_shared->lanes[size_t(m_lane)];
    {
        QMutexLocker locked(&lane.lock);
        for (Piece& p : m_pending)
            lane.queue.push_back({std::move(p.block), p.from, p.length, p.part});
        lane.more.wakeOne();
    }
    m_pending.clear();
    QMutexLocker locked(&m_shared->lock);
    m_shared->unhashed += m_pendingBytes;
    m_pendingBytes = 0;
    while (m_shared->unhashed > MaxUnhashed)
        m_shared->released.wait(&m_shared->lock);
}

void PartHashes::release(QByteArray& block)
{
    submit();
    QMutexLocker locked(&m_shared->lock);
    while (!block.isDetached() && !block.isNull())
        m_shared->released.wait(&m_shared->lock);
}

QList<QByteArray> PartHashes::finish()
{
    submit();
    for (const auto& lane : m_shared->lanes) {
        {
            QMutexLocker locked(&lane->lock);
            lane->closing = true;
            lane->more.wakeOne();
        }
        lane->thread->wait();
        delete lane->thread;
        lane->thread = nullptr;
    }
    m_shared->lanes.clear();
    QMutexLocker locked(&m_shared->lock);
    QList<QByteArray> hashes = m_shared->hashes;
    hashes.resize(m_parts);
    return hashes;
}

PartRead readPart(Files::BinaryFile& file, qint64 length, Blocks& blocks, PartHashes* hashes,
                  const std::function<bool(const char*, qint64)>& write)
{
    if (hashes)
        hashes->startPart();
    for (qint64 left = length; left > 0;) {
        qsizetype at = 0;
        char* into = blocks.room(left, &at);
        const QByteArray& block = blocks.current();
        const qint64 want = qMin<qint64>(left, block.size() - at);
        const qint64 got = file.read(into, want);
        if (got < 0)
            return PartRead::ReadFailed;
        if (got == 0)
            return PartRead::EndedEarly;
        blocks.used(qsizetype(got));
        if (hashes)
            hashes->add(block, at, qsizetype(got));
        if (write && !write(into, got))
            return PartRead::WriteFailed;
        left -= got;
    }
    return PartRead::Done;
}
