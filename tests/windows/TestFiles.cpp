/*
 * Gives the Windows tests their folders, temporary paths, whole-file reads and writes, and checks
 * of the machine they run on. The functions keep no state between calls and report trouble through
 * their return value, if at all: an empty string or list, never an exception of their own. A test
 * typically takes a path from here, lets the code under test write to it, then reads the lines
 * back.
 */
#include <windows.h>

#include "TestFiles.h"
#include "Win32Text.h"

#include <fstream>
#include <sstream>

namespace test_files {

std::string buildFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Cuts at the last separator, so C:\build\tests.exe gives C:\build; callers add their own
    // backslash.
    return folder.substr(0, folder.find_last_of("\\/"));
}

std::string wineVersion() {
    using WineGetVersion = const char*(__cdecl*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and Windows' does not, so a failed lookup means Windows
    // itself.
    const auto get = ntdll != nullptr ? reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "wine_get_version")))
                                      : nullptr;
    return get != nullptr ? get() : "";
}

std::string whyTheCameraLibraryIsNotTheTests() {
    if (GetFileAttributesA(kTestsOwnTheCameraLibrary) != INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    return std::string(
               "this test installs libraries at C:\\KIV.dll, and nothing says that this "
               "machine's C:\\KIV.dll is the tests' (") +
           kTestsOwnTheCameraLibrary +
           " is missing): it may be your camera's own library, so the test leaves it alone and "
           "fails. Run the tests through tools/wine-run.sh (or the test kit's runner on "
           "Windows), which sets C:\\ up for them.";
}

std::string freshTempFile(const std::string& stem) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id keeps test programs running side by side apart, but the same stem within one
    // process gives the same path again, and deletes the earlier file.
    const std::string path =
        std::string(folder) + stem + "-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(path.c_str());
    return path;
}

std::wstring widePath(const std::string& path) {
    return win32::wideText(path, CP_UTF8);
}

std::vector<std::string> readLines(const std::string& path) {
    std::string bytes;
    // Sharing every access lets a log be read while its writer still holds it open.
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char chunk[65536];
        DWORD read = 0;
        while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) {
            bytes.append(chunk, read);
        }
        CloseHandle(file);
    }
    std::istringstream text(bytes);
    std::istream& in = text;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // The bytes are read untranslated, so a CRLF ending leaves its carriage return here.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_files
