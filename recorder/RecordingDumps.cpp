#include "RecordingDumps.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "CameraFunctions.h"
#include "RecordingFolder.h"
#include "RecordingLog.h"

namespace recorder {

using camera::kDumpBufferSize;

std::string saveDump(const std::uint8_t* buffer) {
    static unsigned dumpsSoFar = 0;
    if (recordingStopped()) {
        return {};
    }
    char name[32];
    std::snprintf(name, sizeof name, "dump-%04u.bin", ++dumpsSoFar);
    const std::wstring path = recordFolder() + L"\\" + std::wstring(name, name + std::strlen(name));
    // Never over another file: a recording's folder is its own.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = GetLastError();
    bool saved = false;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        saved = WriteFile(file, buffer, kDumpBufferSize, &written, nullptr) &&
                written == kDumpBufferSize;
        error = saved ? ERROR_SUCCESS : written != 0 ? ERROR_HANDLE_DISK_FULL : GetLastError();
        CloseHandle(file);
        if (!saved) {
            DeleteFileW(path.c_str());
        }
    }
    if (!saved) {
        stopRecording(path, std::string(name) + " could not be written", error);
        return {};
    }
    return name;
}

}  // namespace recorder
