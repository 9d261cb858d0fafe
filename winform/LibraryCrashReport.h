#pragma once

#include <string>

#include "CameraLibrary.h"

namespace winform {

// Reports a crash inside a call into the camera library: an exception that nothing inside the
// library handled, while the call runs. The library's own exception handlers go first, so a
// library that probes memory and handles its own faults goes on working; a fault in the
// program's own code, outside a library call, is not blamed on the library. The report is the
// program's one path for uncaught errors: a message box that names the library, the function
// and the exception, then exit code 1. The window is left as it is: with the library in an
// unknown state, the unload does not run.
class LibraryCrashReport final : public camera::CallWatch {
  public:
    // Says more of an access violation at an address the program knows ("read", "wrote",
    // "ran code at"); empty when there is nothing special to say of it.
    using FaultExplainer = std::string (*)(const std::string& libraryPath, const void* address,
                                           const char* access);

    LibraryCrashReport(const char* programName, std::string libraryPath,
                       FaultExplainer explainer = nullptr);
    ~LibraryCrashReport() override;
    LibraryCrashReport(const LibraryCrashReport&) = delete;
    LibraryCrashReport& operator=(const LibraryCrashReport&) = delete;

    void enter(void* frame, const char* function) override;
    void leave(void* frame) override;

    // The report's text for an exception in a function: its code, the address it concerns, what
    // was done there (an access violation's), and the address of the code that faulted, which
    // names the library behind the one called when that is where it happened.
    std::string describe(const char* function, unsigned long code, const void* address,
                         unsigned long access, const void* faultingCode) const;
    [[noreturn]] void report(const std::string& text) const;
    // A stack made ready for the report of a library that ran out of its own; may be null.
    void* spareStack() const { return spareStack_; }

  private:
    const char* programName_;
    std::string libraryPath_;
    FaultExplainer explainer_;
    void* spareStack_;
};

}  // namespace winform
