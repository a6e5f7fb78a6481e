#pragma once
// How a path splits into its folder and its bare name, decided in one place for every file the
// program names: the file calls, the checksum file, the join script and the test faults.
#include <QString>

namespace Files
{

// Where the bare name starts: after the last '/', and on Windows also after the last '\' or a
// drive's ':' ("C:name"); 0 when the path has no folder part.
[[nodiscard]] qsizetype nameStart(const QString& path);
// The name after the folder part ("plain.bin" of "C:\s2\plain.bin" on Windows).
[[nodiscard]] QString bareName(const QString& path);
// The folder part with its separator ("C:\s2\"), empty for a bare name.
[[nodiscard]] QString folderPart(const QString& path);

} // namespace Files
