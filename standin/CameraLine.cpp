/*
 * Opens a port for this caller alone, sets its mode and timeouts, and returns the handle for the
 * caller to close. A port that refuses either setting is closed here, so a failure leaves nothing
 * open.
 */
#include "CameraLine.h"

#include <string>

HANDLE openCameraLine(const char* portName, DWORD readTimeoutMs) {
    // The device namespace reaches ports past COM9 as well.
    const std::string path = std::string("\\\\.\\") + portName;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return port;
    }
    DCB settings = {};
    settings.DCBlength = sizeof settings;
    // The port's present settings fill the fields that are not set below.
    GetCommState(port, &settings);
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 50;
    // The per-byte multiplier stays zero, so the limit is the same whatever length a read asks
    // for.
    timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
    timeouts.WriteTotalTimeoutConstant = 2000;
    if (!SetCommState(port, &settings) || !SetCommTimeouts(port, &timeouts)) {
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}
