/*
 * Finds the folder of the running executable, runs sibling programs from it, reads and writes
 * small files, and decides whether a test may replace the library at C:\KIV.dll. That decision
 * rests on a mark file: its text is read first, and if it names a runner process, the system is
 * asked whether that very process still runs. The functions share no state in memory; what passes
 * between them is paths, files and the environment of the current process.
 */
#include <windows.h>

#include "TestFiles.h"
#include "Win32Text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace test_files {

std::string buildFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Cuts at the last separator and drops it: "C:\build\tests.exe" gives "C:\build", so callers
    // add their own backslash.
    return folder.substr(0, folder.find_last_of("\\/"));
}

ProgramEnd runToItsEnd(const std::string& name, unsigned long timeoutMs) {
    const std::string path = buildFolder() + "\\" + name;
    // Quoted, so that a space in the folder does not split the program's name into several
    // arguments.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ProgramEnd end;
    end.started = CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &process);
    if (!end.started) {
        return end;
    }
    end.endedInTime = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!end.endedInTime) {
        TerminateProcess(process.hProcess, 255);
        // TerminateProcess returns before the process is gone; without this wait the exit code
        // read below could still be STILL_ACTIVE (259) instead of 255.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    end.exitCode = exitCode;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return end;
}

bool theKitsRunnerRuns(const std::string& mark) {
    const std::size_t at = mark.find("run-tests process ");
    unsigned long processId = 0;
    unsigned long long created = 0;
    // Text before the mark is skipped. Both numbers must be read: a mark that stops after the
    // process id converts only one and counts as not running.
    if (at == std::string::npos ||
        std::sscanf(mark.c_str() + at, "run-tests process %lu created %llu", &processId,
                    &created) != 2) {
        return false;
    }
    HANDLE runner = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (runner == nullptr) {
        return false;
    }
    FILETIME creation = {};
    FILETIME ignored = {};
    DWORD exitCode = 0;
    // The two halves make one 64-bit time: high 1 and low 5 give 4294967301. The exit code is
    // checked as well, because an ended process can still be opened while someone holds a handle
    // to it.
    const bool same = GetProcessTimes(runner, &creation, &ignored, &ignored, &ignored) &&
                      ((static_cast<unsigned long long>(creation.dwHighDateTime) << 32) |
                       creation.dwLowDateTime) == created &&
                      GetExitCodeProcess(runner, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(runner);
    return same;
}

std::string whyTheCameraLibraryIsNotTheTests() {
    std::string mark;
    std::ifstream file(kTestsOwnTheCameraLibrary, std::ios::binary);
    if (file) {
        std::ostringstream bytes;
        bytes << file.rdbuf();
        mark = bytes.str();
        // The kit's runner's mark holds only while that runner runs: one left by a run that was
        // cut off gives nothing the right to change C:\KIV.dll, whatever is there now.
        if (mark.find("run-tests process ") == std::string::npos || theKitsRunnerRuns(mark)) {
            // A mark that names no runner process, even an empty file, is accepted without a time
            // limit.
            return {};
        }
        return std::string("this test installs libraries at C:\\KIV.dll, and ") +
               kTestsOwnTheCameraLibrary +
               " was left by a run of the test kit that is over (it was cut off): C:\\KIV.dll "
               "may be your camera's own library again, so the test leaves it alone and fails. "
               "Run the tests through the kit's runner, which puts the cut-off run right first.";
    }
    return std::string(
               "this test installs libraries at C:\\KIV.dll, and nothing says that this "
               "machine's C:\\KIV.dll is the tests' (") +
           kTestsOwnTheCameraLibrary +
           " is missing): it may be your camera's own library, so the test leaves it alone and "
           "fails. Run the tests through tools/wine-run.sh (or the test kit's runner on "
           "Windows), which sets C:\\ up for them.";
}

// The same stem gives the same path throughout one process, so a second call deletes the file of
// the first. Nothing is created here.
std::string freshTempFile(const std::string& stem) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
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
    // Sharing for write and delete lets a log be read while another handle still has it open. A
    // file that cannot be opened gives no lines, as an empty one does.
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
        // The bytes are read untranslated, so "a\r\nb" would otherwise give "a\r" and "b".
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
