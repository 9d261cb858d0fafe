#pragma once

#include <cstdint>

// What each call returns (KIV_..._RESULT, or the recording's answer when replaying), and what a
// dump leaves in the buffer (KIV_FRAME).
namespace standin {

// The function's result: recorded when replaying (0 when the recording cannot answer), else as
// set.
std::int32_t resultOf(const char* function, const char* resultSetting);

// The frame KIV_FRAME names for this dump, into the buffer.
void fillFrame(std::uint8_t* buffer);

}  // namespace standin
