#pragma once
// The progress of a split or join on standard error: a bar rewritten in place, then a line
// with the elapsed time. Only a terminal gets it; a log or a pipe gets nothing.
#include <QElapsedTimer>
#include <QString>

class TerminalProgress
{
public:
    // total is the number of bytes the run moves; verb names the run in the last line.
    TerminalProgress(qint64 total, const QString& verb);
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // done bytes moved so far, at part of parts.
    void update(qint64 done, int part, int parts);
    // The full bar and the line with the elapsed time.
    void finish(int parts);
    // Ends the bar's line, so that a message that follows starts on a line of its own.
    void interrupt();

    // One state of the bar, shorter than columns characters when columns is above 0 (a line
    // as long as the terminal is wide would wrap): the rate goes first, then the bar narrows,
    // then the part count goes.
    static QString barLine(qint64 done, qint64 total, int part, int parts, double bytesPerSecond,
                           int columns = 0);
    // The last line: the verb, the part count and the seconds.
    static QString doneLine(const QString& verb, int parts, double seconds);

private:
    void draw(bool force);

    const bool m_shown;
    const qint64 m_total;
    const QString m_verb;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1;
    qint64 m_done = 0;
    int m_part = 0;
    int m_parts = 0;
    int m_width = 0;   // length of the line on screen
    int m_columns = 0; // the terminal's width, 0 where it does not say
};
