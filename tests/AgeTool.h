#pragma once
// The real age tool (Debian's age) as a test runs it. age reads a passphrase only from a
// terminal, so it runs on a pseudo-terminal of its own and each prompt is answered there.
// POSIX only: under Windows the tests that need it skip.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <vector>

#ifndef Q_OS_WIN
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace AgeTool
{

struct Run {
    int exitCode = -1;
    QByteArray terminal; // what age wrote to the terminal
};

// The age found on PATH, or empty.
inline QString find()
{
    return QStandardPaths::findExecutable(QStringLiteral("age"));
}

#ifndef Q_OS_WIN
// Runs age with arguments and answers each passphrase prompt with passphrase; an age that
// hangs for two minutes is killed and reported as exit -1.
inline Run run(const QString& age, const QStringList& arguments, const QByteArray& passphrase)
{
    QList<QByteArray> args{QFile::encodeName(age)};
    for (const QString& a : arguments)
        args.append(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Run result;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return result;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int answered = 0;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break; // age closed its terminal: it has ended
            result.terminal.append(buffer, n);
            for (; answered < result.terminal.count("passphrase"); ++answered) {
                const QByteArray line = passphrase + "\n";
                if (write(terminal, line.constData(), size_t(line.size())) != line.size())
                    break;
            }
        } else if (timer.elapsed() > 120000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
#endif

} // namespace AgeTool
