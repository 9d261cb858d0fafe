#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "CameraFunctions.h"
#include "DynamicLibrary.h"

namespace camera {

// The fixed place of the camera library on every machine the programs run on.
inline constexpr const char* kCameraLibraryPath = "C:\\KIV.dll";

// Watches each call into the library while it runs, for a crash that nothing inside the
// library handles. What it needs for one call lives in the calling frame (kFrameBytes, aligned
// for a pointer) for exactly the length of the call.
class CallWatch {
  public:
    static constexpr std::size_t kFrameBytes = 6 * sizeof(void*);

    virtual ~CallWatch() = default;
    virtual void enter(void* frame, const char* function) = 0;
    virtual void leave(void* frame) = 0;
    // The window's handler that made the calls has ended: what was asked during it goes with it.
    virtual void handlerEnded() {}
};

// The camera library, bound function by function on first use.
class CameraLibrary {
  public:
    CameraLibrary(LibraryLoader& loader, std::string path);

    // portName must be NUL-terminated and is only read during the call.
    std::int32_t init(const char* portName);
    // The port is closed once in a process: a later call, or one made inside the first (by
    // whatever the library serves there), returns 0 without calling the library.
    std::int32_t closePort();
    // The command byte travels in the low 8 bits of the argument word.
    std::int32_t trackLight(std::uint8_t lightCommand);
    std::int32_t ping();
    // buffer must hold the kDumpBufferSize bytes the library may write.
    std::int32_t dumpFrame(std::uint8_t* buffer);

    // Every later call runs under the watch; null for none.
    void watchCalls(CallWatch* watch) { watch_ = watch; }
    // Tells the watch that the handler that made the calls has ended.
    void handlerEnded() {
        if (watch_ != nullptr) {
            watch_->handlerEnded();
        }
    }
    const std::string& path() const { return path_; }

  private:
    // One call under the watch: entered once the function is bound, left when it returns.
    class WatchedCall {
      public:
        WatchedCall(CallWatch* watch, const char* function) : watch_(watch) {
            if (watch_ != nullptr) {
                watch_->enter(frame_, function);
            }
        }
        ~WatchedCall() {
            if (watch_ != nullptr) {
                watch_->leave(frame_);
            }
        }
        WatchedCall(const WatchedCall&) = delete;
        WatchedCall& operator=(const WatchedCall&) = delete;

      private:
        CallWatch* watch_;
        alignas(void*) unsigned char frame_[CallWatch::kFrameBytes];
    };

    template <typename Function, typename... Arguments>
    std::int32_t call(std::optional<FunctionAddress>& slot, const char* name,
                      Arguments... arguments) {
        const Function function = bound<Function>(slot, name);
        const WatchedCall watched(watch_, name);
        return function(arguments...);
    }

    template <typename Function>
    Function bound(std::optional<FunctionAddress>& slot, const char* name) {
        return reinterpret_cast<Function>(library_.bind(slot, name));
    }

    std::string path_;
    DynamicLibrary library_;
    CallWatch* watch_ = nullptr;
    bool portCloseBegun_ = false;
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
