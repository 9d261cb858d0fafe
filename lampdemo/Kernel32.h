#pragma once

// The system's blocking wait, bound by name from kernel32 on its first call, as the camera
// library's functions are.
namespace kernel32 {

void Sleep(unsigned long milliseconds);

}  // namespace kernel32
