#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Text between Windows' wide letters and narrow code pages, and out to standard output.
namespace win32 {

// Wide text in a narrow code page. In the system's narrow code page (CP_ACP) a character it
// lacks becomes "?", never a look-alike that would name another file; in UTF-8 every character
// is kept.
std::string narrowText(std::wstring_view text, UINT codePage);
// Narrow text of a code page (CP_ACP, CP_UTF8) as Windows' wide text.
std::wstring wideText(std::string_view text, UINT codePage);

// UTF-8 and Windows' wide text, each way.
inline std::wstring fromUtf8(std::string_view utf8) {
    return wideText(utf8, CP_UTF8);
}
inline std::string toUtf8(std::wstring_view text) {
    return narrowText(text, CP_UTF8);
}

// Writes UTF-8 text to the program's standard output: a console shows it in its own letters,
// a file or a pipe gets the bytes as they are (line ends included).
void writeToStandardOutput(std::string_view utf8);

}  // namespace win32
