#pragma once
// A tiny tmpfs mounted on a folder for the length of a test: a real disk that runs full.
// Only the superuser may mount one; elsewhere the test is skipped with the reason.
#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QString>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TinyDisk
{
public:
    // Mounts a tmpfs of size (as mount takes it, "256k") on folder, which is made if missing.
    TinyDisk(const QString& folder, const QString& size) : m_path(folder)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(size);
        m_why = QStringLiteral("a full disk needs a tiny RAM disk, which Windows mounts only "
                               "with a driver of its own");
        return;
#else
        if (geteuid() != 0) {
            m_why = QStringLiteral("a full disk needs a tiny tmpfs, which only root can mount");
            return;
        }
        QDir().mkpath(folder);
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder}) !=
            0)
            m_why = QStringLiteral("mounting a tmpfs of %1 was refused").arg(size);
        else
            m_mounted = true;
#endif
    }
    ~TinyDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_path});
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const
    {
        return m_mounted;
    }
    QString whyNot() const
    {
        return m_why;
    }
    QString path() const
    {
        return m_path;
    }
    QString filePath(const QString& name) const
    {
        return m_path + QLatin1Char('/') + name;
    }
    // The bytes still free, in whole blocks.
    qint64 freeBytes() const
    {
        const QStorageInfo disk(m_path);
        return disk.isValid() ? disk.bytesAvailable() : -1;
    }

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};
