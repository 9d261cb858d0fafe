// A camera library whose start-up code crashes: the loader catches the fault and refuses to load
// it, with an error of its own rather than the library's.
#include <windows.h>

#include <cstdint>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        volatile std::uintptr_t nowhere = 0x10;
        *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 1;
    }
    return TRUE;
}

extern "C" __declspec(dllexport) int __stdcall CAM_Init(const char*) {
    return 1;
}
