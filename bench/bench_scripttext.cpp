// Times the making of the join script of a split into thousands of parts: JoinScript::lines()
// alone, and JoinScript::write() (the lines and their file), for 31 MiB in 1 KB parts (31744)
// and for the most parts (32766), each with the checksum file listed, as a split writes them.
// GNU split, the peer that bench/run.sh times beside it, writes no script: all of this is ours
// alone. Lines that start with "result" give the best and the median seconds of the rounds.
//
//   bench_scripttext [--dir /dev/shm] [--rounds 20]
#include "split/JoinScript.h"
#include "split/PartNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
// Best and median seconds of rounds runs of work.
std::pair<double, double> timed(int rounds, const std::function<void()>& work)
{
    QList<double> seconds;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        seconds.append(clock.nsecsElapsed() / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds.first(), seconds.at(seconds.size() / 2)};
}

void report(const char* what, int parts, std::pair<double, double> seconds)
{
    std::printf("result %s-%d %.6f %.6f\n", what, parts, seconds.first, seconds.second);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString dir = QDir::tempPath();
    int rounds = 20;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--dir"))
            dir = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
    }
    if (rounds < 1) {
        std::fprintf(stderr, "usage: bench_scripttext [--dir DIR] [--rounds N]\n");
        return 2;
    }
    QTemporaryDir scratch(QDir(dir).filePath(QStringLiteral("scripttext-XXXXXX")));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(dir));
        return 1;
    }
    const QString target = QDir(scratch.path()).filePath(QStringLiteral("data.bin"));
    for (const int parts : {31744, MaxParts}) {
        // 1 KB parts, the last one shorter.
        const QList<JoinScript::PartCheck> checks =
            JoinScript::sizesOnly(qint64(parts) * 1024 - 100, 1024);
        qsizetype bytes = 0;
        report("lines", parts, timed(rounds, [&] {
                   bytes = 0;
                   for (const QByteArray& line : JoinScript::lines(target, checks, true, false))
                       bytes += line.size() + 2;
               }));
        report("write", parts, timed(rounds, [&] {
                   if (!JoinScript::write(target, checks, true, false)) {
                       std::fprintf(stderr, "the script was not written\n");
                       std::exit(1);
                   }
               }));
        std::printf("script-bytes-%d %lld\n", parts, static_cast<long long>(bytes));
    }
    return 0;
}
