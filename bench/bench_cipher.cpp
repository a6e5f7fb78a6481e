// Encodes a file in place and decodes it again, printing the time of each step and the peak
// resident memory. Usage: bench_cipher FILE [PASSWORD]
#include "encode/EncodedFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <sys/resource.h>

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
    if (Encoded::headerTest(path, header) != Encoded::HeaderState::Plain) {
        err << "not a plain file: " << path << "\n";
        return 1;
    }
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!Encoded::Encipher(path, password, &error)) {
        err << error << "\n";
        return 1;
    }
    const double encodeSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    if (Encoded::headerTest(path, header) != Encoded::HeaderState::Encoded ||
        !Encoded::passwordCheck(header, password)) {
        err << "the encoded file does not carry the password's digest\n";
        return 1;
    }
    if (!Encoded::Decipher(path, password, &error)) {
        err << error << "\n";
        return 1;
    }
    const double decodeSeconds = timer.nsecsElapsed() / 1e9;

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    out << "encode_seconds " << encodeSeconds << "\n"
        << "decode_seconds " << decodeSeconds << "\n"
        << "total_seconds " << encodeSeconds + decodeSeconds << "\n"
        << "peak_rss_kib " << usage.ru_maxrss << "\n";
    return 0;
}
