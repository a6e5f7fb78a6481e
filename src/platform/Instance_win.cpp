#include "platform/Instance.h"

#include <windows.h>

namespace Instance
{

// Each run opens the same mutex without owning it: the name exists while any run has it open,
// and what the installer asks is only whether it exists.
Running::Running() : m_handle(CreateMutexW(nullptr, FALSE, MutexName)) {}

Running::~Running()
{
    if (m_handle)
        CloseHandle(m_handle);
}

} // namespace Instance
