// The encode window's preview of a very large file: how long the window is busy and how much
// memory it takes, against reading the same bytes with head(1) and the whole file with cat(1).
//
//   bench_preview [--size BYTES] [--runs N] [--dir FOLDER]
//
// Each measured preview runs in a fresh child process (the real window, offscreen), so its
// peak memory is its own. Peers run in the same session on the same (cached) files.
#include "encode/ui/Form3a.h"
#include "platform/FileCalls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
struct Run {
    double wallMs = 0;
    long peakKb = 0;
    QByteArray out;
};

double nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs a program under time(1), its standard output captured (or discarded), and reports its
// wall time and its own peak resident memory as time(1) saw it.
Run spawn(const std::vector<QByteArray>& args, bool capture, const QString& memoFile)
{
    std::vector<QByteArray> full = {"/usr/bin/time", "-f", "%M", "-o", QFile::encodeName(memoFile)};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const QByteArray& a : full)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        if (pipe(fds) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    const double start = nowMs();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            run.out.append(buf, n);
        close(fds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.wallMs = nowMs() - start;
    QFile memo(memoFile);
    if (memo.open(QIODevice::ReadOnly))
        run.peakKb = memo.readAll().trimmed().split('\n').last().toLong();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return run;
}

// The process's own high-water mark. (ru_maxrss would also count the memory of the parent
// that spawned it, up to the exec.)
long ownPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Child: open the window, choose the file in the real dialog, time from Enter in the dialog
// until the preview is laid out and painted.
int childPreview(int argc, char** argv, const QString& path)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto* window = new Form3a;
    window->show();
    QElapsedTimer wait;
    wait.start();
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
        if (wait.elapsed() > 10000)
            return 1;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
    const long beforeKb = ownPeakKb();
    QElapsedTimer timer;
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(path);
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(name, &press);
    });
    poll->start(1);
    window->findChild<QPushButton*>(QStringLiteral("cmdBrowse"))->click();
    auto* preview = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    preview->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("%.3f %ld %ld %lld\n", ms, beforeKb, ownPeakKb(),
                (long long)preview->toPlainText().size());
    delete window;
    return 0;
}

// Child: what handing the whole file to the box would cost before any layout: the whole
// file read and turned into text.
int childWhole(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const auto content = Files::readAll(path);
    if (!content)
        return 1;
    const QString text = QString::fromLatin1(*content);
    std::printf("%.3f 0 %ld %lld\n", timer.nsecsElapsed() / 1e6, ownPeakKb(),
                (long long)text.size());
    return 0;
}

bool makeFile(const QString& path, qint64 size, const QByteArray& kind)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (kind == "random") {
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (qint64 done = 0; done < size; done += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            const qint64 n = std::min<qint64>(block.size(), size - done);
            if (f.write(block.constData(), n) != n)
                return false;
        }
    } else if (kind == "text") {
        // One unbroken run of letters with no NUL: the preview shows all it can hold, and
        // the box must wrap it by characters, its slowest case. The rest is a hole.
        QByteArray block(26 << 16, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char('A' + i % 26);
        for (qint64 done = 0; done < std::min<qint64>(size, 64 << 20); done += block.size()) {
            const qint64 n = std::min<qint64>(block.size(), size - done);
            if (f.write(block.constData(), n) != n)
                return false;
        }
    }
    return f.resize(size);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return QByteArray(argv[2]) == "whole"
                   ? childWhole(QString::fromLocal8Bit(argv[3]))
                   : childPreview(1, argv, QString::fromLocal8Bit(argv[3]));

    qint64 size = qint64(1) << 30;
    int runs = 5;
    QString folder = QDir::tempPath();
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray opt = argv[i];
        if (opt == "--size")
            size = QByteArray(argv[i + 1]).toLongLong();
        else if (opt == "--runs")
            runs = std::max(1, atoi(argv[i + 1]));
        else if (opt == "--dir")
            folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir(folder + QStringLiteral("/bench_preview-XXXXXX"));
    if (!dir.isValid())
        return 1;
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
        return 1;
    const QByteArray self(exe);
    const QString memo = dir.filePath(QStringLiteral("time.out"));
    const QByteArray limit = QByteArray::number(Form3a::PreviewLimit);
    std::printf("preview of a %lld-byte file, preview limit %s bytes, %d runs (medians)\n",
                (long long)size, limit.constData(), runs);
    std::printf("%-7s %11s %9s %9s %11s %9s %9s %10s %9s %9s %9s %11s %10s\n", "file", "preview ms",
                "head ms", "cat ms", "whole ms", "vs head", "vs cat", "vs whole", "RSS+ KiB",
                "peak KiB", "head KiB", "whole KiB", "vs whole");

    for (const QByteArray& kind :
         {QByteArray("sparse"), QByteArray("random"), QByteArray("text")}) {
        const QString path = dir.filePath(QString::fromLatin1(kind) + QStringLiteral(".bin"));
        if (!makeFile(path, size, kind)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray native = QFile::encodeName(path);
        spawn({"cat", native}, false, memo); // every measurement starts from a warm cache
        std::vector<double> preview, head, cat;
        long previewPeak = 0, baseline = 0, headPeak = 0, catPeak = 0, wholePeak = 0;
        qint64 shown = 0;
        for (int r = 0; r < runs; ++r) {
            const Run child = spawn({self, "--child", "preview", native}, true, memo);
            double ms = 0;
            long before = 0, after = 0;
            long long chars = 0;
            if (std::sscanf(child.out.constData(), "%lf %ld %ld %lld", &ms, &before, &after,
                            &chars) != 4)
                return 1;
            preview.push_back(ms);
            previewPeak = std::max(previewPeak, std::max(after, child.peakKb));
            baseline = std::max(baseline, before);
            shown = chars;
            const Run h = spawn({"head", "-c", limit, native}, false, memo);
            head.push_back(h.wallMs);
            headPeak = std::max(headPeak, h.peakKb);
            const Run c = spawn({"cat", native}, false, memo);
            cat.push_back(c.wallMs);
            catPeak = std::max(catPeak, c.peakKb);
        }
        // The whole-file read once: it holds three bytes of memory per byte of the file.
        const Run whole = spawn({self, "--child", "whole", native}, true, memo);
        double wholeMs = 0;
        long ignored = 0, wholeOwn = 0;
        long long wholeChars = 0;
        if (std::sscanf(whole.out.constData(), "%lf %ld %ld %lld", &wholeMs, &ignored, &wholeOwn,
                        &wholeChars) != 4)
            return 1;
        wholePeak = std::max(wholeOwn, whole.peakKb);
        const double p = median(preview), hm = median(head), cm = median(cat);
        std::printf("%-7s %11.2f %9.2f %9.2f %11.2f %8.2fx %8.2fx %9.4fx %9ld %9ld %9ld %11ld "
                    "%9.4fx  (%lld characters shown; cat %ld KiB)\n",
                    kind.constData(), p, hm, cm, wholeMs, p / hm, p / cm, p / wholeMs,
                    previewPeak - baseline, previewPeak, headPeak, wholePeak,
                    double(previewPeak) / wholePeak, (long long)shown, catPeak);
    }
    std::printf("preview ms: Enter in the file dialog until the preview is painted (median); "
                "head/cat ms: the whole process (median);\nwhole ms: reading the whole file "
                "and making it text, no layout (once). RSS+: the window's peak memory over its "
                "peak\nbefore the preview; peak KiB: the window process's peak; whole KiB: the "
                "peak of the whole-file read.\n");
    return 0;
}
