#include "platform/Instance.h"

namespace Instance
{

// Nothing asks whether the program runs before it replaces it.
Running::Running() = default;
Running::~Running() = default;

} // namespace Instance
