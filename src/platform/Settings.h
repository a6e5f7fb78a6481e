#pragma once
// The per-user settings store: text values by section and key, under the application title.
#include <QString>

namespace Settings
{

inline constexpr const char* ApplicationTitle = "Bravik  2000";
inline constexpr const char* Section = "Settings";

// Returns the stored text, or the default when the key is missing.
QString get(const QString& key, const QString& defaultValue);
// Returns false when the store could not be written.
[[nodiscard]] bool save(const QString& key, const QString& value);
// Where the store lives on this machine (for the README and the tests).
QString location();
// Removes every stored value (for the tests).
void clear();

} // namespace Settings
