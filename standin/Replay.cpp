#include "Replay.h"

#include <windows.h>

#include <map>
#include <vector>

#include "CameraFunctions.h"
#include "RecordedSession.h"
#include "StandInLog.h"
#include "ProcessEnd.h"
#include "StandInSettings.h"
#include "Win32Environment.h"

namespace standin {
namespace {

using camera::kDumpBufferSize;

// A recording as the replay reads it: its calls function by function in call order, and the
// function the session ended inside (the recorded library crashed there), with its exception
// where the recording says it.
struct Recording {
    std::map<std::string, std::vector<RecordedCall>> calls;
    std::string endedInside;
    std::optional<recording::RecordedException> exception;
    // The library ended the program inside that call, with this exit code when it is known.
    bool libraryExited = false;
    std::optional<std::uint32_t> exitCode;
    // A thread of the recorded library's own crashed after this many calls had returned; the
    // exception is the one above.
    std::optional<std::size_t> threadCrashAfterCalls;
    // Why the recording cannot be replayed; empty when it can.
    std::wstring problem;
};

std::wstring widened(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // log fields are ASCII
}

// The whole of a file, however its path is spelt; nothing when it cannot be read or holds more
// than `largest` bytes.
std::optional<std::string> fileText(const std::wstring& path,
                                    std::uint64_t largest = recording::kLargestCallLogBytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) > largest) {
        CloseHandle(file);
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    DWORD read = 0;
    bool failed = false;
    while (!(failed = !ReadFile(file, chunk, sizeof chunk, &read, nullptr)) && read > 0) {
        text.append(chunk, read);
    }
    CloseHandle(file);
    return failed ? std::nullopt : std::optional(text);
}

Recording readRecording(const std::wstring& folder) {
    Recording recording;
    const std::wstring logPath = folder + L"\\calls.log";
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (GetFileAttributesExW(logPath.c_str(), GetFileExInfoStandard, &attributes) &&
        ((static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow) >
            recording::kLargestCallLogBytes) {
        recording.problem = L"The recording's call log " + logPath +
                            L" is far larger than a session records: it is no recording of one.";
        return recording;
    }
    const std::optional<std::string> log = fileText(logPath);
    if (!log) {
        recording.problem = L"The recording's call log " + logPath + L" cannot be read.";
        return recording;
    }
    const recording::RecordedSession session = recording::readRecordedSession(*log);
    switch (session.problem) {
        case recording::Problem::notACallLine:
            recording.problem = L"Line " + std::to_wstring(session.problemLine) + L" of " +
                                logPath + L" is no call line: " + widened(session.problemText);
            return recording;
        case recording::Problem::outOfOrder:
            recording.problem = L"The lines of " + logPath + L" are out of order at line " +
                                std::to_wstring(session.problemLine) + L".";
            return recording;
        case recording::Problem::noCalls:
            recording.problem = L"The recording " + folder + L" holds no call to replay.";
            return recording;
        case recording::Problem::none:
            break;
    }
    for (const recording::RecordedCall& recorded : session.calls) {
        RecordedCall call = {recorded.result, recorded.milliseconds, {}, {}};
        const std::wstring line = L"line " + std::to_wstring(recorded.line) + L" of " + logPath;
        switch (recorded.dump) {
            case recording::DumpKept::saved:
                call.dump = folder + L"\\" + widened(recorded.dumpName);
                break;
            case recording::DumpKept::notSaved:
                call.noDump = L"The recording library could not save this dump's buffer (" + line +
                              L" says \"(not saved)\").";
                break;
            case recording::DumpKept::unsaid:
                call.noDump =
                    L"This dump's line was cut before it named the dump's buffer (" + line + L").";
                break;
            case recording::DumpKept::notADump:
                break;
        }
        recording.calls[recorded.function].push_back(call);
    }
    recording.endedInside = session.endedInside;
    recording.exception = session.exception;
    recording.libraryExited = session.ending == recording::Ending::libraryExited;
    recording.exitCode = session.exitCode;
    if (session.ending == recording::Ending::threadCrashed) {
        recording.threadCrashAfterCalls = session.threadCrashAfterCalls;
    }
    return recording;
}

// The recording's folder, as given: a path in any characters.
std::wstring replayFolder() {
    return win32::wideEnvironmentSetting(L"KIV_REPLAY");
}

// What the program is to report of a replayed crash: when the recording says which exception
// the library died of, that one, raised with the recorded address; when it does not (the library
// ended the program through abort(), or the recording library was an older one), a box says so
// first, and the exception raised is the replay's own.
constexpr DWORD kUnrecordedCrashCode = 0xE04B4956;

[[noreturn]] void crashAsRecorded(const char* function,
                                  const std::optional<recording::RecordedException>& exception,
                                  const void* buffer) {
    if (exception) {
        logLine(std::string(function) + " raises the recorded exception");
        const ULONG_PTR address =
            buffer == nullptr
                ? exception->address
                : recording::replayedFaultAddress(
                      *exception,
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer)));
        const ULONG_PTR parameters[2] = {exception->access, address};
        RaiseException(exception->code, EXCEPTION_NONCONTINUABLE, exception->hasAccess ? 2 : 0,
                       exception->hasAccess ? parameters : nullptr);
    } else {
        logLine(std::string(function) + " crashes where the recorded library crashed");
        const std::wstring text =
            L"The recorded session ended inside " + widened(function) +
            L": the recorded library crashed there, but the recording does not say how (it "
            L"ended the program through abort(), or an older recording library recorded it)."
            L"\r\n\r\nThe replay ends inside the same call, with an exception of its own "
            L"(E04B4956) that stands for the unrecorded one.";
        MessageBoxW(nullptr, text.c_str(), L"Camera library replay", MB_OK | MB_ICONERROR);
        RaiseException(kUnrecordedCrashCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    // A raise that a handler continued from: the call still never returns.
    win32::waitForGood();
}

// A thread of the replay's own raises the exception a thread of the recorded library died of.
DWORD WINAPI crashLikeTheRecordedThread(void* exception) {
    const auto* recorded = static_cast<const recording::RecordedException*>(exception);
    logLine("thread raises the recorded exception");
    const ULONG_PTR parameters[2] = {recorded->access, recorded->address};
    RaiseException(recorded->code, EXCEPTION_NONCONTINUABLE, recorded->hasAccess ? 2 : 0,
                   recorded->hasAccess ? parameters : nullptr);
    return 0;
}

}  // namespace

bool replaying() {
    return !replayFolder().empty();
}

std::int32_t replayFailure(const char* function, const std::wstring& why) {
    logLine(std::string(function) + " not in the recording -> 0");
    const std::wstring text = why + L"\r\n\r\n" + widened(function) +
                              L" returns 0: this answer is not the recorded library's.";
    MessageBoxW(nullptr, text.c_str(), L"Camera library replay", MB_OK | MB_ICONERROR);
    return 0;
}

std::optional<RecordedCall> replayCall(const char* function, const void* buffer) {
    static const Recording recording = readRecording(replayFolder());
    static std::map<std::string, std::size_t> callsSoFar;
    if (!recording.problem.empty()) {
        replayFailure(function, recording.problem);
        return std::nullopt;
    }
    const auto found = recording.calls.find(function);
    const std::size_t recorded = found == recording.calls.end() ? 0 : found->second.size();
    std::size_t& next = callsSoFar[function];
    if (next >= recorded) {
        if (recording.endedInside == function && next == recorded && recording.libraryExited) {
            // No crash: the recorded library ended the program here, and so does the replay.
            logLine(std::string(function) + " ends the program as the recorded library did");
            ExitProcess(recording.exitCode.value_or(1));
        }
        if (recording.endedInside == function && next == recorded) {
            crashAsRecorded(function, recording.exception, buffer);
        }
        replayFailure(function, L"The recording holds " + std::to_wstring(recorded) + L" " +
                                    widened(function) + L" calls, and this is call " +
                                    std::to_wstring(next + 1) + L".");
        ++next;
        return std::nullopt;
    }
    const RecordedCall& call = found->second[next];
    ++next;
    if (setting("KIV_REPLAY_TIMING") == "1" && call.milliseconds > 0) {
        Sleep(call.milliseconds);
    }
    // Where a thread of the recorded library crashed, after this call, one of the replay's does.
    static std::size_t answered = 0;
    if (++answered == recording.threadCrashAfterCalls && recording.exception) {
        CreateThread(nullptr, 0, crashLikeTheRecordedThread,
                     const_cast<recording::RecordedException*>(&*recording.exception), 0, nullptr);
    }
    return call;
}

bool copyRecordedDump(const std::wstring& path, std::uint8_t* buffer) {
    const std::optional<std::string> bytes = fileText(path, kDumpBufferSize);
    if (!bytes || bytes->size() != kDumpBufferSize) {
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), buffer);
    return true;
}

}  // namespace standin
