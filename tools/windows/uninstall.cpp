// uninstall.exe, the uninstaller that the "Apps" list and a script start. The removing is done
// by the installer's own uninstaller (uninstall-steps.exe), run here in place and waited for;
// an installer-made program keeps its own file open and so can never take itself away, but this
// one holds no handle on itself: once the steps are done it moves its own file out of the
// folder, which can then go. So "uninstall.exe /S" returns when the folder is gone.
// Built static: the steps remove the runtime DLLs while this program still runs.
#include <windows.h>

#include <string>

namespace
{
std::wstring ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The command line after the program's own name, as it was typed.
std::wstring arguments()
{
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line)
        if (*line == L'"')
            quoted = !quoted;
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// The steps' exit status: 0 when they removed everything, 1 when refused or cancelled.
DWORD runSteps(const std::wstring& folder)
{
    // "_?=" runs the installer's uninstaller where it is, rather than from a copy that would
    // return at once; it takes the rest of the line as the folder, so it comes last.
    std::wstring line =
        L"\"" + folder + L"\\uninstall-steps.exe\" " + arguments() + L" _?=" + folder;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 2;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return status;
}

// Moves this program's file out of folder, to a name of its own in TEMP, which goes at the next
// start of Windows where the user may ask for that. On another drive than TEMP the file can
// only be marked for then.
void moveAway(const std::wstring& self)
{
    wchar_t temp[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, temp) && GetTempFileNameW(temp, L"bvu", 0, name)) {
        if (MoveFileExW(self.c_str(), name, MOVEFILE_REPLACE_EXISTING)) {
            MoveFileExW(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            return;
        }
        DeleteFileW(name);
    }
    MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const std::wstring self = ownPath();
    const size_t slash = self.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return 2;
    const std::wstring folder = self.substr(0, slash);
    const DWORD status = runSteps(folder);
    if (status != 0)
        return int(status);
    // The steps cannot remove their own running file either; they have ended now.
    DeleteFileW((folder + L"\\uninstall-steps.exe").c_str());
    moveAway(self);
    // Only if nothing else is left in it: the user may have kept files there.
    RemoveDirectoryW(folder.c_str());
    return 0;
}
