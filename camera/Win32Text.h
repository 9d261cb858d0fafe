#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Small Windows helpers that the programs, the stand-in and the recording library share.
namespace win32 {

// Wide text in a narrow code page. In the system's narrow code page (CP_ACP) a character it
// lacks becomes "?", never a look-alike that would name another file; in UTF-8 every character
// is kept.
std::string narrowText(std::wstring_view text, UINT codePage);
// Narrow text of a code page (CP_ACP, CP_UTF8) as Windows' wide text.
std::wstring wideText(std::string_view text, UINT codePage);

// Writes UTF-8 text to the program's standard output: a console shows it in its own letters,
// a file or a pipe gets the bytes as they are (line ends included).
void writeToStandardOutput(std::string_view utf8);

// Whether a running program holds the file, as it holds a library it has loaded: such a file
// cannot be opened for writing, though it can be moved. Nothing is written to it. A read-only
// file cannot be opened for writing by anyone, so that tells nothing, and is taken as not held.
bool heldByARunningProgram(const std::wstring& path);

// The full path of this process's program file, however long.
std::wstring pathOfThisProgram();

// Whether this process may create files in a folder: a file is created (and deleted again)
// under a new name starting with the probe's path (for example "C:\\KIV-record-rights-"), since
// a user without the rights may still change a file that is there already, such as one that an
// interrupted run left.
bool mayCreateFilesWith(const std::wstring& probeStart);

// The module (program or library) whose code or data holds the address; null for none.
HMODULE moduleOfAddress(const void* address);

}  // namespace win32
