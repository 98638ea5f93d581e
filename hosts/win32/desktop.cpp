// The Windows game's manners on a desktop (see desktop.h).
#include "hosts/win32/desktop.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>

// Converts text between UTF-8 and UTF-16 and puts the program's messages where a player can see
// them, in the parent's console or in a message box. Both converters ask Windows for the length
// first and then fill a string of that size; a failed measurement gives length 0 and so an empty
// string.
std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return L"";
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    return wide;
}

std::string narrow(const std::wstring& utf16)
{
    if (utf16.empty())
        return "";
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), text.data(), length, nullptr, nullptr);
    return text;
}

void useStartingConsole()
{
    auto unset = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool out = unset(STD_OUTPUT_HANDLE), err = unset(STD_ERROR_HANDLE);
    // Attaching fails when the parent has no console, and the streams then stay as they are. A
    // stream that already has a handle, such as a redirected one, is not reopened.
    if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out)
        std::freopen("CONOUT$", "w", stdout);
    if (err)
        std::freopen("CONOUT$", "w", stderr);
}

void showFatalDialog(const std::string& text)
{
    if (text.empty())
        return;
    // The game's lines end in CR LF already, or in LF: the dialog wants CR LF.
    std::string lines;
    for (char c : text) {
        // An LF gains a CR only where none stands before it, also at the very start.
        if (c == '\n' && (lines.empty() || lines.back() != '\r'))
            lines += '\r';
        lines += c;
    }
    MessageBoxW(nullptr, widen(lines).c_str(), L"Kessomar II", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
