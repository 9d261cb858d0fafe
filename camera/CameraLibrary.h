#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DynamicLibrary.h"

// The camera library's functions use stdcall: every argument is one 32-bit stack word and the
// callee removes them. The attribute only exists on 32-bit x86; native builds of the binding logic
// call plain functions.
#if defined(_WIN32) && defined(__i386__)
#define CAMERA_CALL __stdcall
#else
#define CAMERA_CALL
#endif

namespace camera {

// The fixed place of the camera library on every machine the programs run on.
inline constexpr const char* kCameraLibraryPath = "C:\\KIV.dll";

// The camera library, bound function by function on first use.
class CameraLibrary {
  public:
    using InitFunction = std::int32_t(CAMERA_CALL*)(const char* portName);
    using NoArgumentFunction = std::int32_t(CAMERA_CALL*)();
    using TrackLightFunction = std::int32_t(CAMERA_CALL*)(std::uint32_t lightCommand);
    using DumpFrameFunction = std::int32_t(CAMERA_CALL*)(std::uint8_t* buffer);

    CameraLibrary(LibraryLoader& loader, std::string path);

    // portName must be NUL-terminated and is only read during the call.
    std::int32_t init(const char* portName);
    std::int32_t closePort();
    // The command byte travels in the low 8 bits of the argument word.
    std::int32_t trackLight(std::uint8_t lightCommand);
    std::int32_t ping();
    // buffer must hold the 40001 bytes the library may write.
    std::int32_t dumpFrame(std::uint8_t* buffer);

  private:
    template <typename Function>
    Function bound(std::optional<FunctionAddress>& slot, const char* name) {
        return reinterpret_cast<Function>(library_.bind(slot, name));
    }

    DynamicLibrary library_;
    std::optional<FunctionAddress> init_;
    std::optional<FunctionAddress> closePort_;
    std::optional<FunctionAddress> trackLight_;
    std::optional<FunctionAddress> ping_;
    std::optional<FunctionAddress> dumpFrame_;
};

// Only the exact 32-bit value 1 means success. Any other value, including one that a 16-bit
// truncation would turn into 1 (such as 65537), is a failure.
constexpr bool isCameraSuccess(std::int32_t result) {
    return result == 1;
}

}  // namespace camera
