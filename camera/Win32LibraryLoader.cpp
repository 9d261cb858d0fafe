#include <windows.h>

#include "Win32LibraryLoader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "LibraryDiagnosis.h"

namespace camera {

namespace {

using diagnosis::LoadFailure;

// Enough for any camera library; a larger file is judged by its first part.
constexpr DWORD kLongestFileRead = 64 * 1024 * 1024;

bool isFullPath(const std::string& path) {
    return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The system's own words for the error, with the library's path in its inserts ("%1 is not a
// valid Win32 application."), and whether they end a sentence by themselves.
void describeSystemError(DWORD error, const std::string& path,
                         diagnosis::LoadFailureReport& report) {
    wchar_t text[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text / sizeof text[0], nullptr);
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text), length);
    const int narrowLength = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr,
                                                 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(narrowLength, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), narrowLength,
                        nullptr, nullptr);
    report.systemError = error;
    report.systemMessage = diagnosis::fillInserts(narrow, path);
    report.systemMessageEndsSentence = diagnosis::endsWithEndMark(wide);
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

// Whether the loader would find a library that another one imports: loaded already, a name
// the system resolves itself, or a file in one of the folders it looks in for a library loaded
// by full path (that library's own folder first).
bool isInstalled(const std::string& name, const std::string& besideFolder) {
    if (GetModuleHandleA(name.c_str()) != nullptr) {
        return true;
    }
    std::string lower(name);
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (lower.rfind("api-ms-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0) {
        return true;
    }
    std::vector<std::string> folders = {besideFolder};
    char folder[MAX_PATH];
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
            return true;
        }
    }
    return false;
}

LoadFailure causeOf(const std::string& path, DWORD loadError, std::string& missingLibrary) {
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
    const std::optional<std::vector<std::uint8_t>> bytes = fileBytes(path);
    if (!bytes) {
        return LoadFailure::CannotBeOpened;
    }
    const diagnosis::LibraryFile file = diagnosis::readLibraryFile(*bytes);
    if (!file.isWindowsLibrary) {
        return LoadFailure::NotAWindowsLibrary;
    }
    if (file.machine == diagnosis::kMachine64Bit) {
        return LoadFailure::SixtyFourBit;
    }
    if (file.machine != diagnosis::kMachine32Bit) {
        return LoadFailure::OtherProcessor;
    }
    for (const std::string& imported : file.importedLibraries) {
        if (!isInstalled(imported, folderOf(path))) {
            missingLibrary = imported;
            return LoadFailure::MissingDependency;
        }
    }
    return LoadFailure::Unknown;
}

}  // namespace

LibraryLoader::Handle Win32LibraryLoader::load(const std::string& path) {
    if (isFullPath(path)) {
        // The altered search path makes the library's own dependencies resolve beside it rather
        // than beside the program.
        // A dependency that is missing is reported in the program's own words; older Windows
        // versions would otherwise show a box of their own first.
        DWORD previousMode = 0;
        const bool modeSet =
            SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
        HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        const DWORD loadError = GetLastError();
        if (modeSet) {
            SetThreadErrorMode(previousMode, nullptr);
        }
        SetLastError(loadError);  // read by whyNotLoaded
        return library;
    }
    // A bare name is a system library: it is loaded by its full path in the system folder, never
    // from the current or the program's folder, where a planted copy could stand in for it. The
    // search flags that say the same are missing on some of the Windows versions we run on.
    char systemFolder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(systemFolder, sizeof systemFolder);
    if (length == 0 || length >= sizeof systemFolder) {
        return nullptr;
    }
    const bool hasExtension = path.find('.') != std::string::npos;
    const std::string fullPath =
        std::string(systemFolder, length) + "\\" + path + (hasExtension ? "" : ".dll");
    return LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FunctionAddress Win32LibraryLoader::find(Handle library, const char* name) {
    return reinterpret_cast<FunctionAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string Win32LibraryLoader::whyNotLoaded(const std::string& path) {
    // Read first: everything after this may change it.
    const DWORD error = GetLastError();
    if (!isFullPath(path)) {
        return LibraryLoader::whyNotLoaded(path);
    }
    diagnosis::LoadFailureReport report;
    describeSystemError(error, path, report);
    report.cause = causeOf(path, error, report.missingLibrary);
    return diagnosis::describe(path, report);
}

std::string Win32LibraryLoader::aboutMissingFunction(const std::string& path, const char* name) {
    if (!isFullPath(path)) {
        return {};
    }
    const std::optional<std::vector<std::uint8_t>> bytes = fileBytes(path);
    const std::string decorated =
        bytes
            ? diagnosis::decoratedExportNote(diagnosis::readLibraryFile(*bytes).exportedNames, name)
            : std::string();
    return decorated.empty() ? diagnosis::kOtherLibraryAdvice : decorated;
}

}  // namespace camera
