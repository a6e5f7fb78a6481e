#include "platform/FileCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace Files
{

namespace Faults
{
namespace
{
QHash<int, int> countdown;
}
void failAt(Op op, int nth)
{
    countdown[int(op)] = nth;
}
void reset()
{
    countdown.clear();
}
bool hit(Op op)
{
    auto it = countdown.find(int(op));
    if (it == countdown.end())
        return false;
    if (--it.value() > 0)
        return false;
    countdown.erase(it);
    return true;
}
} // namespace Faults

namespace
{
const QString injected = QStringLiteral("simulated failure");

QString cause(const QFile& f)
{
    return f.errorString();
}

bool hasNoWriteBits(const QString& path)
{
    const QFileInfo info(path);
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                           QFileDevice::WriteOther; // mode bits, not access()
    return info.exists() && !(info.permissions() & writeBits);
}
} // namespace

bool isOrdinaryFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.fileName().startsWith(QLatin1Char('.')) || info.isHidden())
        return false;
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
#else
    return info.isFile();
#endif
}

qint64 length(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

bool remove(const QString& path, QString* error)
{
    if (Faults::hit(Faults::Op::Remove)) {
        if (error)
            *error = injected;
        return false;
    }
    QFile f(path);
    if (f.remove())
        return true;
    if (error)
        *error = cause(f);
    return false;
}

bool readHead(const QString& path, qint64 maxBytes, QByteArray& content, QString* error)
{
    content.clear();
    if (Faults::hit(Faults::Op::ReadAll)) {
        if (error)
            *error = injected;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = cause(f);
        return false;
    }
    const qint64 expected = maxBytes < 0 ? f.size() : qMin(maxBytes, f.size());
    content = f.read(expected);
    if (content.size() != expected) {
        if (error)
            *error =
                f.error() != QFile::NoError ? cause(f) : QStringLiteral("the file ended early");
        content.clear();
        return false;
    }
    return true;
}

bool readAll(const QString& path, QByteArray& content, QString* error)
{
    return readHead(path, -1, content, error);
}

bool writeTextLines(const QString& path, const QList<QByteArray>& lines, QString* error)
{
    QSaveFile f(path);
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        f.cancelWriting();
        return false;
    };
    if (Faults::hit(Faults::Op::WriteText))
        return failed(injected);
    if (!f.open(QIODevice::WriteOnly))
        return failed(f.errorString());
    for (const QByteArray& line : lines) {
        const QByteArray withEnd = line + "\r\n";
        // QSaveFile does not notice a short write on its own; count every byte.
        if (f.write(withEnd) != withEnd.size())
            return failed(f.errorString());
    }
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

BinaryFile::BinaryFile() = default;

BinaryFile::~BinaryFile()
{
    close();
}

bool BinaryFile::fail(const QString& why)
{
    m_error = why;
    return false;
}

bool BinaryFile::open(const QString& path)
{
    close();
    m_path = path;
    m_error.clear();
    if (Faults::hit(Faults::Op::Open))
        return fail(injected);
    if (hasNoWriteBits(path))
        return fail(QStringLiteral("the file is read-only"));
    auto* f = new QFile(path);
    if (!f->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_error = cause(*f);
        delete f;
        return false;
    }
#ifdef Q_OS_UNIX
    // Share mode 0: a second open of the same file by this program fails.
    if (::flock(f->handle(), LOCK_EX | LOCK_NB) != 0) {
        delete f;
        return fail(QStringLiteral("the file is in use"));
    }
#endif
    m_file = f;
    return true;
}

int BinaryFile::handle() const
{
    return m_file ? m_file->handle() : -1;
}

bool BinaryFile::isOpen() const
{
    return m_file != nullptr;
}

qint64 BinaryFile::read(char* data, qint64 maxBytes)
{
    if (!m_file) {
        fail(QStringLiteral("the file is not open"));
        return -1;
    }
    if (Faults::hit(Faults::Op::Read)) {
        fail(injected);
        return -1;
    }
    qint64 total = 0;
    while (total < maxBytes) {
        const qint64 got = m_file->read(data + total, maxBytes - total);
        if (got < 0) {
            fail(cause(*m_file));
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool BinaryFile::write(const char* data, qint64 n)
{
    if (!m_file)
        return fail(QStringLiteral("the file is not open"));
    if (Faults::hit(Faults::Op::Write)) {
        m_file->write(data, n / 2);
        return fail(injected);
    }
    qint64 total = 0;
    while (total < n) {
        const qint64 put = m_file->write(data + total, n - total);
        if (put <= 0)
            return fail(cause(*m_file));
        total += put;
    }
    return true;
}

bool BinaryFile::seek(qint64 position)
{
    if (!m_file)
        return fail(QStringLiteral("the file is not open"));
    if (Faults::hit(Faults::Op::Seek) || !m_file->seek(position))
        return fail(m_file->error() ? cause(*m_file) : injected);
    return true;
}

bool BinaryFile::resize(qint64 size)
{
    if (!m_file)
        return fail(QStringLiteral("the file is not open"));
    if (Faults::hit(Faults::Op::Resize))
        return fail(injected);
    if (!m_file->resize(size))
        return fail(cause(*m_file));
    return true;
}

qint64 BinaryFile::size() const
{
    return m_file ? m_file->size() : -1;
}

bool BinaryFile::flush()
{
    if (!m_file)
        return fail(QStringLiteral("the file is not open"));
    if (Faults::hit(Faults::Op::Flush))
        return fail(injected);
#ifdef Q_OS_UNIX
    if (::fsync(m_file->handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
#else
    if (::_commit(m_file->handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    return true;
}

bool BinaryFile::close()
{
    if (!m_file)
        return true;
    const bool injectedFault = Faults::hit(Faults::Op::Close);
    m_file->close();
    const bool ok = m_file->error() == QFile::NoError || m_file->error() == QFile::UnspecifiedError;
    delete m_file;
    m_file = nullptr;
    if (injectedFault)
        return fail(injected);
    return ok;
}

} // namespace Files
