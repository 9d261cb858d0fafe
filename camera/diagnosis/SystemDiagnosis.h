#pragma once

#include <string>

// The diagnosis that asks the system: Windows only.
namespace camera::diagnosis {

// Called right after the system refused to load the library at the full path, with the error
// it gave: why, in words a user can act on.
std::string whyNotLoaded(const std::string& path, unsigned long error);

// Called after the library at the full path was found to lack the function: what more there is
// to say, and what to do.
std::string aboutMissingFunction(const std::string& path, const char* name);

}  // namespace camera::diagnosis
