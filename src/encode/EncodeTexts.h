#pragma once
// What the encode road tells the user, shared by the windows and the command line.
#include <QLatin1String>

namespace EncodeTexts
{
inline constexpr QLatin1String PasswordsDiffer("The two passwords are not the same!");
} // namespace EncodeTexts
