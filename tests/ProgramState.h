#pragma once
// What one test of the windows leaves behind for the next, taken away again: the choices the
// windows store, the file dialog's last request and the files of the work folder.
#include "platform/Settings.h"
#include "split/ui/basCommonDialog.h"

#include <QDir>
#include <QFile>

namespace ProgramState
{

inline void forgetChoices()
{
    Settings::clear();
    openDialogRequest() = OpenDialogRequest();
}

// Hidden files too, such as a temporary file an interrupted write left.
inline void removeFiles(const QString& folder)
{
    const QDir work(folder);
    for (const QString& name : work.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(work.filePath(name));
}

} // namespace ProgramState
