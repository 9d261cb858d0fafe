#include "RunnerReport.h"

#include <sstream>
#include <utility>

#include "Win32Text.h"

namespace test_kit {
namespace {

HANDLE reportCopy = INVALID_HANDLE_VALUE;

}  // namespace

void say(const std::string& text) {
    win32::writeToStandardOutput(text);
    if (reportCopy != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(reportCopy, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

void sayAlsoInto(const std::wstring& reportFile) {
    reportCopy = CreateFileW(reportFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string machineLines(bool libraryKept) {
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // The version as it is: GetVersionEx tells a program without a manifest an older one.
    const auto getVersion = reinterpret_cast<GetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    if (getVersion != nullptr) {
        getVersion(&version);
    }
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    char locale[LOCALE_NAME_MAX_LENGTH] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, locale, sizeof locale);
    std::ostringstream lines;
    lines << "Windows " << version.dwMajorVersion << "." << version.dwMinorVersion << " build "
          << version.dwBuildNumber << ", " << (wow64 ? "64-bit" : "32-bit") << " Windows, " << dpi
          << " DPI, locale " << locale << ", code page " << GetACP() << "\r\n"
          << (libraryKept ? "A camera library was at C:\\KIV.dll; it is kept aside and put back."
                          : "No camera library was at C:\\KIV.dll.")
          << "\r\n";
    return lines.str();
}

FileEcho::FileEcho(std::wstring path) : path_(std::move(path)) {}

FileEcho::~FileEcho() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
    }
}

void FileEcho::sayWhatIsNew() {
    if (file_ == INVALID_HANDLE_VALUE) {
        file_ = CreateFileW(path_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    char bytes[4096];
    DWORD got = 0;
    while (file_ != INVALID_HANDLE_VALUE && ReadFile(file_, bytes, sizeof bytes, &got, nullptr) &&
           got > 0) {
        say(std::string(bytes, got));
    }
}

}  // namespace test_kit
