#pragma once
// Code page 850, the OEM code page of western European command interpreters. Qt brings no
// codec for it, so the 128 upper characters live in a table here.
#include <QByteArray>
#include <QString>

namespace Cp850
{

// True when every character of text has a byte in code page 850.
bool canEncode(const QString& text);
// The bytes of text; a character without a byte becomes '?'. Check canEncode() first.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);

} // namespace Cp850
