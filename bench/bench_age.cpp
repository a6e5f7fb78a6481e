// Encodes or decodes one file in the age format, file to file, as "age -p" and "age -d" do,
// and prints the seconds it took and the resident memory before and at the peak (so the growth
// over the idle program shows). Usage: bench_age encode|decode IN OUT PASSWORD
#include "encode/AgeFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <sys/resource.h>

namespace
{
long peakKib()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 5 ||
        (args.at(1) != QLatin1String("encode") && args.at(1) != QLatin1String("decode"))) {
        err << "usage: bench_age encode|decode IN OUT PASSWORD\n";
        return 2;
    }
    QFile in(args.at(2));
    QFile to(args.at(3));
    if (!in.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << "cannot open " << args.at(2) << " or " << args.at(3) << "\n";
        return 1;
    }
    const long idle = peakKib();
    QElapsedTimer timer;
    timer.start();
    Age::DeviceInput source(in);
    Age::DeviceOutput sink(to);
    const Age::Result r = args.at(1) == QLatin1String("encode")
                              ? Age::encode(source, sink, args.at(4))
                              : Age::decode(source, sink, args.at(4));
    if (!r || !to.flush()) {
        err << "failed: " << Age::failureName(r.failure) << "\n";
        return 1;
    }
    out << "seconds " << timer.nsecsElapsed() / 1e9 << "\n"
        << "idle_rss_kib " << idle << "\n"
        << "peak_rss_kib " << peakKib() << "\n";
    return 0;
}
