#include "ResultsAndFrames.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CameraFunctions.h"
#include "Replay.h"
#include "StandInSettings.h"
#include "TestPicture.h"

namespace standin {
namespace {

using camera::kDumpBufferSize;

void copyFileInto(const std::string& path, std::uint8_t* buffer) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD read = 0;
    ReadFile(file, buffer, kDumpBufferSize, &read, nullptr);
    CloseHandle(file);
}

// The entry of a "|"-separated list for the given call, counted from 0; the last entry repeats.
std::string listEntry(const std::string& list, unsigned call) {
    std::size_t start = 0;
    for (unsigned i = 0; i < call; ++i) {
        const std::size_t bar = list.find('|', start);
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return list.substr(start, list.find('|', start) - start);
}

}  // namespace

std::int32_t resultOf(const char* function, const char* resultSetting) {
    if (replaying()) {
        const std::optional<RecordedCall> call = replayCall(function);
        return call ? call->result : 0;
    }
    return numberSetting(resultSetting, 1);
}

void fillFrame(std::uint8_t* buffer) {
    // Counts this process's dumps, so that one run can be given a different frame each time.
    static unsigned dumpsSoFar = 0;
    const std::string frame = listEntry(setting("KIV_FRAME"), dumpsSoFar++);
    if (frame == "none") {
        return;
    }
    if (frame.rfind("file:", 0) == 0) {
        copyFileInto(frame.substr(5), buffer);
        return;
    }
    const std::vector<std::uint8_t> picture = test_picture::stream();
    std::copy(picture.begin(), picture.end(), buffer + 1);
}

}  // namespace standin
