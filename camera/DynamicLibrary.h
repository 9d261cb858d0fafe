#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace camera {

// The address of a library function, as the loader hands it over. It is cast back to the
// function's real type before every call.
using FunctionAddress = void (*)();

// What binding needs from the platform's dynamic loader: load a library by its path, find a
// function in it by name. The real one uses LoadLibrary/GetProcAddress; tests use a fake.
class LibraryLoader {
  public:
    using Handle = void*;

    virtual ~LibraryLoader() = default;
    // Returns nullptr when the library cannot be loaded.
    virtual Handle load(const std::string& path) = 0;
    // Returns nullptr when the library has no function of that exact name.
    virtual FunctionAddress find(Handle library, const char* name) = 0;

    // Called only right after load() returned nullptr, before anything else can change what
    // the system recorded about it: why, in words a user can act on.
    virtual std::string whyNotLoaded(const std::string& path) {
        return "The library " + path + " could not be loaded.";
    }
    // Called only after find() returned nullptr: what more there is to say (for example that the
    // library has the function under another form of its name), or nothing.
    virtual std::string aboutMissingFunction(const std::string& /*path*/, const char* /*name*/) {
        return {};
    }
};

class LibraryBindingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A library that is bound function by function: each function is loaded and looked up the first
// time it is called, and its address is kept for the later calls. The library is never unloaded,
// so a kept address stays valid for the life of the process.
class DynamicLibrary {
  public:
    DynamicLibrary(LibraryLoader& loader, std::string path);

    // Binds `name` into `slot` on the first call; later calls return the kept address.
    // Throws LibraryBindingError when the library or the function is missing.
    FunctionAddress bind(std::optional<FunctionAddress>& slot, const char* name);

  private:
    LibraryLoader& loader_;
    std::string path_;
};

}  // namespace camera
