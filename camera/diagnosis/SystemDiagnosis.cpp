// Why the system refused to load a library, or what more there is to say of a missing
// function, found out on this system: the library's file, its dependencies where the loader looks
// for them, and the system's own words for the error.
#include <windows.h>

#include "SystemDiagnosis.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "LibraryDiagnosis.h"
#include "Win32Text.h"

namespace camera::diagnosis {

namespace {

// Enough for any camera library; a larger file is judged by its first part.
constexpr DWORD kLongestFileRead = 64 * 1024 * 1024;

// The system's own words for the error, with the library's path in its inserts ("%1 is not a
// valid Win32 application."), and whether they end a sentence by themselves.
void describeSystemError(DWORD error, const std::string& path, LoadFailureReport& report) {
    wchar_t text[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text / sizeof text[0], nullptr);
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text), length);
    const std::string narrow = win32::narrowText(std::wstring_view(text, length), CP_ACP);
    report.systemError = error;
    report.systemMessage = fillInserts(narrow, path);
    report.systemMessageEndsSentence = endsWithEndMark(wide);
}

std::optional<std::vector<std::uint8_t>> fileBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    DWORD read = 0;
    while (bytes.size() < kLongestFileRead && ReadFile(file, chunk, sizeof chunk, &read, nullptr) &&
           read > 0) {
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    CloseHandle(file);
    return bytes;
}

bool isFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string folderOf(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/"));
}

// Where the loader would find a library that another one imports: loaded already, a name the
// system resolves itself (no file to read then), or a file in one of the folders it looks in for
// a library loaded by full path (that library's own folder first). Nothing when it is not found.
std::optional<std::string> installedPath(const std::string& name, const std::string& besideFolder) {
    if (HMODULE loaded = GetModuleHandleA(name.c_str())) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(loaded, path, MAX_PATH);
        return std::string(path, length > 0 && length < MAX_PATH ? length : 0);
    }
    char folder[MAX_PATH];
    switch (dependencyKindOf(name)) {
        case DependencyKind::ApiSet:
            return std::string();
        case DependencyKind::UniversalCRuntime:
            // Resolved by Windows 10 and 11 themselves, whose system folder always has the
            // runtime behind them; on older Windows, files of their own, searched for below.
            if (UINT length = GetSystemDirectoryA(folder, MAX_PATH);
                length > 0 && length < MAX_PATH &&
                isFile(std::string(folder, length) + "\\ucrtbase.dll")) {
                return std::string();
            }
            break;
        case DependencyKind::SideBySide:
        case DependencyKind::File:
            break;
    }
    std::vector<std::string> folders = {besideFolder};
    if (UINT length = GetSystemDirectoryA(folder, MAX_PATH); length > 0 && length < MAX_PATH) {
        folders.emplace_back(folder, length);
    }
    if (UINT length = GetWindowsDirectoryA(folder, MAX_PATH); length > 0 && length < MAX_PATH) {
        folders.emplace_back(folder, length);
    }
    if (DWORD length = GetCurrentDirectoryA(MAX_PATH, folder); length > 0 && length < MAX_PATH) {
        folders.emplace_back(folder, length);
    }
    char searchPath[32768];
    const DWORD pathLength = GetEnvironmentVariableA("PATH", searchPath, sizeof searchPath);
    if (pathLength > 0 && pathLength < sizeof searchPath) {
        const std::string entries(searchPath, pathLength);
        for (std::size_t start = 0; start <= entries.size();) {
            const std::size_t end = std::min(entries.find(';', start), entries.size());
            if (end > start) {
                folders.push_back(entries.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    for (const std::string& candidate : folders) {
        if (isFile(candidate + "\\" + name)) {
            return candidate + "\\" + name;
        }
    }
    return std::nullopt;
}

// Whether the library carries a manifest (a resource of its own kind, 2 for a library, 1 for a
// program), through which Windows finds the side-by-side runtimes it names. Read as data: none
// of its code runs.
bool carriesManifest(const std::string& path) {
    HMODULE data = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (data == nullptr) {
        return false;
    }
    const bool found = FindResourceA(data, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24)) != nullptr ||
                       FindResourceA(data, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) != nullptr;
    FreeLibrary(data);
    return found;
}

LoadFailure causeOf(const std::string& path, DWORD loadError, std::string& missingLibrary,
                    std::string& missingFunction) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? LoadFailure::NotFound
                   : LoadFailure::CannotBeOpened;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return LoadFailure::IsAFolder;
    }
    if (loadError == ERROR_DLL_INIT_FAILED) {
        return LoadFailure::StartUpFailed;
    }
    // The loader runs a library's start-up code under a handler of its own, and a fault there
    // fails the load with the fault's error (an access violation is 998) instead of ending the
    // program.
    if (loadError == ERROR_NOACCESS) {
        return LoadFailure::StartUpCrashed;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = fileBytes(path);
    if (!bytes) {
        return LoadFailure::CannotBeOpened;
    }
    const LibraryFile file = readLibraryFile(*bytes);
    if (!file.isWindowsLibrary) {
        return LoadFailure::NotAWindowsLibrary;
    }
    if (file.machine == kMachine64Bit) {
        return LoadFailure::SixtyFourBit;
    }
    if (file.machine != kMachine32Bit) {
        return LoadFailure::OtherProcessor;
    }
    if (loadError == ERROR_SXS_CANT_GEN_ACTCTX) {
        return LoadFailure::SideBySideConfiguration;
    }
    // Only "the module was not found" means a missing dependency: a side-by-side runtime, found
    // through the library's manifest, is never in the folders searched, and is no cause of
    // any other failure.
    if (loadError == ERROR_MOD_NOT_FOUND) {
        missingLibrary = missingDependencyToName(
            file.imports, carriesManifest(path), [&](const std::string& name) {
                return installedPath(name, folderOf(path)).has_value();
            });
        if (!missingLibrary.empty()) {
            return LoadFailure::MissingDependency;
        }
    }
    if (loadError == ERROR_PROC_NOT_FOUND) {
        // A library built for a newer Windows: a dependency is there, but without a function.
        const std::optional<MissingImport> missing =
            findMissingImport(file, [&](const std::string& name) -> std::optional<LibraryFile> {
                const std::optional<std::string> found = installedPath(name, folderOf(path));
                const std::optional<std::vector<std::uint8_t>> dependency =
                    found ? fileBytes(*found) : std::nullopt;
                return dependency ? std::optional(readLibraryFile(*dependency)) : std::nullopt;
            });
        if (missing) {
            missingLibrary = missing->library;
            missingFunction = missing->function;
            return LoadFailure::MissingImport;
        }
    }
    return LoadFailure::Unknown;
}

}  // namespace

std::string whyNotLoaded(const std::string& path, unsigned long error) {
    LoadFailureReport report;
    describeSystemError(error, path, report);
    report.cause = causeOf(path, error, report.missingLibrary, report.missingFunction);
    return describe(path, report);
}

std::string aboutMissingFunction(const std::string& path, const char* name) {
    const std::optional<std::vector<std::uint8_t>> bytes = fileBytes(path);
    const std::string decorated =
        bytes ? decoratedExportNote(readLibraryFile(*bytes).exportedNames, name) : std::string();
    return decorated.empty() ? kOtherLibraryAdvice : decorated;
}

}  // namespace camera::diagnosis
