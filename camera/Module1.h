#pragma once

#include "CameraLibrary.h"

namespace camera {

// The program's declarations of the camera library at its fixed path. Like any imported library,
// its bindings belong to the process: each function is bound once, on its first call, and stays
// bound until the process ends.
CameraLibrary& Module1();

}  // namespace camera
