// Splits a large file into floppy-sized parts and joins it back, against GNU split and cat
// over the same file in the same run. Every step runs as its own process under
// /usr/bin/time -v, so wall time and peak memory are measured the same way for both sides.
// Where the split/join window is built, our side runs through it (offscreen): the file name
// typed in, "Split File" and "Join File" chosen from its menu. Our side has every part (split)
// or the target (join) on the disk when it ends; --sync-peers makes the peers do the same
// (split ... && sync PARTS, cat PARTS > F && sync F), as is fair on a real disk. The window's
// peak memory is set against that of the same window shown idle.
//
// With --checksums our split writes FILE.sha256 too, and the peer's split is followed by
// sha256sum of its parts; without, our split writes none. --checksum-cost adds to each round
// our split and join with the checksum file beside the ones without (in turn first), and
// reports what it costs: with / without. --syscalls runs each side once more under strace -f -c
// and reports the system calls per part. Lines that start with "result" are for bench/run.sh.
//
//   bench_splitjoin [--dir /dev/shm] [--mib 1024] [--part 1474560] [--rounds 5] [--engine]
//                   [--sync-peers] [--checksums] [--checksum-cost] [--syscalls]
#include "platform/FailureText.h"
#include "platform/Settings.h"
#include "split/JoinEngine.h"
#include "split/JoinJob.h"
#include "split/PartNames.h"
#include "split/SplitEngine.h"
#include "split/SplitRules.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#if __has_include("split/ui/frmsplit.h")
#include "platform/ui/MessageBox.h"
#include "split/ui/frmsplit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#define BRAVIK_HAS_WINDOW 1
#else
#define BRAVIK_HAS_WINDOW 0
#endif

namespace
{
// Our side tells the time of the run itself, without the start of the process.
void reportRun(const QElapsedTimer& clock)
{
    std::printf("run-seconds %.6f\n", clock.nsecsElapsed() / 1e9);
}

#if BRAVIK_HAS_WINDOW
// Drives the real window the way a person would; true when its count label says finished.
bool throughWindow(const QString& file, qint64 partSize, bool split)
{
    auto* w = new frmsplit;
    w->show();
    // A person chooses the menu entry in a window that is already on the screen.
    QCoreApplication::processEvents();
    w->findChild<QCheckBox*>(QStringLiteral("chkDeleteParts"))->setChecked(false);
    w->findChild<QRadioButton*>(QStringLiteral("optSplit_0"))->click();
    w->findChild<QComboBox*>(QStringLiteral("cmbSplitSize"))
        ->setEditText(QString::number(partSize / 1024));
    w->findChild<QLineEdit*>(QStringLiteral("txtFileName"))->setText(file);
    MsgBox::setNextAnswer(MsgBox::Yes); // should the target be there after all
    QAction* entry =
        w->findChild<QAction*>(split ? QStringLiteral("mnuSplit") : QStringLiteral("mnujoin"));
    if (!entry || !entry->isEnabled()) {
        std::fprintf(stderr, "the menu entry is not enabled\n");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    entry->trigger();
    reportRun(clock);
    const QString label = w->findChild<QLabel*>(QStringLiteral("lblFileCount"))->text();
    const bool ok = label.startsWith(split ? QStringLiteral("Split Count: Finished")
                                           : QStringLiteral("File Count: Finished"));
    if (!ok)
        std::fprintf(stderr, "the window says %s\n", qPrintable(label));
    w->close();
    QCoreApplication::processEvents();
    return ok;
}

// The same window shown and closed again with nothing run: the memory the program needs idle.
bool idleWindow()
{
    auto* w = new frmsplit;
    w->show();
    QCoreApplication::processEvents();
    w->close();
    QCoreApplication::processEvents();
    return true;
}
#endif

// Watches nothing; checksums as the environment of the child says.
struct NoWindow : RunObserver {
    bool checksums() override { return qEnvironmentVariableIntValue("BENCH_CHECKSUMS") == 1; }
};

int childSplit(const QString& source, qint64 partSize)
{
    NoWindow observer;
    QElapsedTimer clock;
    clock.start();
    const RunResult r = SplitEngine::run(source, partSize, observer);
    reportRun(clock);
    if (!r.finished()) {
        std::fprintf(stderr, "split failed: %s\n", qPrintable(failureDetail(*r.failure)));
        return 1;
    }
    return 0;
}

int childJoin(const QString& target)
{
    NoWindow observer;
    QElapsedTimer clock;
    clock.start();
    // As the window does: the plan's checks, and the checksums where the file is there.
    const auto plan = JoinJob::prepare(target);
    if (!plan) {
        std::fprintf(stderr, "join refused: %s\n", qPrintable(failureDetail(plan.error())));
        return 1;
    }
    const RunResult r = JoinJob::run(*plan, observer);
    reportRun(clock);
    if (!r.finished()) {
        std::fprintf(stderr, "join failed: %s\n", qPrintable(failureDetail(*r.failure)));
        return 1;
    }
    return 0;
}

struct Measured {
    double seconds = -1;
    double runSeconds = -1; // as the child itself measured it, where it says

    qint64 peakKiB = -1;
};

// Runs program under /usr/bin/time -v in folder; wall time from our own clock.
Measured measure(const QString& folder, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-v"), program} + args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        std::exit(2);
    }
    Measured m;
    m.seconds = clock.nsecsElapsed() / 1e9;
    const QString said = QString::fromLocal8Bit(p.readAllStandardOutput());
    const auto run = QRegularExpression(QStringLiteral("run-seconds ([0-9.]+)")).match(said);
    m.runSeconds = run.hasMatch() ? run.captured(1).toDouble() : m.seconds;
    const QString report = QString::fromLocal8Bit(p.readAllStandardError());
    const auto match =
        QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"))
            .match(report);
    if (match.hasMatch())
        m.peakKiB = match.captured(1).toLongLong();
    return m;
}

bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(8 << 20) != fb.read(8 << 20))
            return false;
    }
    return true;
}

bool makeSource(const QString& path, qint64 mib)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 i = 0; i < mib; ++i) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype w = 0; w < block.size() / 8; ++w) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[w] = x;
        }
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

void removeMatching(const QString& folder, const QString& pattern)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({pattern}, QDir::Files))
        QFile::remove(dir.filePath(name));
}

// The system calls of program and its threads and children, as strace -f -c counts them: "N
// per part (name n, ...)" with the calls made at least once every ten parts.
QString syscallsPerPart(const QString& folder, const QString& program, const QStringList& args,
                        int parts)
{
    const QString counts = folder + QStringLiteral("/strace.counts");
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("strace"), QStringList{QStringLiteral("-f"), QStringLiteral("-c"),
                                                  QStringLiteral("-o"), counts, program} +
                                          args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s under strace failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        std::exit(2);
    }
    QFile f(counts);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no counts)");
    // The lines: % time, seconds, usecs/call, calls, [errors,] syscall.
    const QRegularExpression line(QStringLiteral(
        "^\\s*[0-9.]+\\s+[0-9.]+\\s+[0-9]+\\s+([0-9]+)\\s+(?:[0-9]+\\s+)?(\\S+)\\s*$"));
    qint64 total = 0;
    QStringList main;
    for (const QString& text : QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'))) {
        const auto m = line.match(text);
        if (!m.hasMatch())
            continue;
        const qint64 calls = m.captured(1).toLongLong();
        if (m.captured(2) == QLatin1String("total")) {
            total = calls;
            continue;
        }
        if (calls * 10 >= parts)
            main.append(
                QStringLiteral("%1 %2").arg(m.captured(2)).arg(double(calls) / parts, 0, 'f', 2));
    }
    f.remove();
    return QStringLiteral("%1 per part (%2)")
        .arg(double(total) / parts, 0, 'f', 2)
        .arg(main.join(QStringLiteral(", ")));
}
} // namespace

int main(int argc, char** argv)
{
    const bool windowChild = argc >= 2 && std::strncmp(argv[1], "--window-", 9) == 0;
    std::unique_ptr<QCoreApplication> app;
    if (windowChild)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("--child-split"))
        return childSplit(args.at(2), args.at(3).toLongLong());
    if (args.size() >= 3 && args.at(1) == QLatin1String("--child-join"))
        return childJoin(args.at(2));
#if BRAVIK_HAS_WINDOW
    if (args.size() >= 4 && args.at(1) == QLatin1String("--window-split"))
        return throughWindow(args.at(2), args.at(3).toLongLong(), true) ? 0 : 1;
    if (args.size() >= 3 && args.at(1) == QLatin1String("--window-join"))
        return throughWindow(args.at(2), 0, false) ? 0 : 1;
    if (args.size() >= 2 && args.at(1) == QLatin1String("--window-idle"))
        return idleWindow() ? 0 : 1;
#endif
    bool viaWindow = BRAVIK_HAS_WINDOW;

    QString base = QStringLiteral("/dev/shm");
    qint64 mib = 1024;
    qint64 partSize = 1474560;
    int rounds = 5;
    bool syncPeers = false;
    bool checksums = false;
    bool checksumCost = false;
    bool syscalls = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool valued = i + 1 < args.size();
        if (a == QLatin1String("--engine"))
            viaWindow = false;
        else if (a == QLatin1String("--sync-peers"))
            syncPeers = true;
        else if (a == QLatin1String("--checksums"))
            checksums = true;
        else if (a == QLatin1String("--checksum-cost"))
            checksumCost = true;
        else if (a == QLatin1String("--syscalls"))
            syscalls = true;
        else if (a == QLatin1String("--dir") && valued)
            base = args.at(++i);
        else if (a == QLatin1String("--mib") && valued)
            mib = args.at(++i).toLongLong();
        else if (a == QLatin1String("--part") && valued)
            partSize = args.at(++i).toLongLong();
        else if (a == QLatin1String("--rounds") && valued)
            rounds = qMax(1, args.at(++i).toInt());
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (viaWindow && partSize % 1024 != 0) {
        std::fprintf(stderr, "the window takes part sizes in whole kilobytes\n");
        return 2;
    }
    QTemporaryDir dir(base + QStringLiteral("/bravik-bench-XXXXXX"));
    if (!dir.isValid() || !makeSource(dir.filePath(QStringLiteral("src.bin")), mib)) {
        std::fprintf(stderr, "cannot create %lld MiB under %s\n", mib, qPrintable(base));
        return 2;
    }
    const QString folder = dir.path();
    // The window's children draw offscreen and keep their settings away from the user's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    // The window's choice, as a person would have left it, and the engine child's.
    const auto chooseChecksums = [](bool on) {
        if (!Settings::save(QStringLiteral("Checksums"),
                            on ? QStringLiteral("True") : QStringLiteral("False"))) {
            std::fprintf(stderr, "cannot store the window's checksum choice\n");
            std::exit(2);
        }
        qputenv("BENCH_CHECKSUMS", on ? "1" : "0");
    };
    chooseChecksums(checksums);
    const QString self = QCoreApplication::applicationFilePath();
    struct Series {
        QList<double> seconds;
        QList<double> runSeconds;
        qint64 peakKiB = 0;
        void add(const Measured& m)
        {
            seconds.append(m.seconds);
            runSeconds.append(m.runSeconds);
            peakKiB = qMax(peakKiB, m.peakKiB);
        }
        static double best(const QList<double>& v) { return *std::min_element(v.begin(), v.end()); }
        static double median(QList<double> v)
        {
            std::sort(v.begin(), v.end());
            return v.at(v.size() / 2);
        }
    };
    Series oursSplit, peerSplit, oursJoin, peerJoin, checkedSplit, checkedJoin;
    const QString splitMode =
        viaWindow ? QStringLiteral("--window-split") : QStringLiteral("--child-split");
    const QString joinMode =
        viaWindow ? QStringLiteral("--window-join") : QStringLiteral("--child-join");
    const QString source = dir.filePath(QStringLiteral("src.bin"));
    const QString original = dir.filePath(QStringLiteral("orig.bin"));
    const QStringList splitArgs{splitMode, source, QString::number(partSize)};
    const QStringList joinArgs{joinMode, source};
    const QString peerSplitCommand =
        QStringLiteral("split -b %1 -a 5 -d src.bin peer.").arg(partSize) +
        (checksums ? QStringLiteral(" && sha256sum peer.* > peer-list.sha256") : QString()) +
        (syncPeers ? QStringLiteral(" && sync peer.*") : QString());
    const QString peerJoinCommand = QStringLiteral("cat peer.* > peer.out") +
                                    (syncPeers ? QStringLiteral(" && sync peer.out") : QString());
    const auto splitPeer = [&] {
        peerSplit.add(
            measure(folder, QStringLiteral("sh"), {QStringLiteral("-c"), peerSplitCommand}));
    };
    const auto joinPeer = [&] {
        peerJoin.add(
            measure(folder, QStringLiteral("sh"), {QStringLiteral("-c"), peerJoinCommand}));
    };
    // The join rebuilds src.bin from its parts; the original waits aside, and each joined file
    // is compared with it once.
    const auto check = [&](const QString& joined) {
        if (!sameContent(original, joined)) {
            std::fprintf(stderr, "a joined file differs from the source\n");
            std::exit(3);
        }
    };
    const auto backToSource = [&] {
        QFile::remove(source);
        QFile::rename(original, source);
        removeMatching(folder, QStringLiteral("src.bin.*"));
        removeMatching(folder, QStringLiteral("peer.*"));
    };
    // Ours against the peer, who goes first in turn, so that neither side always meets the
    // warmer machine.
    const auto againstPeer = [&](bool oursFirst, bool first) {
        const auto splitOurs = [&] { oursSplit.add(measure(folder, self, splitArgs)); };
        const auto joinOurs = [&] { oursJoin.add(measure(folder, self, joinArgs)); };
        if (oursFirst) {
            splitOurs();
            splitPeer();
        } else {
            splitPeer();
            splitOurs();
        }
        QFile::rename(source, original);
        if (oursFirst) {
            joinOurs();
            joinPeer();
        } else {
            joinPeer();
            joinOurs();
        }
        if (first) {
            check(source);
            check(dir.filePath(QStringLiteral("peer.out")));
        }
        backToSource();
    };
    // Ours with the checksum file: the split writes it, the join checks every part against it.
    const auto withChecksums = [&](bool first) {
        chooseChecksums(true);
        checkedSplit.add(measure(folder, self, splitArgs));
        if (!QFile::exists(source + QStringLiteral(".sha256"))) {
            std::fprintf(stderr, "the split wrote no checksum file\n");
            std::exit(3);
        }
        QFile::rename(source, original);
        checkedJoin.add(measure(folder, self, joinArgs));
        if (first)
            check(source);
        QFile::remove(source + QStringLiteral(".sha256"));
        backToSource();
        chooseChecksums(checksums);
    };

    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        if (checksumCost && !oursFirst)
            withChecksums(round == 1);
        againstPeer(oursFirst, round == 0);
        if (checksumCost && oursFirst)
            withChecksums(round == 0);
    }

    Series idle;
#if BRAVIK_HAS_WINDOW
    if (viaWindow) {
        for (int round = 0; round < rounds; ++round)
            idle.add(measure(folder, self, {QStringLiteral("--window-idle")}));
    }
#endif

    const int parts = SplitRules::partCount(mib << 20, partSize);
    std::printf("splitjoin: %lld MiB in %lld-byte parts (%d parts) on %s, %s, "
                "%d rounds\n",
                mib, partSize, parts, qPrintable(base),
                viaWindow ? "through the window (offscreen)" : "engine run directly", rounds);
    std::printf("  peers: \"%s\" and \"%s\"\n", qPrintable(peerSplitCommand),
                qPrintable(peerJoinCommand));
    std::printf(
        "  ratio = bravik / peer, best and median; \"run\" times our run inside its process, "
        "\"process\" the whole process on both sides\n");
    const auto line = [](const char* what, const char* peer, const Series& ours,
                         const Series& theirs) {
        std::printf("  %-5s run     bravik %.3f / %.3f s  %-9s %.3f / %.3f s  ratio %.2f / %.2f\n",
                    what, Series::best(ours.runSeconds), Series::median(ours.runSeconds), peer,
                    Series::best(theirs.seconds), Series::median(theirs.seconds),
                    Series::best(ours.runSeconds) / Series::best(theirs.seconds),
                    Series::median(ours.runSeconds) / Series::median(theirs.seconds));
        std::printf("  %-5s process bravik %.3f / %.3f s  %-9s %.3f / %.3f s  ratio %.2f / %.2f  "
                    "peak RSS bravik %.1f MiB, %s %.1f MiB\n",
                    what, Series::best(ours.seconds), Series::median(ours.seconds), peer,
                    Series::best(theirs.seconds), Series::median(theirs.seconds),
                    Series::best(ours.seconds) / Series::best(theirs.seconds),
                    Series::median(ours.seconds) / Series::median(theirs.seconds),
                    ours.peakKiB / 1024.0, peer, theirs.peakKiB / 1024.0);
        std::printf("result %s %.2f %.2f\n", what,
                    Series::best(ours.runSeconds) / Series::best(theirs.seconds),
                    Series::median(ours.runSeconds) / Series::median(theirs.seconds));
    };
    line("split", "GNU split", oursSplit, peerSplit);
    line("join", "cat", oursJoin, peerJoin);
    if (checksumCost) {
        const auto cost = [](const char* what, const Series& with, const Series& without) {
            std::printf("  %-5s with the checksum file %.3f / %.3f s, without %.3f / %.3f s  "
                        "ratio %.2f / %.2f\n",
                        what, Series::best(with.runSeconds), Series::median(with.runSeconds),
                        Series::best(without.runSeconds), Series::median(without.runSeconds),
                        Series::best(with.runSeconds) / Series::best(without.runSeconds),
                        Series::median(with.runSeconds) / Series::median(without.runSeconds));
            std::printf("result %s-checksums %.2f %.2f\n", what,
                        Series::best(with.runSeconds) / Series::best(without.runSeconds),
                        Series::median(with.runSeconds) / Series::median(without.runSeconds));
        };
        cost("split", checkedSplit, oursSplit);
        cost("join", checkedJoin, oursJoin);
    }
    if (idle.peakKiB > 0) {
        const qint64 peak = qMax(qMax(oursSplit.peakKiB, oursJoin.peakKiB),
                                 qMax(checkedSplit.peakKiB, checkedJoin.peakKiB));
        const qint64 above = peak - idle.peakKiB;
        std::printf("  peak RSS idle window %.1f MiB; split/join %.1f MiB, %.1f MiB above idle "
                    "(goal <= 32 MiB above) -> %s\n",
                    idle.peakKiB / 1024.0, peak / 1024.0, above / 1024.0,
                    above <= 32 * 1024 ? "met" : "MISSED");
        std::printf("result memory %.1f %.1f\n", above / 1024.0, above / 1024.0);
    }
    if (syscalls) {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
            std::printf("  system calls: strace is missing\n");
        } else {
            // One more run of each side, under strace: what each costs per part.
            const QString oursSplitCalls = syscallsPerPart(folder, self, splitArgs, parts);
            const QString peerSplitCalls = syscallsPerPart(
                folder, QStringLiteral("sh"), {QStringLiteral("-c"), peerSplitCommand}, parts);
            QFile::rename(source, original);
            const QString oursJoinCalls = syscallsPerPart(folder, self, joinArgs, parts);
            const QString peerJoinCalls = syscallsPerPart(
                folder, QStringLiteral("sh"), {QStringLiteral("-c"), peerJoinCommand}, parts);
            check(source);
            backToSource();
            std::printf("  system calls, split: bravik %s; GNU split %s\n",
                        qPrintable(oursSplitCalls), qPrintable(peerSplitCalls));
            std::printf("  system calls, join:  bravik %s; cat %s\n", qPrintable(oursJoinCalls),
                        qPrintable(peerJoinCalls));
            std::printf("result syscalls-split %s; GNU split %s\n", qPrintable(oursSplitCalls),
                        qPrintable(peerSplitCalls));
            std::printf("result syscalls-join %s; cat %s\n", qPrintable(oursJoinCalls),
                        qPrintable(peerJoinCalls));
        }
    }
    return 0;
}
