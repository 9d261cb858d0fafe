#pragma once

#include <cstdint>
#include <string>

#include "Win32Environment.h"

// The stand-in's settings: the environment's variables that KivStandIn.cpp's table lists.
namespace standin {

inline constexpr auto setting = win32::environmentSetting;

// A missing or unreadable number falls back to the default, so a typo shows as default
// behaviour in the call log rather than as a crash inside the caller.
std::int32_t numberSetting(const char* name, std::int32_t fallback);

}  // namespace standin
