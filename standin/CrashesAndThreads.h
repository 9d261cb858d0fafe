#pragma once

#include <windows.h>

#include <cstdint>

// The stand-in's crashes, inside a call (KIV_CRASH) and on threads of its own, as a serial
// library's reading thread faults.
namespace standin {

// The crash KIV_CRASH asks for, when this is the function it names.
void crashIfAsked(const char* function, std::uint8_t* buffer = nullptr);
// A thread of the library's own that faults, writing address 0x20, after the milliseconds given.
DWORD WINAPI faultLater(void* milliseconds);
// With KIV_CLOSE_THREAD_FAULT, the port's close stops the library's reading thread, which faults
// as it stops: the call returns once the program's report of the fault is up (ten seconds at
// the most).
void stopAReadingThreadThatFaultsIfAsked();
// A thread of the library's own that, after the milliseconds given, copies a block through the C
// runtime's memcpy onto memory that cannot be written: the fault is inside msvcrt.dll.
DWORD WINAPI overrunThroughTheRuntimeLater(void* milliseconds);
// That thread, after the milliseconds given, started as KIV_THREAD_MEMCPY_FAULT_THROUGH says: by
// CreateThread (by default), through the C runtime's _beginthreadex ("beginthreadex"), as a
// callback of the system's thread pool ("work-item"), or by another library, loaded from the path
// given, whose export startFaultingThread starts a thread of its own that overruns the same way.
void startAThreadThatOverrunsLater(DWORD milliseconds);

}  // namespace standin
