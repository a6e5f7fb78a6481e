#pragma once
// Where the help page is looked for: the executable's folder.
#include <QString>

namespace HelpPage
{

inline constexpr const char* FileName = "Help.htm";

// The folder, the platform's separator and the page's name joined as plain text. Nothing is
// tidied: a folder that already ends in a separator gives two of them.
QString path(const QString& folder);

// The page beside the running executable.
QString address();

} // namespace HelpPage
