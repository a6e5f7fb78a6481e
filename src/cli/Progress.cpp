/*
 * Draws a run's progress as one terminal line, which a carriage return rewrites in place. update()
 * stores the newest counts and draw() decides whether it is time to show them; finish() forces a
 * last full bar and adds the closing line. interrupt() has to come before any other message during
 * a run, or that message would continue the bar's line.
 */
#include "cli/Progress.h"

#include "cli/Terminal.h"

#include <QLocale>

namespace
{
// Redraws at most this often; a run of thousands of small parts would flood the terminal.
constexpr qint64 RedrawMs = 100;
constexpr int BarCells = 30;

void put(const QString& text)
{
    Terminal::putError(text);
}
} // namespace

TerminalProgress::TerminalProgress(qint64 total, const QString& verb)
    : m_shown(Terminal::errorIsTerminal()), m_total(total), m_verb(verb)
{
    m_clock.start();
    if (m_shown)
        m_columns = Terminal::errorColumns();
}

QString TerminalProgress::barLine(qint64 done, qint64 total, int part, int parts,
                                  double bytesPerSecond, int columns)
{
    // Rounded down, so 999 of 1000 is still 99%. A total of 0 counts as complete, which also
    // avoids dividing by it.
    const int percent = total > 0 ? int(qBound(qint64(0), done * 100 / total, qint64(100))) : 100;
    const QString percentText = QStringLiteral("%1%").arg(percent, 3);
    const QString partText = QStringLiteral("  part %1 of %2").arg(part).arg(parts);
    const QString rate =
        QStringLiteral("  ") +
        QLocale::c().formattedDataSize(qint64(bytesPerSecond), 1, QLocale::DataSizeIecFormat) +
        QStringLiteral("/s");
    const auto withBar = [&](int cells, const QString& tail) {
        const int filled = percent * cells / 100;
        return QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
               QString(cells - filled, QLatin1Char('-')) + QStringLiteral("] ") + percentText +
               tail;
    };
    if (columns <= 0)
        return withBar(BarCells, partText + rate);
    // The cursor stays in the last column: a line that fills it wraps on some terminals.
    const int room = columns - 1;
    // Each tail is tried with 30 cells, then with a bar of at least 10, before the next shorter
    // one. With "  part 2 of 5" and "  1.0 MiB/s", fixed is 31: 40 columns leave room for 39, so 8
    // cells, too few. Without the rate fixed is 20, and the bar gets 19.
    for (const QString& tail : {partText + rate, partText, QString()}) {
        const int fixed = int(withBar(0, tail).size());
        if (fixed + BarCells <= room)
            return withBar(BarCells, tail);
        if (fixed + 10 <= room)
            return withBar(room - fixed, tail);
    }
    // Below 17 usable columns only the percentage is left, cut to what fits.
    return percentText.left(qMax(room, 0));
}

QString TerminalProgress::doneLine(const QString& verb, int parts, double seconds)
{
    return QStringLiteral("%1 %2 %3 in %4 seconds")
        .arg(verb)
        .arg(parts)
        .arg(parts == 1 ? QStringLiteral("part") : QStringLiteral("parts"))
        .arg(QString::number(seconds, 'f', 2));
}

void TerminalProgress::draw(bool force)
{
    if (!m_shown)
        return;
    const qint64 now = m_clock.elapsed();
    // m_lastDraw starts at -1, so the first update draws at once.
    if (!force && m_lastDraw >= 0 && now - m_lastDraw < RedrawMs)
        return;
    m_lastDraw = now;
    // At least 1 ms, so that a draw right after the start does not divide by zero.
    const double seconds = qMax(now, qint64(1)) / 1000.0;
    QString line = barLine(m_done, m_total, m_part, m_parts, m_done / seconds, m_columns);
    const int width = int(line.size());
    // Blanks over the end of a longer line drawn before.
    if (width < m_width)
        line += QString(m_width - width, QLatin1Char(' '));
    m_width = width;
    put(QLatin1Char('\r') + line);
}

void TerminalProgress::update(qint64 done, int part, int parts)
{
    m_done = done;
    m_part = part;
    m_parts = parts;
    draw(false);
}

void TerminalProgress::finish(int parts)
{
    m_done = m_total;
    m_part = m_parts = parts;
    draw(true);
    if (m_shown)
        put(QLatin1Char('\n') + doneLine(m_verb, parts, m_clock.elapsed() / 1000.0) +
            QLatin1Char('\n'));
    // The bar's line has ended, so a later interrupt() adds no empty one.
    m_width = 0;
}

void TerminalProgress::interrupt()
{
    if (m_shown && m_width > 0)
        put(QStringLiteral("\n"));
    m_width = 0;
}
