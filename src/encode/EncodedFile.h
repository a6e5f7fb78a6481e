#pragma once
// The encoded-file format: an 18-byte header (signature, password digest, CR LF) in front of
// the enciphered content, and the in-place encode and decode of a file.
#include <QByteArray>
#include <QString>

namespace Encoded
{

inline constexpr char Signature[] = "[tovrin]";

// The password of this run; empty at start, set by the password dialog.
QByteArray& password();
// The first 16 bytes of the file last examined by headerTest().
QByteArray& headerBuffer();

enum class HeaderState { NoFile, Plain, Encoded };
// NoFile leaves the header buffer alone; otherwise it holds the file's first 16 bytes,
// padded with blanks.
HeaderState headerTest(const QString& path);
// True when the header buffer carries the digest of the current password.
bool passwordCheck();

// Runs the cipher over buffer with the values derived from the current password.
void Process(QByteArray& buffer);

// Encodes the plain file in place under the current password: same file, links, owner and
// mode. On failure false is returned and *error holds a sentence for the user naming the file
// and the cause; the file is as it was, unless writing the original back failed as well,
// which the sentence then says.
bool Encipher(const QString& path, QString* error);
// Replaces the encoded file by its plain content: the new content is written and flushed
// beside it and then takes its name (a symbolic link keeps pointing to it; other hard links
// keep the encoded content). A file of 16 or 17 bytes decodes to an empty one; a file without
// the signature is refused. On failure false, *error as above, and the file as it was.
bool Decipher(const QString& path, QString* error);

} // namespace Encoded
