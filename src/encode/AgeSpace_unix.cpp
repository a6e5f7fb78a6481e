#include "encode/AgeFile.h"

#include <fcntl.h>

namespace Age
{

bool reserveFileSpace(int fd, qint64 offset, qint64 bytes)
{
#ifdef Q_OS_LINUX
    // Keeping the size, a file cut short by a failure is no longer than what was written.
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(bytes)) == 0;
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(bytes);
    return false;
#endif
}

} // namespace Age
