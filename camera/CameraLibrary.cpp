#include "CameraLibrary.h"

#include <utility>

namespace camera {

// path_ is declared before library_, so it is already filled when library_ is built from it.
CameraLibrary::CameraLibrary(LibraryLoader& loader, std::string path)
    : path_(std::move(path)), library_(loader, path_) {}

std::int32_t CameraLibrary::init(const char* portName) {
    return call<InitFunction>(init_, "CAM_Init", portName);
}

std::int32_t CameraLibrary::closePort() {
    if (portCloseBegun_) {
        return 0;
    }
    // Marked before the call: a request served inside it finds the close begun.
    portCloseBegun_ = true;
    return call<NoArgumentFunction>(closePort_, "CAM_ClosePort");
}

std::int32_t CameraLibrary::trackLight(std::uint8_t lightCommand) {
    return call<TrackLightFunction>(trackLight_, "CAM_TrackLight",
                                    static_cast<std::uint32_t>(lightCommand));
}

std::int32_t CameraLibrary::ping() {
    return call<NoArgumentFunction>(ping_, "CAM_Ping");
}

std::int32_t CameraLibrary::dumpFrame(std::uint8_t* buffer) {
    return call<DumpFrameFunction>(dumpFrame_, "CAM_DumpFrame", buffer);
}

}  // namespace camera
