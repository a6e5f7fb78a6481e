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

// How the password's bytes are kept: Legacy as the windows keep them for the 1.26 format
// (asWindowsKeep()), Utf8 as the UTF-8 text that the age format takes.
enum class Form { Legacy, Utf8 };

// The first line of the file at path, without its line end.
Answer fromFile(const QString& path, Form form = Form::Legacy);

// Typed on standard input, which must be a terminal, without echo; asked twice and compared
// when confirm is true.
Answer fromTerminal(bool confirm, Form form = Form::Legacy);

// The password as text: Latin-1 bytes of the Legacy form, UTF-8 ones of the Utf8 form.
QString textOf(const Answer& answer, Form form);

// The password bytes the windows would make of the same text: the windows keep a typed
// password as one byte per character (Latin-1), while a file or a terminal holds UTF-8 text,
// the encoding the program takes for names and text on this system. Bytes that are no UTF-8
// are taken as they are. Invalid when the text holds a character the windows cannot take.
Answer asWindowsKeep(const QByteArray& typed);
// The typed bytes as UTF-8 text; Invalid when they are no UTF-8.
Answer asUtf8(const QByteArray& typed);

} // namespace CliPassword
