#include "split/PartLanes.h"

#include "platform/FileCalls.h"
#include "platform/Sha256.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <map>
#include <vector>

namespace
{
// Consecutive parts go to one thread until they come to about this much, so that tiny parts
// do not cost a hand-over each; the next parts go to the next thread. A part's pieces all go
// to one thread, in order. A few lanes' worth fits in the run's blocks in turn.
constexpr qint64 LaneBytes = 1 << 20;
constexpr int LaneParts = 64;
// Pieces wait in the run until they come to this much, or the thread changes.
constexpr qsizetype HandOverBytes = 256 << 10;
// The run waits while this much is handed over and not done yet: whatever holds the bytes
// (the run's blocks, or parts read ahead), the memory they take stays bounded.
constexpr qint64 MaxUndone = 16 << 20;
// Filled parts wait in the program's memory until they are hashed, this much at most, filled
// or being filled: the fills wait for the hashing beyond it.
constexpr qint64 MaxUnhashed = 32 << 20;
// How long a wait goes on before whoever waits is called again.
constexpr int WaitSliceMs = 20;
} // namespace

struct PartLanes::Piece {
    enum class Kind { Start, Bytes, End, Fill, Hash };
    Piece(Kind k, int p, QByteArray b = {}, qsizetype f = 0, qint64 n = 0)
        : kind(k), part(p), block(std::move(b)), from(f), length(n)
    {
    }
    Kind kind;
    int part;
    QByteArray block;
    qsizetype from = 0;
    qint64 length = 0;
    // Of a fill: the file read, and where its bytes go; of a hash, the part's place.
    std::unique_ptr<Files::BinaryFile> source;
    const Files::FilePages* pages = nullptr;
    qint64 offset = 0;
};

struct PartLanes::Shared {
    struct Lane {
        QMutex lock;
        QWaitCondition more;
        std::deque<Piece> queue;
        bool closing = false;
        QThread* thread = nullptr;
        // Where this lane's pieces are hashed, when not here: the lane beside it, which
        // only hashes.
        Lane* hasher = nullptr;
        bool hashesOnly = false;
        void give(std::vector<Piece>& pieces)
        {
            QMutexLocker locked(&lock);
            for (Piece& p : pieces)
                queue.push_back(std::move(p));
            more.wakeOne();
            pieces.clear();
        }
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    int given = 0; // the first lanes take the run's pieces; any after them hash for them
    bool hashing = true;
    Opener open;
    QMutex lock; // for what follows, and for the waits on a block and on a part
    QWaitCondition released;
    QList<QByteArray> hashes;
    std::map<int, Written> written; // the files given back, not taken yet
    qint64 undone = 0;              // bytes handed over, not done yet
    qint64 unhashed = 0;            // of fills, in memory until hashed

    void work(Lane& lane)
    {
        Sha256 hash;
        Written current;
        std::deque<Piece> taken;
        // What a batch finished; the run hears of it once, at the batch's end.
        std::vector<std::pair<int, QByteArray>> hashed;
        std::vector<std::pair<int, Written>> done;
        std::vector<Piece> forwarded; // to the hasher, at the batch's end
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
            qint64 settled = 0; // of fills: bytes no longer waiting to be hashed
            for (Piece& p : taken) {
                // A fill holds no bytes of the run's: only the run's blocks count, once.
                if (!lane.hashesOnly && p.kind != Piece::Kind::Fill)
                    bytes += p.length;
                switch (p.kind) {
                case Piece::Kind::Start:
                    current = Written();
                    if (open) {
                        current.file = open(p.part, &current.failure);
                        current.failed = !current.file;
                    }
                    break;
                case Piece::Kind::Bytes:
                    // After a failed write the part is lost: nothing more is written to it.
                    if (current.file && !current.failed &&
                        !current.file->write(p.block.constData() + p.from, p.length)) {
                        current.failed = true;
                        current.failure = current.file->failure();
                    }
                    // The block stays held until its hasher is done with it too.
                    if (lane.hasher)
                        forwarded.emplace_back(Piece::Kind::Bytes, p.part, p.block, p.from,
                                               p.length);
                    else if (hashing)
                        hash.add(QByteArrayView(p.block.constData() + p.from, p.length));
                    break;
                case Piece::Kind::End:
                    if (lane.hasher)
                        forwarded.emplace_back(Piece::Kind::End, p.part);
                    else if (hashing)
                        hashed.emplace_back(p.part, hash.result());
                    if (open && !lane.hashesOnly)
                        done.emplace_back(p.part, std::move(current));
                    break;
                case Piece::Kind::Fill: {
                    if (hashing) {
                        // What waits to be hashed may be this lane's own, not handed on yet.
                        if (!forwarded.empty())
                            lane.hasher->give(forwarded);
                        QMutexLocker locked(&lock);
                        while (unhashed > 0 && unhashed + p.length > MaxUnhashed)
                            released.wait(&lock);
                        unhashed += p.length;
                    }
                    Written w;
                    w.file = std::move(p.source);
                    const qint64 filled =
                        p.pages->fill(*w.file, p.offset, p.length, hashing, &w.side, &w.failure);
                    w.failed = filled < p.length;
                    // A part that failed needs no hash: the run ends with it.
                    if (hashing && w.failed)
                        settled += p.length;
                    if (hashing && !w.failed) {
                        p.kind = Piece::Kind::Hash;
                        p.source = std::move(w.file);
                        forwarded.push_back(std::move(p));
                    } else {
                        done.emplace_back(p.part, std::move(w));
                    }
                    break;
                }
                case Piece::Kind::Hash: {
                    p.pages->see(p.offset, p.length, [&hash](const char* data, qint64 n) {
                        hash.add(QByteArrayView(data, qsizetype(n)));
                    });
                    hashed.emplace_back(p.part, hash.result());
                    settled += p.length;
                    Written w;
                    w.file = std::move(p.source);
                    done.emplace_back(p.part, std::move(w));
                    break;
                }
                }
            }
            if (!forwarded.empty())
                lane.hasher->give(forwarded);
            // The blocks are let go before the run hears of it.
            taken.clear();
            QMutexLocker locked(&lock);
            for (auto& [part, hex] : hashed) {
                if (hashes.size() <= part)
                    hashes.resize(part + 1);
                hashes[part] = hex;
            }
            for (auto& [part, w] : done)
                written.emplace(part, std::move(w));
            hashed.clear();
            done.clear();
            undone -= bytes;
            unhashed -= settled;
            released.wakeAll();
        }
    }
};

PartLanes::PartLanes(bool hashing, Opener open) : m_shared(std::make_shared<Shared>())
{
    m_shared->hashing = hashing;
    m_shared->open = std::move(open);
    // One core is the run's own; the lanes take what is left, up to a few. Where they write,
    // each has one beside it that hashes what it wrote, so that the writes never wait for
    // the hashing, which is all work of the processor.
    m_shared->given = qBound(1, QThread::idealThreadCount() - 1, 8);
    start(hashing && m_shared->open);
}

PartLanes::PartLanes(Filling filling) : m_shared(std::make_shared<Shared>())
{
    m_shared->hashing = filling.hashing;
    m_shared->given = qBound(1, QThread::idealThreadCount() - 1, 8);
    start(filling.hashing);
}

// The lanes that take the run's pieces come first, so that finish() has them done before it
// closes the hashers they hand pieces on to.
void PartLanes::start(bool hashers)
{
    const int given = m_shared->given;
    for (int i = 0; i < (hashers ? 2 * given : given); ++i) {
        m_shared->lanes.push_back(std::make_unique<Shared::Lane>());
        Shared::Lane& lane = *m_shared->lanes.back();
        lane.hashesOnly = i >= given;
        if (lane.hashesOnly)
            m_shared->lanes[size_t(i - given)]->hasher = &lane;
    }
    // Each lane knows its hasher before any thread looks.
    for (const auto& lane : m_shared->lanes) {
        Shared::Lane* raw = lane.get();
        std::shared_ptr<Shared> shared = m_shared;
        raw->thread = QThread::create([shared, raw] {
            shared->work(*raw);
            Sha256::releaseThread();
        });
        raw->thread->start();
    }
}

PartLanes::~PartLanes()
{
    (void)finish();
}

void PartLanes::startPart()
{
    endPart();
    if (m_parts > 0 && (m_laneBytes >= LaneBytes || m_laneParts >= LaneParts)) {
        submit();
        m_lane = (m_lane + 1) % m_shared->given;
        m_laneBytes = 0;
        m_laneParts = 0;
    }
    ++m_parts;
    ++m_laneParts;
    m_ended = false;
    // A part of no bytes still has its hash.
    m_pending.emplace_back(Piece::Kind::Start, m_parts - 1);
}

void PartLanes::add(const QByteArray& block, qsizetype from, qsizetype length)
{
    if (length <= 0 || m_ended)
        return;
    m_pending.emplace_back(Piece::Kind::Bytes, m_parts - 1, block, from, length);
    m_pendingBytes += length;
    m_laneBytes += length;
    if (m_pendingBytes >= HandOverBytes)
        submit();
}

void PartLanes::endPart()
{
    if (m_ended)
        return;
    m_ended = true;
    m_pending.emplace_back(Piece::Kind::End, m_parts - 1);
}

void PartLanes::fill(std::unique_ptr<Files::BinaryFile> from, const Files::FilePages& pages,
                     qint64 offset, qint64 length)
{
    Q_ASSERT(!m_shared->open); // the part's own file is given, not opened (Filling)
    startPart();
    Piece& p = m_pending.emplace_back(Piece::Kind::Fill, m_parts - 1, QByteArray(), 0, length);
    p.source = std::move(from);
    p.pages = &pages;
    p.offset = offset;
    m_ended = true;
    m_laneBytes += length;
}

void PartLanes::submit()
{
    if (m_pending.empty() || m_shared->lanes.empty())
        return;
    Shared::Lane& lane = *m_shared->lanes[size_t(m_lane)];
    {
        QMutexLocker locked(&lane.lock);
        for (Piece& p : m_pending)
            lane.queue.push_back(std::move(p));
        lane.more.wakeOne();
    }
    m_pending.clear();
    {
        QMutexLocker locked(&m_shared->lock);
        m_shared->undone += m_pendingBytes;
    }
    m_pendingBytes = 0;
    waitUntil([this] { return m_shared->undone <= MaxUndone; });
}

// Called with the lock free; done() is asked with it held.
template <typename Done> void PartLanes::waitUntil(Done done)
{
    QMutexLocker locked(&m_shared->lock);
    while (!done()) {
        if (!m_waiting) {
            m_shared->released.wait(&m_shared->lock);
            continue;
        }
        locked.unlock();
        m_waiting();
        locked.relock();
        if (!done())
            m_shared->released.wait(&m_shared->lock, QDeadlineTimer(WaitSliceMs));
    }
}

void PartLanes::release(QByteArray& block)
{
    submit();
    waitUntil([&block] { return block.isDetached() || block.isNull(); });
}

bool PartLanes::take(int part, bool wait, Written* w)
{
    if (wait) {
        submit();
        if (!m_shared->lanes.empty())
            waitUntil([&] { return m_shared->written.count(part) > 0; });
    }
    QMutexLocker locked(&m_shared->lock);
    const auto found = m_shared->written.find(part);
    if (found == m_shared->written.end())
        return false;
    *w = std::move(found->second);
    m_shared->written.erase(found);
    return true;
}

QList<QByteArray> PartLanes::finish()
{
    endPart();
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
    if (!m_shared->hashing)
        return {};
    QMutexLocker locked(&m_shared->lock);
    QList<QByteArray> hashes = m_shared->hashes;
    hashes.resize(m_parts);
    return hashes;
}

PartRead readPart(Files::BinaryFile& file, qint64 length, Blocks& blocks, PartLanes* hashes,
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
