#pragma once
// The program the build made, as the tests start it from outside.
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace BuiltProgram
{

// The program as a shell or a script starts it. On Windows that is the console twin, which cmd
// finds first: the window program writes to no console.
inline QString commandLine()
{
#ifdef Q_OS_WIN
    return QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR"))
        .filePath(QStringLiteral("bravik2000.com"));
#else
    return QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR")).filePath(QStringLiteral("bravik2000"));
#endif
}

// How a run of the program ended.
struct Ran {
    bool ended = false; // by itself, within the time allowed
    int status = -1;    // -1 when it did not end normally
    QByteArray out;
    QByteArray err;
};

// Starts the program in p, which the caller has set up (environment, folder, input), and waits
// at most two minutes for it; a run that takes longer is killed.
inline Ran run(QProcess& p, const QStringList& args)
{
    p.start(commandLine(), args);
    Ran o;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    o.ended = true;
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
#ifdef Q_OS_WIN
    // A console program's text output ends its lines with CR LF there.
    o.out.replace("\r\n", "\n");
    o.err.replace("\r\n", "\n");
#endif
    return o;
}

} // namespace BuiltProgram
