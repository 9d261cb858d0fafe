// A program that makes a watched library call, which returns normally, and then faults in its
// own code: the crash is its own, not the library's, so it must not be reported as the
// library's (exit code 1 after a box) but end as any crash does.
#include <windows.h>

#include <cstdint>
#include <string>

#include "CameraLibrary.h"
#include "CrashWatch.h"

namespace {

std::int32_t CAMERA_CALL pingThatWorks() {
    return 1;
}

class InProgramLoader : public camera::LibraryLoader {
  public:
    Handle load(const std::string&) override { return this; }
    camera::FunctionAddress find(Handle, const char*) override {
        return reinterpret_cast<camera::FunctionAddress>(&pingThatWorks);
    }
};

}  // namespace

int main() {
    InProgramLoader loader;
    camera::CameraLibrary library(loader, "C:\\KIV.dll");
    camera::CrashWatch crashWatch("fault_after_library_call", library.path());
    library.watchCalls(&crashWatch);
    library.ping();
    volatile std::uintptr_t nowhere = 0x10;
    *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 1;
    return 0;
}
