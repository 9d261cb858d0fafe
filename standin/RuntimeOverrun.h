#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// An overrun through the C runtime's memcpy, as a serial library's reading thread's often is:
// a block copied past a committed page into one reserved and never committed, so that the fault
// is inside msvcrt.dll, called from the code of the library this is compiled into. Inline, so
// that the stand-in and the other maker's library in the tests each make the call from their own
// code.
namespace standin {

// Returns only when the memory for it could not be had (false).
inline bool overrunThroughTheRuntime() {
    // The runtime's own copy, called through a pointer: the compiler may not inline it or copy
    // the bytes itself.
    static void* (*volatile runtimeCopy)(void*, const void*, std::size_t) = std::memcpy;
    auto* region =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (region == nullptr || VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return false;
    }
    static const std::uint8_t source[8192] = {1};
    runtimeCopy(region, source, sizeof source);
    return true;
}

}  // namespace standin
