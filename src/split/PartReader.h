#pragma once
// The parts of a join, opened (and the small ones read) ahead of the run on threads of their
// own. A join of thousands of tiny parts is mostly the system's opens, reads and closes, one
// part after the other; on a few threads they overlap, and the run takes each part, in order,
// as it came. Only so many parts wait at a time, so memory and open handles stay bounded.
#include "platform/Failure.h"
#include "platform/FileCalls.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class PartReader
{
public:
    // Parts 1 to parts of the folder's target, named as partFileName() names them; a part of
    // at most readUpTo bytes is read whole and closed at once, a larger one is left open
    // (with readUpTo -1, every one).
    PartReader(const Files::Folder& folder, int parts, qint64 readUpTo);
    // Lets the threads finish the parts they hold, and waits for them.
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    struct Part {
        QString path;        // as the messages name it
        bool opened = false; // else failure says why
        qint64 length = -1;  // as it was when opened
        bool read = false;   // its bytes were read (it is of at most readUpTo bytes)
        qint64 got = -1;     // bytes read, -1 when the read failed (failure says why)
        Failure failure;     // of the open or the read
        QByteArray held;     // holds the bytes read, with those of parts read beside it
        qsizetype at = 0;    // where they start in held
        // The part, open, where it opened and was not read.
        std::unique_ptr<Files::BinaryFile> file;
        QByteArrayView bytes() const
        {
            return QByteArrayView(held).sliced(at, qMax<qint64>(got, 0));
        }
    };
    // Part k, once it is ready; k goes from 1 up, one at a time.
    Part take(int k);

    struct Shared; // what the threads share with the run; for them alone

private:
    std::shared_ptr<Shared> m_shared;
};
