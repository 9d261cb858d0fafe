#include "RecordingLog.h"

#include "CallLog.h"
#include "RecorderStop.h"
#include "RecordingFolder.h"

namespace recorder {
namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

bool recordingStopped() {
    return recordingState().stopped;
}

}  // namespace recorder
