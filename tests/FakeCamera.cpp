/*
 * Stands in for the camera library in tests. Loader::load hands out a token, Loader::find turns a
 * name into one of the functions here, and each function logs its call and returns the result
 * configured for its name. Everything they share sits in one State that lives as long as the
 * process, so settings and calls carry over until a test resets them.
 */
#include "FakeCamera.h"

#include "LineFields.h"

#include <algorithm>

namespace fake_camera {
namespace {

std::int32_t resultOf(const std::string& function) {
    const auto found = state().results.find(function);
    return found == state().results.end() ? 1 : found->second;
}

std::int32_t record(const std::string& function, std::string argument = {}) {
    state().calls.push_back({function, std::move(argument)});
    return resultOf(function);
}

std::int32_t CAMERA_CALL init(const char* portName) {
    return record("CAM_Init",
                  call_log::hexBytesThroughNul(portName, call_log::kLongestLoggedPortName));
}
std::int32_t CAMERA_CALL closePort() {
    // Logged before the hook runs, so calls the hook makes come later in the log and cannot alter
    // this result.
    const std::int32_t result = record("CAM_ClosePort");
    if (state().insideClosePort) {
        state().insideClosePort();
    }
    return result;
}
std::int32_t CAMERA_CALL trackLight(std::uint32_t command) {
    return record("CAM_TrackLight", std::to_string(command));
}
std::int32_t CAMERA_CALL ping() {
    return record("CAM_Ping");
}
std::int32_t CAMERA_CALL dumpFrame(std::uint8_t* buffer) {
    state().lastDumpBuffer = buffer;
    // Checked before the copy below, which would overwrite the zeros.
    state().dumpBufferWasZero =
        std::all_of(buffer, buffer + camera::kDumpBufferSize, [](auto b) { return b == 0; });
    std::copy(state().frame.begin(), state().frame.end(), buffer + 1);
    // Integer arithmetic lets an offset leave the buffer: -1 wraps round to the byte just before
    // it. Flipping all bits changes the byte whatever it held, but listing an offset twice
    // restores it.
    for (std::ptrdiff_t offset : state().strayWrites) {
        auto* byte = reinterpret_cast<volatile std::uint8_t*>(
            reinterpret_cast<std::uintptr_t>(buffer) + static_cast<std::uintptr_t>(offset));
        *byte = static_cast<std::uint8_t>(*byte ^ 0xFF);
    }
    return record("CAM_DumpFrame");
}

const std::map<std::string, camera::FunctionAddress>& exports() {
    static const std::map<std::string, camera::FunctionAddress> table = {
        {"CAM_Init", reinterpret_cast<camera::FunctionAddress>(&init)},
        {"CAM_ClosePort", reinterpret_cast<camera::FunctionAddress>(&closePort)},
        {"CAM_TrackLight", reinterpret_cast<camera::FunctionAddress>(&trackLight)},
        {"CAM_Ping", reinterpret_cast<camera::FunctionAddress>(&ping)},
        {"CAM_DumpFrame", reinterpret_cast<camera::FunctionAddress>(&dumpFrame)},
    };
    return table;
}

// Only its address matters, as the handle that find() accepts.
int libraryToken;

}  // namespace

State& state() {
    static State instance;
    return instance;
}

Loader::Handle Loader::load(const std::string& path) {
    loadedPaths.push_back(path);
    return libraryPresent ? &libraryToken : nullptr;
}

camera::FunctionAddress Loader::find(Handle library, const char* name) {
    // Noted before the checks, so failed lookups are listed too.
    foundNames.push_back(name);
    if (library != &libraryToken || missingFunctions.count(name) != 0) {
        return nullptr;
    }
    const auto found = exports().find(name);
    return found == exports().end() ? nullptr : found->second;
}

}  // namespace fake_camera
