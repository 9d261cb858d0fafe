#pragma once

#include "CameraLibrary.h"

namespace camera {

// Ties the camera's serial port to the life of a program's window: opened when the window loads,
// closed when it unloads. Results are deliberately not looked at; a failed open or close changes
// nothing the user sees, and the other calls go ahead regardless.
namespace CameraPort {

inline constexpr char kPortName[] = "COM1";

void open(CameraLibrary& library);
void close(CameraLibrary& library);

}  // namespace CameraPort
}  // namespace camera
