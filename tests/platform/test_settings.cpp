/*
 * Tests the settings store from two sides: within this process, by saving a value and reading it
 * back, and from a copy of the test program started in a folder that may hold an entry named
 * "portable". One executable plays both parts, since main either runs the Qt tests or, when an
 * environment variable is set, saves one value, prints where it went and exits. The config folder
 * is redirected before the first use of the store, and the child inherits that setting with the
 * rest of the environment.
 */
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void settingsRoundTrip();
    void portable_data();
    void portable();

private:
    // Lives as long as the test object, because the redirected config folder lies inside it; the
    // folder is removed on destruction.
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
    // The key is not stored yet, so the default comes back. After the save, the same call with the
    // same default has to give 700: a stored value wins over the default.
    QCOMPARE(Settings::get("SplitSize", "1440"), QStringLiteral("1440"));
    QVERIFY(Settings::save("SplitSize", "700"));
    QCOMPARE(Settings::get("SplitSize", "1440"), QStringLiteral("700"));
#ifdef Q_OS_WIN
    // The store is the user's part of the registry, under the application title.
    QCOMPARE(Settings::location(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Bravik  2000"));
    // Reads the value without going through Settings, so a save and a get that merely agree with
    // each other are not enough to pass.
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

void TestSettings::portable_data()
{
    // What stands beside the program, named "portable".
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("isPortable");
    QTest::newRow("a file") << "file" << true;
    QTest::newRow("an empty file") << "empty" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("nothing") << "" << false;
}

void TestSettings::portable()
{
    // The store is chosen by the program's own folder: a copy of this test program in a folder
    // of its own saves a value there and says where it went (see main below).
    QFETCH(QString, marker);
    QFETCH(bool, isPortable);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = folder.filePath(QFileInfo(self).fileName());
    QVERIFY(QFile::copy(self, copy));
    const QString mark = folder.filePath(QStringLiteral("portable"));
    if (marker == QLatin1String("folder")) {
        // A folder of the right name must not switch the store; only a file does.
        QVERIFY(QDir().mkdir(mark));
    } else if (!marker.isEmpty()) {
        QFile f(mark);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // For "empty", opening the file has already created it and nothing is written: its
        // existence decides, not its content.
        if (marker == QLatin1String("file"))
            f.write("settings here\n");
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the copy down the short path in main. Without it the copy would run the whole test and
    // start copies of its own.
    env.insert(QStringLiteral("BRAVIK_SETTINGS_CHILD"), QStringLiteral("1"));
#ifdef Q_OS_WIN
    // The copy finds its DLLs where this program has them.
    env.insert(QStringLiteral("PATH"),
               QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + u';' +
                   env.value(QStringLiteral("PATH")));
#endif
    child.setProcessEnvironment(env);
    child.start(copy, QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QString location = QString::fromUtf8(child.readAllStandardOutput());

    const QString ini = folder.filePath(QStringLiteral("bravik2000.ini"));
    QCOMPARE(QFileInfo::exists(ini), isPortable);
    if (isPortable) {
        // Compared as files rather than as strings, so two spellings of one path still match.
        QCOMPARE(QFileInfo(location), QFileInfo(ini));
        QSettings stored(ini, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Settings/SplitSize")).toString(),
                 QStringLiteral("913"));
        // Nothing of it in the user's store.
        QVERIFY(Settings::get(QStringLiteral("SplitSize"), QString()) != QStringLiteral("913"));
    } else {
        QCOMPARE(location, Settings::location());
        QCOMPARE(Settings::get(QStringLiteral("SplitSize"), QString()), QStringLiteral("913"));
        // Replaces the child's 913, so that a 913 found by a later row can only come from that
        // row's own child.
        QVERIFY(Settings::save(QStringLiteral("SplitSize"), QStringLiteral("700")));
    }
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("BRAVIK_SETTINGS_CHILD")) {
        const bool saved = Settings::save(QStringLiteral("SplitSize"), QStringLiteral("913"));
        std::fputs(Settings::location().toUtf8().constData(), stdout);
        // The exit code tells the parent whether the save worked, which leaves standard output to
        // the location alone.
        return saved ? 0 : 1;
    }
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_settings.moc"
