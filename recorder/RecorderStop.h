#pragma once

#include <windows.h>

#include <string>

// What the recording library says to the user in a box of its own: why it cannot go on, and the
// system's words for an error.
namespace recorder {

// The boxes' caption.
inline constexpr const wchar_t* kWideTitle = L"Camera library recorder";

// Says why the recorder cannot go on, in its box, and ends the process with exit code 1. Paths
// are kept wide, as Windows has them, so that a folder of any name is recorded into.
[[noreturn]] void stop(const std::wstring& what);
// A text of the system's narrow code page (the library reports).
[[noreturn]] void stop(const std::string& what);

// The system's words for an error, on a line of their own: "System error 3: …".
std::wstring systemErrorLine(DWORD error);

}  // namespace recorder
