#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CameraLibrary.h"

// A camera library made of plain functions, served by a fake loader that records what is
// loaded and looked up. The functions record their calls in one shared log, since a plain
// function pointer carries no object.
namespace fake_camera {

struct Call {
    std::string function;
    std::string argument;  // the port name's bytes through the NUL, the light byte, ...

    bool operator==(const Call&) const = default;
};

struct State {
    std::vector<Call> calls;
    std::map<std::string, std::int32_t> results;  // by function name; default 1
    const std::uint8_t* lastDumpBuffer = nullptr;
    bool dumpBufferWasZero = false;
    std::vector<std::uint8_t> frame;  // what CAM_DumpFrame writes, from index 1
    // Bytes CAM_DumpFrame also writes, counted from the buffer's first byte, outside it too.
    std::vector<std::ptrdiff_t> strayWrites;
    // Run inside CAM_ClosePort, as whatever a library serves inside its call.
    std::function<void()> insideClosePort;
};

State& state();

class Loader : public camera::LibraryLoader {
  public:
    Handle load(const std::string& path) override;
    camera::FunctionAddress find(Handle library, const char* name) override;

    bool libraryPresent = true;
    std::set<std::string> missingFunctions;
    std::vector<std::string> loadedPaths;
    std::vector<std::string> foundNames;
};

}  // namespace fake_camera
