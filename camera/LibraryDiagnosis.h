#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Why a library could not be bound, told so that the user can act on it. Only the failure paths
// use this: a library that loads is never read as a file.
namespace camera::diagnosis {

// What a look at a library's file tells, read from its bytes alone.
struct LibraryFile {
    bool isWindowsLibrary = false;  // a well-formed program file with the parts read below
    std::uint16_t machine = 0;      // the processor it is built for
    std::vector<std::string> importedLibraries;
    std::vector<std::string> exportedNames;
};

inline constexpr std::uint16_t kMachine32Bit = 0x014C;  // x86
inline constexpr std::uint16_t kMachine64Bit = 0x8664;  // x86-64

// Never reads outside the bytes, whatever they hold.
LibraryFile readLibraryFile(std::span<const std::uint8_t> bytes);

// The cause of a failed load, as far as it was found.
enum class LoadFailure {
    NotFound,
    IsAFolder,
    CannotBeOpened,
    NotAWindowsLibrary,
    SixtyFourBit,
    OtherProcessor,
    MissingDependency,
    StartUpFailed,
    Unknown,
};

struct LoadFailureReport {
    LoadFailure cause = LoadFailure::Unknown;
    std::string missingLibrary;  // with MissingDependency
    std::uint32_t systemError = 0;
    std::string systemMessage;  // the system's own words for systemError
};

std::string describe(const std::string& path, const LoadFailureReport& report);

// The text added to "has no function NAME." when the library exports that name only in a
// decorated form (_NAME@n or NAME@n); empty otherwise.
std::string decoratedExportNote(const std::vector<std::string>& exportedNames, const char* name);

}  // namespace camera::diagnosis
