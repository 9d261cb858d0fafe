// A camera library that goes wrong inside its own calls, played by the stand-in: it writes just
// outside the dump buffer, or crashes in one of its functions in one of the ways libraries do.
// Each is reported in the program's box, naming the library, the function and the exception,
// and the program ends with exit code 1, not with a crash. A library that handles its own
// faults, or needs an aligned buffer, works.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "ProgramFixture.h"
#include "TestFiles.h"
#include "Win32Text.h"

namespace {

constexpr DWORD kStepTimeoutMs = 30000;

// When the library call is made: at start (CAM_Init), on a button, or at the window's close.
enum class Moment { Start, DumpFrame, LightOn, Close };

struct FaultCase {
    const char* name;
    const char* program;
    Moment moment;
    driver::Environment settings;
    const char* report;  // a part of the report; nullptr when the library works
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class LibraryFaultTest : public ProgramFixture, public testing::WithParamInterface<FaultCase> {};

TEST_P(LibraryFaultTest, AFaultInsideTheLibraryIsReportedAndOnlyThere) {
    const FaultCase& c = GetParam();
    // The library's detach code must not run after a crash: it would run while the crashed
    // thread holds the library's locks.
    driver::Environment settings = c.settings;
    settings.emplace_back("KIV_LOG_DETACH", "1");
    start(c.program, settings);
    const std::string programName =
        std::string(c.program).substr(0, std::string(c.program).find('.'));
    if (c.moment != Moment::Start) {
        ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    }
    switch (c.moment) {
        case Moment::Start:
            break;
        case Moment::DumpFrame:
            program->click(program->control(IDC_DF));
            break;
        case Moment::LightOn:
            program->click(program->control(IDC_LIGHTON));
            break;
        case Moment::Close:
            PostMessageA(program->form(), WM_CLOSE, 0, 0);
            break;
    }

    if (c.report == nullptr) {
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            return program->text(program->control(IDC_TEXT1)) ==
                   "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete";
        })) << "the dump did not complete";
        EXPECT_FALSE(program->findMessageBox().has_value());
        EXPECT_EQ(program->close(kExitTimeoutMs), std::optional<DWORD>(0));
        // After a clean close the detach code runs, last, after the port's one close.
        const std::vector<std::string> calls = loggedCallTexts();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.back(), "detach");
        EXPECT_THAT(calls[calls.size() - 2], testing::StartsWith("CAM_ClosePort"));
        EXPECT_EQ(std::count_if(
                      calls.begin(), calls.end(),
                      [](const std::string& call) { return call.rfind("CAM_ClosePort", 0) == 0; }),
                  1);
        return;
    }
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report; the program "
                                 << (program->running()
                                         ? std::string("still runs")
                                         : "ended with exit code " +
                                               std::to_string(program->waitForExit(0).value_or(0)));
    EXPECT_EQ(box->caption, programName);
    EXPECT_THAT(box->text, testing::HasSubstr(c.report));
    const bool reportsTheBuffer = std::string(c.report).find("frame buffer") != std::string::npos;
    if (!reportsTheBuffer) {
        // Every other access violation is no overrun.
        EXPECT_THAT(box->text, testing::Not(testing::HasSubstr("frame buffer")));
    }
    const bool crashed =
        std::string(c.report).find(" crashed in ") != std::string::npos ||
        std::string(c.report).find(" gave up in ") != std::string::npos ||
        std::string(c.report).find(" ended the program's thread ") != std::string::npos;
    if (crashed) {
        // No owner: the form's thread waits in the crashed call (or is gone), and would answer
        // no message.
        EXPECT_EQ(GetWindow(box->window, GW_OWNER), nullptr);
    }
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1))
        << "the program did not end with its own failure";
    const std::vector<std::string> calls = loggedCallTexts();
    EXPECT_TRUE(
        std::none_of(calls.begin(), calls.end(),
                     [](const std::string& call) { return call.rfind("CAM_ClosePort", 0) == 0; }) ||
        c.moment == Moment::Close)
        << "a library call after the crash";
    if (crashed) {
        // (A library that wrote past the buffer and returned holds nothing: the program ends
        // as on any of its own errors.)
        EXPECT_THAT(calls, testing::Not(testing::Contains("detach")))
            << "the library's detach code ran after the crash";
    }
}

// While a crash report is up, a fault on another thread (here one of the library's own) waits:
// the report stays until the user has read it, nothing more is shown, and the program then
// ends with exit code 1.
TEST_F(ProgramFixture, ASecondFaultWhileACrashIsReportedLeavesTheReportUp) {
    start("framedemo.exe", {{"KIV_CRASH", "access-violation"}, {"KIV_CRASH_AGAIN_MS", "500"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_DF));
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report of the first crash";
    EXPECT_THAT(box->text, testing::HasSubstr("crashed in CAM_DumpFrame"));
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        const std::vector<std::string> calls = loggedCallTexts();
        return std::find(calls.begin(), calls.end(), "thread fault") != calls.end();
    })) << "the library's thread did not fault";
    Sleep(kNothingHappensMs);
    ASSERT_TRUE(program->running()) << "the second fault ended the program under the report";
    EXPECT_TRUE(program->findMessageBox().has_value()) << "the report went";
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// The report stays in front of every window, the stuck one included, and belongs to none: the
// box is topmost. Wine does not make a message box topmost for MB_TOPMOST, so there the test is
// skipped, with the reason.
TEST_F(ProgramFixture, TheCrashReportIsTopmostAndOwnedByNoWindow) {
    if (const std::string wine = test_files::wineVersion(); !wine.empty()) {
        GTEST_SKIP() << "Wine " << wine
                     << " does not set WS_EX_TOPMOST on a box shown with MB_TOPMOST; this shows "
                        "only on Windows";
    }
    start("framedemo.exe", {{"KIV_CRASH", "access-violation"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_DF));
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    EXPECT_NE(GetWindowLongA(box->window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetWindow(box->window, GW_OWNER), nullptr);
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// A library written against a heap buffer that reads a file (a port) with a length of its own
// straight into the 40001-byte buffer, with one real ReadFile. Windows checks that the whole
// length can be written before it reads: a read longer than the buffer and the 64 KiB of slack
// that follow it fails with ERROR_NOACCESS (998), the buffer untouched, and the dump says FAILED;
// a 64 KiB read that brings a short frame fits in the slack and shows the picture. Wine's ReadFile
// writes what it reads until it meets the no-access page past the slack, with no check first (the
// stand-in's KIV_READ_LENGTH imitates Windows there): the long read is skipped under Wine.
struct RealReadCase {
    const char* name;
    std::size_t length;
    std::vector<unsigned char> file;
    bool onlyOnWindows;
    const char* logLine;
    const char* log;
};

void PrintTo(const RealReadCase& c, std::ostream* out) {
    *out << c.name;
}

class RealReadTest : public ProgramFixture, public testing::WithParamInterface<RealReadCase> {};

TEST_P(RealReadTest, AReadWithALengthOfTheLibrarysOwnIsCheckedAsWindowsChecksIt) {
    const RealReadCase& c = GetParam();
    if (const std::string wine = test_files::wineVersion(); !wine.empty() && c.onlyOnWindows) {
        GTEST_SKIP() << "Wine " << wine
                     << "'s ReadFile does not check the whole length before it reads (the "
                        "KIV_READ_LENGTH rows imitate Windows); this shows only on Windows";
    }
    start("framedemo.exe",
          {{"KIV_READ_FILE", frameFile(c.file)}, {"KIV_READ_LENGTH", std::to_string(c.length)}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_DF));
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return program->text(program->control(IDC_TEXT1)) == c.log;
    })) << program->text(program->control(IDC_TEXT1));
    EXPECT_FALSE(program->findMessageBox().has_value()) << "the buffer was written past its end";
    EXPECT_THAT(loggedCallTexts(), testing::Contains(c.logLine));
    closeCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    RealRead, RealReadTest,
    testing::Values(
        // Past the buffer (40001), its alignment (15) and the slack (65536).
        RealReadCase{"LongerThanTheBufferAndItsSlackFails", 128 * 1024,
                     std::vector<unsigned char>(128 * 1024, 0xAA), true,
                     "CAM_DumpFrame read 0 bytes: error 998",
                     "Ping....OK\r\nDumping Frame....FAILED\r\n"},
        // A frame start, one red pixel and the frame end.
        RealReadCase{"SixtyFourKiBOfAShortFrameSucceeds",
                     64 * 1024,
                     {0, 1, 200, 0, 0, 3},
                     false,
                     "CAM_DumpFrame read 6 bytes: error 0",
                     "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete"}),
    [](const testing::TestParamInfo<RealReadCase>& info) { return info.param.name; });

// A library that crashes while it holds the lock of the process heap, which the report's box
// needs: the box may never come, and the crashed thread waits for it about ten seconds, then
// ends the program with exit code 1. Nothing hangs, and no library call follows.
TEST_F(ProgramFixture, ACrashWhoseReportCannotBeShownEndsTheProgramAfterAWhile) {
    // A report that cannot be shown is written to this file instead.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring reportFile = std::wstring(temp) + L"framedemo-crash-report.txt";
    DeleteFileW(reportFile.c_str());
    start("framedemo.exe", {{"KIV_CRASH", "holding-the-heap"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_DF));
    std::optional<DWORD> exitCode;
    bool shown = false;
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        if (const std::optional<driver::MessageBoxInfo> box = program->findMessageBox()) {
            // The system could show it after all: it says what it says of any crash.
            EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll crashed in CAM_DumpFrame"));
            program->pressOk(*box);
            shown = true;
        }
        exitCode = program->waitForExit(0);
        return exitCode.has_value();
    })) << "the program hung";
    EXPECT_EQ(exitCode, std::optional<DWORD>(1));
    if (!shown) {
        const std::vector<std::string> lines =
            test_files::readLines(win32::narrowText(reportFile, CP_UTF8));
        ASSERT_FALSE(lines.empty()) << "no report, neither in a box nor in the file";
        EXPECT_THAT(lines[0], testing::HasSubstr("framedemo: C:\\KIV.dll crashed in CAM_DumpFrame: "
                                                 "exception C0000005 at address 0x"));
    }
    DeleteFileW(reportFile.c_str());
    EXPECT_THAT(loggedCallTexts(),
                testing::Not(testing::Contains(testing::StartsWith("CAM_Close"))));
}

// A fault on a thread of the library's own, outside any call (a serial library's reading
// thread), is reported as the library's crash, with the same box; no library call follows, and
// the program ends with exit code 1.
TEST_F(ProgramFixture, AFaultOnALibrarysOwnThreadIsReportedAsTheLibrarys) {
    for (const char* programName : {"framedemo.exe", "lampdemo.exe"}) {
        SCOPED_TRACE(programName);
        DeleteFileA(logPath.c_str());
        start(programName, {{"KIV_THREAD_FAULT_MS", "300"}});
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kStepTimeoutMs);
        ASSERT_TRUE(box.has_value())
            << "no report; the program " << (program->running() ? "still runs" : "ended");
        const std::string name = programName;
        EXPECT_EQ(box->caption, name.substr(0, name.find('.')));
        EXPECT_THAT(box->text,
                    testing::HasSubstr("C:\\KIV.dll crashed in a thread of its own: access "
                                       "violation writing address 0x00000020 (exception "
                                       "C0000005)."));
        EXPECT_EQ(GetWindow(box->window, GW_OWNER), nullptr);
        program->pressOk(*box);
        EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
        EXPECT_THAT(loggedCallTexts(),
                    testing::ElementsAre(testing::StartsWith("CAM_Init "), "thread fault"))
            << "a library call after the crash";
    }
}

// A fault on a thread the library started is the library's wherever its code faulted: here inside
// the C runtime's memcpy, which the library's reading thread called. While the report is up the
// form still takes its input, but nothing it does reaches the library: a click starts no call,
// a close request closes no port, and the process ends with exit code 1 once the report is read,
// with no detach code run.
TEST_F(ProgramFixture, AFaultOnALibrarysThreadInsideTheRuntimeIsTheLibrarysAndStopsTheForm) {
    struct Case {
        const char* program;
        void (*act)(driver::RunningProgram& program);
    };
    const Case cases[] = {
        {"lampdemo.exe", [](driver::RunningProgram& p) { p.click(p.control(IDC_LIGHTON)); }},
        {"framedemo.exe",
         [](driver::RunningProgram& p) { PostMessageA(p.form(), WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        DeleteFileA(logPath.c_str());
        start(c.program, {{"KIV_THREAD_MEMCPY_FAULT_MS", "300"}, {"KIV_LOG_DETACH", "1"}});
        ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kStepTimeoutMs);
        ASSERT_TRUE(box.has_value())
            << "no report; the program " << (program->running() ? "still runs" : "ended");
        EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll crashed in a thread of its own: "
                                                  "access violation writing address"));
        // The C runtime's code faulted for the library: a system module, under system32 or,
        // on 64-bit Windows, SysWOW64, which the report does not blame.
        EXPECT_THAT(box->text, testing::Not(testing::HasSubstr("msvcrt")));
        c.act(*program);
        Sleep(kNothingHappensMs);
        EXPECT_TRUE(program->running()) << "the report went with the window";
        program->pressOk(*box);
        EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
        EXPECT_THAT(loggedCallTexts(),
                    testing::ElementsAre(testing::StartsWith("CAM_Init "), "thread copy"))
            << "a library call, or the library's detach code, after the crash";
    }
}

// A fault inside the C runtime's memcpy on a thread that no camera library's code started: the
// fault is blamed on the library whose code the thread ran, found on the thread's stack. A
// thread of the runtime's _beginthreadex starts in msvcrt.dll and one of the system's thread
// pool in ntdll.dll, yet both ran the camera library's code; a thread of another maker's library
// in the process is that library's, and names it alone.
TEST_F(ProgramFixture, AFaultInTheRuntimeIsBlamedOnTheLibraryWhoseCodeTheThreadRan) {
    const std::string otherMakers = test_files::buildFolder() + "\\OTHERMAKER.dll";
    struct Case {
        std::string through;
        std::string culprit;
    };
    const Case cases[] = {
        {"beginthreadex", "C:\\KIV.dll"},
        {"work-item", "C:\\KIV.dll"},
        {otherMakers, otherMakers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.through);
        DeleteFileA(logPath.c_str());
        start("framedemo.exe", {{"KIV_THREAD_MEMCPY_FAULT_MS", "300"},
                                {"KIV_THREAD_MEMCPY_FAULT_THROUGH", c.through}});
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kStepTimeoutMs);
        ASSERT_TRUE(box.has_value())
            << "no report; the program " << (program->running() ? "still runs" : "ended");
        EXPECT_THAT(box->text, testing::HasSubstr(c.culprit + " crashed in a thread of its own: "
                                                              "access violation writing address"));
        EXPECT_THAT(box->text, testing::Not(testing::HasSubstr("msvcrt")));
        if (c.culprit != "C:\\KIV.dll") {
            EXPECT_THAT(box->text, testing::Not(testing::HasSubstr("C:\\KIV.dll")));
        }
        program->pressOk(*box);
        EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
        EXPECT_THAT(loggedCallTexts(), testing::Contains(testing::StartsWith("CAM_")).Times(1))
            << "a library call after the crash";
    }
}

// A library thread's crash reported as the program ends (the port's close stops the thread,
// which faults as it stops): the port's close has returned, the window is gone, and the
// program's own end waits for the report, which stays until it is read; the exit code is 1.
TEST_F(ProgramFixture, ACrashReportedAsTheProgramEndsStaysUntilItIsRead) {
    for (const char* programName : {"framedemo.exe", "lampdemo.exe"}) {
        SCOPED_TRACE(programName);
        DeleteFileA(logPath.c_str());
        start(programName, {{"KIV_CLOSE_THREAD_FAULT", "1"}});
        ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
        PostMessageA(program->form(), WM_CLOSE, 0, 0);
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kStepTimeoutMs);
        ASSERT_TRUE(box.has_value())
            << "no report; the program " << (program->running() ? "still runs" : "ended");
        EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll crashed in a thread of its own"));
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            const std::vector<std::string> calls = loggedCallTexts();
            return !calls.empty() && calls.back() == "CAM_ClosePort -> 1";
        })) << "the port's close did not return";
        Sleep(kNothingHappensMs);
        EXPECT_TRUE(program->running()) << "the report went with the program's end";
        EXPECT_TRUE(program->findMessageBox().has_value()) << "the report went";
        program->pressOk(*box);
        EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
    }
}

// The session's end while a crash report is up: the form's thread waits in the crashed call and
// answers nothing, and no library call follows the crash, the port's close included.
TEST_F(ProgramFixture, ASessionEndWhileACrashIsReportedMakesNoLibraryCall) {
    start("lampdemo.exe", {{"KIV_CRASH", "access-violation"}, {"KIV_CRASH_IN", "CAM_TrackLight"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_LIGHTON));
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                        1000, &answer);
    SendMessageTimeoutA(program->form(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 1000,
                        &answer);
    PostMessageA(program->form(), WM_CLOSE, 0, 0);
    Sleep(kNothingHappensMs);
    EXPECT_TRUE(program->findMessageBox().has_value()) << "the report went";
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
    EXPECT_THAT(loggedCallTexts(), testing::ElementsAre(testing::StartsWith("CAM_Init ")))
        << "a library call after the crash";
}

// A library that destroys the program's window inside its own call: the port is closed once the
// call has returned, once and last, and the program ends as after any close.
TEST_F(ProgramFixture, AWindowDestroyedInsideALibraryCallIsUnloadedAfterTheCall) {
    start("framedemo.exe", {{"KIV_DESTROY_WINDOW", "1"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_DF));
    EXPECT_EQ(program->waitForExit(kStepTimeoutMs), std::optional<DWORD>(0));
    EXPECT_FALSE(program->findMessageBox().has_value());
    EXPECT_THAT(loggedCallTexts(),
                testing::ElementsAre(testing::StartsWith("CAM_Init "), "CAM_Ping -> 1",
                                     "CAM_DumpFrame destroys the window",
                                     "CAM_DumpFrame zero=1 -> 1", "CAM_ClosePort -> 1"));
}

using Moment::Close;
using Moment::DumpFrame;
using Moment::LightOn;
using Moment::Start;

INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryFaultTest,
    testing::Values(
        // The dump buffer's guards.
        FaultCase{"OneBytePastTheEnd",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_OVERRUN", "1"}},
                  "C:\\KIV.dll wrote 1 byte past the end of the 40001-byte frame buffer."},
        FaultCase{"APagePastTheEnd",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_OVERRUN", "4096"}},
                  "C:\\KIV.dll wrote 4096 bytes past the end of the 40001-byte frame buffer."},
        // Beyond the 64 KiB of guard bytes the library faults in the inaccessible memory that
        // follows, where it was stopped: it wrote at least that far.
        FaultCase{"PastTheGuardBytes",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_OVERRUN", "70000"}},
                  "C:\\KIV.dll wrote at least 65552 bytes past the end of the 40001-byte frame "
                  "buffer."},
        // A memset's tail comes first, far beyond the guard bytes: still the buffer's overrun.
        FaultCase{"TailFirstPastTheGuardBytes",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_TAIL_FIRST", "71680"}},
                  "C:\\KIV.dll wrote at least 71680 bytes past the end of the 40001-byte frame "
                  "buffer."},
        FaultCase{"OneByteBeforeTheStart",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_UNDERRUN", "1"}},
                  "C:\\KIV.dll wrote 1 byte before the start of the 40001-byte frame buffer."},
        // More than the 64 guard bytes before the start, all of them seen.
        FaultCase{"AHundredBytesBeforeTheStart",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_UNDERRUN", "100"}},
                  "C:\\KIV.dll wrote 100 bytes before the start of the 40001-byte frame buffer."},
        FaultCase{"ProbesPastTheEndItself",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_PROBE", "1"}},
                  nullptr},
        FaultCase{"NeedsAnAlignedBuffer",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_DUMP_ALIGNED", "1"}},
                  nullptr},
        // A library written against a heap buffer that reads the port with a length of its
        // own: Windows checks the whole length for writing before the read.
        FaultCase{"ReadsWithA64KiBLength",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_READ_LENGTH", "65536"}},
                  nullptr},
        // Crashes of every kind, in every kind of call.
        FaultCase{"AccessViolationInInit",
                  "framedemo.exe",
                  Start,
                  {{"KIV_CRASH", "access-violation"}, {"KIV_CRASH_IN", "CAM_Init"}},
                  "C:\\KIV.dll crashed in CAM_Init: access violation writing address 0x00000010 "
                  "(exception C0000005)."},
        FaultCase{"DivideByZeroInPing",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_CRASH", "divide-by-zero"}, {"KIV_CRASH_IN", "CAM_Ping"}},
                  "C:\\KIV.dll crashed in CAM_Ping: integer division by zero (exception "
                  "C0000094)."},
        FaultCase{"WriteFourKiBBeforeTheBuffer",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_CRASH", "write-before-buffer"}},
                  "C:\\KIV.dll wrote at least 4096 bytes before the start of the 40001-byte frame "
                  "buffer."},
        FaultCase{"ExceptionOfItsOwnInDumpFrame",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_CRASH", "raise"}},
                  "C:\\KIV.dll crashed in CAM_DumpFrame: exception E0001234."},
        FaultCase{"StackOverflowInDumpFrame",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_CRASH", "stack-overflow"}},
                  "C:\\KIV.dll crashed in CAM_DumpFrame: stack overflow (exception C00000FD)."},
        FaultCase{"AccessViolationInTrackLight",
                  "lampdemo.exe",
                  LightOn,
                  {{"KIV_CRASH", "access-violation"}, {"KIV_CRASH_IN", "CAM_TrackLight"}},
                  "C:\\KIV.dll crashed in CAM_TrackLight: access violation writing address "
                  "0x00000010"},
        // A C++ exception that a GCC-built library does not catch ends in the C runtime's
        // abort, which the library shares with the program.
        FaultCase{"UncaughtCppExceptionInDumpFrame",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_CRASH", "throw"}},
                  "C:\\KIV.dll gave up in CAM_DumpFrame: it ended the program through the C "
                  "runtime's abort"},
        FaultCase{"AbortInInit",
                  "framedemo.exe",
                  Start,
                  {{"KIV_CRASH", "abort"}, {"KIV_CRASH_IN", "CAM_Init"}},
                  "C:\\KIV.dll gave up in CAM_Init"},
        FaultCase{"AbortInTrackLight",
                  "lampdemo.exe",
                  LightOn,
                  {{"KIV_CRASH", "abort"}, {"KIV_CRASH_IN", "CAM_TrackLight"}},
                  "C:\\KIV.dll gave up in CAM_TrackLight"},
        // A library that ends the thread it was called on: the window goes with it, and the
        // process, which would live on without it, reports and ends.
        FaultCase{"EndsTheProgramsThreadInDumpFrame",
                  "framedemo.exe",
                  DumpFrame,
                  {{"KIV_CRASH", "end-thread"}},
                  "C:\\KIV.dll ended the program's thread inside CAM_DumpFrame: the call never "
                  "returned"},
        FaultCase{"EndsTheProgramsThreadInTrackLight",
                  "lampdemo.exe",
                  LightOn,
                  {{"KIV_CRASH", "end-thread"}, {"KIV_CRASH_IN", "CAM_TrackLight"}},
                  "C:\\KIV.dll ended the program's thread inside CAM_TrackLight"},
        FaultCase{"ExceptionOfItsOwnInClosePort",
                  "lampdemo.exe",
                  Close,
                  {{"KIV_CRASH", "raise"}, {"KIV_CRASH_IN", "CAM_ClosePort"}},
                  "C:\\KIV.dll crashed in CAM_ClosePort: exception E0001234."}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
