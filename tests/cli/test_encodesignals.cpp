// Encode and decode stopped by a signal in the middle of the file: the run says so, ends with
// 128 and the signal's number as a split does, and leaves the file as it was. strace sends the
// signal at a chosen read of the file, so the moment is the same on every run.
#include "BuiltProgram.h"
#include "SystemTrace.h"
#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestEncodeSignals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stoppedMidway_data();
    void stoppedMidway();

private:
    struct Ran {
        int code = -1;
        QByteArray said;
    };
    // The program in folder, under strace when signal is given: the signal comes at the nth
    // read of file.
    Ran run(const QString& folder, const QStringList& args, const QString& signal = QString(),
            const QString& file = QString(), int nth = 0);
    QTemporaryDir m_dir;
};

void TestEncodeSignals::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("strace sends the signals, and Windows has neither");
#else
    if (const QString why = SystemTrace::unusable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_dir.isValid());
#endif
}

TestEncodeSignals::Ran TestEncodeSignals::run(const QString& folder, const QStringList& args,
                                              const QString& signal, const QString& file, int nth)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(SystemTrace::environment());
    if (signal.isEmpty()) {
        p.start(BuiltProgram::commandLine(), args);
    } else {
        p.start(QStringLiteral("strace"),
                QStringList{QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                            QStringLiteral("-P"), file, QStringLiteral("-e"),
                            QStringLiteral("trace=read"), QStringLiteral("-e"),
                            QStringLiteral("inject=read:signal=%1:when=%2").arg(signal).arg(nth),
                            BuiltProgram::commandLine()} +
                    args);
    }
    Ran ran;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return ran;
    }
    ran.said = p.readAllStandardError();
    ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return ran;
}

void TestEncodeSignals::stoppedMidway_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("status"); // 128 and the signal's number on Linux
    for (const char* command : {"encode", "decode"}) {
        QTest::addRow("%s, SIGINT", command) << command << "SIGINT" << 130;
        QTest::addRow("%s, SIGTERM", command) << command << "SIGTERM" << 143;
        QTest::addRow("%s, SIGHUP", command) << command << "SIGHUP" << 129;
    }
}

void TestEncodeSignals::stoppedMidway()
{
    QFETCH(QString, command);
    QFETCH(QString, signal);
    QFETCH(int, status);
    const QString folder = m_dir.filePath(QTest::currentDataTag()).replace(QLatin1Char(','), '_');
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/big.bin");
    const QString password = folder + QStringLiteral("/password");
    TestFiles::writeFile(password, "tiger\n");
    // Many pieces: the signal comes at the sixth read of the file, inside the loop over them.
    TestFiles::writeFile(file, TestFiles::randomBytes(4 << 20, 5));
    const QStringList args{command, QStringLiteral("big.bin"), QStringLiteral("--password-file"),
                           password};
    if (command == QLatin1String("decode")) {
        const Ran encoded = run(folder, {QStringLiteral("encode"), QStringLiteral("big.bin"),
                                         QStringLiteral("--password-file"), password});
        QVERIFY2(encoded.code == 0, encoded.said.constData());
    }
    const QByteArray before = TestFiles::readFile(file);
    const QStringList namesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    const Ran stopped = run(folder, args, signal, file, 6);
    QCOMPARE(stopped.code, status);
    QCOMPARE(stopped.said,
             QByteArray("bravik2000: big.bin: stopped; the file was left as it was\n"));
    QCOMPARE(TestFiles::readFile(file), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), namesBefore);

    // Nothing of the stopped run is in the way of the next one.
    const Ran again = run(folder, args);
    QVERIFY2(again.code == 0, again.said.constData());
    QVERIFY(TestFiles::readFile(file) != before);
}

QTEST_GUILESS_MAIN(TestEncodeSignals)
#include "test_encodesignals.moc"
