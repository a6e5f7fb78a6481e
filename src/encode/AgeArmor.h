#pragma once
// Reading helpers of the age stream: a buffer over an Input that reads lines, and the ASCII
// armour ("age -a") decoded as it is read. The armour is held to the strict PEM form age
// writes, whitespace before and after the block and CR LF line ends aside: anything else would
// let one file have many spellings.
#include "encode/AgeFile.h"

namespace Age
{

class Buffered : public Input
{
public:
    explicit Buffered(Input& in) : m_in(in) {}
    // Reads until at least n bytes are buffered or the input ends; false when it failed.
    bool fill(qsizetype n);
    QByteArrayView buffered() const { return QByteArrayView(m_buffer).sliced(m_at); }
    void consume(qsizetype n) { m_at += n; }
    bool ended() const { return m_ended && m_at == m_buffer.size(); }
    // The bytes taken from the input so far, less those still buffered.
    qint64 consumed() const { return m_taken - (m_buffer.size() - m_at); }

    enum class Line { Complete, Unterminated, TooLong, Failed };
    // The next line without its LF (a CR before it stays). Unterminated: the input ended
    // first, and line holds what was left. TooLong: more than maxLength bytes before the LF.
    Line readLine(QByteArray& line, qsizetype maxLength);

    qint64 read(char* data, qint64 maxBytes) override;

private:
    Input& m_in;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    bool m_ended = false;
    qint64 m_taken = 0;
};

class ArmorInput : public Input
{
public:
    explicit ArmorInput(Buffered& raw) : m_raw(raw) {}
    // Reads the blanks and the first line of the armour; false when they are not as they
    // should be (failure() says why).
    bool begin();
    qint64 read(char* data, qint64 maxBytes) override;
    // ArmorMalformed or ReadFailed once begin() or read() failed.
    Failure failure() const { return m_failure; }

private:
    bool nextLine();
    bool fail(Failure failure)
    {
        m_failure = failure;
        return false;
    }

    Buffered& m_raw;
    QByteArray m_decoded;
    qsizetype m_at = 0;
    bool m_lastLineSeen = false; // a line shorter than 64 or with padding ends the data
    bool m_ended = false;
    Failure m_failure = Failure::None;
};

} // namespace Age
