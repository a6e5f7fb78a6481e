#pragma once
// Where the command line gets a password: the first line of a file, or typed at the terminal.
#include <QByteArray>
#include <QString>

namespace CliPassword
{

enum class Status { Ok, Failed, Invalid };

struct Answer {
    Status status = Status::Ok;
    QByteArray password;
    QString error; // a sentence for standard error when the status is not Ok
};

// The first line of the file at path, without its line end.
Answer fromFile(const QString& path);

// Typed on standard input, which must be a terminal, without echo; asked twice and compared
// when confirm is true.
Answer fromTerminal(bool confirm);

// The password bytes the windows would make of the same text: the windows keep a typed
// password as one byte per character (Latin-1), while a file or a terminal holds UTF-8 text,
// the encoding the program takes for names and text on this system. Bytes that are no UTF-8
// are taken as they are. Invalid when the text holds a character the windows cannot take.
Answer asWindowsKeep(const QByteArray& typed);

} // namespace CliPassword
