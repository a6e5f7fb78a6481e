#pragma once
// A private X server for the real program, a window manager on it, and the X tools that read
// and drive it from outside, as a desktop and a person would.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/types.h>
#endif

// Xvfb on a display number that the server finds free itself.
class XServer
{
public:
    XServer()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted())
            return;
        QElapsedTimer waited;
        waited.start();
        while (!m_server.canReadLine() && waited.elapsed() < 10000)
            m_server.waitForReadyRead(100);
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            display = QLatin1Char(':') + QString::fromLatin1(number);
    }
    ~XServer()
    {
        m_server.kill();
        m_server.waitForFinished();
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    QString display;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

    // What a tool on this display prints, or empty when it found nothing.
    QString tool(const QString& program, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& arguments) const
    {
        return tool(QStringLiteral("xdotool"), arguments);
    }

    // The first visible window of the process whose title matches the pattern.
    QString window(qint64 pid, const QString& title) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            const QString ids = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                         QString::number(pid), "--name", title});
            if (!ids.isEmpty())
                return ids.split(QLatin1Char('\n')).constFirst();
            QTest::qWait(100);
        }
        return QString();
    }

    // A property of a window (or of the root window for an empty id) as xprop prints it after
    // "NAME(TYPE) = " or "NAME(TYPE): ", empty when it is not set.
    QString property(const QString& window, const QString& name) const
    {
        const QStringList where =
            window.isEmpty() ? QStringList{"-root"} : QStringList{"-id", window};
        const QString line = tool(QStringLiteral("xprop"), where + QStringList{name});
        const QRegularExpression set(QLatin1Char('^') + QRegularExpression::escape(name) +
                                     QStringLiteral("\\([^)]*\\)(?: =|:) (.*)$"));
        return set.match(line).captured(1);
    }

    // A list of windows in a root property, as decimal ids (xdotool's form), bottom first
    // for _NET_CLIENT_LIST_STACKING.
    QStringList windows(const QString& name) const
    {
        QStringList ids;
        static const QRegularExpression hex(QStringLiteral("0x([0-9a-fA-F]+)"));
        for (const auto& m : hex.globalMatch(property(QString(), name)))
            ids << QString::number(m.captured(1).toULongLong(nullptr, 16));
        return ids;
    }
    QString activeWindow() const
    {
        const QStringList active = windows(QStringLiteral("_NET_ACTIVE_WINDOW"));
        return active.isEmpty() ? QString() : active.first();
    }

private:
    QProcess m_server;
};

// A window manager on the server: xfwm4 (in a D-Bus session of its own, which it needs) or
// openbox. running stays false where it is missing or does not come up.
class WindowManager
{
public:
    WindowManager(const XServer& x, const QString& name)
    {
        if (QStandardPaths::findExecutable(name).isEmpty())
            return;
        QProcessEnvironment env = x.environment();
        QStringList arguments;
        if (name == QLatin1String("xfwm4")) {
            if (!startBus(env))
                return;
            arguments << QStringLiteral("--compositor=off");
        }
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.start(name, arguments);
        if (!m_wm.waitForStarted())
            return;
        // A window manager says it is there with a check window on the root.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && m_wm.state() == QProcess::Running) {
            if (!x.property(QString(), QStringLiteral("_NET_SUPPORTING_WM_CHECK")).isEmpty()) {
                running = true;
                return;
            }
            QTest::qWait(100);
        }
    }
    ~WindowManager()
    {
        m_wm.kill();
        m_wm.waitForFinished();
#ifndef Q_OS_WIN
        if (m_busPid > 0)
            ::kill(pid_t(m_busPid), SIGTERM);
#endif
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running = false;
    QString output()
    {
        return QString::fromLocal8Bit(m_wm.readAll());
    }

private:
    // dbus-launch starts a session bus and prints its address and the daemon's process id.
    bool startBus(QProcessEnvironment& env)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
            return false;
        QProcess launch;
        launch.setProcessEnvironment(env);
        launch.start(QStringLiteral("dbus-launch"), {"--sh-syntax"});
        if (!launch.waitForFinished(10000))
            return false;
        const QString said = QString::fromLocal8Bit(launch.readAllStandardOutput());
        static const QRegularExpression address(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS='([^']*)'"));
        static const QRegularExpression pid(QStringLiteral("DBUS_SESSION_BUS_PID=([0-9]+)"));
        const auto a = address.match(said);
        const auto p = pid.match(said);
        if (!a.hasMatch() || !p.hasMatch())
            return false;
        m_busPid = p.captured(1).toLongLong();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), a.captured(1));
        return true;
    }

    QProcess m_wm;
    qint64 m_busPid = 0;
};
