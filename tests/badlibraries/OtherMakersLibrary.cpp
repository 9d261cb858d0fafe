// A library of another maker's that ends up in the camera program's process (an overlay, an
// input method, a library the camera's own loads): a thread of its own overruns a block through
// the C runtime's memcpy, so the fault is inside msvcrt.dll, on a thread that is not the camera
// library's.
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

// Called through a pointer, so that the compiler neither inlines the copy nor copies the bytes
// itself.
void* (*volatile runtimeCopy)(void*, const void*, std::size_t) = std::memcpy;

DWORD WINAPI overrunLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    // Past a committed page, into one reserved and never committed.
    auto* region =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (region == nullptr || VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return 1;
    }
    static const std::uint8_t source[8192] = {1};
    runtimeCopy(region, source, sizeof source);
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void __cdecl startFaultingThread(unsigned long milliseconds) {
    const HANDLE thread =
        CreateThread(nullptr, 0, overrunLater,
                     reinterpret_cast<void*>(static_cast<UINT_PTR>(milliseconds)), 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
    }
}
