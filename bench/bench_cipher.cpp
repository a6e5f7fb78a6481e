// Encodes a file and decodes it again, printing the time of each step and the resident memory
// before and after (so the growth over the idle program shows). Usage: bench_cipher FILE
// [PASSWORD]
#include "encode/EncodedFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <sys/resource.h>

namespace
{
// On Linux ru_maxrss is a high-water mark in KiB: it never falls, so a later call covers
// everything the process has done up to then.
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
    if (args.size() < 2) {
        err << "usage: bench_cipher FILE [PASSWORD]\n";
        return 2;
    }
    const QString path = args.at(1);
    const QByteArray password =
        args.size() > 2 ? args.at(2).toLocal8Bit() : QByteArray("benchmark");

    QByteArray header;
    // Both steps work on the file at this path itself, so one that is already encoded is turned
    // away before anything is timed.
    if (Encoded::headerTest(path, header) != Encoded::HeaderState::Plain) {
        err << "not a plain file: " << path << "\n";
        return 1;
    }
    // Has to be read before the encoding, as the mark cannot come down again afterwards.
    const long idle = peakKib();
    QElapsedTimer timer;
    timer.start();
    if (const Status done = Encoded::Encipher(path, password); !done) {
        err << Encoded::failureText(Encoded::Direction::Encode, done.error()) << "\n";
        return 1;
    }
    const double encodeSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    // The header is read afresh from the file now encoded, and the password is checked only once
    // the state is Encoded. Both checks count towards the decode time. Leaving here or on a failed
    // decode does not put the plain file back.
    if (Encoded::headerTest(path, header) != Encoded::HeaderState::Encoded ||
        !Encoded::passwordCheck(header, password)) {
        err << "the encoded file does not carry the password's digest\n";
        return 1;
    }
    if (const Status done = Encoded::Decipher(path, password); !done) {
        err << Encoded::failureText(Encoded::Direction::Decode, done.error()) << "\n";
        return 1;
    }
    const double decodeSeconds = timer.nsecsElapsed() / 1e9;

    // The peak spans both steps together, not the decoding alone.
    out << "encode_seconds " << encodeSeconds << "\n"
        << "decode_seconds " << decodeSeconds << "\n"
        << "idle_rss_kib " << idle << "\n"
        << "peak_rss_kib " << peakKib() << "\n";
    return 0;
}
