#include "platform/FileCalls.h"

#include "platform/FileFaults.h"

#include <QFile>

// What the file calls do alike on every system; FileCalls_unix.cpp and FileCalls_win.cpp
// hold the system calls.
namespace Files
{

Outcome<QByteArray> readHead(const QString& path, qint64 maxBytes)
{
    if (Faults::hit(Faults::Op::ReadAll, path))
        return Failure::of(FailureKind::Io, path, Faults::simulatedCause(), FailureStep::Reading);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Failure::of(f.error() == QFile::OpenError && !f.exists() ? FailureKind::Missing
                                                                        : FailureKind::Io,
                           path, f.errorString(), FailureStep::Reading);
    const qint64 expected = maxBytes < 0 ? f.size() : qMin(maxBytes, f.size());
    QByteArray content = f.read(expected);
    if (content.size() != expected)
        return Failure::of(FailureKind::Io, path,
                           f.error() != QFile::NoError ? f.errorString()
                                                       : QStringLiteral("the file ended early"),
                           FailureStep::Reading);
    return content;
}

Outcome<QByteArray> readAll(const QString& path)
{
    return readHead(path, -1);
}

QString Folder::filePath(const QString& name) const
{
    return m_prefix + name;
}

Replacement::Replacement() = default;

Replacement::~Replacement()
{
    cancel();
}

BinaryFile::BinaryFile() = default;

BinaryFile::~BinaryFile()
{
    // A caller that needs to know how the close went has closed the file itself.
    (void)close();
}

bool BinaryFile::open(const QString& path)
{
    return openFile(path, Create::IfMissing, nullptr);
}

bool BinaryFile::openExisting(const QString& path)
{
    return openFile(path, Create::Never, nullptr);
}

bool BinaryFile::openNew(const QString& path, bool* existed)
{
    return openFile(path, Create::Always, existed);
}

bool BinaryFile::openExisting(const Folder& folder, const QString& name)
{
    return openFile(folder.filePath(name), Create::Never, nullptr, &folder, name);
}

bool BinaryFile::openNew(const Folder& folder, const QString& name, bool* existed)
{
    return openFile(folder.filePath(name), Create::Always, existed, &folder, name);
}

SystemHandle BinaryFile::handle() const
{
    return m_fd;
}

bool BinaryFile::isOpen() const
{
    return m_fd >= 0;
}

} // namespace Files
