#include "platform/Settings.h"

#include <QSettings>

namespace
{
QSettings store()
{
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
