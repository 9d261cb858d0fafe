#pragma once

#include <windows.h>

// The camera library's own ExitProcess, seen before the process ends: its import of the function
// is pointed at the recorder's, which records the exit code and the call it came in, then ends
// the process as asked. The program's own end (its uncaught-error path among them) goes through
// the program's import, and is not the library's.
namespace recorder {

using ExitFunction = void(WINAPI*)(UINT exitCode);

// Points the library's imports of ExitProcess at `replacement`; false when it imports none.
bool redirectTheLibrarysExit(HMODULE library, ExitFunction replacement);

}  // namespace recorder
