/*
 * Reads a password from a file or the terminal and turns its bytes into the form asked for.
 * fromFile() and fromTerminal() both pass what they read to kept(), which picks asUtf8() or
 * asWindowsKeep(). What goes wrong comes back as an Answer with a status and a sentence, not as an
 * exception. textOf() must be given the Form the answer was made with, or it decodes the bytes
 * wrongly.
 */
#include "cli/Password.h"

#include "cli/Terminal.h"
#include "encode/EncodeTexts.h"

#include <QFile>
#include <QStringDecoder>

namespace CliPassword
{

namespace
{

Answer invalid(const QString& error)
{
    Answer a;
    a.status = Status::Invalid;
    a.error = error;
    return a;
}

Answer failed(const QString& error)
{
    Answer a;
    a.status = Status::Failed;
    a.error = error;
    return a;
}

QByteArray firstLine(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    QByteArray line = end < 0 ? text : text.left(end);
    // A file with CRLF line ends leaves a '\r' after the cut: "abc\r\n" gives "abc".
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

Answer asWindowsKeep(const QByteArray& typed)
{
    Answer a;
    // Stateless: a sequence cut off at the end is an error, not input still to come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(typed);
    // The bytes C3 A9 decode to one character and are kept as the single byte E9; a lone E9 is no
    // UTF-8 and stays as it is, so both give the same password.
    if (decoder.hasError()) {
        a.password = typed;
        return a;
    }
    // Latin-1 ends at U+00FF. This test has to come before toLatin1(), which cannot keep a
    // character such as the euro sign (U+20AC).
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return invalid(QStringLiteral("the password holds the character %1, which the "
                                          "encode window cannot take (only Latin-1 ones)")
                               .arg(c));
    a.password = text.toLatin1();
    return a;
}

Answer asUtf8(const QByteArray& typed)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(typed);
    if (decoder.hasError())
        return invalid(QStringLiteral("the password is not valid UTF-8 text"));
    Answer a;
    a.password = typed;
    return a;
}

QString textOf(const Answer& answer, Form form)
{
    return form == Form::Utf8 ? QString::fromUtf8(answer.password)
                              : QString::fromLatin1(answer.password);
}

namespace
{
Answer kept(const QByteArray& typed, Form form)
{
    return form == Form::Utf8 ? asUtf8(typed) : asWindowsKeep(typed);
}
} // namespace

Answer fromFile(const QString& path, Form form)
{
    // "-" is standard input, as for other tools that read a file.
    QFile file;
    const bool opened = path == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return failed(path + QStringLiteral(": cannot read the password: ") + file.errorString());
    // A line longer than any password (/dev/zero has no line end at all) is no password.
    constexpr qint64 MaxLine = 1 << 20;
    QByteArray raw = file.readLine(MaxLine + 2);
    // Tested before the contents, because a failed read can return nothing and would then be
    // reported as an empty password.
    if (file.error() != QFileDevice::NoError)
        return failed(path + QStringLiteral(": cannot read the password: ") + file.errorString());
    // A line of 1048576 bytes and its '\n' make 1048577 and pass; 1048577 bytes without a '\n' are
    // too long. A '\r' counts as part of the line here, since firstLine() has not run yet.
    if (raw.size() > MaxLine + 1 || (raw.size() > MaxLine && !raw.endsWith('\n'))) {
        raw.fill('\0');
        return invalid(path + QStringLiteral(": the first line is longer than 1 MiB, so it is "
                                             "no password"));
    }
    QByteArray line = firstLine(raw);
    raw.fill('\0');
    if (line.isEmpty())
        return invalid(path + QStringLiteral(": the first line, the password, is empty"));
    Answer a = kept(line, form);
    // In the Utf8 form the answer may share this buffer; fill() detaches a shared QByteArray
    // first, so the answer keeps its password.
    line.fill('\0');
    if (a.status == Status::Invalid)
        a.error = path + QStringLiteral(": ") + a.error;
    return a;
}

Answer fromTerminal(bool confirm, Form form)
{
    // A slip of the fingers costs a new try, not the command: three of them, as for a login.
    constexpr int Tries = 3;
    Answer last = invalid(QStringLiteral("no password was typed"));
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        if (attempt > 1) {
            Terminal::putError(QStringLiteral("bravik2000: ") + last.error + QLatin1Char('\n'));
        }
        QByteArray first;
        // No line at all is not a slip: it ends the asking at once, whatever tries are left.
        if (!Terminal::readHidden("Password: ", &first))
            return invalid(QStringLiteral("no password was typed"));
        if (first.isEmpty()) {
            last = invalid(QStringLiteral("the password is empty"));
            continue;
        }
        if (confirm) {
            QByteArray second;
            const bool typed = Terminal::readHidden("Password again: ", &second);
            const bool same = typed && second == first;
            second.fill('\0');
            if (!typed) {
                first.fill('\0');
                return invalid(QStringLiteral("no password was typed"));
            }
            if (!same) {
                first.fill('\0');
                last = failed(EncodeTexts::PasswordsDiffer);
                continue;
            }
        }
        // A password that the form cannot hold is returned as Invalid without a new try; only an
        // empty one or two that differ lead to another.
        Answer a = kept(first, form);
        first.fill('\0');
        return a;
    }
    // Reached after the third slip, with the reason for that one: Invalid for an empty password,
    // Failed for two that differ.
    return last;
}

} // namespace CliPassword
