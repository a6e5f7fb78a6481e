// Times a progress update as the split and join loops do it (assign value, then Refresh) on a
// bar of the split window's size, against QProgressBar (setValue, repaint) as the peer.
// Usage: bench_progress [UPDATES]   (run with QT_QPA_PLATFORM=offscreen for a headless figure)
#include "controls/ctlProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int updates = args.size() > 1 ? args.at(1).toInt() : 32766;
    if (updates <= 0) {
        QTextStream(stderr) << "usage: bench_progress [UPDATES]\n";
        return 2;
    }
    const QSize size(233, 17);

    ctlProgress bar;
    bar.InitProperties();
    bar.setCaption(QStringLiteral("Splitting"));
    bar.setCaptionStyle(3);
    bar.setMax(updates);
    bar.resize(size);
    bar.show();
    app.processEvents();

    QProgressBar peer;
    peer.setRange(0, updates);
    peer.setFormat(QStringLiteral("Splitting %p%"));
    peer.resize(size);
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

    QTextStream out(stdout);
    out << "updates " << updates << "\n"
        << "ctlProgress_us_per_update " << ours * 1e6 / updates << "\n"
        << "QProgressBar_us_per_update " << theirs * 1e6 / updates << "\n"
        << "ratio_ctlProgress_to_QProgressBar " << ours / theirs << "\n";
    return 0;
}
