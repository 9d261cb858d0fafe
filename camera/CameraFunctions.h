#pragma once

#include <cstddef>
#include <cstdint>

// The camera library's five functions as everything here meets them: the programs call them,
// the stand-in library exports them, the recording library does both.

// Every argument is one 32-bit stack word and the callee removes them: stdcall. The attribute
// only exists on 32-bit x86; native builds of the binding logic call plain functions.
#if defined(_WIN32) && defined(__i386__)
#define CAMERA_CALL __stdcall
#else
#define CAMERA_CALL
#endif

namespace camera {

// The buffer CAM_DumpFrame is given: no length is passed, and the library must write no more.
inline constexpr std::size_t kDumpBufferSize = 40001;

using InitFunction = std::int32_t(CAMERA_CALL*)(const char* portName);
using NoArgumentFunction = std::int32_t(CAMERA_CALL*)();
using TrackLightFunction = std::int32_t(CAMERA_CALL*)(std::uint32_t lightCommand);
using DumpFrameFunction = std::int32_t(CAMERA_CALL*)(std::uint8_t* buffer);

}  // namespace camera
