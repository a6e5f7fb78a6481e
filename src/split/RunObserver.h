#pragma once
// What a split or a join run tells whoever watches it, and asks of them. Every call does
// nothing unless a watcher wants it, so each watcher names only what it shows.
#include <QtGlobal>

struct RunObserver {
    virtual ~RunObserver() = default;
    // Split: the bytes of the next block of the source, before that block is copied into its
    // part; 0 once, at the end.
    virtual void blockRead(qint64 bytes) { Q_UNUSED(bytes); }
    // Split: just before the bytes of part n of the announced total go to be written.
    virtual void partStarting(int n, int total)
    {
        Q_UNUSED(n);
        Q_UNUSED(total);
    }
    // Join: once per part, before the part is taken in (it may have been read already).
    // Split: now and then while the run waits for the parts to be written.
    virtual void yield() {}
    // Join: after part k has been appended; written is its length.
    virtual void partJoined(int k, int total, qint64 written)
    {
        Q_UNUSED(k);
        Q_UNUSED(total);
        Q_UNUSED(written);
    }
    // Asked once: split, when the join script is written; join, after the last part.
    virtual bool deleteMode() { return false; }
    // Split: asked once, at the start: whether to write the parts' SHA-256 beside them.
    virtual bool checksums() { return false; }
    // Join in delete mode: the target is whole, and the parts are deleted now.
    virtual void deletingParts() {}
    // Asked before every part: true ends the run as a failure of kind Interrupted, which
    // cleans up as any failure does.
    virtual bool cancelled() { return false; }
};
