// Splits a large file into floppy-sized parts and joins it back through the real split/join
// window (offscreen, menu entries, progress bar and labels drawn after every part), against
// GNU split -b and cat over the same file in the same run.
//
//   QT_QPA_PLATFORM=offscreen bench_splitwindow [--dir /dev/shm] [--mib 1024] [--kb 1440]
#include "app/frmMain.h"
#include "platform/MessageBox.h"
#include "split/JoinEngine.h"
#include "split/SplitEngine.h"
#include "split/frmsplit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace
{

// The same loops with nothing drawn, to tell the window's share from the engine's.
struct NoWindow : SplitEngine::Observer, JoinEngine::Observer {
    void blockRead(qint64) override {}
    void partStarting(int, int) override {}
    void yield() override {}
    void partJoined(int, int, qint64) override {}
    // Answers as the window runs do, where chkDeleteParts is unchecked, so both joins are asked
    // for the same work.
    bool deleteMode() override { return false; }
};

// Takes the word after the flag: "--mib 512" gives "512". A flag that is missing, or is the last
// word with nothing after it, gives the fallback.
QString argument(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

// Writes random bytes one 1 MiB block at a time, so memory use stays flat whatever the size. Zero
// bytes gives an empty file and still counts as success.
bool makeSource(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        // fillRange counts 32-bit words, not bytes: 1048576 / 4 = 262144 of them cover the whole
        // block, which is why it can start uninitialized.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                              block.size() / 4);
        // The last write is cut to what is left, so a size that is no multiple of the block still
        // comes out exact.
        if (f.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

void removeParts(const QString& dir, const QString& name)
{
    QDir d(dir);
    for (const QString& f : d.entryList({name + QStringLiteral(".*")}, QDir::Files))
        d.remove(f);
}

double timedProcess(const QString& dir, const QString& shellCommand)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shellCommand});
    // No time limit, since a large file may take long; a shell that cannot start also ends up
    // here.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "peer failed: %s\n", qPrintable(shellCommand));
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

// cmp exits with 0 only for equal files, so a missing file or a cmp that cannot be started counts
// as different too.
bool sameFiles(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// The defaults stand for "not measured" and "not equal", so a round has to earn its result.
struct Round {
    double split = -1;
    double join = -1;
    bool same = false;
};

// One split and join of orig.bin under the name <name>.bin; orig.bin is left as it was.
template <class Split, class Join>
Round measure(const QString& dir, const QString& name, Split split, Join join)
{
    Round r;
    const QString orig = QDir(dir).filePath(QStringLiteral("orig.bin"));
    const QString file = QDir(dir).filePath(name + QStringLiteral(".bin"));
    // The source is renamed rather than copied, so the parts carry this runner's name without a
    // second large file being written outside the clock.
    QFile::rename(orig, file);
    QElapsedTimer t;
    t.start();
    split(file);
    r.split = t.nsecsElapsed() / 1e9;
    // Moved back before the join, so that the join builds its file anew and the source is still
    // there to compare with. The clock was read before this and restarts after it, so the renames
    // are not timed.
    QFile::rename(file, orig);
    t.restart();
    join(file);
    r.join = t.nsecsElapsed() / 1e9;
    r.same = sameFiles(file, orig);
    // Both removals matter to the next round: leftover parts could be joined in again, and
    // QFile::rename refuses a target that already exists.
    removeParts(dir, name + QStringLiteral(".bin"));
    QFile::remove(file);
    return r;
}

// Sorts its own copy. The middle is at size / 2, so 3 values give the second and 4 give the third,
// the upper of the two middle ones; no values give -1.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks its platform while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    const QString base = argument(args, QStringLiteral("--dir"), QStringLiteral("/dev/shm"));
    const qint64 mib = argument(args, QStringLiteral("--mib"), QStringLiteral("1024")).toLongLong();
    const QString kb = argument(args, QStringLiteral("--kb"), QStringLiteral("1440"));
    const int rounds = argument(args, QStringLiteral("--rounds"), QStringLiteral("3")).toInt();
    // The size is in units of 1024 bytes: 1440 gives 1474560. A file of 1024 MiB then makes 728
    // full parts and a last one of 262144 bytes, 729 in all.
    const qint64 partBytes = kb.toLongLong() * 1024;

    QTemporaryDir dir(base + QStringLiteral("/bench_splitwindow-XXXXXX"));
    QTemporaryDir config;
    if (!dir.isValid() || !config.isValid())
        return 1;
    // Set before the main window exists, so settings looked up through this variable come from an
    // empty temporary folder and the user's own are left alone.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (!makeSource(dir.filePath(QStringLiteral("orig.bin")), mib << 20))
        return 1;

    frmMain main;
    // The split window is opened through the menu entry, as a user would, and then looked up among
    // the visible top-level windows because trigger() hands back no pointer.
    main.findChild<QAction*>(QStringLiteral("mnuFileSplit"))->trigger();
    frmsplit* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmsplit*>(t); s && s->isVisible())
            w = s;
    if (!w)
        return 1;
    w->findChild<QCheckBox*>(QStringLiteral("chkDeleteParts"))->setCheckState(Qt::Unchecked);
    // The same kb text gives partBytes for the other two runners, so all three cut parts of one
    // size.
    w->findChild<QComboBox*>(QStringLiteral("cmbSplitSize"))->setEditText(kb);
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("txtFileName"));
    QString splitLabel;
    QString joinLabel;

    // measure stops its clock when these lambdas return, so the figures rely on trigger() coming
    // back only once the work is done. Both labels are read from lblFileCount straight after their
    // own action, and the last round's text is what gets printed.
    auto windowRound = [&] {
        return measure(
            dir.path(), QStringLiteral("window"),
            [&](const QString& f) {
                name->setText(f);
                w->findChild<QAction*>(QStringLiteral("mnuSplit"))->trigger();
                splitLabel = w->findChild<QLabel*>(QStringLiteral("lblFileCount"))->text();
            },
            [&](const QString& f) {
                name->setText(f);
                w->findChild<QAction*>(QStringLiteral("mnujoin"))->trigger();
                joinLabel = w->findChild<QLabel*>(QStringLiteral("lblFileCount"))->text();
            });
    };
    NoWindow quiet;
    // The probe that counts the parts runs inside the timed join, so its cost is part of the
    // engine's figure.
    auto engineRound = [&] {
        return measure(
            dir.path(), QStringLiteral("engine"),
            [&](const QString& f) { SplitEngine::run(f, partBytes, quiet); },
            [&](const QString& f) { JoinEngine::run(f, int(JoinEngine::probe(f).size()), quiet); });
    };
    auto peerRound = [&] {
        return measure(
            dir.path(), QStringLiteral("peer"),
            [&](const QString& f) {
                // Five digits leave room for 100000 parts, and their fixed width makes the shell's
                // sorted order the numeric one, which the cat below depends on.
                timedProcess(
                    dir.path(),
                    QStringLiteral("split -b %1 -a 5 -d '%2' '%2.'").arg(partBytes).arg(f));
            },
            [&](const QString& f) {
                timedProcess(dir.path(), QStringLiteral("cat '%1'.* > '%1'").arg(f));
            });
    };

    // The first letter is the runner (window, engine, peer), the second the step (split, join).
    QList<double> ws, wj, es, ej, ps, pj;
    bool same = true;
    for (int i = 0; i < rounds; ++i) {
        // Each round starts with another of the three, so none always runs first.
        for (int k = 0; k < 3; ++k) {
            // Round 0 runs 0, 1, 2; round 1 runs 1, 2, 0; round 2 runs 2, 0, 1.
            const int which = (i + k) % 3;
            const Round r = which == 0 ? windowRound() : which == 1 ? engineRound() : peerRound();
            same = same && r.same;
            (which == 0 ? ws : which == 1 ? es : ps) << r.split;
            (which == 0 ? wj : which == 1 ? ej : pj) << r.join;
        }
    }
    // RUSAGE_SELF leaves out child processes, so split, cat and cmp do not count. Linux gives
    // ru_maxrss in KiB, hence the division by 1024 for MiB.
    rusage self{};
    getrusage(RUSAGE_SELF, &self);

    std::printf("file %lld MiB, parts of %s KB, in %s, median of %d rounds\n", mib, qPrintable(kb),
                qPrintable(base), rounds);
    // A ratio above 1 means slower than the peer: 1.2 s against 0.8 s prints 1.50.
    std::printf("window split %.3f s (%s), GNU split -b %.3f s, ratio %.2f\n", median(ws),
                qPrintable(splitLabel), median(ps), median(ws) / median(ps));
    std::printf("window join  %.3f s (%s), cat %.3f s, ratio %.2f\n", median(wj),
                qPrintable(joinLabel), median(pj), median(wj) / median(pj));
    std::printf("engine alone: split %.3f s (ratio %.2f), join %.3f s (ratio %.2f)\n", median(es),
                median(es) / median(ps), median(ej), median(ej) / median(pj));
    std::printf("joined bytes equal the source in every round: %s\n", same ? "yes" : "NO");
    std::printf("peak memory of this process (Qt included): %ld MiB\n", self.ru_maxrss / 1024);
    // Only the comparison of bytes decides the exit status; a slow run still returns 0.
    return same ? 0 : 1;
}
