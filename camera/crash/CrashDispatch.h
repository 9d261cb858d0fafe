#pragma once

#include <windows.h>

#include "CrashWatch.h"

// How an exception that nothing in the camera library handled reaches the crash watch: a
// handler frame around each call, the system's last-chance filter for every other thread, and
// the C runtime's abort signal.
namespace camera {

// An exception handler frame of the system's own kind, linked into the thread's chain of
// handlers for the length of one library call, so that every handler the library installed
// inside the call goes first.
struct HandlerFrame {
    EXCEPTION_REGISTRATION_RECORD registration;
    CrashWatch* watch;
    const char* previousCall;
    int previousErrorMode;
};
static_assert(sizeof(HandlerFrame) <= CallWatch::kFrameBytes);

// The handler of that frame: hands the crash to the frame's watch.
EXCEPTION_DISPOSITION NTAPI reportCrash(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                        void*);

// The process-wide hooks (the abort signal, the last-chance filter) report to this watch from
// now on, until they are given back.
void takeOverTheProcessHooks(CrashWatch* watch);
void giveBackTheProcessHooks();

// The watch those hooks report to; null when there is none. The system and the C runtime call
// them with no context of their own, and so does a thread timer.
CrashWatch* processWatch();

}  // namespace camera
