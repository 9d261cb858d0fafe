#include "CameraLibrary.h"

#include <utility>

namespace camera {

CameraLibrary::CameraLibrary(LibraryLoader& loader, std::string path)
    : library_(loader, std::move(path)) {}

std::int32_t CameraLibrary::init(const char* portName) {
    return bound<InitFunction>(init_, "CAM_Init")(portName);
}

std::int32_t CameraLibrary::closePort() {
    return bound<NoArgumentFunction>(closePort_, "CAM_ClosePort")();
}

std::int32_t CameraLibrary::trackLight(std::uint8_t lightCommand) {
    return bound<TrackLightFunction>(trackLight_, "CAM_TrackLight")(lightCommand);
}

std::int32_t CameraLibrary::ping() {
    return bound<NoArgumentFunction>(ping_, "CAM_Ping")();
}

std::int32_t CameraLibrary::dumpFrame(std::uint8_t* buffer) {
    return bound<DumpFrameFunction>(dumpFrame_, "CAM_DumpFrame")(buffer);
}

}  // namespace camera
