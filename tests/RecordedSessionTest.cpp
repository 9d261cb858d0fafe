// The reading of a recording's call log that the replay and run.sh's check share: each kind of
// line, the ways a log ends, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "RecordedSession.h"

namespace {

using recording::DumpKept;
using recording::Ending;
using recording::Problem;
using recording::readRecordedSession;

// Log lines as the recording library writes them, CR LF ended.
std::string lines(std::initializer_list<const char*> texts) {
    // The last text gets its line end too, so a log whose last line was cut short is made by
    // adding the unfinished text after this call, as LastLineCutBeforeItsDump does.
    std::string log;
    for (const char* text : texts) {
        log += text;
        log += "\r\n";
    }
    return log;
}

// Eight lines but four calls: a begin line and the line with its result make one call. The leading
// numbers are times, which may jump, as from 202 to 3200, but not run backwards.
const std::string kWholeSession = lines({
    "100 CAM_Init begin",
    "101 CAM_Init port=43 4F 4D 31 00 -> 1 took=1ms",
    "200 CAM_Ping begin",
    "201 CAM_Ping -> 1 took=0ms",
    "202 CAM_DumpFrame begin",
    "3200 CAM_DumpFrame zero=1 -> 1 took=2998ms dump=dump-0001.bin saved-in=210us",
    "4000 CAM_ClosePort begin",
    "4001 CAM_ClosePort -> 1 took=0ms",
});

TEST(RecordedSessionTest, AWholeSessionIsReadCallByCall) {
    const auto session = readRecordedSession(kWholeSession);
    ASSERT_EQ(session.problem, Problem::none);
    ASSERT_EQ(session.calls.size(), 4u);
    EXPECT_EQ(session.calls[0].function, "CAM_Init");
    EXPECT_EQ(session.calls[0].result, 1);
    EXPECT_EQ(session.calls[2].function, "CAM_DumpFrame");
    EXPECT_EQ(session.calls[2].milliseconds, 2998u);
    EXPECT_EQ(session.calls[2].dump, DumpKept::saved);
    EXPECT_EQ(session.calls[2].dumpName, "dump-0001.bin");
    EXPECT_EQ(session.calls[2].line, 6u);
    EXPECT_EQ(session.calls[1].dump, DumpKept::notADump);
    EXPECT_EQ(session.pings, 1u);
    EXPECT_EQ(session.dumps, 1u);
    EXPECT_EQ(session.lights, 0u);
    EXPECT_EQ(session.longestMilliseconds, 2998u);
    // Here the return of CAM_ClosePort is the very end of the log. The log of NulTailAfterTheClose
    // has the same last call with NULs behind it, and counts as cut.
    EXPECT_EQ(session.ending, Ending::whole);
    EXPECT_EQ(session.lastLine, 8u);
    EXPECT_FALSE(session.exception.has_value());
    EXPECT_FALSE(session.nulTail);
}

// How a log ends, and what the replay is to make of its last call.
struct EndingCase {
    const char* name;
    std::string log;
    Ending ending;
    std::size_t lastLine;
    // The function whose begin line has no result after it; empty when the last call returned.
    const char* endedInside;
    // Of the last call that returned: in InsideADumpWithItsException that is CAM_Init, hence
    // notADump. Not compared where no call returned.
    DumpKept lastDump;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordedSessionEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(RecordedSessionEndingTest, SaysHowTheSessionEnded) {
    const EndingCase& c = GetParam();
    const auto session = readRecordedSession(c.log);
    // A refused log has no ending to compare, so the test stops here and shows the refused line.
    ASSERT_EQ(session.problem, Problem::none) << session.problemLine << ": " << session.problemText;
    EXPECT_EQ(session.ending, c.ending);
    EXPECT_EQ(session.lastLine, c.lastLine);
    EXPECT_EQ(session.endedInside, c.endedInside);
    // InsideInit has no returned call, and back() on an empty vector is undefined.
    if (!session.calls.empty()) {
        EXPECT_EQ(session.calls.back().dump, c.lastDump);
    }
}

// The library's own end of the program is replayed as that end, with its exit code: a code that
// the recording does not say (an older recording library's line) is none, never a made-up one.
TEST(RecordedSessionTest, TheLibrarysEndOfTheProgramKeepsItsExitCode) {
    const auto withCode = readRecordedSession(
        lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_DumpFrame begin",
               "3 recorder: the library ended the program with exit code 4294967295 inside "
               "CAM_DumpFrame"}));
    ASSERT_EQ(withCode.ending, Ending::libraryExited);
    EXPECT_EQ(withCode.exitCode, std::optional<std::uint32_t>(4294967295U));
    EXPECT_FALSE(withCode.exception.has_value());
    const auto older = readRecordedSession(
        lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_DumpFrame begin",
               "3 recorder: the process ended inside CAM_DumpFrame, which never returned (the "
               "library ended the program)"}));
    ASSERT_EQ(older.ending, Ending::libraryExited);
    EXPECT_FALSE(older.exitCode.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RecordedSessionEndingTest,
    testing::Values(
        EndingCase{
            "CutAfterADump",
            lines({"1 CAM_Init begin", "2 CAM_Init port=00 -> 1 took=0ms", "3 CAM_DumpFrame begin",
                   "4 CAM_DumpFrame zero=1 -> 1 took=0ms dump=dump-0001.bin saved-in=1us"}),
            Ending::cut, 4, "", DumpKept::saved},
        EndingCase{"LastLineCutBeforeItsDump",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "3 CAM_DumpFrame begin"}) +
                       "4 CAM_DumpFrame zero=1 -> 1 took=2",
                   Ending::cut, 3, "", DumpKept::unsaid},
        EndingCase{"ADumpNotSaved",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "3 CAM_DumpFrame begin",
                          "4 CAM_DumpFrame zero=1 -> 1 took=0ms dump=(not saved) saved-in=9us"}),
                   Ending::cut, 3, "", DumpKept::notSaved},
        EndingCase{"InsideInit", lines({"1 CAM_Init begin"}), Ending::insideACall, 1, "CAM_Init",
                   DumpKept::notADump},
        EndingCase{"InsideADumpWithItsException",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_DumpFrame begin",
                          "3 CAM_DumpFrame exception code=C0000005 at=0x6B401234 "
                          "address=0x00000010 access=write"}),
                   Ending::insideACall, 3, "CAM_DumpFrame", DumpKept::notADump},
        // A thread of the library's own crashed between calls: the session ends there.
        EndingCase{"AThreadOfTheLibrarysCrashed",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_Ping -> 1 took=0ms",
                          "3 thread exception code=C0000005 at=0x6B401234 "
                          "address=0x00000020 access=write"}),
                   Ending::threadCrashed, 3, "", DumpKept::notADump},
        // The library ended the process inside a call: the recording library says so, as the
        // last line, with the exit code (an older one without it).
        EndingCase{"TheLibraryEndedTheProgramInsideADump",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_DumpFrame begin",
                          "3 recorder: the library ended the program with exit code 7 inside "
                          "CAM_DumpFrame"}),
                   Ending::libraryExited, 3, "CAM_DumpFrame", DumpKept::notADump},
        EndingCase{"TheProcessEndedInsideADumpInAnOlderRecording",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_DumpFrame begin",
                          "3 recorder: the process ended inside CAM_DumpFrame, which never "
                          "returned (the library ended the program)"}),
                   Ending::libraryExited, 3, "CAM_DumpFrame", DumpKept::notADump},
        // Between calls, on a thread of the library's own: no call to end inside.
        EndingCase{"TheLibraryEndedTheProgramBetweenCalls",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms",
                          "3 recorder: the library ended the program with exit code 7 between "
                          "calls"}),
                   Ending::cut, 2, "", DumpKept::notADump},
        // A last line without its line end was cut as it was written: a call's begin, or its
        // exception, that the write did not finish says that the session was cut, not that the
        // library crashed.
        EndingCase{"ABeginCutAsItWasWritten",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_Ping -> 1 took=0ms"}) +
                       "3 CAM_DumpFrame begin",
                   Ending::cut, 3, "", DumpKept::notADump},
        EndingCase{"AnExceptionCutAsItWasWritten",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_DumpFrame begin"}) +
                       "3 CAM_DumpFrame exception code=C0000005 at=0x6B401234 "
                       "address=0x00000010 access=write",
                   Ending::cut, 3, "", DumpKept::notADump},
        EndingCase{"RecordingStopped",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms",
                          "2 recorder: recording stopped here; a line could not be written "
                          "(system error 112)"}),
                   Ending::stopped, 2, "", DumpKept::notADump},
        EndingCase{"NulTailOfAPowerCut",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_Ping begin"}) +
                       std::string(4096, '\0'),
                   Ending::insideACall, 2, "CAM_Ping", DumpKept::notADump},
        EndingCase{"NulTailAfterTheClose",
                   lines({"1 CAM_Init port=00 -> 1 took=0ms", "2 CAM_ClosePort -> 1 took=0ms"}) +
                       std::string(100, '\0'),
                   Ending::cut, 2, "", DumpKept::notADump}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(RecordedSessionTest, TheRecordedExceptionIsRead) {
    const auto violation =
        readRecordedSession(lines({"1 CAM_DumpFrame begin",
                                   "2 CAM_DumpFrame exception code=C0000005 at=0x6B401234 "
                                   "address=0x00000010 access=write"}));
    ASSERT_TRUE(violation.exception.has_value());
    EXPECT_EQ(violation.exception->code, 0xC0000005u);
    EXPECT_EQ(violation.exception->codeAddress, 0x6B401234u);
    EXPECT_TRUE(violation.exception->hasAccess);
    EXPECT_EQ(violation.exception->address, 0x10u);
    EXPECT_EQ(violation.exception->access, 1u);

    const auto division = readRecordedSession(
        lines({"1 CAM_Ping begin", "2 CAM_Ping exception code=C0000094 at=0x6B400010"}));
    ASSERT_TRUE(division.exception.has_value());
    EXPECT_EQ(division.exception->code, 0xC0000094u);
    EXPECT_FALSE(division.exception->hasAccess);

    // A thread's, with how many calls had returned before it.
    const auto thread = readRecordedSession(
        lines({"1 CAM_Init port=00 -> 1 took=0ms",
               "2 thread exception code=C0000005 at=0x77001000 address=0x00000020 "
               "access=write"}));
    ASSERT_TRUE(thread.exception.has_value());
    EXPECT_EQ(thread.exception->address, 0x20u);
    EXPECT_EQ(thread.threadCrashAfterCalls, 1u);
    EXPECT_EQ(thread.ending, recording::Ending::threadCrashed);

    // A crash the recording does not say the kind of: only its call.
    const auto unsaid = readRecordedSession(lines({"1 CAM_Ping begin"}));
    EXPECT_EQ(unsaid.endedInside, "CAM_Ping");
    EXPECT_FALSE(unsaid.exception.has_value());
}

// A dump's fault is recorded with the frame buffer the call was given; a recording made before
// that has none, and a buffer that is no address makes the line no call line.
TEST(RecordedSessionTest, ADumpsExceptionIsReadWithItsBuffer) {
    const auto withBuffer = readRecordedSession(
        lines({"1 CAM_DumpFrame begin",
               "2 CAM_DumpFrame exception code=C0000005 at=0x6B401234 address=0x01C7B000 "
               "access=write buffer=0x01B60010"}));
    ASSERT_TRUE(withBuffer.exception.has_value());
    EXPECT_TRUE(withBuffer.exception->hasBuffer);
    EXPECT_EQ(withBuffer.exception->buffer, 0x01B60010u);
    EXPECT_EQ(withBuffer.exception->address, 0x01C7B000u);

    const auto division = readRecordedSession(
        lines({"1 CAM_DumpFrame begin",
               "2 CAM_DumpFrame exception code=C0000094 at=0x6B400010 buffer=0x01B60010"}));
    ASSERT_TRUE(division.exception.has_value());
    EXPECT_TRUE(division.exception->hasBuffer);
    EXPECT_FALSE(division.exception->hasAccess);

    const auto older =
        readRecordedSession(lines({"1 CAM_DumpFrame begin",
                                   "2 CAM_DumpFrame exception code=C0000005 at=0x6B401234 "
                                   "address=0x01C7B000 access=write"}));
    ASSERT_TRUE(older.exception.has_value());
    EXPECT_FALSE(older.exception->hasBuffer);

    const auto garbled = readRecordedSession(
        lines({"1 CAM_DumpFrame begin",
               "2 CAM_DumpFrame exception code=C0000005 at=0x6B401234 buffer=0xZZ"}));
    EXPECT_EQ(garbled.problem, recording::Problem::notACallLine);
}

// The replay's buffer lies elsewhere than the recorded one: a fault near the recorded buffer
// moves with it, on either side; any other address stays as recorded.
TEST(RecordedSessionTest, AReplayedFaultNearTheBufferLiesWhereItLayRelativeToIt) {
    struct Case {
        const char* name;
        bool hasBuffer;
        std::uint32_t recordedBuffer;
        std::uint32_t recordedAddress;
        std::uint32_t replayBuffer;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // 0x1C7B000 - 0x1B60010 = 0x11AFF0 bytes past the start: 40001 bytes, the guard, and
        // into the inaccessible megabyte.
        {"past the end", true, 0x01B60010, 0x01C7B000, 0x02A40010, 0x02B5B000},
        {"before the start", true, 0x01B60010, 0x01B5F000, 0x00A40010, 0x00A3F000},
        {"a null pointer's field", true, 0x01B60010, 0x00000010, 0x02A40010, 0x00000010},
        {"another module's memory", true, 0x01B60010, 0x6B401234, 0x02A40010, 0x6B401234},
        {"five megabytes past the end, something else's", true, 0x01B60010, 0x02070010, 0x02A40010,
         0x02070010},
        {"recorded without the buffer", false, 0, 0x01C7B000, 0x02A40010, 0x01C7B000},
    };
    for (const Case& c : cases) {
        recording::RecordedException exception;
        exception.code = 0xC0000005;
        exception.hasAccess = true;
        exception.access = 1;
        exception.address = c.recordedAddress;
        exception.hasBuffer = c.hasBuffer;
        exception.buffer = c.recordedBuffer;
        EXPECT_EQ(recording::replayedFaultAddress(exception, c.replayBuffer), c.expected) << c.name;
    }
}

struct RefusedCase {
    const char* name;
    std::string log;
    Problem problem;
    // 0 where the log as a whole is refused and not one line of it, as with noCalls.
    std::size_t line;
    const char* shown;  // the line as the check shows it; nullptr where none is shown
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordedSessionRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RecordedSessionRefusedTest, IsRefusedAtItsLine) {
    const RefusedCase& c = GetParam();
    const auto session = readRecordedSession(c.log);
    EXPECT_EQ(session.problem, c.problem);
    EXPECT_EQ(session.problemLine, c.line);
    if (c.shown != nullptr) {
        EXPECT_EQ(session.problemText, c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, RecordedSessionRefusedTest,
    testing::Values(
        RefusedCase{"RandomBytes", std::string("\x8f\x13 \xff\x01garbage\n", 13),
                    Problem::notACallLine, 1, "\\x8F\\x13 \\xFF\\x01garbage"},
        RefusedCase{"BinaryAfterAGoodStart", "1 CAM_Ping -> 1\r\n2 CAM_Ping\x01 -> 1\r\n",
                    Problem::notACallLine, 2, "2 CAM_Ping\\x01 -> 1"},
        RefusedCase{"NulInsideTheLog",
                    lines({"1 CAM_Ping -> 1"}) + std::string(3, '\0') + lines({"2 CAM_Ping -> 1"}),
                    Problem::notACallLine, 2, nullptr},
        RefusedCase{"NoTimestamp", lines({"CAM_Ping -> 1"}), Problem::notACallLine, 1,
                    "CAM_Ping -> 1"},
        RefusedCase{"NotACameraFunction", lines({"1 CAM_Ping -> 1", "2 Something -> 1"}),
                    Problem::notACallLine, 2, "2 Something -> 1"},
        RefusedCase{"ResultNotANumber", lines({"1 CAM_Ping -> one"}), Problem::notACallLine, 1,
                    nullptr},
        RefusedCase{"ExceptionCodeCut", lines({"1 CAM_Ping exception code=C00005 at=0x00000001"}),
                    Problem::notACallLine, 1, nullptr},
        RefusedCase{"DumpOfAnotherName",
                    lines({"1 CAM_DumpFrame zero=1 -> 1 took=0ms dump=..\\..\\x.bin"}),
                    Problem::notACallLine, 1, nullptr},
        RefusedCase{"OutOfOrder", lines({"5 CAM_Ping -> 1", "", "4 CAM_Ping -> 1"}),
                    Problem::outOfOrder, 3, nullptr},
        RefusedCase{"NoCallsAtAll", lines({"1 recorder: cannot load the camera's library"}),
                    Problem::noCalls, 0, nullptr},
        RefusedCase{"Empty", "", Problem::noCalls, 0, nullptr},
        RefusedCase{"BeginsWithNoReturn", lines({"1 CAM_Init begin", "2 CAM_Ping begin"}),
                    Problem::noCalls, 0, nullptr},
        RefusedCase{"OnlyNuls", std::string(512, '\0'), Problem::noCalls, 0, nullptr}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
