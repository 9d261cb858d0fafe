#pragma once

#include <cstdint>
#include <optional>
#include <string>

// KIV_REPLAY: the stand-in answers as a recorded session did, from the recording's calls.log and
// its dumps, and crashes where the recorded library crashed.
namespace standin {

bool replaying();

// One call of a recording, as its log line tells it.
struct RecordedCall {
    std::int32_t result;
    unsigned long milliseconds;
    std::wstring dump;  // the buffer CAM_DumpFrame left, a file of the recording; or ""
    // Why a dump's buffer is not in the recording; empty when it is, or the call is no dump.
    std::wstring noDump;
};

// The next recorded call of a function, waited out when the timing is replayed too; nothing
// when the recording holds no more calls of it (the failure is then said and answered). Where
// the recorded session ended inside this call, the call crashes as the recorded library did, at
// the place relative to BUFFER where a fault lay relative to the recorded call's buffer.
std::optional<RecordedCall> replayCall(const char* function, const void* buffer = nullptr);

// A replay that cannot answer as the recording did says so in a box of its own, and the call
// returns 0: a made-up answer would look like the camera's.
std::int32_t replayFailure(const char* function, const std::wstring& why);

// Leaves the recorded buffer of a dump; false when its file cannot be read whole.
bool copyRecordedDump(const std::wstring& path, std::uint8_t* buffer);

}  // namespace standin
