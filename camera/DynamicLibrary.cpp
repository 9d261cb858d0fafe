#include "DynamicLibrary.h"

#include <utility>

namespace camera {

DynamicLibrary::DynamicLibrary(LibraryLoader& loader, std::string path)
    : loader_(loader), path_(std::move(path)) {}

FunctionAddress DynamicLibrary::bind(std::optional<FunctionAddress>& slot, const char* name) {
    if (slot) {
        return *slot;
    }
    // Loading again for each new function keeps every binding independent, as the platform's
    // own load-on-first-call does; the loader returns the same module each time.
    LibraryLoader::Handle library = loader_.load(path_);
    if (library == nullptr) {
        throw LibraryBindingError(loader_.whyNotLoaded(path_));
    }
    FunctionAddress address = loader_.find(library, name);
    if (address == nullptr) {
        const std::string more = loader_.aboutMissingFunction(path_, name);
        throw LibraryBindingError("The library " + path_ + " has no function " + name + "." +
                                  (more.empty() ? "" : " " + more));
    }
    slot = address;
    return address;
}

}  // namespace camera
