#include "split/Checksums.h"

#include "platform/FileCalls.h"
#include "platform/Sha256.h"
#include "split/PartNames.h"

#include <QFileInfo>

namespace Checksums
{

namespace
{
bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name as sha256sum writes it; escaped tells whether the line must start with a backslash.
QByteArray escapedName(const QString& name, bool* escaped)
{
    const QByteArray bytes = name.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    *escaped = false;
    for (const char c : bytes) {
        if (c == '\\' || c == '\n' || c == '\r') {
            *escaped = true;
            out += '\\';
            out += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
        } else {
            out += c;
        }
    }
    return out;
}

// The name of an escaped line, or nothing when it holds an escape sha256sum does not write.
std::optional<QByteArray> unescaped(QByteArrayView name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::optional<Entry> parseLine(QByteArrayView line)
{
    const bool escaped = line.startsWith('\\');
    if (escaped)
        line = line.sliced(1);
    constexpr qsizetype hexLength = Sha256::HexLength;
    if (line.size() < hexLength + 3)
        return std::nullopt;
    for (qsizetype i = 0; i < hexLength; ++i) {
        if (!isHex(line[i]))
            return std::nullopt;
    }
    if (line[hexLength] != ' ' || (line[hexLength + 1] != ' ' && line[hexLength + 1] != '*'))
        return std::nullopt;
    QByteArrayView name = line.sliced(hexLength + 2);
    QByteArray bytes = name.toByteArray();
    if (escaped) {
        const std::optional<QByteArray> plain = unescaped(name);
        if (!plain)
            return std::nullopt;
        bytes = *plain;
    }
    return Entry{QString::fromUtf8(bytes), line.first(hexLength).toByteArray().toLower()};
}
} // namespace

Status nameCheck(const QString& target)
{
    if (!nameFits(checksumFileName(target)))
        return Failure::of(FailureKind::RefusedName, target,
                           QStringLiteral("the name is too long for its checksum file"));
    return ok();
}

QList<QByteArray> lines(const QString& target, const QList<QByteArray>& sha256Hex)
{
    const QString name = Files::bareName(target);
    QList<QByteArray> out;
    out.reserve(sha256Hex.size());
    for (qsizetype k = 1; k <= sha256Hex.size(); ++k) {
        const QByteArray& hex = sha256Hex.at(k - 1);
        Q_ASSERT(hex.size() == Sha256::HexLength && hex == hex.toLower());
        bool escaped = false;
        const QByteArray part = escapedName(partFileName(name, int(k)), &escaped);
        out.append((escaped ? QByteArray("\\") : QByteArray()) + hex + "  " + part);
    }
    return out;
}

Status write(const QString& target, const QList<QByteArray>& sha256Hex, const Files::Folder* in)
{
    if (const Status fits = nameCheck(target); !fits)
        return fits;
    return Files::writeTextLines(checksumFileName(target), lines(target, sha256Hex),
                                 Files::LineEnd::Lf, in);
}

Listing parse(const QByteArray& text)
{
    Listing listing;
    if (text.isEmpty())
        return listing;
    QList<QByteArrayView> rows;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        rows.append(QByteArrayView(text).sliced(from, end - from));
        from = end + 1;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QByteArrayView row = rows.at(i);
        if (row.endsWith('\r'))
            row.chop(1);
        if (const std::optional<Entry> entry = parseLine(row))
            listing.entries.append(*entry);
        else
            listing.wrongLines.append(int(i + 1));
    }
    return listing;
}

Outcome<Listing> read(const QString& path)
{
    // Only so much is read: a file far longer than the lines of the most parts a split makes
    // is no checksum file of them, and must not fill the memory.
    const Outcome<QByteArray> text = Files::readHead(path, MaxBytes + 1);
    // Windows refuses to open a folder at all, and says only that access is denied.
    if (!text && QFileInfo(path).isDir())
        return Failure::of(FailureKind::NotOrdinary, path, QString(), FailureStep::Reading);
    if (!text) {
        // Named by its path: a pipe or a device at the name is the checksum file's fault.
        if (text.error().is(FailureKind::NotOrdinary))
            return Failure::of(FailureKind::NotOrdinary, path, QString(), FailureStep::Reading);
        return text.error();
    }
    if (text->size() > MaxBytes)
        return Failure::of(FailureKind::TooLarge, path, QString(), FailureStep::Reading);
    return parse(*text);
}

} // namespace Checksums
