// A camera library whose start-up code fails: the system then refuses to load it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

extern "C" __declspec(dllexport) int __stdcall CAM_Init(const char*) {
    return 1;
}
