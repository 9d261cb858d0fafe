/*
 * Hands out one process-wide library object, built after its loader on first use.
 */
#include "Module1.h"

#include "Win32LibraryLoader.h"

namespace camera {

CameraLibrary& Module1() {
    static Win32LibraryLoader loader;
    static CameraLibrary library(loader, kCameraLibraryPath);
    return library;
}

}  // namespace camera
