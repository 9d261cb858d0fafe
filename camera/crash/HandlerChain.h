#pragma once

#include <windows.h>

// The thread's chain of exception handlers on 32-bit x86, where a frame of the system's own kind
// on the calling thread's stack is asked about every exception raised below it: the watch over
// the programs' library calls and the recording library's note of a call's exception both link
// one in for the length of a call. The system asks the handlers from the innermost out, so every
// handler linked in inside the call goes first.
namespace camera {

// The thread's information block, where its chain of handlers starts; its own address is at
// fs:0x18. Read directly: the system header's reader trips GCC's bounds warning.
inline NT_TIB* threadInformation() {
    NT_TIB* thread = nullptr;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(thread));
    return thread;
}

// Links a frame in as the innermost handler; it must lie on the calling thread's stack, below
// every frame linked in before it, as the system requires of every registration.
inline void linkHandlerFrame(EXCEPTION_REGISTRATION_RECORD* frame, PEXCEPTION_ROUTINE handler) {
    NT_TIB* thread = threadInformation();
    frame->Next = thread->ExceptionList;
    frame->Handler = handler;
    thread->ExceptionList = frame;
}

// Takes the innermost frame, which must be this one, out again.
inline void unlinkHandlerFrame(const EXCEPTION_REGISTRATION_RECORD* frame) {
    threadInformation()->ExceptionList = frame->Next;
}

}  // namespace camera
