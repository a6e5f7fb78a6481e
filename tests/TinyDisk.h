#pragma once
// A tiny tmpfs mounted on a folder for the length of a test: a real disk that runs full.
// Only the superuser may mount one; elsewhere the test is skipped with the reason.
#include <QDir>
#include <QProcess>
#include <QString>

#include <sys/statvfs.h>
#include <unistd.h>

class TinyDisk
{
public:
    // Mounts a tmpfs of size (as mount takes it, "256k") on folder, which is made if missing.
    TinyDisk(const QString& folder, const QString& size) : m_path(folder)
    {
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
    }
    ~TinyDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_path});
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString whyNot() const { return m_why; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // The bytes still free, in whole blocks.
    qint64 freeBytes() const
    {
        struct statvfs st;
        if (::statvfs(QFile::encodeName(m_path).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};
