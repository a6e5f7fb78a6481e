#include "platform/ui/SystemDialog_win.h"

#include <QWidget>

#include <windows.h>

namespace SystemDialog
{

namespace
{

// The one placement of this thread: the file dialogs are modal, one at a time.
thread_local Placement* active = nullptr;

LRESULT CALLBACK onWindowEvent(int code, WPARAM wParam, LPARAM lParam)
{
    // The box is sized by now, and not yet on screen where the user would see it jump.
    if (code == HCBT_ACTIVATE && active)
        active->activating(reinterpret_cast<void*>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

QRect rectOf(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top));
}

} // namespace

Placement::Placement(const QWidget* owner, Place place) : m_place(std::move(place))
{
    if (owner)
        m_owner = reinterpret_cast<void*>(owner->window()->winId());
    if (active)
        return; // a placement already waits for its box
    m_hook = SetWindowsHookExW(WH_CBT, onWindowEvent, nullptr, GetCurrentThreadId());
    if (m_hook)
        active = this;
}

Placement::~Placement()
{
    if (!m_hook)
        return;
    UnhookWindowsHookEx(static_cast<HHOOK>(m_hook));
    active = nullptr;
}

void Placement::activating(void* window)
{
    if (m_placed)
        return;
    const auto box = static_cast<HWND>(window);
    // A dialog box of the system is of the dialog class; Qt's windows are of classes of its own.
    wchar_t className[16] = {};
    if (GetClassNameW(box, className, 16) == 0 || lstrcmpW(className, L"#32770") != 0)
        return;
    const auto owner = static_cast<HWND>(m_owner);
    if (owner && GetWindow(box, GW_OWNER) != owner)
        return;
    RECT boxRect, ownerRect = {};
    if (!GetWindowRect(box, &boxRect) || (owner && !GetWindowRect(owner, &ownerRect)))
        return;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : box, MONITOR_DEFAULTTOPRIMARY),
                         &monitor))
        return;
    m_placed = true;
    const QPoint to = m_place(rectOf(ownerRect), rectOf(monitor.rcMonitor), rectOf(boxRect).size());
    SetWindowPos(box, nullptr, to.x(), to.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace SystemDialog
