#pragma once

#include <windows.h>

#include <cstdint>

// KIV_SERIAL: the stand-in talks to a real port, opened by CAM_Init and closed by CAM_ClosePort.
namespace standin {

bool serialMode();
// The port of serial mode, open from CAM_Init to CAM_ClosePort.
HANDLE& serialPort();
bool openSerialPort(const char* portName);
bool writeLightCommand(std::uint8_t command);
// Reads the frame into the buffer from index 1 until its frame end; bytes that come after the
// frame end in the same read are dropped. False when the port fell silent first or the buffer
// was full.
bool readFrame(std::uint8_t* buffer);

}  // namespace standin
