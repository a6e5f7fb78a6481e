#include "platform/Settings.h"

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void settingsRoundTrip();

private:
    QTemporaryDir m_dir;
};

void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale::c());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestSettings::settingsRoundTrip()
{
    QCOMPARE(Settings::get("SplitSize", "1440"), QStringLiteral("1440"));
    QVERIFY(Settings::save("SplitSize", "700"));
    QCOMPARE(Settings::get("SplitSize", "1440"), QStringLiteral("700"));
#ifdef Q_OS_WIN
    // The store is the user's part of the registry, under the application title.
    QCOMPARE(Settings::location(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Bravik  2000"));
    const QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Bravik  2000\\Settings"),
                             QSettings::NativeFormat);
    QCOMPARE(registry.value(QStringLiteral("SplitSize")).toString(), QStringLiteral("700"));
    return;
#endif
    // The store lives under the application title, in section "Settings", in the test folder.
    QVERIFY(Settings::location().startsWith(m_dir.path()));
    QVERIFY(Settings::location().contains(QStringLiteral("Bravik  2000")));
    QFile f(Settings::location());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("[Settings]"));
    QVERIFY(text.contains("SplitSize=700"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
