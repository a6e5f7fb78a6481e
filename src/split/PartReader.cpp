#include "split/PartReader.h"

#include "split/PartNames.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <vector>

namespace
{
// Parts that may wait, taken by a thread but not yet by the run: enough to keep the threads
// busy with tiny parts. Large ones wait open, so this many handles at most.
constexpr int Ahead = 128;
// A thread takes this many consecutive parts at a time, and reads the small ones into one
// buffer, so that tiny parts do not cost a hand-over and an allocation each.
constexpr int Batch = 16;
} // namespace

struct PartReader::Shared {
    const Files::Folder& folder;
    const int parts;
    const qint64 readUpTo;
    QMutex lock;
    QWaitCondition room;  // the run has taken enough parts for another batch
    QWaitCondition ready; // the part the run waits for is ready
    std::vector<Part> waiting = std::vector<Part>(Ahead);
    std::vector<char> filled = std::vector<char>(Ahead, 0);
    int next = 1;   // the first part no thread has taken
    int taken = 0;  // the last part the run has taken
    int wanted = 0; // the part the run waits for, 0 while it does not
    int idle = 0;   // threads that wait for room
    bool stopping = false;
    std::vector<QThread*> threads;

    Shared(const Files::Folder& f, int n, qint64 upTo) : folder(f), parts(n), readUpTo(upTo) {}

    // The next batch: a whole one, or the last parts. Under the lock.
    int lastOfBatch() const { return qMin(parts, next + Batch - 1); }
    bool roomForBatch() const { return lastOfBatch() <= taken + Ahead; }

    // Opens part k, and reads it into buffer from its end on where it is small.
    Part open(int k, QByteArray& buffer) const
    {
        Part p;
        auto file = std::make_unique<Files::BinaryFile>();
        p.opened = file->openForReading(folder, partFileName(folder.fileName(), k));
        p.path = file->path();
        if (!p.opened) {
            p.failure = file->failure();
            return p;
        }
        p.length = file->sizeAtOpen();
        if (p.length < 0 || p.length > readUpTo) {
            p.file = std::move(file);
            return p;
        }
        p.read = true;
        p.at = buffer.size();
        buffer.resize(p.at + p.length);
        p.got = file->read(buffer.data() + p.at, p.length);
        buffer.resize(p.at + qMax<qint64>(p.got, 0));
        if (p.got < 0)
            p.failure = file->failure();
        (void)file->close(); // only read from: nothing of it is lost if the close fails
        return p;
    }

    void work()
    {
        std::vector<Part> done;
        for (;;) {
            int from = 0, to = 0;
            {
                QMutexLocker locked(&lock);
                while (!stopping && next <= parts && !roomForBatch()) {
                    ++idle;
                    room.wait(&lock);
                    --idle;
                }
                if (stopping || next > parts)
                    return;
                from = next;
                to = lastOfBatch();
                next = to + 1;
            }
            done.clear();
            QByteArray buffer;
            if (readUpTo > 0)
                buffer.reserve(qsizetype(qMin<qint64>(readUpTo, 4096) * (to - from + 1)));
            for (int k = from; k <= to; ++k)
                done.push_back(open(k, buffer));
            QMutexLocker locked(&lock);
            for (int k = from; k <= to; ++k) {
                Part& p = done[size_t(k - from)];
                if (p.read)
                    p.held = buffer;
                waiting[size_t(k % Ahead)] = std::move(p);
                filled[size_t(k % Ahead)] = 1;
            }
            if (wanted >= from && wanted <= to)
                ready.wakeOne();
        }
    }
};

PartReader::PartReader(const Files::Folder& folder, int parts, qint64 readUpTo)
    : m_shared(std::make_shared<Shared>(folder, parts, readUpTo))
{
    // One core is the run's; the opens take what is left, but a few at most.
    const int threads = qBound(1, QThread::idealThreadCount() - 1, 4);
    for (int i = 0; i < threads && i * Batch < parts; ++i) {
        std::shared_ptr<Shared> shared = m_shared;
        QThread* t = QThread::create([shared] { shared->work(); });
        m_shared->threads.push_back(t);
        t->start();
    }
}

PartReader::~PartReader()
{
    {
        QMutexLocker locked(&m_shared->lock);
        m_shared->stopping = true;
        m_shared->room.wakeAll();
    }
    for (QThread* t : m_shared->threads) {
        t->wait();
        delete t;
    }
}

PartReader::Part PartReader::take(int k)
{
    Shared& s = *m_shared;
    const size_t slot = size_t(k % Ahead);
    QMutexLocker locked(&s.lock);
    if (!s.filled[slot]) {
        s.wanted = k;
        while (!s.filled[slot])
            s.ready.wait(&s.lock);
        s.wanted = 0;
    }
    Part p = std::move(s.waiting[slot]);
    s.filled[slot] = 0;
    s.taken = k;
    if (s.idle > 0 && s.next <= s.parts && s.roomForBatch())
        s.room.wakeOne();
    return p;
}
