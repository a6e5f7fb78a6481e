#pragma once
// A window's run removes what stopped runs left behind in its folder (see
// Files::setLeftoverNotice); the window tells the user so once the run has ended, in a box of
// its own, as the command line says it in a line.
#include <QStringList>

class QWidget;

class LeftoverNote
{
public:
    // Gathers the files removed from now until the note goes.
    LeftoverNote();
    ~LeftoverNote();
    LeftoverNote(const LeftoverNote&) = delete;
    LeftoverNote& operator=(const LeftoverNote&) = delete;

    QStringList removed() const { return m_removed; }
    // An information box over parent naming each removed file, when there is any.
    void tell(QWidget* parent) const;

private:
    QStringList m_removed;
    QStringList* const m_outer; // the note of a run this one runs within, if any
};
