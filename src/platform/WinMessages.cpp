/*
 * Sounds a system beep of a given type or shows an untitled OK message.
 */
#include "WinShell.h"

#include <windows.h>

namespace winshell {

void Beep(unsigned type) {
    ::MessageBeep(type);
}

void PlainMessage(const std::wstring& text) {
    ::MessageBoxW(nullptr, text.c_str(), L"", MB_OK | MB_SETFOREGROUND);
}

} // namespace winshell
