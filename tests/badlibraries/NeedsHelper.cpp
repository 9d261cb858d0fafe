// A camera library that imports a library of its own, which a broken install lacks.
#include "Helper.h"

extern "C" __declspec(dllexport) int __stdcall CAM_Init(const char*) {
    return kivHelperValue();
}
