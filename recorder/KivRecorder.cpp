// A recording camera library. Installed as C:\KIV.dll in front of the camera's own library, it
// passes every call on to that library with exactly the same arguments, returns its result
// unchanged, and writes down what happened, so that a session with the real camera can be
// looked at and replayed where there is no camera.
//
// Its settings (KIV_RECORD_LIBRARY, the camera's own library; KIV_RECORD_DIR, the recording's
// folder) and the lines of its calls.log are in docs/recording-and-replay.md; calllog/ has the
// one reading of those lines. This file passes the calls on: its hooks into the process, its
// boxes, the recording's folder, log and dumps have files of their own.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "CallLog.h"
#include "CameraFunctions.h"
#include "CounterTime.h"
#include "DynamicLibrary.h"
#include "LibraryExit.h"
#include "RecorderHooks.h"
#include "RecorderStop.h"
#include "RecordingDumps.h"
#include "RecordingFolder.h"
#include "RecordingLog.h"
#include "Win32Environment.h"
#include "Win32LibraryLoader.h"
#include "Win32Modules.h"

namespace {

using camera::DumpFrameFunction;
using camera::InitFunction;
using camera::kDumpBufferSize;
using camera::NoArgumentFunction;
using camera::TrackLightFunction;

constexpr const char* kDefaultCameraLibraryName = "KIV-camera.dll";

HMODULE ownModule() {
    return win32::moduleOfAddress(reinterpret_cast<const void*>(&ownModule));
}

// The folder the recorder itself was loaded from.
std::string ownFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(ownModule(), path, MAX_PATH);
    const std::string file(path, length);
    return file.substr(0, file.find_last_of('\\'));
}

std::string cameraLibraryPath() {
    const std::string path = win32::environmentSetting("KIV_RECORD_LIBRARY");
    return path.empty() ? ownFolder() + "\\" + kDefaultCameraLibraryName : path;
}

// The camera's library, each function bound on its first call as the programs bind theirs.
camera::DynamicLibrary& cameraLibrary() {
    static camera::Win32LibraryLoader loader;
    static camera::DynamicLibrary library(loader, cameraLibraryPath());
    return library;
}

[[noreturn]] void stopAndRecord(const std::string& what);

// Once the library is loaded, at its first bound function: its own end of the program is
// recorded before it comes.
void watchTheLibrarysExit(HMODULE library) {
    static const bool watched =
        recorder::redirectTheLibrarysExit(library, recorder::libraryEndsTheProcess);
    static_cast<void>(watched);
}

template <typename Function>
Function bound(std::optional<camera::FunctionAddress>& slot, const char* name) {
    Function function = nullptr;
    try {
        function = reinterpret_cast<Function>(cameraLibrary().bind(slot, name));
    } catch (const std::exception& error) {
        stopAndRecord(error.what());
    }
    // Bound to itself, each call would call itself until the stack runs out.
    const HMODULE library = win32::moduleOfAddress(reinterpret_cast<const void*>(function));
    if (library == ownModule()) {
        stopAndRecord(cameraLibraryPath() +
                      " is the recording library itself; name the camera's library. Set "
                      "KIV_RECORD_LIBRARY to the camera's own library, or put that library at " +
                      ownFolder() + "\\" + kDefaultCameraLibraryName + ".");
    }
    watchTheLibrarysExit(library);
    return function;
}

// Why the recorder cannot go on, in its box and, on one line, in the recording.
void stopAndRecord(const std::string& what) {
    std::string line;
    for (char c : what) {
        if (c == '\n') {
            continue;
        }
        line.push_back(c == '\r' ? ' ' : c);
    }
    recorder::recordLine("recorder: " + line);
    recorder::stop(what);
}

// Times one call of the camera library.
class Stopwatch {
  public:
    Stopwatch() { QueryPerformanceCounter(&start_); }
    long long microseconds() const {
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return counterToUnits(now.QuadPart - start_.QuadPart, frequency.QuadPart, 1000000);
    }

  private:
    LARGE_INTEGER start_;
};

void record(const std::string& call, std::int32_t result, long long callMicroseconds,
            const std::string& more = "") {
    recorder::recordLine(call + " -> " + std::to_string(result) +
                         " took=" + std::to_string(callMicroseconds / 1000) + "ms" + more);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        recorder::watchTheOtherThreads();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // A FreeLibrary: the filter would point into code that is gone.
        recorder::stopWatchingTheOtherThreads();
    }
    return TRUE;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Init(const char* portName) {
    static std::optional<camera::FunctionAddress> slot;
    // The folder is made before the camera library is bound and opened: a session that cannot be
    // recorded stops, and one whose library cannot be used has the reason recorded.
    recorder::recordFolder();
    const auto function = bound<InitFunction>(slot, "CAM_Init");
    recorder::recordLine("CAM_Init begin");
    // Read before the call: the name is only valid during it, and the library may change it.
    const std::string port =
        call_log::hexBytesThroughNul(portName, call_log::kLongestLoggedPortName);
    const Stopwatch watch;
    const std::int32_t result = recorder::forwarded("CAM_Init", [&] { return function(portName); });
    record("CAM_Init port=" + port, result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_ClosePort() {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<NoArgumentFunction>(slot, "CAM_ClosePort");
    recorder::recordLine("CAM_ClosePort begin");
    const Stopwatch watch;
    const std::int32_t result = recorder::forwarded("CAM_ClosePort", [&] { return function(); });
    record("CAM_ClosePort", result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_TrackLight(std::uint32_t lightCommand) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<TrackLightFunction>(slot, "CAM_TrackLight");
    recorder::recordLine("CAM_TrackLight begin");
    const Stopwatch watch;
    // The whole argument word goes on, the undefined upper bits included.
    const std::int32_t result =
        recorder::forwarded("CAM_TrackLight", [&] { return function(lightCommand); });
    record("CAM_TrackLight light=" + std::to_string(lightCommand & 0xFF), result,
           watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Ping() {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<NoArgumentFunction>(slot, "CAM_Ping");
    recorder::recordLine("CAM_Ping begin");
    const Stopwatch watch;
    const std::int32_t result = recorder::forwarded("CAM_Ping", [&] { return function(); });
    record("CAM_Ping", result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_DumpFrame(std::uint8_t* buffer) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<DumpFrameFunction>(slot, "CAM_DumpFrame");
    recorder::recordLine("CAM_DumpFrame begin");
    const bool zeroOnEntry = call_log::allZero(buffer, kDumpBufferSize);
    const Stopwatch watch;
    const std::int32_t result = recorder::forwarded(
        "CAM_DumpFrame", [&] { return function(buffer); }, buffer);
    const long long callMicroseconds = watch.microseconds();
    const Stopwatch saving;
    const std::string dump = recorder::saveDump(buffer);
    const long long savingMicroseconds = saving.microseconds();
    record(std::string("CAM_DumpFrame zero=") + (zeroOnEntry ? "1" : "0"), result, callMicroseconds,
           " dump=" + (dump.empty() ? std::string("(not saved)") : dump) +
               " saved-in=" + std::to_string(savingMicroseconds) + "us");
    return result;
}

}  // extern "C"
