#pragma once

#include <windows.h>

// Opens a serial port ("COM1") for the camera's line: 115200 baud, 8 data bits, no parity, one
// stop bit, no flow control. A read returns what has come once the line has been quiet for
// 50 ms, or nothing after readTimeoutMs of silence. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE openCameraLine(const char* portName, DWORD readTimeoutMs);
