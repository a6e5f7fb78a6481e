#pragma once
// Small file helpers shared by the tests that work on real files.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace TestFiles
{

// Bytes that repeat nowhere nearby, so a part in the wrong place or order shows.
inline QByteArray pattern(qint64 n, int seed = 0)
{
    QByteArray data(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        data[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return data;
}

// The same bytes for the same seed, on every run.
inline QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& ch : bytes)
        ch = char(random.bounded(256));
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

// What a run stopped before its end leaves where a new content cannot be unnamed: the content
// under its short hidden name, written to an hour ago, and so held by no run that lives.
inline void writeLeftover(const QString& path)
{
    writeFile(path, QByteArray(2000, 'x'));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(path));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                          QFileDevice::FileModificationTime));
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A second name for an existing file: a symbolic link on POSIX; on Windows, where making one
// needs a privilege (and QFile::link makes a shortcut, a file of its own), a hard link.
inline bool linkFile(const QString& target, const QString& link)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(target).toStdWString().c_str(), nullptr);
#else
    return QFile::link(target, link);
#endif
}

} // namespace TestFiles
