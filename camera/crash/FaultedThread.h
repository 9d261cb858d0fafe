#pragma once

#include <windows.h>

// Whose code a thread that faulted was running, as the crash watch blames it. It runs on that
// thread, inside the system's handling of the fault.
namespace camera {

// The code that the faulting thread ran for: the code that faulted, unless that is the
// system's; else the innermost return address on the thread's stack into code that is not the
// system's (the library that called the C runtime's memcpy, the heap, or a callback of the
// system's thread pool); else the address the thread was started at (a library's thread that
// faulted in the system's code with no caller of its own on the stack). Null when none of them
// is found. The program's own code counts too: a fault that the program's code led to is not a
// library's.
const void* codeTheThreadFaultedFor(const EXCEPTION_RECORD& record, const CONTEXT& context);

}  // namespace camera
