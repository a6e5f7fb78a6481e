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

// Encodes the plain file in place under the current password. On failure the file is left
// as it was, false is returned and *error says what went wrong.
bool Encipher(const QString& path, QString* error);
// Replaces the encoded file by its plain content. On failure the file is left as it was.
bool Decipher(const QString& path, QString* error);

} // namespace Encoded
