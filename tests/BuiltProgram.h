#pragma once
// The program the build made, as the tests start it from outside.
#include <QDir>
#include <QString>

namespace BuiltProgram
{

// The program as a shell or a script starts it. On Windows that is the console twin, which cmd
// finds first: the window program writes to no console.
inline QString commandLine()
{
#ifdef Q_OS_WIN
    return QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR"))
        .filePath(QStringLiteral("bravik2000.com"));
#else
    return QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR")).filePath(QStringLiteral("bravik2000"));
#endif
}

} // namespace BuiltProgram
