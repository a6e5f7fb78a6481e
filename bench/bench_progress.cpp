// Times a progress update as the split and join loops do it (assign value, then Refresh) on a
// bar of the split window's size, against QProgressBar (setValue, repaint) as the peer.
// Then runs of many assignments between two Refresh calls, as a run of many small parts does
// it with its repaints spaced out: against the same bar drawing every assignment's picture at
// once (the image asked for after each one, as the bar drew before it waited for the paint),
// and against QProgressBar (setValue, which repaints itself when the shown percentage moves).
// Usage: bench_progress [UPDATES]   (run with QT_QPA_PLATFORM=offscreen for a headless figure)
#include "controls/ctlProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace
{

constexpr QSize BarSize(233, 17);

void setUp(ctlProgress& bar, int max, const QString& caption)
{
    bar.InitProperties();
    bar.setCaption(caption);
    bar.setCaptionStyle(3);
    bar.setMax(max);
    bar.setValue(0);
    bar.Refresh();
}

// Best of a few rounds, in seconds; each round starts from an empty bar.
double best(int rounds, const std::function<void()>& reset, const std::function<void()>& run)
{
    double fastest = 0;
    for (int r = 0; r < rounds; ++r) {
        reset();
        QElapsedTimer timer;
        timer.start();
        run();
        const double s = timer.nsecsElapsed() / 1e9;
        fastest = r == 0 ? s : std::min(fastest, s);
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int updates = args.size() > 1 ? args.at(1).toInt() : 32766;
    if (updates <= 0) {
        QTextStream(stderr) << "usage: bench_progress [UPDATES]\n";
        return 2;
    }
    QTextStream out(stdout);

    ctlProgress bar;
    setUp(bar, updates, QStringLiteral("Splitting"));
    bar.resize(BarSize);
    bar.show();
    app.processEvents();

    QProgressBar peer;
    peer.setRange(0, updates);
    peer.setFormat(QStringLiteral("Splitting %p%"));
    peer.resize(BarSize);
    peer.show();
    app.processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= updates; ++i) {
        bar.setValue(i);
        bar.Refresh();
    }
    const double ours = timer.nsecsElapsed() / 1e9;

    timer.restart();
    for (int i = 1; i <= updates; ++i) {
        peer.setValue(i);
        peer.repaint();
    }
    const double theirs = timer.nsecsElapsed() / 1e9;

    out << "updates " << updates << "\n"
        << "ctlProgress_us_per_update " << ours * 1e6 / updates << "\n"
        << "QProgressBar_us_per_update " << theirs * 1e6 / updates << "\n"
        << "ratio_ctlProgress_to_QProgressBar " << ours / theirs << "\n";

    // Many assignments between two paints: the parts of a 1 GiB join in floppy-sized parts,
    // and those of a 31 MiB one in 1 KB parts.
    constexpr int Rounds = 5;
    for (const int n : {729, 31744}) {
        const auto resetBar = [&] {
            setUp(bar, n, QStringLiteral("Joining"));
            app.processEvents();
        };
        const double waiting = best(Rounds, resetBar, [&] {
            for (int i = 1; i <= n; ++i)
                bar.setValue(i);
            bar.Refresh();
        });
        const double drawingEach = best(Rounds, resetBar, [&] {
            for (int i = 1; i <= n; ++i) {
                bar.setValue(i);
                (void)bar.image();
            }
            bar.Refresh();
        });
        const auto resetPeer = [&] {
            peer.setRange(0, n);
            peer.setFormat(QStringLiteral("Joining %p%"));
            peer.setValue(0);
            peer.repaint();
            app.processEvents();
        };
        const double qt = best(Rounds, resetPeer, [&] {
            for (int i = 1; i <= n; ++i)
                peer.setValue(i);
            peer.repaint();
        });
        out << "between_paints " << n << " assignments, best of " << Rounds << "\n"
            << "  ctlProgress_us_per_assignment " << waiting * 1e6 / n << "\n"
            << "  drawn_at_each_assignment_us " << drawingEach * 1e6 / n << "\n"
            << "  QProgressBar_us_per_assignment " << qt * 1e6 / n << "\n"
            << "  ratio_ctlProgress_to_drawn_at_each " << waiting / drawingEach << "\n"
            << "  ratio_ctlProgress_to_QProgressBar " << waiting / qt << "\n";
    }
    return 0;
}
