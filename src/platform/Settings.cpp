#include "platform/Settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace
{
// A file named "portable" beside the program (the unpacked zip, a USB stick): the settings then
// stay in an INI file there, and nothing goes into the registry or the user's folders.
QString portableStore()
{
    if (!QCoreApplication::instance())
        return {};
    const QString folder = QCoreApplication::applicationDirPath();
    if (!QFileInfo(folder + QStringLiteral("/portable")).isFile())
        return {};
    return folder + QStringLiteral("/bravik2000.ini");
}

QSettings store()
{
    const QString portable = portableStore();
    if (!portable.isEmpty())
        return QSettings(portable, QSettings::IniFormat);
#ifdef Q_OS_WIN
    // HKEY_CURRENT_USER\Software\<title>: given the title alone as an organization, Qt would
    // keep the values a level deeper, under "OrganizationDefaults".
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\") +
                         QLatin1String(Settings::ApplicationTitle),
                     QSettings::NativeFormat);
#else
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QLatin1String(Settings::ApplicationTitle));
#endif
}
QString qualified(const QString& key)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(Settings::Section), key);
}
} // namespace

namespace Settings
{

QString get(const QString& key, const QString& defaultValue)
{
    const QSettings s = store();
    return s.value(qualified(key), defaultValue).toString();
}

bool save(const QString& key, const QString& value)
{
    QSettings s = store();
    s.setValue(qualified(key), value);
    s.sync();
    return s.status() == QSettings::NoError;
}

QString location()
{
    return store().fileName();
}

void clear()
{
    QSettings s = store();
    s.clear();
    s.sync();
}

} // namespace Settings
