// Hashes the same bytes with the program's SHA-256 and with QCryptographicHash, in pieces of a
// part's size, and prints the rate of each and their ratio. Both see the same data, in memory,
// so the figures are those of the hashing alone. Usage: bench_sha256 [MIB [PIECE_KB [REPEAT]]]
// (default 1024 MiB in pieces of 1440 KB, best of 3).
#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <functional>

namespace
{
// The best time of repeat runs of hashOnce over total bytes, in seconds.
double best(int repeat, const std::function<QByteArray()>& hashOnce, QByteArray* hex)
{
    double fastest = -1;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        *hex = hashOnce();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (fastest < 0 || seconds < fastest)
            fastest = seconds;
    }
    return fastest;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    bool okMib = true, okPiece = true, okRepeat = true;
    const qint64 mib = args.size() > 1 ? args.at(1).toLongLong(&okMib) : 1024;
    const qint64 pieceKb = args.size() > 2 ? args.at(2).toLongLong(&okPiece) : 1440;
    const int repeat = args.size() > 3 ? args.at(3).toInt(&okRepeat) : 3;
    if (!okMib || !okPiece || !okRepeat || mib < 1 || pieceKb < 1 || repeat < 1) {
        err << "usage: bench_sha256 [MIB [PIECE_KB [REPEAT]]]\n";
        return 2;
    }
    // One piece of random bytes, hashed over and over: the hash cannot tell, and memory stays
    // that of one part.
    const qint64 piece = pieceKb * 1024;
    const qint64 total = mib * 1024 * 1024;
    QByteArray data(piece, Qt::Uninitialized);
    QRandomGenerator random(2000);
    for (char& c : data)
        c = char(random.bounded(256));

    QByteArray ours, qts;
    const double oursSeconds = best(
        repeat,
        [&] {
            Sha256 hash;
            for (qint64 done = 0; done < total; done += piece)
                hash.add(QByteArrayView(data).first(qMin(piece, total - done)));
            return hash.result();
        },
        &ours);
    const double qtSeconds = best(
        repeat,
        [&] {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            for (qint64 done = 0; done < total; done += piece)
                hash.addData(QByteArrayView(data).first(qMin(piece, total - done)));
            return hash.result().toHex();
        },
        &qts);
    if (ours != qts) {
        err << "the two hashes differ: " << ours << " and " << qts << "\n";
        return 1;
    }
    const double megabytes = double(total) / 1e6;
    out << "bytes " << total << " in pieces of " << piece << ", best of " << repeat << "\n"
        << "sha256_seconds " << oursSeconds << " (" << megabytes / oursSeconds << " MB/s)\n"
        << "qcryptographichash_seconds " << qtSeconds << " (" << megabytes / qtSeconds << " MB/s)\n"
        << "ratio " << oursSeconds / qtSeconds << " (goal: well below 1)\n";
    return 0;
}
