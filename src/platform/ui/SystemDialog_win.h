#pragma once
// Windows' own file dialog, which Qt shows in place of its widget dialog: Quick access, the
// user's columns and places. Qt creates it only inside exec() and gives no way to move it, so
// it is placed through the system as it appears.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace SystemDialog
{

// While one lives, the first dialog box that the system shows for owner on this thread is
// moved, as it is activated, to where place puts a box of its outer size, given owner's outer
// rectangle and that of owner's screen (all in the system's pixels). Qt's own dialogs are not
// dialog boxes of the system and are left alone.
class Placement
{
public:
    using Place = std::function<QPoint(const QRect& owner, const QRect& screen, const QSize& box)>;
    Placement(const QWidget* owner, Place place);
    ~Placement();
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // Whether a box has been placed.
    bool placed() const { return m_placed; }

    // What the hook does for each window the system is about to activate (an HWND).
    void activating(void* window);

private:
    void* m_owner = nullptr;
    Place m_place;
    void* m_hook = nullptr;
    bool m_placed = false;
};

} // namespace SystemDialog
