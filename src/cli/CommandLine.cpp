/*
 * Reads the program's arguments as a command line, runs the command they name and returns its exit
 * status. isCommand() decides whether the arguments belong here or to the windows; run() then
 * converts them, answers the general help and version requests, and looks the first word up in a
 * table of commands. parse() sorts the remaining words by that table entry into an Arguments
 * value, which goes to split(), join(), verify() or encoding(). These refuse what cannot be
 * started before they hand the work to the job classes, and they report problems through say() on
 * standard error. A signal is not acted on where it arrives: the running job polls
 * Interrupt::caught(), so Interrupt::install() has to come before the job starts.
 */
#include "cli/CommandLine.h"

#include "cli/Encoding.h"
#include "cli/Interrupt.h"
#include "cli/Password.h"
#include "cli/Progress.h"
#include "cli/Terminal.h"
#include "platform/FailureText.h"
#include "platform/FileCalls.h"
#include "platform/NumberForms.h"
#include "split/JoinJob.h"
#include "split/PartNames.h"
#include "split/SplitJob.h"
#include "split/SplitRules.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cstdio>
#include <cstring>

#ifndef BRAVIK_VERSION
// Must be a string literal, not a bare number: it is pasted into QStringLiteral() and also passed
// to printf for a %s.
#define BRAVIK_VERSION "unknown"
#endif

namespace Cli
{

namespace
{

// The prefix of messages and of the version line. The usage texts below spell the name out again,
// so a new name has to be changed there too.
const char* const Program = "bravik2000";

// Each command's paragraph of the help; --help shows them all, "CMD --help" its own.
const char* const SplitHelp =
    "split   cuts FILE into FILE.1 ... FILE.N, of KB kilobytes each or N parts of equal\n"
    "        size; --size also takes K, M, G or k, m, g and KiB, MiB, GiB (1024-based) and\n"
    "        kB, KB, MB, GB (1000-based): --size 700M, --size 3G, --size 18000KB; parts of\n"
    "        1 byte to 1 PiB, at most 32766 of them, and writes the join script FILE.bat;\n"
    "        with --delete-after-join the script deletes the parts and FILE.sha256 once\n"
    "        joined.\n"
    "        Files named FILE.<number> that no earlier split of FILE made are replaced\n"
    "        only with --overwrite. FILE.sha256 lists the parts' SHA-256 checksums, as\n"
    "        sha256sum writes them; --no-checksums leaves it out.\n";
const char* const JoinHelp =
    "join    rebuilds FILE from FILE.1, FILE.2, ... up to the first number missing,\n"
    "        checking each part against FILE.sha256 where it is there;\n"
    "        --overwrite replaces an existing FILE, --delete-parts deletes the parts,\n"
    "        FILE.bat and FILE.sha256 after a join that succeeded. FILE may be any part's\n"
    "        name or FILE.sha256.\n";
const char* const VerifyHelp =
    "verify  checks the parts against FILE.sha256 without joining them. FILE may be any\n"
    "        part's name or FILE.sha256.\n";
const char* const EncodeHelp =
    "encode  encodes FILE under a password; decode restores it. The password\n"
    "        is the first line of PATH, or typed at the terminal (twice to encode).\n"
    "        FILE is encoded in the age format, which age -d reads on any system;\n"
    "        --legacy writes the 1.26 format instead, for recipients with version\n"
    "        1.26 (it hides letters and digits only). decode reads both formats.\n";

// One entry of the command table. An option belongs in valued or in flags, with its leading
// dashes; parse() rejects one that is in neither as unknown.
struct Command {
    const char* name;
    QStringList valued; // options that take a value
    QStringList flags;
    // Printed after "Usage: " on a usage error and at the top of the command's own help, so it
    // holds one line without a line break.
    const char* usage;
    const char* help;
};

// isCommand() and run() both search this table, so a name added here is at once taken as a
// command. The work is still chosen by name in run(), which needs its own branch for it.
const Command Commands[] = {
    {"split",
     {QStringLiteral("--size"), QStringLiteral("--count")},
     {QStringLiteral("--delete-after-join"), QStringLiteral("--overwrite"),
      QStringLiteral("--no-checksums")},
     "bravik2000 split FILE (--size KB | --count N) [--delete-after-join] [--overwrite] "
     "[--no-checksums]",
     SplitHelp},
    {"join",
     {},
     {QStringLiteral("--overwrite"), QStringLiteral("--delete-parts")},
     "bravik2000 join FILE [--overwrite] [--delete-parts]",
     JoinHelp},
    {"verify", {}, {}, "bravik2000 verify FILE", VerifyHelp},
    {"encode",
     {QStringLiteral("--password-file")},
     {QStringLiteral("--legacy")},
     "bravik2000 encode FILE [--password-file PATH] [--legacy]",
     EncodeHelp},
    {"decode",
     {QStringLiteral("--password-file")},
     {},
     "bravik2000 decode FILE [--password-file PATH]",
     EncodeHelp},
};

// The usage lines are written out here a second time, wrapped to fit; a changed option has to be
// changed both here and in the table above.
const char* const HelpHead =
    "Usage:\n"
    "  bravik2000                    open the main window\n"
    "  bravik2000 FILE               open the windows with FILE\n"
    "  bravik2000 split FILE (--size KB | --count N) [--delete-after-join] [--overwrite]\n"
    "                    [--no-checksums]\n"
    "  bravik2000 join FILE [--overwrite] [--delete-parts]\n"
    "  bravik2000 verify FILE\n"
    "  bravik2000 encode FILE [--password-file PATH] [--legacy]\n"
    "  bravik2000 decode FILE [--password-file PATH]\n"
    "  bravik2000 --help | -h | -? | /? | help | --version\n"
    "  bravik2000 COMMAND --help | -h  the help of one command\n"
    "\n";
const char* const HelpTail =
    "\n"
    "-- ends the options: a FILE that begins with - comes after it, as in\n"
    "        join --overwrite -- -f.bin\n"
    "Progress is shown on standard error when it is a terminal.\n"
    "Exit status: 0 done, 1 the work failed, 2 a usage error; a split or join stopped\n"
    "by Ctrl-C exits with 130 (SIGINT), by SIGTERM with 143 and by the terminal\n"
    "closing (SIGHUP) with 129.\n";

// A control character in a name would reach the terminal raw: an escape sequence acts on it,
// a line break breaks the one line. They are written as C escapes instead.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Works on UTF-16 units: both halves of a surrogate pair lie above 0x20, so characters
        // outside the basic plane pass through unchanged.
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F) {
            out.append(c);
            continue;
        }
        switch (u) {
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        default:
            // Three octal digits, padded with zeros, so that a digit following in the name cannot
            // be read as part of the escape: the escape character 0x1B is 27, octal 33, and comes
            // out as \033.
            out.append(QStringLiteral("\\%1").arg(int(u), 3, 8, QLatin1Char('0')));
        }
    }
    return out;
}

// The line break is added after escaping. Escaped along with the text, it would be printed as the
// two characters \n and the line would never end.
void say(const QString& line)
{
    Terminal::putError(QString::fromLatin1(Program) + QStringLiteral(": ") + escaped(line) +
                       QLatin1Char('\n'));
}

// Returns the status as well as printing, so that a caller can end with "return usageError(...)".
// A null usage means that no command is known yet, and the reader is pointed to the general help
// instead.
int usageError(const QString& problem, const char* usage)
{
    say(problem);
    std::fprintf(stderr, "Usage: %s\n", usage ? usage : "bravik2000 --help");
    return Usage;
}

// The arguments of one command, read against its options.
struct Arguments {
    QString file;
    // Keyed by the option's name without "=" or value: both "--size=5" and "--size 5" are stored
    // as "--size" with "5".
    QHash<QString, QString> values;
    QStringList flags;
    bool help = false;
    QString problem; // not empty for a usage error

    bool has(const QString& flag) const { return flags.contains(flag); }
};

// Walks the words once and stops at the first bad option, leaving its text in problem; the other
// fields are then incomplete and not to be used. Whether the options make sense together is left
// to the command's own function.
Arguments parse(const Command& command, const QStringList& args)
{
    Arguments a;
    QStringList files;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A lone "-" counts as a file name here, not as an option, and after "--" so does each
        // remaining word.
        if (optionsEnd || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            files.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Only the first "=" divides name from value, so a value may contain more of them:
        // "--password-file=a=b" gives the value "a=b".
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        // Help takes no value: "--help=x" fails the test on equals, matches no table entry either
        // and ends as an unknown option.
        if ((name == QLatin1String("--help") || arg == QLatin1String("-h") ||
             arg == QLatin1String("-?")) &&
            equals < 0) {
            a.help = true;
        } else if (command.valued.contains(name)) {
            // Refused rather than letting the later value win, since QHash::insert() would
            // silently replace the first one.
            if (a.values.contains(name)) {
                a.problem = QStringLiteral("option %1 is given twice").arg(name);
                return a;
            }
            if (equals >= 0) {
                a.values.insert(name, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, even one that begins with "-",
                // and ++i keeps the loop from reading it again as a file or an option.
                a.values.insert(name, args.at(++i));
            } else {
                a.problem = QStringLiteral("option %1 needs a value").arg(name);
                return a;
            }
        } else if (command.flags.contains(name)) {
            if (equals >= 0) {
                a.problem = QStringLiteral("option %1 takes no value").arg(name);
                return a;
            }
            a.flags.append(name);
        } else {
            a.problem = QStringLiteral("unknown option '%1'").arg(arg);
            return a;
        }
    }
    // Asking for help lifts the need for a FILE, so this comes before the count of files. A bad
    // option anywhere on the line has already returned above and wins over the help.
    if (a.help)
        return a;
    if (files.isEmpty() || files.constFirst().isEmpty())
        a.problem = QStringLiteral("no FILE given");
    else if (files.size() > 1)
        a.problem = QStringLiteral("unexpected argument '%1'").arg(files.at(1));
    else
        a.file = files.constFirst();
    return a;
}

// A run's failure: on which side, and the cause.
QString runFailureText(const QString& file, const RunResult& result)
{
    // Needs a result that holds a failure, because result.failure is dereferenced below. What is
    // not a read error is called a write error, so callers deal with an interrupted run before
    // they come here.
    QString text = file + (result.readError() ? QStringLiteral(": read error")
                                              : QStringLiteral(": write error"));
    if (const QString cause = failureDetail(*result.failure); !cause.isEmpty())
        text += QStringLiteral(": ") + cause;
    return text;
}

// The command line's words for what keeps a split or a join from starting.
QString refusalText(const Failure& f)
{
    return failureText(f, Wording::CommandLine);
}

// Checks run from the cheapest to the most telling: the options, the form of the number, the plan,
// then files that would be replaced. Only after these does the split itself start.
int split(const Command& command, const Arguments& a)
{
    const bool bySize = a.values.contains(QStringLiteral("--size"));
    const bool byCount = a.values.contains(QStringLiteral("--count"));
    if (bySize == byCount)
        return usageError(bySize ? QStringLiteral("give --size or --count, not both")
                                 : QStringLiteral("give --size KB or --count N"),
                          command.usage);
    const QString option = bySize ? QStringLiteral("--size") : QStringLiteral("--count");
    const QString text = a.values.value(option);
    // Keeps %1 for the value and %2 for the file. Both are filled by one call of arg(text, file),
    // which replaces them together, so a "%2" typed inside the value is not taken for a place to
    // fill.
    const QString invalid =
        bySize ? QStringLiteral("--size %1: not a valid split size for %2 (kilobytes, or a size "
                                "with K, M, G, KiB, MiB, GiB, kB, MB or GB; 1 byte to 1 PiB, at "
                                "most 32766 parts)")
               : QStringLiteral("--count %1: not a valid number of parts for %2 (1 to 32766)");
    // A size may carry a suffix as for GNU split; a bare number is kilobytes.
    const auto suffixed = bySize ? SplitRules::suffixedSize(text) : std::nullopt;
    // Suffixes are tried for --size only; a --count has to pass as a plain number. The text itself
    // goes on to prepare(), which reads it again and applies the limits.
    if (!suffixed && !Numbers::isNumeric(text))
        return usageError(invalid.arg(text, a.file), command.usage);
    const auto plan = SplitJob::prepare(
        a.file, byCount ? SplitRules::SplitBy::Count : SplitRules::SplitBy::Size, text);
    if (!plan) {
        // A value outside the limits is the caller's mistake and ends as a usage error; other
        // refusals, such as those about the file, count as failed work.
        if (plan.error().is(FailureKind::InvalidValue))
            return usageError(invalid.arg(text, a.file), command.usage);
        say(refusalText(plan.error()));
        return Failed;
    }
    // Asked before the run, while nothing has been written yet. The arg() calls bind to the
    // literal alone, so a "%" in the name put in front of it is left as it is.
    if (plan->unknownParts() > 0 && !a.has(QStringLiteral("--overwrite"))) {
        say(plan->firstUnknown() +
            QStringLiteral(": %1 file(s) named like parts, from this one on, were not made by a "
                           "split of %2 (--overwrite replaces them)")
                .arg(plan->unknownParts())
                .arg(a.file));
        return Failed;
    }
    const qint64 length = plan->length();

    TerminalProgress progress(length, QStringLiteral("Split into"));
    // Passes the engine's reports to the bar and answers its questions from the options and the
    // caught signal. It holds a reference to progress, which is declared first and so outlives it.
    class Watcher : public SplitEngine::Observer
    {
    public:
        Watcher(TerminalProgress& bar, bool remove) : m_bar(bar), m_remove(remove) {}
        // The block of the part before has been written once the next one is read.
        void blockRead(qint64 bytes) override
        {
            // Counts one block behind the reads: after reads of 100, 50 and 0 bytes, m_done is 0,
            // 100 and then 150. The read of 0 adds the last block and redraws the bar.
            m_done += m_pending;
            m_pending = bytes;
            if (bytes == 0)
                m_bar.update(m_done, m_part, m_total);
        }
        void partStarting(int n, int total) override
        {
            m_part = n;
            m_total = total;
            m_bar.update(m_done, n, total);
        }
        bool deleteMode() override { return m_remove; }
        bool cancelled() override { return Interrupt::caught() != 0; }
        bool checksums() override { return m_checksums; }
        bool m_checksums = true;

    private:
        TerminalProgress& m_bar;
        const bool m_remove;
        qint64 m_done = 0;
        qint64 m_pending = 0;
        int m_part = 0;
        int m_total = 0;
    } watcher(progress, a.has(QStringLiteral("--delete-after-join")));
    // Has to be set before the run starts, since the engine asks through checksums(); left alone,
    // it stays true.
    watcher.m_checksums = !a.has(QStringLiteral("--no-checksums"));

    Interrupt::install();
    const RunResult result = SplitJob::run(*plan, watcher);
    if (!result.finished()) {
        // The bar and say() share standard error, so the bar is told that the run has ended before
        // a message is written.
        progress.interrupt();
        // Tested before the general failure, which knows read and write errors only and would
        // report a Ctrl-C as one of them. The status comes from the signal, so scripts can tell a
        // stop from a failure.
        if (result.interrupted()) {
            say(a.file + QStringLiteral(": stopped; the parts not known to be whole were removed, "
                                        "so split it again"));
            return Interrupt::exitStatus();
        }
        say(runFailureText(a.file, result));
        return Failed;
    }
    progress.finish(result.parts);
    // The parts are complete and join here all the same; the job is done, the script is not.
    if (!result.scriptProblem.isEmpty())
        say(result.scriptProblem);
    return Done;
}

// From here on the work is done on target, not on the name as typed: given FILE.3, it is FILE that
// is looked for, checked and rebuilt.
int join(const Arguments& a)
{
    // A part's name, or the checksum file's, names its target.
    const QString target = SplitRules::targetOfNamed(a.file);
    if (QFileInfo(target).isDir()) {
        say(target + QStringLiteral(": a folder, not a file"));
        return Failed;
    }
    const auto plan = JoinJob::prepare(target);
    if (!plan) {
        if (plan.error().is(FailureKind::Missing))
            say(refusalText(plan.error()) + QStringLiteral(", so nothing to join"));
        else
            say(refusalText(plan.error()));
        return Failed;
    }
    // The plan only reports that the target is there; refusing to replace it is decided here,
    // before the engine is started.
    if (plan->targetExists && !a.has(QStringLiteral("--overwrite"))) {
        say(target + QStringLiteral(": the file exists already (--overwrite replaces it)"));
        return Failed;
    }
    const qint64 total = plan->total;

    TerminalProgress progress(total, QStringLiteral("Joined"));
    class Watcher : public JoinEngine::Observer
    {
    public:
        Watcher(TerminalProgress& bar, bool remove) : m_bar(bar), m_remove(remove) {}
        void yield() override {}
        void partJoined(int k, int parts, qint64 written) override
        {
            // Advances by whole parts: parts of 100, 100 and 40 bytes move the bar to 100, 200 and
            // 240.
            m_done += written;
            m_bar.update(m_done, k, parts);
        }
        bool deleteMode() override { return m_remove; }
        bool cancelled() override { return Interrupt::caught() != 0; }

    private:
        TerminalProgress& m_bar;
        const bool m_remove;
        qint64 m_done = 0;
    } watcher(progress, a.has(QStringLiteral("--delete-parts")));

    Interrupt::install();
    const RunResult result = JoinJob::run(*plan, watcher);
    if (!result.finished()) {
        progress.interrupt();
        if (result.interrupted()) {
            say(target + QStringLiteral(": stopped; nothing was joined or deleted"));
            return Interrupt::exitStatus();
        }
        say(runFailureText(a.file, result));
        return Failed;
    }
    progress.finish(result.parts);
    return Done;
}

// Returns Done only if each part listed is Ok and the list could be written. The report goes to
// standard output, while refusals go to standard error.
int verify(const Arguments& a)
{
    const QString target = SplitRules::targetOfNamed(a.file);
    const auto states = JoinJob::verify(target);
    if (!states) {
        if (states.error().is(FailureKind::Missing))
            say(refusalText(states.error()) +
                QStringLiteral(", so nothing to check the parts against"));
        else
            say(refusalText(states.error()));
        return Failed;
    }
    bool allOk = true;
    QByteArray out;
    for (const JoinJob::PartState& p : *states) {
        // A bad part does not end the loop; the parts after it are still listed, and allOk stays
        // false once it has become so.
        allOk = allOk && p.state == JoinJob::PartState::State::Ok;
        out += (escaped(p.part) + QStringLiteral(": ") + JoinJob::stateText(p.state) +
                QLatin1Char('\n'))
                   .toLocal8Bit();
    }
    std::fputs(out.constData(), stdout);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush. Without this
    // test a list that was cut short could still end with status 0.
    if (std::fflush(stdout) != 0)
        return Failed;
    return allOk ? Done : Failed;
}

// Serves both directions. The steps depend on each other: the check of the file yields the format,
// the format decides the form of the password, and only then is the password read.
int encoding(const Command& command, const Arguments& a, Encoded::Direction direction)
{
    const bool fromFile = a.values.contains(QStringLiteral("--password-file"));
    if (!fromFile && !Terminal::inputIsTerminal())
        return usageError(QStringLiteral("no --password-file given, and standard input is not "
                                         "a terminal to type the password on"),
                          command.usage);
    const bool encode = direction == Encoded::Direction::Encode;
    // Comes before the password is asked for, so nobody types one for a file that is refused. For
    // decode the result is also the format found; for encode that value is ignored and --legacy
    // decides.
    const auto usable = CliEncoding::check(direction, a.file);
    if (!usable) {
        say(CliEncoding::failureText(direction, usable.error()));
        return Failed;
    }
    // The format decides how the typed bytes are taken: age's as UTF-8, 1.26's as the window
    // of version 1.26 kept them.
    const Encoded::Format format = !encode ? *usable
                                   : a.flags.contains(QStringLiteral("--legacy"))
                                       ? Encoded::Format::Legacy
                                       : Encoded::Format::Age;
    const CliPassword::Form form =
        format == Encoded::Format::Age ? CliPassword::Form::Utf8 : CliPassword::Form::Legacy;
    CliPassword::Answer answer =
        fromFile ? CliPassword::fromFile(a.values.value(QStringLiteral("--password-file")), form)
                 : CliPassword::fromTerminal(encode, form);
    // An unacceptable password ends as a usage error with the command's usage line; a failure to
    // get one ends as failed work.
    if (answer.status == CliPassword::Status::Invalid)
        return usageError(answer.error, command.usage);
    if (answer.status == CliPassword::Status::Failed) {
        say(answer.error);
        return Failed;
    }
    // As a split: a signal stops the run between pieces, and the file stays as it was. One
    // that comes once the new content has its name finds the work done.
    Interrupt::install();
    Encoded::setStopCheck([] { return Interrupt::caught() != 0; });
    QString password = CliPassword::textOf(answer, form);
    // Overwritten only after textOf() has made the text from it; the other way round, the work
    // would be done with zeros as the password.
    answer.password.fill('\0');
    // The leading :: picks the Status of the global namespace, whatever the name Status may mean
    // inside Cli.
    const ::Status done = CliEncoding::apply(direction, a.file, password, format);
    // Stands before the tests of the result, so that the text is overwritten whether the run
    // succeeded, failed or was stopped.
    password.fill(QChar(0));
    if (!done && done.error().is(FailureKind::Interrupted)) {
        say(a.file + QStringLiteral(": stopped; the file was left as it was"));
        return Interrupt::exitStatus();
    }
    if (!done) {
        say(CliEncoding::failureText(direction, done.error()));
        return Failed;
    }
    return Done;
}

} // namespace

// True sends the arguments to run(), false to the windows. It works on the raw argv and creates no
// application object, so it can be asked before one exists.
bool isCommand(int argc, char* argv[])
{
    if (argc < 2)
        return false;
    // The windows take one file at most, so two or more arguments can only be meant as a command.
    if (argc > 2)
        return true;
    // A lone argument opens the windows only when it names something there: a file, or the
    // target of parts that are there. Anything else (a mistyped command, -h) is the command
    // line's, which says what is wrong without needing a display.
    const char* first = argv[1];
    // A command's name wins over a file of the same name: "split" alone is the command even where
    // a file called split exists. The word "help" is not in the table, so a file of that name
    // opens the windows.
    for (const Command& c : Commands)
        if (std::strcmp(first, c.name) == 0)
            return true;
    // cmd's users ask a program for its help with /?.
    if (first[0] == '-' || std::strcmp(first, "/?") == 0)
        return true;
    QStringList args;
    // An argument that cannot be converted is passed on to run(), which fails on the same
    // conversion and says which one it was.
    if (Terminal::arguments(argc, argv, &args) > 0)
        return true;
    const QString name = args.value(0);
    // For a lone "a.bin" that is not there, the first part's name is tried as well, so a file that
    // exists only in parts still opens the windows.
    return !(QFileInfo::exists(name) || QFileInfo::exists(partFileName(name, 1)));
}

int run(int argc, char* argv[])
{
    // Filled before the QCoreApplication is made, because that takes argc by reference and may
    // remove arguments it knows itself. The list starts after the program's name, so its first
    // entry is the command.
    QStringList args;
    // A name that does not come back to the same bytes would name another file.
    if (const int bad = Terminal::arguments(argc, argv, &args); bad > 0)
        return usageError(QStringLiteral("argument %1 is not valid text in this system's "
                                         "encoding, so it cannot name a file safely")
                              .arg(bad),
                          nullptr);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(BRAVIK_VERSION));
    // Set before a command runs, so that a notice about a leftover file raised during the work
    // goes through say() like other messages.
    Files::setLeftoverNotice([](const QString& path) { say(leftoverText(path)); });

    QString first = args.value(0);
    if (first == QLatin1String("-h") || first == QLatin1String("help") ||
        first == QLatin1String("-?") || first == QLatin1String("/?"))
        first = QStringLiteral("--help");
    if (first == QLatin1String("--help") || first == QLatin1String("--version")) {
        // General help and version stand alone; help for one command is asked for after its name
        // and is handled in the loop below.
        if (args.size() > 1)
            return usageError(QStringLiteral("unexpected argument '%1'").arg(args.at(1)), nullptr);
        if (first == QLatin1String("--help")) {
            std::fputs(HelpHead, stdout);
            for (const char* paragraph : {SplitHelp, JoinHelp, VerifyHelp, EncodeHelp})
                std::fputs(paragraph, stdout);
            std::fputs(HelpTail, stdout);
        } else
            std::printf("%s %s\n", Program, BRAVIK_VERSION);
        // The flush reports a failure of the last write, ferror() one from an earlier write when
        // the buffer had filled up; both are needed to notice lost output.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? Done : Failed;
    }
    for (const Command& command : Commands) {
        if (first != QLatin1String(command.name))
            continue;
        const Arguments a = parse(command, args.mid(1));
        // Before the help test, since parse() can set both: "join --help --bad" is answered with
        // the unknown option.
        if (!a.problem.isEmpty())
            return usageError(a.problem, command.usage);
        if (a.help) {
            std::printf("Usage: %s\n\n%s", command.usage, command.help);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? Done : Failed;
        }
        if (first == QLatin1String("split"))
            return split(command, a);
        if (first == QLatin1String("join"))
            return join(a);
        if (first == QLatin1String("verify"))
            return verify(a);
        // What is left here is encode or decode. A command added to the table without a branch of
        // its own above would end up here and run as decode.
        return encoding(command, a,
                        first == QLatin1String("encode") ? Encoded::Direction::Encode
                                                         : Encoded::Direction::Decode);
    }
    if (first.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("unknown option '%1'").arg(first), nullptr);
    // Relies on isCommand() having been asked first: it lets a lone word through to here only if
    // no file of that name is there, which is what the message states. With more arguments that
    // was not looked at, so the shorter message follows.
    if (args.size() == 1)
        return usageError(
            QStringLiteral("unknown command '%1', and no file of that name").arg(first), nullptr);
    return usageError(QStringLiteral("unknown command '%1'").arg(first), nullptr);
}

} // namespace Cli
