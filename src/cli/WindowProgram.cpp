/*
 * Starts the window program that lies beside this one, passes the arguments on and returns without
 * waiting for it to end.
 */
#include "cli/WindowProgram.h"

#include "cli/CommandLine.h"
#include "cli/Terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace Cli
{

int startWindowProgram(int argc, char* argv[])
{
    QStringList args;
    Terminal::arguments(argc, argv, &args);
    // applicationDirPath() below needs an application object, so this one must exist first.
    const QCoreApplication app(argc, argv);
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bravik2000.exe"));
    if (QProcess::startDetached(program, args))
        return Done;
    Terminal::putError(QStringLiteral("bravik2000: cannot start the window program %1\n")
                           .arg(QDir::toNativeSeparators(program)));
    return Failed;
}

} // namespace Cli
