#pragma once
// The encoded-file format: an 18-byte header (signature, password digest, CR LF) in front of
// the enciphered content, and the encode and decode of a file.
#include "encode/EncodeTexts.h"
#include "platform/Failure.h"

#include <QByteArray>
#include <QString>

namespace Encoded
{

inline constexpr char Signature[] = "[tovrin]";

// The two ways a file is encoded: age's (age-encryption.org/v1 under a passphrase), the
// default, which age itself reads on any system; and the 1.26 format, which hides letters
// and digits only, for those who still have version 1.26.
enum class Format { Age, Legacy };

enum class HeaderState { NoFile, Plain, Encoded };
// NoFile leaves header alone; otherwise it holds the file's first 16 bytes, padded with
// blanks. Encoded in either format: the 1.26 signature, or age's first line (binary or
// armoured).
HeaderState headerTest(const QString& path, QByteArray& header);
// The format of a file that headerTest() found Encoded, from the header it filled.
Format formatOf(const QByteArray& header);
// True when header (as headerTest() fills it) carries the digest of password.
bool passwordCheck(const QByteArray& header, const QByteArray& password);

// Runs the cipher over buffer with the values derived from password.
void Process(QByteArray& buffer, const QByteArray& password);

enum class Direction { Encode, Decode };

// Encodes the plain file under password. Both directions read the file in pieces and write
// the result beside it, which takes the file's name only once it is whole on the disk: the
// file keeps its mode (and owner where the system allows), a symbolic link keeps pointing to
// it, other hard links keep the old content. They need free room for one copy of the file.
// On failure the file is as it was, unless the failure's step is Flushing: then the new
// content is in place and only its folder entry may not be on the disk yet.
[[nodiscard]] Status Encipher(const QString& path, const QByteArray& password);
// Replaces the encoded file by its plain content. The digest in the file's own header must be
// that of password, else the failure is WrongPassword. A file of 16 or 17 bytes decodes to an
// empty one; a file without the signature is refused as NotEncoded.
[[nodiscard]] Status Decipher(const QString& path, const QByteArray& password);
// The same for either format, with the password as typed. An age file takes the password's
// UTF-8 bytes; the 1.26 format takes one byte per character (Latin-1), as version 1.26 did.
// Decode tells the formats apart by the file's first bytes, read under the file's lock; an age
// file is checked whole before it takes the name, so that a wrong password, a damaged or a cut
// file leaves it byte for byte.
[[nodiscard]] Status encode(const QString& path, const QString& password, Format format);
[[nodiscard]] Status decode(const QString& path, const QString& password);

// Asked between pieces and just before the new content takes the name: when it says yes, the
// run ends as Interrupted and the file stays as it was. For a front end's signal handling.
void setStopCheck(bool (*stopped)());
// The sentence for the user about a failure of Encipher() or Decipher(), naming the file.
QString failureText(Direction direction, const Failure& failure);

} // namespace Encoded
