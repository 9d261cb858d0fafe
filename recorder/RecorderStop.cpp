#include "RecorderStop.h"

#include "Win32Text.h"

namespace recorder {

void stop(const std::wstring& what) {
    MessageBoxW(nullptr, what.c_str(), kWideTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

void stop(const std::string& what) {
    stop(win32::wideText(what, CP_ACP));
}

std::wstring systemErrorLine(DWORD error) {
    wchar_t reason[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   reason, 512, nullptr);
    std::wstring words = reason;
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
        words.pop_back();
    }
    return L"System error " + std::to_wstring(error) + (words.empty() ? L"." : L": " + words);
}

}  // namespace recorder
