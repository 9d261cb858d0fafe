#pragma once

#include "DynamicLibrary.h"

namespace camera {

// Loads libraries through the Windows loader. A path given in full (C:\KIV.dll) is loaded
// from there only; a bare name (kernel32) from the system folder only.
class Win32LibraryLoader final : public LibraryLoader {
  public:
    Handle load(const std::string& path) override;
    FunctionAddress find(Handle library, const char* name) override;
    std::string whyNotLoaded(const std::string& path) override;
    std::string aboutMissingFunction(const std::string& path, const char* name) override;
};

}  // namespace camera
