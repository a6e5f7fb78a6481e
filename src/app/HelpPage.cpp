/*
 * Joins the help page's address as plain text, without checking that the page exists.
 */
#include "app/HelpPage.h"

#include <QCoreApplication>
#include <QDir>

namespace HelpPage
{

QString path(const QString& folder)
{
    return folder + QDir::separator() + QLatin1String(FileName);
}

QString address()
{
    return path(QCoreApplication::applicationDirPath());
}

} // namespace HelpPage
