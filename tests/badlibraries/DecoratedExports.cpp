// A camera library built without undecorated export names: each function is exported only as
// NAME@n, the byte count of its arguments appended.
#include <cstdint>

extern "C" {

__declspec(dllexport) std::int32_t __stdcall CAM_Init(const char*) {
    return 1;
}
__declspec(dllexport) std::int32_t __stdcall CAM_ClosePort() {
    return 1;
}
__declspec(dllexport) std::int32_t __stdcall CAM_Ping() {
    return 1;
}

}  // extern "C"
