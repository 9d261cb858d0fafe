#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LibraryFile.h"

// Why a library could not be bound, told so that the user can act on it. Only the failure paths
// use this: a library that loads is never read as a file.
namespace camera::diagnosis {

// The cause of a failed load, as far as it was found.
enum class LoadFailure {
    NotFound,
    IsAFolder,
    CannotBeOpened,
    NotAWindowsLibrary,
    SixtyFourBit,
    OtherProcessor,
    MissingDependency,
    MissingImport,
    StartUpFailed,
    StartUpCrashed,
    // The loader could not build the library's side-by-side context from its manifest (14001):
    // a runtime the manifest names is not installed in that version.
    SideBySideConfiguration,
    Unknown,
};

struct LoadFailureReport {
    LoadFailure cause = LoadFailure::Unknown;
    std::string missingLibrary;  // with MissingDependency and MissingImport
    std::uint32_t systemError = 0;
    std::string systemMessage;  // the system's own words for systemError, inserts filled
    // Whether those words end in an end mark of their own language ("。"), so that no full stop
    // is added after them; a Latin one is seen in the text itself.
    bool systemMessageEndsSentence = false;
    std::string missingFunction = {};  // with MissingImport
};

// A system message as it reads with its inserts filled: every %1 to %9, with or without a
// !format!, is the library's path, and %% is a percent sign. Other escapes are left as they are.
std::string fillInserts(const std::string& message, const std::string& path);

// Whether the text, trailing spaces and line breaks aside, ends in a full stop, an exclamation
// or a question mark, in Latin or in East Asian (ideographic or full-width) form.
bool endsWithEndMark(std::u16string_view text);

std::string describe(const std::string& path, const LoadFailureReport& report);

// How the loader finds a library that another one imports, judged by its name alone.
enum class DependencyKind {
    // A file the loader looks for in its folders.
    File,
    // A name the system resolves itself (an API set: api-ms-win-core-…, ext-ms-…); no file.
    ApiSet,
    // The Universal C Runtime's api-ms-win-crt-…: part of Windows 10 and 11, but on Windows 7
    // and 8.1 real files that an update installs, present only with that update.
    UniversalCRuntime,
    // An older Visual C++ runtime (msvcr80, msvcp90, …), which Windows keeps side by side in
    // WinSxS and finds through the library's manifest, never in the folders searched.
    SideBySide,
};
DependencyKind dependencyKindOf(const std::string& name);

// Of the libraries a library imports, the one to name when the loader found a module missing
// (126): the first that is not found and is no side-by-side runtime; a side-by-side runtime only
// when nothing else is missing and the library carries no manifest, without which Windows does
// not look for it in WinSxS. Empty when none is to be named.
std::string missingDependencyToName(const std::vector<Import>& imports, bool hasManifest,
                                    const std::function<bool(const std::string&)>& isFound);

// What a user can do when the library at the camera's place lacks a function of the camera's
// library, added to "has no function NAME.".
inline constexpr const char* kOtherLibraryAdvice =
    "It is likely a library for another camera, or for another version of this one: copy the "
    "library that came with this camera there.";

// The text added to "has no function NAME." when the library exports that name only in a
// decorated form (_NAME@n or NAME@n); empty otherwise.
std::string decoratedExportNote(const std::vector<std::string>& exportedNames, const char* name);

}  // namespace camera::diagnosis
