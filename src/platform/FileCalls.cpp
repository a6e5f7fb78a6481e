#include "platform/FileCalls.h"

// What the file calls do alike on every system; FileCalls_unix.cpp and FileCalls_win.cpp hold
// the calls themselves.
namespace Files
{

bool BinaryFile::fail(FailureKind kind, const QString& why)
{
    m_failure = Failure::of(kind, m_path, why);
    return false;
}

bool BinaryFile::open(const QString& path)
{
    m_faultName.clear();
    return openFile(path, Create::IfMissing, nullptr);
}

bool BinaryFile::openExisting(const QString& path)
{
    m_faultName.clear();
    return openFile(path, Create::Never, nullptr);
}

bool BinaryFile::openNew(const QString& path, bool* existed)
{
    m_faultName.clear();
    return openFile(path, Create::Always, existed);
}

bool BinaryFile::openForReading(const QString& path)
{
    m_faultName.clear();
    return openFile(path, Create::ReadOnly, nullptr);
}

bool BinaryFile::openForReading(const Folder& folder, const QString& name)
{
    m_faultName.clear();
    return openFile(folder.filePath(name), Create::ReadOnly, nullptr, &folder, name);
}

bool BinaryFile::openExisting(const Folder& folder, const QString& name)
{
    m_faultName.clear();
    return openFile(folder.filePath(name), Create::Never, nullptr, &folder, name);
}

bool BinaryFile::openNew(const Folder& folder, const QString& name, bool* existed)
{
    m_faultName.clear();
    return openFile(folder.filePath(name), Create::Always, existed, &folder, name);
}

} // namespace Files
