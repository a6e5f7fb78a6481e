#include "platform/ui/LeftoverNote.h"

#include "platform/FailureText.h"
#include "platform/FileCalls.h"
#include "platform/ui/MessageBox.h"

namespace
{
// The notice is a plain function, called while a run works in the windows' thread. A window
// yields while it runs, so another window's run may start and end within it: the innermost
// note gathers, and the one around it again once that ends.
QStringList* gathering = nullptr;
} // namespace

LeftoverNote::LeftoverNote() : m_outer(gathering)
{
    gathering = &m_removed;
    Files::setLeftoverNotice([](const QString& path) {
        if (gathering)
            gathering->append(path);
    });
}

LeftoverNote::~LeftoverNote()
{
    gathering = m_outer;
    if (!gathering)
        Files::setLeftoverNotice(nullptr);
}

void LeftoverNote::tell(QWidget* parent) const
{
    if (m_removed.isEmpty())
        return;
    QStringList lines;
    for (const QString& path : m_removed)
        lines << leftoverText(path);
    MsgBox::show(parent, lines.join(QLatin1Char('\n')), MsgBox::OkOnly | MsgBox::Information,
                 QStringLiteral("Left Over Files Removed"));
}
