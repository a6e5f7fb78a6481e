#pragma once
// The mark that the program is running, which the Windows installer and uninstaller look for
// before they replace or remove its files: a named mutex held while the program runs. Other
// systems have no installer that asks, and no mark.
namespace Instance
{

// The mutex's name, as the installer (assets/windows/bravik2000.nsi) opens it too.
constexpr const wchar_t* MutexName = L"Bravik2000.Running";

// Holds the mark from construction to destruction; several runs may hold it at once.
class Running
{
public:
    Running();
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    void* m_handle = nullptr;
};

} // namespace Instance
