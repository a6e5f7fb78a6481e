#pragma once
// Code page 850, the OEM code page of western European command interpreters, and beside it
// code page 437, that of US ones. Qt brings no codec for either, so the 128 upper characters of
// each live in a table here.
#include <QByteArray>
#include <QString>

namespace Cp850
{

// True when every character of text has a byte in code page 850.
bool canEncode(const QString& text);
// The bytes of text; a character without a byte becomes '?'. Check canEncode() first.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);

// True when every character of text has a byte in code page 850 and the same byte in code
// page 437, the OEM code page of US machines: a batch file of such text reads alike on both.
bool sameIn437(const QString& text);
// The characters of code page 437 for the given bytes, for checking what a US interpreter reads.
QString decode437(const QByteArray& bytes);

} // namespace Cp850
