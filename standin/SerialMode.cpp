/*
 * Sends one-byte commands to a serial line and reads frames back, all through the one process-wide
 * handle behind serialPort(); until openSerialPort has succeeded, writes and reads just return
 * false.
 */
#include "SerialMode.h"

#include <algorithm>

#include "CameraFunctions.h"
#include "CameraLine.h"
#include "FrameEndScanner.h"
#include "StandInSettings.h"

namespace standin {

using camera::kDumpBufferSize;

bool serialMode() {
    return setting("KIV_SERIAL") == "1";
}

HANDLE& serialPort() {
    static HANDLE port = INVALID_HANDLE_VALUE;
    return port;
}

bool openSerialPort(const char* portName) {
    // Raised to at least 1 before the cast, since -1 as a DWORD would be 4294967295.
    serialPort() = openCameraLine(portName, static_cast<DWORD>(std::max<std::int32_t>(
                                                1, numberSetting("KIV_SERIAL_TIMEOUT_MS", 10000))));
    return serialPort() != INVALID_HANDLE_VALUE;
}

bool writeLightCommand(std::uint8_t command) {
    DWORD written = 0;
    return serialPort() != INVALID_HANDLE_VALUE &&
           WriteFile(serialPort(), &command, 1, &written, nullptr) && written == 1;
}

bool readFrame(std::uint8_t* buffer) {
    if (serialPort() == INVALID_HANDLE_VALUE) {
        return false;
    }
    FrameEndScanner scanner;
    std::size_t next = 1;
    std::uint8_t chunk[4096];
    while (next < kDumpBufferSize) {
        DWORD read = 0;
        // Capped at the room left, so the copy below stays inside the buffer: with 10 bytes left,
        // at most 10 are read.
        const DWORD wanted = static_cast<DWORD>(std::min(sizeof chunk, kDumpBufferSize - next));
        // A serial read that times out still succeeds, with zero bytes, so both outcomes are
        // tested.
        if (!ReadFile(serialPort(), chunk, wanted, &read, nullptr) || read == 0) {
            return false;
        }
        for (DWORD i = 0; i < read; ++i) {
            buffer[next++] = chunk[i];
            if (scanner.isFrameEnd(chunk[i])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace standin
