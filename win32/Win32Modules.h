#pragma once

#include <windows.h>

#include <string>

// The modules of this process: the one that holds an address, and the program's own file.
namespace win32 {

// The module (program or library) whose code or data holds the address; null for none.
HMODULE moduleOfAddress(const void* address);

// The full path of this process's program file, however long.
std::wstring pathOfThisProgram();

// The version of Wine this process runs under (its ntdll's wine_get_version), or "" on Windows.
std::string wineVersion();

}  // namespace win32
