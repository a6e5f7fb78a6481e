#pragma once
// The SHA-256 of every part of a run, worked out on threads of their own while the run copies
// the next parts: the copy goes on at the speed of the disk, and the hashes are ready when it
// ends. Each part is a range of a file, read again from it (from the cache, as a rule).
#include "platform/Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class PartHashes
{
public:
    PartHashes();
    // Waits for the hashing under way.
    ~PartHashes();
    PartHashes(const PartHashes&) = delete;
    PartHashes& operator=(const PartHashes&) = delete;

    // The next part: length bytes of file from offset on. Small parts go to the threads a few
    // together.
    void add(const QString& file, qint64 offset, qint64 length);
    // Waits for all parts: their hashes as lowercase hex, in the order they were added, or the
    // failure of the first part that could not be read.
    [[nodiscard]] Outcome<QList<QByteArray>> finish();

    // What the threads share with the run; for them alone.
    struct Shared;

private:
    void submit();
    std::shared_ptr<Shared> m_shared;
    struct Range {
        QString file;
        qint64 offset;
        qint64 length;
        int index;
    };
    QList<Range> m_batch;
    qint64 m_batchBytes = 0;
    int m_count = 0;
};
