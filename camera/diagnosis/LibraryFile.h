#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A library's file read from its bytes alone, for the report of why it could not be bound: the
// processor it is built for, what it imports, what it exports.
namespace camera::diagnosis {

// A library that a library imports from, with the names of the functions it takes from it.
struct Import {
    std::string library;
    std::vector<std::string> functions;

    bool operator==(const Import&) const = default;
};

// What a look at a library's file tells, read from its bytes alone.
struct LibraryFile {
    bool isWindowsLibrary = false;  // a well-formed program file with the parts read below
    std::uint16_t machine = 0;      // the processor it is built for
    std::vector<Import> imports;
    std::vector<std::string> exportedNames;
};

// A function the library imports by name that its dependency, as installed, does not export.
struct MissingImport {
    std::string library;
    std::string function;

    bool operator==(const MissingImport&) const = default;
};

// The first function the library imports that its dependency lacks; each dependency by its
// name, as it is installed (nothing when it is not found).
std::optional<MissingImport> findMissingImport(
    const LibraryFile& library,
    const std::function<std::optional<LibraryFile>(const std::string&)>& dependency);

inline constexpr std::uint16_t kMachine32Bit = 0x014C;  // x86
inline constexpr std::uint16_t kMachine64Bit = 0x8664;  // x86-64

// The system's loader takes no more sections than this.
inline constexpr std::uint16_t kMostSections = 96;
// The most export names and imported libraries read: far more than any camera library has, few
// enough that no crafted file holds up the report.
inline constexpr std::uint32_t kMostNames = 4096;

// Never reads outside the bytes, whatever they hold. A file with more sections than the loader
// takes is no Windows library.
LibraryFile readLibraryFile(std::span<const std::uint8_t> bytes);

}  // namespace camera::diagnosis
