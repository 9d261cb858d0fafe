#pragma once

#include <string>

// The environment's settings, as the stand-in and the recording library take them.
namespace win32 {

// The value of an environment variable, or "" when it is not set.
std::string environmentSetting(const char* name);
// The same, whole, for a path in any characters.
std::wstring wideEnvironmentSetting(const wchar_t* name);

}  // namespace win32
