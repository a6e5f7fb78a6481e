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
    if (decoder.hasError()) {
        a.password = typed;
        return a;
    }
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return invalid(QStringLiteral("the password holds the character %1, which the "
                                          "encode window cannot take (only Latin-1 ones)")
                               .arg(c));
    a.password = text.toLatin1();
    return a;
}

Answer fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(path + QStringLiteral(": cannot read the password: ") + file.errorString());
    QByteArray line = firstLine(file.readLine());
    if (file.error() != QFileDevice::NoError)
        return failed(path + QStringLiteral(": cannot read the password: ") + file.errorString());
    if (line.isEmpty())
        return invalid(path + QStringLiteral(": the first line, the password, is empty"));
    Answer a = asWindowsKeep(line);
    line.fill('\0');
    if (a.status == Status::Invalid)
        a.error = path + QStringLiteral(": ") + a.error;
    return a;
}

Answer fromTerminal(bool confirm)
{
    QByteArray first;
    if (!Terminal::readHidden("Password: ", &first))
        return invalid(QStringLiteral("no password was typed"));
    if (confirm) {
        QByteArray second;
        const bool typed = Terminal::readHidden("Password again: ", &second);
        const bool same = typed && second == first;
        second.fill('\0');
        if (!same) {
            first.fill('\0');
            return failed(EncodeTexts::PasswordsDiffer);
        }
    }
    if (first.isEmpty())
        return invalid(QStringLiteral("the password is empty"));
    Answer a = asWindowsKeep(first);
    first.fill('\0');
    return a;
}

} // namespace CliPassword
