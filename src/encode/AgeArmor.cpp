/*
 * Decodes armoured text in two layers. Buffered reads ahead from m_in and serves lines or raw
 * bytes out of the same buffer. ArmorInput takes its lines from there: begin() must come first, as
 * it consumes the begin line, and read() then calls nextLine() whenever the bytes decoded from one
 * line run out. The end line stops that, once everything after it has proved blank.
 */
#include "encode/AgeArmor.h"

#include "encode/AgeFormat.h"

#include <algorithm>
#include <cstring>

namespace Age
{
namespace
{
constexpr qsizetype ReadAhead = 64 * 1024;
constexpr qsizetype ArmorColumns = 64;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Either line end, LF or CR LF, comes off.
QByteArray withoutCr(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

// True does not promise n bytes: at the end of the input fewer may be left, so callers must look
// at what is buffered. False means the read failed.
bool Buffered::fill(qsizetype n)
{
    while (!m_ended && m_buffer.size() - m_at < n) {
        if (m_at > 0) {
            m_buffer.remove(0, m_at);
            m_at = 0;
        }
        const qsizetype had = m_buffer.size();
        const qsizetype want = qMax(n - had, ReadAhead);
        m_buffer.resize(had + want);
        const qint64 got = m_in.read(m_buffer.data() + had, want);
        // Cuts off what a short or failed read did not fill, so that it is not taken for input.
        m_buffer.resize(had + qMax<qint64>(got, 0));
        m_taken += qMax<qint64>(got, 0);
        if (got < 0)
            return false;
        if (got == 0)
            m_ended = true;
    }
    return true;
}

Buffered::Line Buffered::readLine(QByteArray& line, qsizetype maxLength)
{
    line.clear();
    for (;;) {
        const QByteArrayView have = buffered();
        const qsizetype end = have.indexOf('\n');
        const qsizetype take = end < 0 ? have.size() : end;
        // Tested before appending, so input without line ends cannot make the line grow past
        // maxLength. A CR counts towards it, the LF does not.
        if (line.size() + take > maxLength)
            return Line::TooLong;
        line.append(have.first(take));
        consume(end < 0 ? take : take + 1);
        if (end >= 0)
            return Line::Complete;
        if (ended())
            return Line::Unterminated;
        if (!fill(1))
            return Line::Failed;
        if (ended())
            return Line::Unterminated;
    }
}

// May give less than asked before the end: with 10 bytes buffered, a request for 100 returns 10,
// and the next call reads straight from m_in.
qint64 Buffered::read(char* data, qint64 maxBytes)
{
    if (m_at < m_buffer.size()) {
        const qint64 n = qMin<qint64>(maxBytes, m_buffer.size() - m_at);
        std::memcpy(data, m_buffer.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    if (m_ended)
        return 0;
    const qint64 got = m_in.read(data, maxBytes);
    m_taken += qMax<qint64>(got, 0);
    return got;
}

bool ArmorInput::begin()
{
    for (;;) {
        if (!m_raw.fill(1))
            return fail(Failure::ReadFailed);
        const QByteArrayView have = m_raw.buffered();
        // Input that is empty, or blank to its end, has no begin line.
        if (have.isEmpty())
            return fail(Failure::ArmorMalformed);
        qsizetype blanks = 0;
        while (blanks < have.size() && isBlank(have[blanks]))
            ++blanks;
        m_raw.consume(blanks);
        if (blanks < have.size())
            break;
    }
    QByteArray line;
    const Buffered::Line got = m_raw.readLine(line, qsizetype(sizeof ArmorBegin) + 1);
    if (got == Buffered::Line::Failed)
        return fail(Failure::ReadFailed);
    if (got != Buffered::Line::Complete || withoutCr(line) != ArmorBegin)
        return fail(Failure::ArmorMalformed);
    return true;
}

namespace
{
// What is left of an armour cut anywhere before its end: nothing, part of a base64 line, or
// part of the end line.
bool cutShort(QByteArrayView rest)
{
    // An empty rest passes here too: the input was cut right after a line end.
    if (QByteArrayView(ArmorEnd).startsWith(rest))
        return true;
    return std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/' || c == '=';
    });
}
} // namespace

bool ArmorInput::nextLine()
{
    QByteArray line;
    // The extra column is for a CR: 64 characters and a CR make 65. A line of 65 characters
    // without one also gets through, and the size check below refuses it.
    const Buffered::Line got = m_raw.readLine(line, ArmorColumns + 1);
    if (got == Buffered::Line::Failed)
        return fail(Failure::ReadFailed);
    if (got == Buffered::Line::TooLong)
        return fail(Failure::ArmorMalformed);
    line = withoutCr(line);
    if (line == ArmorEnd) {
        // Nothing but blanks may follow.
        for (;;) {
            if (!m_raw.fill(1))
                return fail(Failure::ReadFailed);
            const QByteArrayView rest = m_raw.buffered();
            if (rest.isEmpty())
                break;
            for (const char c : rest) {
                if (!isBlank(c))
                    return fail(Failure::ArmorMalformed);
            }
            m_raw.consume(rest.size());
        }
        m_ended = true;
        return true;
    }
    // The input ended before the end line: a file cut short, not one written otherwise.
    if (got == Buffered::Line::Unterminated && cutShort(line))
        return fail(Failure::PayloadTruncated);
    // Only the end line may lack its line end; every line but the last is full, and the
    // last carries the padding.
    if (got != Buffered::Line::Complete || m_lastLineSeen || line.isEmpty() ||
        line.size() > ArmorColumns || line.size() % 4 != 0)
        return fail(Failure::ArmorMalformed);
    std::optional<QByteArray> bytes = base64Decode(line, true);
    if (!bytes)
        return fail(Failure::ArmorMalformed);
    // A full line can be the last one too: 64 characters ending in a single '=' give 47 bytes.
    // After this only the end line is accepted.
    if (line.size() < ArmorColumns || line.endsWith('='))
        m_lastLineSeen = true;
    m_decoded = std::move(*bytes);
    m_at = 0;
    return true;
}

// Goes on over as many lines as the request needs, so a count below maxBytes means the end line
// was reached. On -1, bytes from earlier lines may already be in data, but their number is not
// reported.
qint64 ArmorInput::read(char* data, qint64 maxBytes)
{
    if (m_failure != Failure::None)
        return -1;
    qint64 done = 0;
    while (done < maxBytes) {
        if (m_at == m_decoded.size()) {
            if (m_ended)
                break;
            if (!nextLine())
                return -1;
            continue;
        }
        const qint64 n = qMin<qint64>(maxBytes - done, m_decoded.size() - m_at);
        std::memcpy(data + done, m_decoded.constData() + m_at, size_t(n));
        m_at += n;
        done += n;
    }
    return done;
}

} // namespace Age
