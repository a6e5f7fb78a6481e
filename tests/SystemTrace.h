#pragma once
// The built program run under strace, and the system calls it made as the kernel saw them.
// Linux only: the tests that use it check what reaches the disk, whatever code makes the calls.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cctype>

namespace SystemTrace
{

// One finished call. begin and end are the lines of the trace where it started and returned:
// a call another thread interrupted shows as two lines, and what lies between ran meanwhile.
struct Call {
    int pid = 0;
    QByteArray name;
    QList<QByteArray> args;
    qint64 result = -1;
    QByteArray resultPath; // -y: what a returned descriptor names
    int begin = 0;
    int end = 0;
    QByteArray line;

    bool succeeded() const { return result >= 0; }
};

// A descriptor as -y prints it: 5</tmp/x/f.bin>, 5</tmp/x/#1234>(deleted), AT_FDCWD</tmp/x>.
struct Descriptor {
    bool valid = false;
    int fd = -1; // AT_FDCWD is -100
    QByteArray path;
    bool deleted = false;
};

inline Descriptor descriptor(const QByteArray& arg)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d+|AT_FDCWD)(?:<(.*)>)?(\\(deleted\\))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = form.match(QString::fromUtf8(arg));
    Descriptor d;
    if (!m.hasMatch())
        return d;
    d.valid = true;
    d.fd = m.captured(1) == QLatin1String("AT_FDCWD") ? -100 : m.captured(1).toInt();
    d.path = m.captured(2).toUtf8();
    d.deleted = m.hasCaptured(3);
    return d;
}

// A quoted string argument, its escapes undone; empty when the argument is no string.
inline QByteArray text(const QByteArray& arg)
{
    if (arg.size() < 2 || !arg.startsWith('"'))
        return {};
    QByteArray out;
    for (qsizetype i = 1; i < arg.size() && arg[i] != '"'; ++i) {
        if (arg[i] != '\\' || i + 1 >= arg.size()) {
            out.append(arg[i]);
            continue;
        }
        const char c = arg[++i];
        if (c >= '0' && c <= '7') {
            int value = 0, digits = 0;
            for (; digits < 3 && i < arg.size() && arg[i] >= '0' && arg[i] <= '7'; ++digits)
                value = value * 8 + (arg[i++] - '0');
            --i;
            out.append(char(value));
        } else if (c == 'x' && i + 2 < arg.size()) {
            out.append(char(arg.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            static const QByteArray from("ntrvfab"), to("\n\t\r\v\f\a\b");
            const qsizetype k = from.indexOf(c);
            out.append(k >= 0 ? to[k] : c);
        }
    }
    return out;
}

// The arguments between the parentheses, split at the commas outside strings, structures and
// -y's <path> forms.
inline QList<QByteArray> splitArgs(const QByteArray& inside)
{
    QList<QByteArray> args;
    QByteArray current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (quoted) {
            current.append(c);
            if (c == '\\' && i + 1 < inside.size())
                current.append(inside[++i]);
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            --depth;
        else if (c == '<' && i > 0 && (std::isalnum(uchar(inside[i - 1])))) {
            // A path of -y runs to its closing bracket, commas and all.
            const qsizetype close = inside.indexOf('>', i);
            if (close > i) {
                current.append(inside.mid(i, close - i + 1));
                i = close;
                continue;
            }
        } else if (c == ',' && depth == 0) {
            args.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.trimmed().isEmpty())
        args.append(current.trimmed());
    return args;
}

// The end of the argument list: the parenthesis that closes the first one.
inline qsizetype closingParen(const QByteArray& s, qsizetype open)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<' && i > 0 && std::isalnum(uchar(s[i - 1]))) {
            const qsizetype close = s.indexOf('>', i);
            if (close > i)
                i = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// The calls of a trace written with -f -y -o: "PID  name(args) = result", or "[pid PID] ..."
// on standard error; a call cut in two by "<unfinished ...>" and "<... name resumed>" is put
// together again. Signals and exits are left out.
inline QList<Call> parse(const QByteArray& trace)
{
    static const QRegularExpression pidForm(QStringLiteral("^(?:\\[pid\\s+(\\d+)\\]|(\\d+))\\s+"));
    static const QRegularExpression resumedForm(QStringLiteral("^<\\.\\.\\. (\\w+) resumed>"));
    static const QRegularExpression resultForm(
        QStringLiteral("\\)\\s+=\\s+(-?\\d+|0x[0-9a-f]+)(?:<(.*)>)?"));
    QList<Call> calls;
    QHash<int, std::pair<QByteArray, int>> unfinished;
    const QList<QByteArray> lines = trace.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        QString line = QString::fromUtf8(lines[n]);
        int pid = 0;
        if (const auto m = pidForm.match(line); m.hasMatch()) {
            pid = (m.hasCaptured(1) ? m.captured(1) : m.captured(2)).toInt();
            line = line.mid(m.capturedLength());
        }
        if (line.isEmpty() || line.startsWith(QLatin1String("+++")) ||
            line.startsWith(QLatin1String("---")))
            continue;
        int begin = n;
        if (line.endsWith(QLatin1String("<unfinished ...>"))) {
            unfinished.insert(pid, {line.chopped(16).trimmed().toUtf8(), n});
            continue;
        }
        if (const auto m = resumedForm.match(line); m.hasMatch()) {
            const auto start = unfinished.take(pid);
            QByteArray head = start.first;
            // "name(a, b" and "c) = 0" join with the comma strace left at the cut, if any.
            const QString rest = line.mid(m.capturedLength());
            line = QString::fromUtf8(head) +
                   (head.endsWith('(') || rest.startsWith(QLatin1Char(')')) ? QString()
                                                                            : QStringLiteral(" ")) +
                   rest;
            begin = start.second;
        }
        const QByteArray raw = line.toUtf8();
        const qsizetype open = raw.indexOf('(');
        if (open <= 0)
            continue;
        const qsizetype close = closingParen(raw, open);
        if (close < 0)
            continue;
        Call call;
        call.pid = pid;
        call.name = raw.left(open);
        call.args = splitArgs(raw.mid(open + 1, close - open - 1));
        call.begin = begin;
        call.end = n;
        call.line = raw;
        const QString tail = QString::fromUtf8(raw.mid(close));
        const auto r = resultForm.match(tail);
        if (r.hasMatch() && r.capturedStart() == 0) {
            call.result = r.captured(1).toLongLong(nullptr, 0);
            call.resultPath = r.captured(2).toUtf8();
        } else if (tail.contains(QLatin1String("= ?"))) {
            continue; // the process ended inside the call
        }
        calls.append(call);
    }
    return calls;
}

// The environment for a traced program: LeakSanitizer cannot work under a tracer and would end
// a sanitized build with a failure of its own. The program's untraced runs still look for leaks.
inline QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty()
                                                   ? QStringLiteral("detect_leaks=0")
                                                   : asan + QStringLiteral(":detect_leaks=0"));
    return env;
}

// Why strace cannot be used here, or empty when it can: missing, or not allowed to trace
// (a container without ptrace).
inline QString unusable()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return QStringLiteral("strace is not installed");
    QProcess probe;
    probe.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                         QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return QStringLiteral("strace cannot trace here: ") +
               QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return {};
}

} // namespace SystemTrace
