#include "split/PartHashes.h"

#include "platform/FileCalls.h"
#include "platform/Sha256.h"

#include <QMutex>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <optional>

namespace
{
// Parts go to a thread in batches of about this many bytes, so that tiny parts do not cost a
// task each.
constexpr qint64 BatchBytes = 8 << 20;
constexpr int BatchParts = 512;
constexpr qint64 Piece = 1 << 20;
} // namespace

struct PartHashes::Shared {
    QThreadPool pool;
    QMutex lock;
    QList<QByteArray> hashes;
    std::optional<Failure> failure;
    int failedIndex = -1;
};

namespace
{
class HashTask : public QRunnable
{
public:
    struct Range {
        QString file;
        qint64 offset;
        qint64 length;
        int index;
    };
    HashTask(std::shared_ptr<PartHashes::Shared> shared, QList<Range> ranges)
        : m_shared(std::move(shared)), m_ranges(std::move(ranges))
    {
    }

    void run() override
    {
        QByteArray piece(qsizetype(Piece), Qt::Uninitialized);
        Files::BinaryFile in;
        for (const Range& r : m_ranges) {
            // Each batch reads its own handle: the run's own position stays where it is.
            if (!in.isOpen() || in.path() != r.file) {
                if (!in.openForReading(r.file))
                    return fail(r.index, in.failure());
            }
            if (!in.seek(r.offset))
                return fail(r.index, in.failure());
            Sha256 hash;
            for (qint64 left = r.length; left > 0;) {
                const qint64 got = in.read(piece.data(), qMin(left, Piece));
                if (got < 0)
                    return fail(r.index, in.failure());
                if (got == 0)
                    return fail(r.index, Failure::of(FailureKind::Io, r.file,
                                                     QStringLiteral("ended early")));
                hash.add(QByteArrayView(piece.constData(), got));
                left -= got;
            }
            const QByteArray hex = hash.result();
            QMutexLocker locked(&m_shared->lock);
            m_shared->hashes[r.index] = hex;
        }
    }

private:
    void fail(int index, Failure failure)
    {
        QMutexLocker locked(&m_shared->lock);
        if (m_shared->failedIndex < 0 || index < m_shared->failedIndex) {
            m_shared->failedIndex = index;
            m_shared->failure = failure.during(FailureStep::Reading);
        }
    }
    std::shared_ptr<PartHashes::Shared> m_shared;
    QList<Range> m_ranges;
};
} // namespace

PartHashes::PartHashes() : m_shared(std::make_shared<Shared>())
{
    // One core is the copy's; the hashing takes what is left, but a few at most.
    m_shared->pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 4));
}

PartHashes::~PartHashes()
{
    m_shared->pool.waitForDone();
}

void PartHashes::add(const QString& file, qint64 offset, qint64 length)
{
    {
        QMutexLocker locked(&m_shared->lock);
        m_shared->hashes.append(QByteArray());
    }
    m_batch.append({file, offset, length, m_count++});
    m_batchBytes += length;
    if (m_batchBytes >= BatchBytes || m_batch.size() >= BatchParts)
        submit();
}

void PartHashes::submit()
{
    if (m_batch.isEmpty())
        return;
    QList<HashTask::Range> ranges;
    ranges.reserve(m_batch.size());
    for (const Range& r : std::as_const(m_batch))
        ranges.append({r.file, r.offset, r.length, r.index});
    m_batch.clear();
    m_batchBytes = 0;
    auto* task = new HashTask(m_shared, std::move(ranges));
    task->setAutoDelete(true);
    m_shared->pool.start(task);
}

Outcome<QList<QByteArray>> PartHashes::finish()
{
    submit();
    m_shared->pool.waitForDone();
    QMutexLocker locked(&m_shared->lock);
    if (m_shared->failure)
        return *m_shared->failure;
    return m_shared->hashes;
}
