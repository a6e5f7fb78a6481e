#include "cli/Terminal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include <windows.h>

#include <shellapi.h>

namespace Terminal
{

namespace
{
// A console answers GetConsoleMode; a file, a pipe or NUL does not (_isatty takes NUL for one).
bool isConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The console's input mode while echo is off, so that Ctrl+C or Ctrl+Break can put it back
// before the system ends the program.
DWORD savedMode = 0;
volatile LONG echoIsOff = 0;

BOOL WINAPI restoreOnBreak(DWORD)
{
    if (echoIsOff)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
    return FALSE; // the default handler ends the program, as without this one
}
} // namespace

int arguments(int argc, char* argv[], QStringList* args)
{
    // argv holds the ANSI code page's reading of the command line, which turns a character
    // outside it into "?"; the wide command line has every name whole.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    args->clear();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return 0;
    for (int i = 1; i < count; ++i)
        args->append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
    return 0;
}

bool inputIsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

bool errorIsTerminal()
{
    return isConsole(STD_ERROR_HANDLE);
}

int errorColumns()
{
    // The visible part of the console's buffer, as the window shows it.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void putError(const QString& text)
{
    // The console shows UTF-16 as it is; its 8-bit code page (OEM) would garble names that
    // the program's own (ANSI) code page holds.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    std::fflush(stderr);
    if (GetConsoleMode(err, &mode)) {
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        WriteConsoleW(err, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool readHidden(const char* prompt, QByteArray* line)
{
    putError(QString::fromLatin1(prompt));
    line->clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(in, &savedMode))
        return false;
    SetConsoleCtrlHandler(restoreOnBreak, TRUE);
    echoIsOff = 1;
    SetConsoleMode(in, (savedMode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                           ENABLE_PROCESSED_INPUT);
    std::wstring typed;
    bool ended = false;
    wchar_t chunk[256];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(in, chunk, DWORD(std::size(chunk)), &got, nullptr) || got == 0)
            break;
        typed.append(chunk, got);
        if (const size_t end = typed.find(L'\n'); end != std::wstring::npos) {
            typed.resize(end);
            ended = true;
            break;
        }
    }
    SetConsoleMode(in, savedMode);
    echoIsOff = 0;
    SetConsoleCtrlHandler(restoreOnBreak, FALSE);
    putError(QStringLiteral("\n")); // the user still sees the line end
    if (!typed.empty() && typed.back() == L'\r')
        typed.pop_back();
    // Ctrl+Z at the start of a line is the console's end of the input.
    if (!typed.empty() && typed.front() == L'\x1a')
        return false;
    QString text = QString::fromStdWString(typed);
    *line = text.toUtf8();
    text.fill(QChar(0));
    std::fill(typed.begin(), typed.end(), L'\0');
    return ended || !line->isEmpty();
}

} // namespace Terminal
