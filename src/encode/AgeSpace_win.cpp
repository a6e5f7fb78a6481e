#include "encode/AgeFile.h"

namespace Age
{

// NTFS allocates as it is written; setting space aside would need the file's size changed.
bool reserveFileSpace(int fd, qint64 offset, qint64 bytes)
{
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(bytes);
    return false;
}

} // namespace Age
