#pragma once

#include <windows.h>

// The two ways this process's code gives up for good: ending the process at once, and a thread
// that must never go back to where it came from.
namespace win32 {

// Ends this process at once with the exit code: no window's unload, no library's detach code and
// no handler of the C runtime's runs. TerminateProcess ends every thread of the process, the
// calling one among them, so this never returns.
[[noreturn]] void endThisProcessNow(UINT exitCode);

// Blocks the calling thread for good: for a thread that may neither return into a library nor go
// on, while another thread ends the process.
[[noreturn]] void waitForGood();

}  // namespace win32
