/* A camera library built for 64-bit Windows, which a 32-bit program cannot load. */
__declspec(dllexport) int CAM_Init(const char* port) {
    return port != 0;
}
