// A recording camera library. Installed as C:\KIV.dll in front of the camera's own library, it
// passes every call on to that library with exactly the same arguments, returns its result
// unchanged, and writes down what happened, so that a session with the real camera can be
// looked at and replayed where there is no camera.
//
//   KIV_RECORD_LIBRARY   the camera's own library, by full path; by default KIV-camera.dll in
//                        the recorder's own folder (C:\KIV-camera.dll beside C:\KIV.dll, where
//                        the package's record-on.cmd puts it)
//   KIV_RECORD_DIR       the folder the recording goes into: calls.log, one line per call
//                        (timestamp, call, arguments, result, how long the call took), and after
//                        each CAM_DumpFrame the whole 40001-byte buffer as dump-0001.bin,
//                        dump-0002.bin, ...; by default a new folder for each program start,
//                        "Camera sessions\YYYY-MM-DD HH-MM-SS" in the user's Documents folder;
//                        a folder that holds a recording already gets the new one in a numbered
//                        folder of its own ("session-2", ...), and no file is ever overwritten
//
// Each call is written down twice: "CAM_DumpFrame begin" before it is passed on, and its result
// line when it returns, so that a call the library crashed in is in the log; a call that ends
// in an exception nothing in the library handles gets a line with its code and address instead
// of the result line. calllog/RecordedSession.h has the log's lines, and the one reading of
// them.
//
// It makes no call of its own to the camera library. When that library cannot be loaded or lacks
// a function, or the recording's folder cannot be made, it says so as the programs do, in a
// message box (and in the recording, where there is one), and ends the process with exit code 1.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <optional>
#include <string>

#include "CallLog.h"
#include "LibraryExit.h"
#include "Win32Environment.h"
#include "CameraFunctions.h"
#include "CounterTime.h"
#include "Win32Modules.h"
#include "Win32Text.h"
#include "DynamicLibrary.h"
#include "FixedText.h"
#include "HandlerChain.h"
#include "LibraryDiagnosis.h"
#include "Win32LibraryLoader.h"

namespace {

using camera::DumpFrameFunction;
using camera::InitFunction;
using camera::kDumpBufferSize;
using camera::NoArgumentFunction;
using camera::TrackLightFunction;

constexpr const wchar_t* kWideTitle = L"Camera library recorder";

// Paths are kept wide, as Windows has them, so that a folder of any name is recorded into.
[[noreturn]] void stop(const std::wstring& what) {
    MessageBoxW(nullptr, what.c_str(), kWideTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

// A text of the system's narrow code page (the library reports).
[[noreturn]] void stop(const std::string& what) {
    stop(win32::wideText(what, CP_ACP));
}

constexpr const char* kDefaultCameraLibraryName = "KIV-camera.dll";

HMODULE ownModule() {
    return win32::moduleOfAddress(reinterpret_cast<const void*>(&ownModule));
}

// The folder the recorder itself was loaded from.
std::string ownFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(ownModule(), path, MAX_PATH);
    const std::string file(path, length);
    return file.substr(0, file.find_last_of('\\'));
}

std::string cameraLibraryPath() {
    const std::string path = win32::environmentSetting("KIV_RECORD_LIBRARY");
    return path.empty() ? ownFolder() + "\\" + kDefaultCameraLibraryName : path;
}

// The camera's library, each function bound on its first call as the programs bind theirs.
camera::DynamicLibrary& cameraLibrary() {
    static camera::Win32LibraryLoader loader;
    static camera::DynamicLibrary library(loader, cameraLibraryPath());
    return library;
}

[[noreturn]] void stopAndRecord(const std::string& what);
void WINAPI libraryEndsTheProcess(UINT exitCode);

// Once the library is loaded, at its first bound function: its own end of the program is
// recorded before it comes.
void watchTheLibrarysExit(HMODULE library) {
    static const bool watched = recorder::redirectTheLibrarysExit(library, libraryEndsTheProcess);
    static_cast<void>(watched);
}

template <typename Function>
Function bound(std::optional<camera::FunctionAddress>& slot, const char* name) {
    Function function = nullptr;
    try {
        function = reinterpret_cast<Function>(cameraLibrary().bind(slot, name));
    } catch (const std::exception& error) {
        stopAndRecord(error.what());
    }
    // Bound to itself, each call would call itself until the stack runs out.
    const HMODULE library = win32::moduleOfAddress(reinterpret_cast<const void*>(function));
    if (library == ownModule()) {
        stopAndRecord(cameraLibraryPath() +
                      " is the recording library itself; name the camera's library. Set "
                      "KIV_RECORD_LIBRARY to the camera's own library, or put that library at " +
                      ownFolder() + "\\" + kDefaultCameraLibraryName + ".");
    }
    watchTheLibrarysExit(library);
    return function;
}

// The user's Documents folder, or "" when the system has none.
std::wstring documentsFolder() {
    wchar_t* known = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known))) {
        folder = known;
    } else {
        wchar_t legacy[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, legacy))) {
            folder = legacy;
        }
    }
    CoTaskMemFree(known);
    return folder;
}

// What the user can do when a session cannot be recorded, and, only when the folder was set by
// the variable, that it can be set elsewhere.
std::wstring nextStepsWhenNotRecorded() {
    return L"\r\nRun record-off.cmd to use the camera without recording, or free the folder." +
           std::wstring(win32::environmentSetting("KIV_RECORD_DIR").empty()
                            ? L""
                            : L"\r\nOr set KIV_RECORD_DIR to a folder you may write in.");
}

// The system's words for an error, on a line of their own: "System error 3: …".
std::wstring systemErrorLine(DWORD error) {
    wchar_t reason[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   reason, 512, nullptr);
    std::wstring words = reason;
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
        words.pop_back();
    }
    return L"System error " + std::to_wstring(error) + (words.empty() ? L"." : L": " + words);
}

// Makes the folder: true when made, or when it was there and may be; false when it was there and
// may not be. Any other failure stops the program with the reason.
bool makeFolder(const std::wstring& folder, bool mayExist) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        return mayExist;
    }
    // Windows Security's Controlled Folder Access refuses unknown programs a new file or folder
    // in Documents with this error, and says so only in a notification that may not be seen.
    const std::wstring folderProtection =
        error == ERROR_ACCESS_DENIED
            ? L"\r\nWindows' Controlled Folder Access may keep programs out of this folder: "
              L"allow framedemo.exe and lampdemo.exe in Windows Security, or set "
              L"KIV_RECORD_DIR to another folder."
            : L"";
    stop(L"The folder " + folder + L" cannot be made, so this session cannot be recorded.\r\n" +
         systemErrorLine(error) + folderProtection + nextStepsWhenNotRecorded());
}

// A new folder for this program start, named for the time it began; a second start within the
// same second gets " (2)", and so on, so that no session is written into another's folder.
std::wstring newSessionFolder() {
    const std::wstring documents = documentsFolder();
    if (documents.empty()) {
        stop(L"This user has no Documents folder to record the session into." +
             nextStepsWhenNotRecorded());
    }
    const std::wstring sessions = documents + L"\\Camera sessions";
    makeFolder(sessions, true);
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t name[32];
    std::swprintf(name, 32, L"%04u-%02u-%02u %02u-%02u-%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    for (unsigned attempt = 1;; ++attempt) {
        const std::wstring folder = sessions + L"\\" + name +
                                    (attempt == 1 ? L"" : L" (" + std::to_wstring(attempt) + L")");
        if (makeFolder(folder, false)) {
            return folder;
        }
    }
}

bool holdsARecording(const std::wstring& folder) {
    return GetFileAttributesW((folder + L"\\calls.log").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder the variable names, in whatever characters it has.
std::wstring givenRecordFolder() {
    return win32::wideEnvironmentSetting(L"KIV_RECORD_DIR");
}

// The folder this program start records into, chosen and made at the first call. A folder that
// holds a recording already keeps it as it is: the new one goes into a numbered folder in it.
const std::wstring& recordFolder() {
    static const std::wstring folder = [] {
        const std::wstring given = givenRecordFolder();
        if (given.empty()) {
            return newSessionFolder();
        }
        makeFolder(given, true);
        if (!holdsARecording(given)) {
            return given;
        }
        for (unsigned session = 2;; ++session) {
            const std::wstring numbered = given + L"\\session-" + std::to_wstring(session);
            if (makeFolder(numbered, false)) {
                return numbered;
            }
        }
    }();
    return folder;
}

// The session's calls.log, opened once, at the first line, and kept open (others may read it)
// until the process ends: a virus scanner or a sync client that opens a file just after it is
// closed would otherwise make a later open fail. An open refused for sharing is tried again for a
// while; INVALID_HANDLE_VALUE when it could not be opened (GetLastError, at that moment, says
// why).
constexpr int kBusyRetries = 20;
constexpr DWORD kBusyRetryMs = 50;

HANDLE sessionLog() {
    static DWORD openError = ERROR_SUCCESS;
    static const HANDLE log = [] {
        const std::wstring path = recordFolder() + L"\\calls.log";
        for (int attempt = 0;; ++attempt) {
            HANDLE file =
                CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            openError = GetLastError();
            if (file != INVALID_HANDLE_VALUE || openError != ERROR_SHARING_VIOLATION ||
                attempt >= kBusyRetries) {
                return file;
            }
            Sleep(kBusyRetryMs);
        }
    }();
    if (log == INVALID_HANDLE_VALUE) {
        SetLastError(openError);
    }
    return log;
}

// Writes the bytes at the log's end; a region locked by another program (a scanner) is waited for
// a while. False when they could not be written whole (GetLastError says why).
bool writeToLog(const char* bytes, DWORD size) {
    const HANDLE log = sessionLog();
    if (log == INVALID_HANDLE_VALUE) {
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        DWORD written = 0;
        if (WriteFile(log, bytes, size, &written, nullptr) && written == size) {
            return true;
        }
        const DWORD error = written != 0 ? ERROR_HANDLE_DISK_FULL : GetLastError();
        if ((error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) ||
            attempt >= kBusyRetries) {
            SetLastError(error);
            return false;
        }
        Sleep(kBusyRetryMs);
    }
}

bool appendToLog(const std::string& text) {
    const std::string line = std::to_string(call_log::millisecondsNow()) + " " + text + "\r\n";
    return writeToLog(line.data(), static_cast<DWORD>(line.size()));
}

// Whether the recording goes on; once it has stopped nothing more is recorded, but the line that
// says where it stopped is written as soon as a write succeeds again.
struct RecordingState {
    bool stopped = false;
    std::string stopLine;
    bool stopLineWritten = false;
};

RecordingState& recordingState() {
    static RecordingState state;
    return state;
}

// Stops the recording where a file of it could not be written (a full disk, a file locked by a
// sync or virus scanner, made read-only), and says so at once in a box of the recorder's own:
// the camera session goes on unrecorded, rather than the user believing that recording is on.
void stopRecording(const std::wstring& file, const std::string& what, DWORD error) {
    RecordingState& state = recordingState();
    state.stopped = true;
    state.stopLine = "recorder: recording stopped here; " + what + " (system error " +
                     std::to_string(error) + ")";
    state.stopLineWritten = appendToLog(state.stopLine);
    const std::wstring message =
        L"The recording stopped: " + file + L" cannot be written.\r\n" + systemErrorLine(error) +
        L"\r\nThe camera goes on working, but the rest of this session is not recorded."
        L"\r\nFree the disk or the file, and start the program again to record a session.";
    MessageBoxW(nullptr, message.c_str(), kWideTitle, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

// Writes a line of the recording at once (a call about to be passed on, its result, why the
// recorder stops), so that a crash of the library leaves it in the log. The first line that
// cannot be written stops the recording.
void recordLine(const std::string& text) {
    RecordingState& state = recordingState();
    if (state.stopped) {
        if (!state.stopLineWritten) {
            state.stopLineWritten = appendToLog(state.stopLine);
        }
        return;
    }
    if (!appendToLog(text)) {
        stopRecording(recordFolder() + L"\\calls.log", "a line could not be written",
                      GetLastError());
    }
}

// The note of a call that ended in an exception nothing in the camera library handled. Its
// handler frame is linked in around the call, so the library's own handlers are asked first; it
// writes the line and passes the exception on unchanged, to the program's own watch. Little is
// done there: after a stack overflow only a few hundred bytes of stack are left, so the line is
// put together in a buffer of its own and written to the open log, with no allocation.
struct RecorderFrame {
    EXCEPTION_REGISTRATION_RECORD registration;
    const char* function;
    // CAM_DumpFrame's frame buffer, else null: a replay places a fault near it where it lay
    // relative to it, since the program's buffer lies elsewhere in every run.
    const void* buffer;
};

using camera::fixed_text::putDecimal;
using camera::fixed_text::putHex;
constexpr auto putText = camera::fixed_text::put;

// Writes "<ms> <WHAT> exception code=... at=0x... [address=0x... access=...] [buffer=0x...]".
void writeExceptionLine(const char* what, const EXCEPTION_RECORD* record,
                        const void* buffer = nullptr) {
    static char line[160];
    char* at = putDecimal(line, static_cast<unsigned long long>(call_log::millisecondsNow()));
    at = putText(at, " ");
    at = putText(at, what);
    at = putText(at, " exception code=");
    at = putHex(at, record->ExceptionCode);
    at = putText(at, " at=0x");
    at = putHex(
        at, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress)));
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        at = putText(at, " address=0x");
        at = putHex(at, static_cast<std::uint32_t>(record->ExceptionInformation[1]));
        const ULONG_PTR access = record->ExceptionInformation[0];
        at = putText(at, access == 0   ? " access=read"
                         : access == 8 ? " access=execute"
                                       : " access=write");
    }
    if (buffer != nullptr) {
        at = putText(at, " buffer=0x");
        at = putHex(at, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer)));
    }
    at = putText(at, "\r\n");
    writeToLog(line, static_cast<DWORD>(at - line));
}

EXCEPTION_DISPOSITION NTAPI noteTheException(EXCEPTION_RECORD* record, void* establisherFrame,
                                             CONTEXT*, void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        recordingState().stopped) {
        return ExceptionContinueSearch;
    }
    const auto* frame = static_cast<const RecorderFrame*>(establisherFrame);
    writeExceptionLine(frame->function, record, frame->buffer);
    return ExceptionContinueSearch;
}

// The call being passed on now, on the program's thread; null between calls. Read when the
// library ends the process, inside the call or not.
const char* volatile callUnderWay = nullptr;
// The thread that makes the calls, once it has made one.
volatile DWORD callingThread = 0;

// Passes one call on to the camera's library inside the recorder's handler frame.
template <typename Call>
auto forwarded(const char* function, Call call, const void* buffer = nullptr) {
    RecorderFrame frame = {{}, function, buffer};
    callingThread = GetCurrentThreadId();
    const char* outer = callUnderWay;
    callUnderWay = function;
    camera::linkHandlerFrame(&frame.registration, noteTheException);
    const auto result = call();
    camera::unlinkHandlerFrame(&frame.registration);
    callUnderWay = outer;
    return result;
}

// An exception that nothing handled on a thread other than the calling one (a camera library's
// own reading thread) is recorded, and then passed on to the program's own last-chance filter,
// which reports it. Set when the recorder is loaded, after the program set its own.
LPTOP_LEVEL_EXCEPTION_FILTER programsFilter = nullptr;

LONG WINAPI noteAThreadsException(EXCEPTION_POINTERS* exception) {
    if (GetCurrentThreadId() != callingThread && !recordingState().stopped) {
        writeExceptionLine("thread", exception->ExceptionRecord);
    }
    return programsFilter != nullptr ? programsFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// The library's own ExitProcess (its import of the function points here): no exception, and no
// return. Recorded with its exit code and the call it came in, then carried out.
void WINAPI libraryEndsTheProcess(UINT exitCode) {
    const char* function = callUnderWay;
    if (!recordingState().stopped) {
        static char line[200];
        char* at = putDecimal(line, static_cast<unsigned long long>(call_log::millisecondsNow()));
        at = putText(at, " recorder: the library ended the program with exit code ");
        at = putDecimal(at, exitCode);
        at = putText(at, function != nullptr ? " inside " : " between calls");
        at = putText(at, function != nullptr ? function : "");
        at = putText(at, "\r\n");
        writeToLog(line, static_cast<DWORD>(at - line));
    }
    ExitProcess(exitCode);
}

// Why the recorder cannot go on, in its box and, on one line, in the recording.
void stopAndRecord(const std::string& what) {
    std::string line;
    for (char c : what) {
        if (c == '\n') {
            continue;
        }
        line.push_back(c == '\r' ? ' ' : c);
    }
    recordLine("recorder: " + line);
    stop(what);
}

// Times one call of the camera library.
class Stopwatch {
  public:
    Stopwatch() { QueryPerformanceCounter(&start_); }
    long long microseconds() const {
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return counterToUnits(now.QuadPart - start_.QuadPart, frequency.QuadPart, 1000000);
    }

  private:
    LARGE_INTEGER start_;
};

void record(const std::string& call, std::int32_t result, long long callMicroseconds,
            const std::string& more = "") {
    recordLine(call + " -> " + std::to_string(result) +
               " took=" + std::to_string(callMicroseconds / 1000) + "ms" + more);
}

// Writes the whole buffer as the next dump file; returns its name, or "" when it could not. A
// dump that cannot be written (a full disk) stops the recording as a line that cannot be written
// does, and the part of it that was written is deleted: a cut dump would replay as a frame.
std::string saveDump(const std::uint8_t* buffer) {
    static unsigned dumpsSoFar = 0;
    if (recordingState().stopped) {
        return {};
    }
    char name[32];
    std::snprintf(name, sizeof name, "dump-%04u.bin", ++dumpsSoFar);
    const std::wstring path = recordFolder() + L"\\" + std::wstring(name, name + std::strlen(name));
    // Never over another file: a recording's folder is its own.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = GetLastError();
    bool saved = false;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        saved = WriteFile(file, buffer, kDumpBufferSize, &written, nullptr) &&
                written == kDumpBufferSize;
        error = saved ? ERROR_SUCCESS : written != 0 ? ERROR_HANDLE_DISK_FULL : GetLastError();
        CloseHandle(file);
        if (!saved) {
            DeleteFileW(path.c_str());
        }
    }
    if (!saved) {
        stopRecording(path, std::string(name) + " could not be written", error);
        return {};
    }
    return name;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        programsFilter = SetUnhandledExceptionFilter(noteAThreadsException);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // A FreeLibrary: the filter would point into code that is gone. The program's goes back,
        // unless another one took the place after this one's.
        const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(programsFilter);
        if (current != noteAThreadsException) {
            SetUnhandledExceptionFilter(current);
        }
    }
    return TRUE;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Init(const char* portName) {
    static std::optional<camera::FunctionAddress> slot;
    // The folder is made before the camera library is bound and opened: a session that cannot be
    // recorded stops, and one whose library cannot be used has the reason recorded.
    recordFolder();
    const auto function = bound<InitFunction>(slot, "CAM_Init");
    recordLine("CAM_Init begin");
    // Read before the call: the name is only valid during it, and the library may change it.
    const std::string port =
        call_log::hexBytesThroughNul(portName, call_log::kLongestLoggedPortName);
    const Stopwatch watch;
    const std::int32_t result = forwarded("CAM_Init", [&] { return function(portName); });
    record("CAM_Init port=" + port, result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_ClosePort() {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<NoArgumentFunction>(slot, "CAM_ClosePort");
    recordLine("CAM_ClosePort begin");
    const Stopwatch watch;
    const std::int32_t result = forwarded("CAM_ClosePort", [&] { return function(); });
    record("CAM_ClosePort", result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_TrackLight(std::uint32_t lightCommand) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<TrackLightFunction>(slot, "CAM_TrackLight");
    recordLine("CAM_TrackLight begin");
    const Stopwatch watch;
    // The whole argument word goes on, the undefined upper bits included.
    const std::int32_t result = forwarded("CAM_TrackLight", [&] { return function(lightCommand); });
    record("CAM_TrackLight light=" + std::to_string(lightCommand & 0xFF), result,
           watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Ping() {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<NoArgumentFunction>(slot, "CAM_Ping");
    recordLine("CAM_Ping begin");
    const Stopwatch watch;
    const std::int32_t result = forwarded("CAM_Ping", [&] { return function(); });
    record("CAM_Ping", result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_DumpFrame(std::uint8_t* buffer) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<DumpFrameFunction>(slot, "CAM_DumpFrame");
    recordLine("CAM_DumpFrame begin");
    const bool zeroOnEntry = call_log::allZero(buffer, kDumpBufferSize);
    const Stopwatch watch;
    const std::int32_t result = forwarded(
        "CAM_DumpFrame", [&] { return function(buffer); }, buffer);
    const long long callMicroseconds = watch.microseconds();
    const Stopwatch saving;
    const std::string dump = saveDump(buffer);
    const long long savingMicroseconds = saving.microseconds();
    record(std::string("CAM_DumpFrame zero=") + (zeroOnEntry ? "1" : "0"), result, callMicroseconds,
           " dump=" + (dump.empty() ? std::string("(not saved)") : dump) +
               " saved-in=" + std::to_string(savingMicroseconds) + "us");
    return result;
}

}  // extern "C"
