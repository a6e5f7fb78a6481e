#include "cli/Terminal.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Terminal
{

namespace
{
// The terminal's settings while echo is off, so that a signal can put them back.
struct termios savedTerminal;
struct termios quietTerminal;
volatile sig_atomic_t echoIsOff = 0;

// Ctrl-Z gives the terminal back as it was; fg takes echo away again before the password
// goes on.
void stopWithEcho(int)
{
    if (echoIsOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
}

void continueQuiet(int)
{
    if (echoIsOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &quietTerminal);
    std::signal(SIGTSTP, stopWithEcho);
}

void restoreAndDie(int signal)
{
    if (echoIsOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

int arguments(int argc, char* argv[], QStringList* args)
{
    args->clear();
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (QFile::encodeName(arg) != QByteArray(argv[i]))
            return i;
        args->append(arg);
    }
    return 0;
}

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool errorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int errorColumns()
{
    struct winsize size = {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

void putError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool readHidden(const char* prompt, QByteArray* line)
{
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return false;
    quietTerminal = savedTerminal;
    quietTerminal.c_lflag &= ~tcflag_t(ECHO);
    quietTerminal.c_lflag |= ECHONL; // the user still sees the line end
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(s, restoreAndDie);
    std::signal(SIGTSTP, stopWithEcho);
    std::signal(SIGCONT, continueQuiet);
    echoIsOff = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &quietTerminal);
    // Only now: whatever is typed once the prompt shows is not echoed.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    line->clear();
    bool ended = false;
    char c = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n') {
            ended = true;
            break;
        }
        line->append(c);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    echoIsOff = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT})
        std::signal(s, SIG_DFL);
    if (line->endsWith('\r'))
        line->chop(1);
    return ended || !line->isEmpty();
}

} // namespace Terminal
