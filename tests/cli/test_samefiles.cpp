// The same input and choices make the same files on Linux and on Windows: the parts, the join
// script and an encoded file are byte for byte alike, and what one system made, the other
// joins or decodes. The Linux build runs here and the Windows build beside it under Wine;
// ./build.sh test names the Windows program in BRAVIK_WINDOWS_PROGRAM once it is built.
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace
{
enum class System { Linux, Windows };

// Every file of a folder with its content.
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> all;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        all.insert(name, TestFiles::readFile(QDir(folder).filePath(name)));
    return all;
}
} // namespace

class TestSameFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void split_data();
    void split();
    void encode_data();
    void encode();

private:
    // Runs the program of that system in folder; its exit status, -1 when it did not end.
    int run(System system, const QStringList& args, const QString& folder);
    QString m_windows;
    QString m_prefix;
    QTemporaryDir m_dir;
};

void TestSameFiles::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("the comparison runs on Linux, with the Windows build under Wine beside it");
#endif
    m_windows = qEnvironmentVariable("BRAVIK_WINDOWS_PROGRAM");
    if (m_windows.isEmpty())
        QSKIP("no Windows build named in BRAVIK_WINDOWS_PROGRAM; ./build.sh test runs this "
              "once it has built one");
    QVERIFY2(QFileInfo::exists(m_windows), qPrintable(m_windows));
    QVERIFY(m_dir.isValid());
    m_prefix = QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR")).filePath("wine-samefiles");
}

int TestSameFiles::run(System system, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (system == System::Windows)
        p.start(QDir(qEnvironmentVariable("BRAVIK_SOURCE_DIR"))
                    .filePath(QStringLiteral("tools/windows/wine-run.sh")),
                QStringList{m_prefix, m_windows} + args);
    else
        p.start(QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR")).filePath("bravik2000"), args);
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const QByteArray said = p.readAll();
    if (p.exitCode() != 0)
        qWarning("%s", said.constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestSameFiles::split_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("by size") << "data.bin" << qint64(20000) << QStringList{"--size", "7"};
    QTest::newRow("by count, an uneven split")
        << "data.bin" << qint64(20001) << QStringList{"--count", "6"};
    QTest::newRow("delete after join, a blank in the name")
        << "my data.bin" << qint64(5000) << QStringList{"--size", "2", "--delete-after-join"};
    QTest::newRow("a name with %") << "100%.txt" << qint64(3000) << QStringList{"--size", "1"};
    QTest::newRow("a name the script cannot hold")
        << "sm\u00F8rrebr\u00F8d.bin" << qint64(3000) << QStringList{"--size", "1"};
}

void TestSameFiles::split()
{
    QFETCH(QString, name);
    QFETCH(qint64, length);
    QFETCH(QStringList, options);
    const QByteArray source = TestFiles::randomBytes(length, 23);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QString folder[2];
    for (const System s : {System::Linux, System::Windows}) {
        QString& f = folder[int(s)];
        f = m_dir.filePath(tag + (s == System::Linux ? "-linux" : "-windows"));
        QVERIFY(QDir().mkpath(f));
        TestFiles::writeFile(f + '/' + name, source);
        QCOMPARE(run(s, QStringList{"split", name} + options, f), 0);
    }
    const auto linuxFiles = contents(folder[0]);
    QVERIFY(linuxFiles.size() > 2);
    QCOMPARE(contents(folder[1]), linuxFiles);

    // Each joins what the other made.
    for (const System s : {System::Linux, System::Windows}) {
        const QString other = folder[s == System::Linux ? 1 : 0];
        QVERIFY(QFile::remove(other + '/' + name));
        QCOMPARE(run(s, {"join", name}, other), 0);
        QCOMPARE(TestFiles::readFile(other + '/' + name), source);
    }
}

void TestSameFiles::encode_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<qint64>("length");
    for (const bool legacy : {true, false}) {
        const char* format = legacy ? "1.26" : "age";
        QTest::addRow("%s, plain password", format)
            << legacy << QByteArray("secret") << qint64(100000);
        // UTF-8 in the password file: the 1.26 format keeps it as one byte per character, the
        // age format as its UTF-8 bytes.
        QTest::addRow("%s, accented password", format)
            << legacy << QByteArray("p\xc3\xa4ss w\xc3\xb6rd") << qint64(4000);
        QTest::addRow("%s, empty file", format) << legacy << QByteArray("x") << qint64(0);
    }
}

void TestSameFiles::encode()
{
    QFETCH(bool, legacy);
    QFETCH(QByteArray, password);
    QFETCH(qint64, length);
    const QByteArray plain = TestFiles::randomBytes(length, 29);
    const QString tag = QString::fromLatin1(QTest::currentDataTag())
                            .replace(QLatin1Char(' '), QLatin1Char('-'))
                            .remove(QLatin1Char(','));
    QStringList encode{"encode", "file.bin", "--password-file", "password.txt"};
    if (legacy)
        encode << "--legacy";
    QString folder[2];
    for (const System s : {System::Linux, System::Windows}) {
        QString& f = folder[int(s)];
        f = m_dir.filePath(tag + (s == System::Linux ? "-linux" : "-windows"));
        QVERIFY(QDir().mkpath(f));
        TestFiles::writeFile(f + "/file.bin", plain);
        TestFiles::writeFile(f + "/password.txt", password + "\r\n");
        QCOMPARE(run(s, encode, f), 0);
    }
    const QByteArray encoded = TestFiles::readFile(folder[0] + "/file.bin");
    if (legacy) {
        // The 1.26 format has no salt: both systems write the same bytes.
        QVERIFY(encoded.startsWith("[tovrin]"));
        QCOMPARE(TestFiles::readFile(folder[1] + "/file.bin"), encoded);
    } else {
        for (const QString& f : folder)
            QVERIFY(TestFiles::readFile(f + "/file.bin").startsWith("age-encryption.org/v1\n"));
    }

    // Each decodes what the other encoded.
    for (const System s : {System::Linux, System::Windows}) {
        const QString other = folder[s == System::Linux ? 1 : 0];
        QCOMPARE(run(s, {"decode", "file.bin", "--password-file", "password.txt"}, other), 0);
        QCOMPARE(TestFiles::readFile(other + "/file.bin"), plain);
    }
}

QTEST_GUILESS_MAIN(TestSameFiles)
#include "test_samefiles.moc"
