#pragma once
// Copying between two open files without passing every byte through the program.
#include "platform/FileCalls.h"

namespace Files
{

enum class CopySide { None, Read, Write };

// Copies up to n bytes from the position of from to the position of to, inside the kernel
// where the system allows it; both positions advance by the count copied, which is returned.
// It is less than n when from ends early (failed stays None) or on a failure: failed then
// names the side that failed and error says why. A Faults::Op::Read or Op::Write fault copies
// half of n first and then fails on that side.
qint64 copy(BinaryFile& from, BinaryFile& to, qint64 n, CopySide* failed = nullptr,
            QString* error = nullptr);

} // namespace Files
