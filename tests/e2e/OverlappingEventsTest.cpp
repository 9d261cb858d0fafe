// Events that arrive while a handler holds the thread: close requests posted or sent by another
// program, clicks, real keys and mouse clicks, key repeats and the session's end. Some come
// through a camera library that serves window messages inside its own calls (the stand-in's
// KIV_SERVE_MESSAGES_MS), as libraries built on a window-based serial control do. Whatever
// comes, no second handler runs inside the first, the port is closed once and last, after the
// call under way has returned, and the process never outlives its window.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "HeldCall.h"
#include "LampControls.h"
#include "ProgramFixture.h"
#include "TestFiles.h"

namespace {

constexpr DWORD kStepTimeoutMs = 5000;
constexpr DWORD kShowTimeoutMs = 45000;
// "Within a few seconds": a window destroyed by its program may take about 2 s to end the
// process under Wine.
constexpr DWORD kGoneTimeoutMs = 6000;

constexpr const char* kServeMessages = "KIV_SERVE_MESSAGES_MS";
// A dump that the test holds (HeldCall): one that serves the thread's messages meanwhile, or one
// that hangs; the test fills in the hold's event for the empty value.
constexpr const char* kDumpServesUntil = "KIV_DUMP_SERVES_MESSAGES_UNTIL";
constexpr const char* kDumpHangsUntil = "KIV_HANG_UNTIL";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool servesMessages(const driver::Environment& settings) {
    return std::any_of(settings.begin(), settings.end(), [](const auto& setting) {
        return setting.first == kServeMessages || setting.first == kDumpServesUntil;
    });
}

// What a test does while the handler runs, from the driver's process.
using Intrusion = std::function<void(driver::RunningProgram&)>;

struct OverlapCase {
    const char* name;
    driver::Environment settings;
    Intrusion intrusion;
    bool closes;  // the intrusion asks the window to close, so it closes once the handler ends
};

void PrintTo(const OverlapCase& c, std::ostream* out) {
    *out << c.name;
}

void postClose(driver::RunningProgram& program) {
    PostMessageA(program.form(), WM_CLOSE, 0, 0);
}

// Sent, as task managers and automation tools do, but not waited for.
void sendCloseWithoutWaiting(driver::RunningProgram& program) {
    SendNotifyMessageA(program.form(), WM_CLOSE, 0, 0);
}

class OverlapTest : public ProgramFixture {
  protected:
    driver::RunningProgram& open(const char* programName, const driver::Environment& settings) {
        driver::RunningProgram& running = start(programName, settings);
        EXPECT_NE(running.waitForForm(kStartTimeoutMs), nullptr) << "no window";
        return running;
    }

    // The calls that returned: a call that serves messages also logs a "begin" line.
    long returnedCalls(const std::string& function) const {
        const std::vector<std::string> calls = loggedCallTexts();
        return static_cast<long>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            return startsWith(call, function + " ") && call.find(" -> ") != std::string::npos;
        }));
    }

    // Starts lampdemo's show with a library that serves messages inside its calls, which lets
    // the session's question in mid-show, and expects it refused there.
    void startTheShowAndAskForTheSessionsEnd() {
        open("lampdemo.exe", {{kServeMessages, "50"}});
        program->click(program->control(IDC_LIGHTCLICK));
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs,
                                      [&] { return returnedCalls("CAM_TrackLight") >= 3; }));
        DWORD_PTR answer = TRUE;
        ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                        SMTO_NORMAL, kShowTimeoutMs, &answer));
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE)) << "the session end was accepted mid-show";
        EXPECT_LT(returnedCalls("CAM_TrackLight"), 32) << "answered only after the show";
    }

    // Starts the show and waits for "Demo Done", then dismisses it.
    void clickAndWaitForTheShowsEnd() {
        program->click(program->control(IDC_LIGHTCLICK));
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kShowTimeoutMs);
        ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
        program->pressOk(*box);
        ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    }

    bool logged(const std::string& line) const {
        const std::vector<std::string> calls = loggedCallTexts();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }

    // The window closed after the handler: exit code 0, the process gone within seconds, and
    // the port closed once, as the last call, after the return line of the call it came in.
    void expectClosedAfter(const std::string& returnLine) {
        const std::optional<DWORD> exitCode = program->waitForExit(kGoneTimeoutMs);
        ASSERT_TRUE(exitCode.has_value()) << "the process outlived its window, or never closed";
        EXPECT_EQ(*exitCode, 0u);
        const std::vector<std::string> calls = loggedCallTexts();
        const auto isClose = [](const std::string& call) {
            return startsWith(call, "CAM_ClosePort");
        };
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isClose), 1);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
        const auto returned = std::find(calls.begin(), calls.end(), returnLine);
        const auto closed = std::find_if(calls.begin(), calls.end(), isClose);
        EXPECT_LT(returned, closed) << "the port was closed inside a library call";
    }
};

// framedemo: something arrives while "Dump Frame" is inside CAM_DumpFrame.
class FramedemoOverlapTest : public OverlapTest, public testing::WithParamInterface<OverlapCase> {
  protected:
    std::string log() const { return program->text(program->control(IDC_TEXT1)); }
};

TEST_P(FramedemoOverlapTest, OneDumpRunsAndACloseRequestIsServedAfterIt) {
    HeldCall dump;
    driver::Environment settings = GetParam().settings;
    for (auto& setting : settings) {
        if (setting.second.empty()) {
            setting.second = dump.name();
        }
    }
    const bool serving = servesMessages(settings);
    if (!serving) {
        // What the test does reaches the window's queue before the hung call returns.
        settings.emplace_back("KIV_HANG_THEN_WAIT_FOR_QUEUE", "1");
    }
    open("framedemo.exe", settings);
    // The keyboard cases need the focus on "Dump Frame", the mouse case the window in front.
    ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs));
    ASSERT_TRUE(program->waitForFocus(IDC_PIC, kStepTimeoutMs));
    driver::pressKey(VK_TAB);
    ASSERT_TRUE(program->waitForFocus(IDC_DF, kStepTimeoutMs));

    program->click(program->control(IDC_DF));
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return logged(serving ? "CAM_DumpFrame begin" : "CAM_DumpFrame hangs");
    })) << "the dump did not begin";
    GetParam().intrusion(*program);
    if (serving) {
        // The library's loop takes everything in the queue in one pass before it looks at the
        // hold again: once a message sent now is answered, what the intrusion queued before it
        // is served inside the call.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(program->form(), WM_NULL, 0, 0, SMTO_NORMAL, kStepTimeoutMs, &ignored);
    }
    dump.release();

    if (GetParam().closes) {
        expectClosedAfter("CAM_DumpFrame zero=1 -> 1");
    } else {
        ASSERT_TRUE(driver::waitUntil(kShowTimeoutMs, [&] {
            return log() == "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete";
        })) << log();
        ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
        Sleep(kNothingHappensMs);
        EXPECT_EQ(returnedCalls("CAM_Ping"), 1) << "a second dump ran";
        EXPECT_EQ(returnedCalls("CAM_DumpFrame"), 1);
        EXPECT_FALSE(program->findMessageBox().has_value());
        closeCleanly();
    }
}

INSTANTIATE_TEST_SUITE_P(
    DuringADump, FramedemoOverlapTest,
    testing::Values(
        OverlapCase{"PostedCloseInsideTheLibrarysLoop", {{kDumpServesUntil, ""}}, postClose, true},
        OverlapCase{"ClickInsideTheLibrarysLoop",
                    {{kDumpServesUntil, ""}},
                    [](driver::RunningProgram& p) { p.click(p.control(IDC_DF)); },
                    false},
        OverlapCase{
            "SentCloseDuringASlowDump", {{kDumpHangsUntil, ""}}, sendCloseWithoutWaiting, true},
        OverlapCase{"RealEnterDuringASlowDump",
                    {{kDumpHangsUntil, ""}},
                    [](driver::RunningProgram&) { driver::pressKey(VK_RETURN); },
                    false},
        OverlapCase{"RealClickDuringASlowDump",
                    {{kDumpHangsUntil, ""}},
                    [](driver::RunningProgram& p) { driver::clickWithMouse(p.control(IDC_DF)); },
                    false},
        // A close, then a session's end that is refused and called off, in one handler: the
        // lesser request that came later does not take the close's place.
        OverlapCase{"CloseThenASessionEndCalledOff",
                    {{kDumpServesUntil, ""}},
                    [](driver::RunningProgram& p) {
                        PostMessageA(p.form(), WM_CLOSE, 0, 0);
                        DWORD_PTR answer = TRUE;
                        SendMessageTimeoutA(p.form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                            SMTO_NORMAL, kStepTimeoutMs, &answer);
                        EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE));
                        SendMessageTimeoutA(p.form(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF,
                                            SMTO_NORMAL, kStepTimeoutMs, &answer);
                    },
                    true},
        // The user's close from the keyboard waits in the queue with the rest of the input; it
        // is held as a close request, not dropped with it.
        OverlapCase{"RealAltF4DuringASlowDump",
                    {{kDumpHangsUntil, ""}},
                    [](driver::RunningProgram&) { driver::pressKey(VK_F4, {VK_MENU}); },
                    true}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

// lampdemo: something arrives during the blink show. "Demo Done" always comes after all 32
// light commands, with the port still open; a close request is served once it is dismissed.
class LampdemoOverlapTest : public OverlapTest, public testing::WithParamInterface<OverlapCase> {};

TEST_P(LampdemoOverlapTest, TheShowRunsOnceAndACloseRequestWaitsForDemoDone) {
    open("lampdemo.exe", GetParam().settings);
    // Real keys go to the window in front.
    ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs));
    program->click(program->control(IDC_LIGHTCLICK));
    ASSERT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return returnedCalls("CAM_TrackLight") >= 3; }));
    GetParam().intrusion(*program);

    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kShowTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
    EXPECT_EQ(box->text, "Demo Done");
    EXPECT_EQ(GetWindow(box->window, GW_OWNER), program->form());
    EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32);
    EXPECT_EQ(returnedCalls("CAM_ClosePort"), 0) << "the port was closed during the show";

    program->pressOk(*box);
    if (GetParam().closes) {
        expectClosedAfter("CAM_TrackLight light=48 -> 1");
        EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32);
    } else {
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return !program->findMessageBox(); }));
        ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
        Sleep(kNothingHappensMs);
        EXPECT_TRUE(program->running());
        EXPECT_TRUE(IsWindowVisible(program->form())) << "the window closed";
        EXPECT_FALSE(program->findMessageBox().has_value()) << "a second show ran";
        EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32) << "a click made during the show ran";
        closeCleanly();
    }
}

// Each group of cases is a test entry of its own (a show takes 16 s): another program's close
// requests, the user's close, and other input.
const auto caseName = [](const testing::TestParamInfo<OverlapCase>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(
    ShowAndAnotherProgramsClose, LampdemoOverlapTest,
    testing::Values(
        OverlapCase{"PostedCloseInsideTheLibrarysLoop", {{kServeMessages, "50"}}, postClose, true},
        OverlapCase{"SessionEndInsideTheLibrarysLoop",
                    {{kServeMessages, "50"}},
                    [](driver::RunningProgram& p) {
                        SendNotifyMessageA(p.form(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                    },
                    true},
        OverlapCase{"SentClose", {}, sendCloseWithoutWaiting, true}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    ShowAndTheUsersClose, LampdemoOverlapTest,
    testing::Values(
        // The title bar's close button, as the mouse's non-client messages, and Alt+F4 as real
        // keys: the user's close, held like any other close request.
        OverlapCase{"ClickOnTheCloseButton",
                    {},
                    [](driver::RunningProgram& p) {
                        PostMessageA(p.form(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
                        PostMessageA(p.form(), WM_NCLBUTTONUP, HTCLOSE, 0);
                    },
                    true},
        OverlapCase{"RealAltF4",
                    {},
                    [](driver::RunningProgram&) { driver::pressKey(VK_F4, {VK_MENU}); },
                    true},
        // The close request of a window manager, which the form takes even while "Demo Done"
        // has it disabled.
        OverlapCase{
            "SystemCommandClose",
            {},
            [](driver::RunningProgram& p) { PostMessageA(p.form(), WM_SYSCOMMAND, SC_CLOSE, 0); },
            true}),
    caseName);

INSTANTIATE_TEST_SUITE_P(ShowAndOtherInput, LampdemoOverlapTest,
                         testing::Values(OverlapCase{"ClicksInsideTheLibrarysLoop",
                                                     {{kServeMessages, "50"}},
                                                     [](driver::RunningProgram& p) {
                                                         p.click(p.control(IDC_LIGHTCLICK));
                                                         p.click(p.control(IDC_LIGHTON));
                                                     },
                                                     false},
                                         // The other keys and clicks made meanwhile are dropped.
                                         OverlapCase{"RealKeysAndAClickOnTheShowButton",
                                                     {},
                                                     [](driver::RunningProgram& p) {
                                                         driver::pressKey(VK_F4);
                                                         driver::pressKey(VK_SPACE);
                                                         driver::clickWithMouse(
                                                             p.control(IDC_LIGHTCLICK));
                                                     },
                                                     false}),
                         caseName);

// The system asks whether the session may end: not while the show runs (between its calls or
// inside one), but under "Demo Done", where no call is under way, and once it is over. Here the
// session's end is called off after the refusal, as when the user cancels it: the window stays.
TEST_F(OverlapTest, SessionEndIsRefusedOnlyWhileTheCameraWorks) {
    ASSERT_NO_FATAL_FAILURE(startTheShowAndAskForTheSessionsEnd());
    // A show whose library serves nothing is asked, and refuses, only once it next serves
    // messages; Windows then shows the reason the handler gave when it started (the system
    // here has no reason to show).
    SendNotifyMessageA(program->form(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);

    DWORD_PTR answer = FALSE;
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kShowTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
    ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, kStepTimeoutMs, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "refused under \"Demo Done\"";
    program->pressOk(*box);
    // The show's handler ends a little after its box is gone; only then is the form idle.
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, kStepTimeoutMs, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the session end was refused when idle";
    EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32);
    closeCleanly();
}

// The reason the shutdown screen shows while the program refuses the session's end: during the
// show, that a camera command is in progress; while the unload closes the port, that the port is
// being closed. Windows tells a window's reason only to that
// window's own thread, so the library, on that thread inside its calls, reads it.
TEST_F(OverlapTest, TheShutdownScreenHasTheProgramsReasonDuringTheShowAndThePortsClose) {
    if (const std::string wine = test_files::wineVersion(); !wine.empty()) {
        GTEST_SKIP() << "Wine " << wine
                     << " has no ShutdownBlockReasonQuery (an unimplemented function); this "
                        "shows only on Windows";
    }
    open("lampdemo.exe", {{kServeMessages, "50"}, {"KIV_LOG_SHUTDOWN_REASON", "1"}});
    clickAndWaitForTheShowsEnd();
    closeCleanly();
    const std::vector<std::string> calls = loggedCallTexts();
    const std::string busy =
        "shutdown reason in CAM_TrackLight: A camera command is in progress; the program closes "
        "once it has finished.";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), busy), 32);
    EXPECT_THAT(calls, testing::Contains("shutdown reason in CAM_ClosePort: The camera's port is "
                                         "being closed; the program ends as soon as it is."));
}

// A session's end refused while the show runs, and not called off, waits for the program (the
// shutdown screen lists it): once the show is over the window closes by itself, the port closed
// once and last.
TEST_F(OverlapTest, ARefusedSessionEndClosesTheWindowOnceTheShowIsOver) {
    ASSERT_NO_FATAL_FAILURE(startTheShowAndAskForTheSessionsEnd());

    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kShowTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
    EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32) << "the show was cut short";
    program->pressOk(*box);
    expectClosedAfter("CAM_TrackLight light=48 -> 1");
}

// A show whose library serves nothing takes the session's question only when it next serves
// messages, as "Demo Done" comes: no call is under way any more, so the question is answered yes
// there (Windows waits only so long for an answer, and a late refusal would hold the shutdown
// for nothing), and the session's end unloads the program at once, the port closed once and last.
TEST_F(OverlapTest, ASessionQueryThatWaitedBehindTheShowIsAnsweredYesAtItsMessage) {
    open("lampdemo.exe", {});
    program->click(program->control(IDC_LIGHTCLICK));
    ASSERT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return returnedCalls("CAM_TrackLight") >= 3; }));
    DWORD_PTR answer = FALSE;
    ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, kShowTimeoutMs, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "refused once the show was over";
    EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32) << "answered before the show was over";
    SendNotifyMessageA(program->form(), WM_ENDSESSION, answer, ENDSESSION_LOGOFF);
    expectClosedAfter("CAM_TrackLight light=48 -> 1");
}

// The session ends while the program waits for the user at a message: "Demo Done", or the
// report of an uncaught error. No call is under way, so it unloads at once, closing the port
// once, as when idle.
TEST_F(OverlapTest, SessionEndAtAMessageUnloadsOnce) {
    struct Case {
        const char* program;
        driver::Environment settings;
        int button;
    };
    const Case cases[] = {
        {"lampdemo.exe", {}, IDC_LIGHTCLICK},
        // An overrun of the dump buffer, found after the call: the report of an uncaught error.
        {"framedemo.exe", {{"KIV_DUMP_OVERRUN", "1"}}, IDC_DF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        DeleteFileA(logPath.c_str());
        open(c.program, c.settings);
        program->click(program->control(c.button));
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kShowTimeoutMs);
        ASSERT_TRUE(box.has_value()) << "no message";
        DWORD_PTR answer = FALSE;
        ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                        SMTO_NORMAL, kStepTimeoutMs, &answer));
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "refused at " << box->text;
        SendNotifyMessageA(program->form(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        ASSERT_TRUE(program->waitForExit(kGoneTimeoutMs).has_value()) << "the program stayed";
        const std::vector<std::string> calls = loggedCallTexts();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const auto& call) { return startsWith(call, "CAM_ClosePort"); }),
                  1);
        EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
    }
}

// The load opens the port inside the handler scope: a close request or the session's end that a
// library serves inside CAM_Init is held, and the port is closed once CAM_Init has returned.
struct LoadCase {
    const char* name;
    const char* program;
    void (*request)(HWND form);
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadOverlapTest : public OverlapTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadOverlapTest, ACloseRequestDuringTheOpenIsServedAfterIt) {
    start(GetParam().program, {{kServeMessages, "1500"}});
    ASSERT_TRUE(driver::waitUntil(kStartTimeoutMs, [&] { return logged("CAM_Init begin"); }));
    // The window exists, hidden, while its load runs.
    HWND form = program->formEvenIfHidden();
    ASSERT_NE(form, nullptr) << "no Form1 during the load";
    GetParam().request(form);

    const std::optional<DWORD> exitCode = program->waitForExit(kStartTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the request was lost";
    EXPECT_EQ(*exitCode, 0u);
    EXPECT_THAT(
        loggedCallTexts(),
        testing::ElementsAre("CAM_Init begin", testing::StartsWith("CAM_Init port=43 4F 4D 31 00 "),
                             "CAM_ClosePort -> 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LoadOverlapTest,
    testing::Values(LoadCase{"FramedemoPostedClose", "framedemo.exe",
                             [](HWND form) { PostMessageA(form, WM_CLOSE, 0, 0); }},
                    LoadCase{"LampdemoPostedClose", "lampdemo.exe",
                             [](HWND form) { PostMessageA(form, WM_CLOSE, 0, 0); }},
                    LoadCase{"FramedemoSessionEnd", "framedemo.exe",
                             [](HWND form) {
                                 SendNotifyMessageA(form, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                             }},
                    LoadCase{"LampdemoSessionEnd", "lampdemo.exe",
                             [](HWND form) {
                                 SendNotifyMessageA(form, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                             }}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A held-down Enter repeats its key-down with bit 30 set; only the first press clicks.
struct RepeatCase {
    const char* name;
    const char* program;
    int button;
    const char* call;  // what a click of the button calls first
};

void PrintTo(const RepeatCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyRepeatTest : public OverlapTest, public testing::WithParamInterface<RepeatCase> {};

TEST_P(KeyRepeatTest, ARepeatedEnterClicksNothing) {
    open(GetParam().program, {});
    HWND button = program->control(GetParam().button);
    constexpr LPARAM kFirstPress = 0x001C0001;  // repeat count 1, scan code of Enter
    constexpr LPARAM kRepeat = kFirstPress | (1 << 30);
    for (int i = 0; i < 3; ++i) {
        PostMessageA(button, WM_KEYDOWN, VK_RETURN, kRepeat);
    }
    Sleep(kNothingHappensMs);
    EXPECT_EQ(returnedCalls(GetParam().call), 0) << "a key repeat clicked the button";

    // The same key-down without the repeat bit clicks, once.
    PostMessageA(button, WM_KEYDOWN, VK_RETURN, kFirstPress);
    EXPECT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return returnedCalls(GetParam().call) == 1; }));
    closeCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, KeyRepeatTest,
    testing::Values(RepeatCase{"DumpFrame", "framedemo.exe", IDC_DF, "CAM_Ping"},
                    RepeatCase{"LightOn", "lampdemo.exe", IDC_LIGHTON, "CAM_TrackLight"}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

// Requests that come while the unload's CAM_ClosePort runs. A library may serve messages inside
// that call, or read the titles of its process's windows in it (for a window of another thread,
// a message sent there, and the calling thread serves what is sent to it while it waits for the
// answer): whatever arrives then finds the program closing already. No request starts a second
// unload, and the port is closed once, as the last call, with exit code 0. (The user's own close
// with the mouse or Alt+F4 cannot come: the window is off the screen once its destruction began.)
class UnloadOverlapTest;

struct UnloadCase {
    const char* name;
    const char* setting;
    const char* beginLine;
    void (*request)(UnloadOverlapTest& test, HWND form);
};

void PrintTo(const UnloadCase& c, std::ostream* out) {
    *out << c.name;
}

// The session's question to a window of the program while the port's close runs: the session
// must wait, since the program ends as soon as the port is closed, not in the middle of its close.
// The window's answer.
DWORD_PTR expectTheSessionToWaitForThePortsClose(HWND window) {
    DWORD_PTR answer = TRUE;
    EXPECT_NE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  kStepTimeoutMs, &answer),
              0)
        << "the program did not answer the session's question during the port's close";
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE))
        << "the session may end in the middle of the port's close";
    return answer;
}

class UnloadOverlapTest : public OverlapTest, public testing::WithParamInterface<UnloadCase> {
  public:
    static void askToEndTheSession(UnloadOverlapTest&, HWND form) {
        const DWORD_PTR answer = expectTheSessionToWaitForThePortsClose(form);
        SendNotifyMessageA(form, WM_ENDSESSION, answer, ENDSESSION_LOGOFF);
    }
    static void taskkill(UnloadOverlapTest& test, HWND) { test.askToCloseWithTaskkill(); }
};

TEST_P(UnloadOverlapTest, ARequestDuringThePortsCloseStartsNoSecondUnload) {
    open("framedemo.exe", {{GetParam().setting, "1500"}});
    const HWND form = program->form();
    PostMessageA(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return logged(GetParam().beginLine); }))
        << "the port's close did not begin";
    GetParam().request(*this, form);

    const std::optional<DWORD> exitCode = program->waitForExit(kGoneTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 0u);
    const std::vector<std::string> calls = loggedCallTexts();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& call) { return startsWith(call, "CAM_ClosePort"); }),
              2)
        << "the port's close began more than once";
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

constexpr const char* kCloseServesMessages = "KIV_CLOSE_SERVES_MESSAGES_MS";
constexpr const char* kCloseServesBegins = "CAM_ClosePort begin";
constexpr const char* kReadsTitles = "KIV_READ_TITLES_MS";
constexpr const char* kReadsTitlesBegins = "CAM_ClosePort reads window titles";

void closePosted(UnloadOverlapTest&, HWND form) {
    PostMessageA(form, WM_CLOSE, 0, 0);
}
void closeSent(UnloadOverlapTest&, HWND form) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(form, WM_CLOSE, 0, 0, SMTO_NORMAL, kStepTimeoutMs, &ignored);
}
// The system menu's Close, and the window manager's close button, which Wine turns into it.
void systemClosePosted(UnloadOverlapTest&, HWND form) {
    PostMessageA(form, WM_SYSCOMMAND, SC_CLOSE, 0);
}
void systemCloseSent(UnloadOverlapTest&, HWND form) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(form, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, kStepTimeoutMs, &ignored);
}

// While the unload's CAM_ClosePort runs (a library that serves messages in it for 3 s), the session
// is refused by each of the program's own windows: the form, which is closing, and the hidden
// window of the camera calls' watch, which answers for the program once a call has run a second.
// The program then ends cleanly.
class SessionEndDuringThePortsCloseTest : public OverlapTest,
                                          public testing::WithParamInterface<const char*> {};

TEST_P(SessionEndDuringThePortsCloseTest, EveryWindowOfTheProgramRefusesTheSession) {
    open(GetParam(), {{kCloseServesMessages, "3000"}});
    const HWND form = program->form();
    PostMessageA(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return logged(kCloseServesBegins); }))
        << "the port's close did not begin";
    HWND watch = nullptr;
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return (watch = closeWatchWindow()) != nullptr;
    })) << "no close watch during the port's close";
    for (HWND window : {form, watch}) {
        SCOPED_TRACE(window == form ? "the form" : "the close watch");
        expectTheSessionToWaitForThePortsClose(window);
    }
    const std::optional<DWORD> exitCode = program->waitForExit(kGoneTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 0u);
    const std::vector<std::string> calls = loggedCallTexts();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CAM_ClosePort -> 1"), 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

INSTANTIATE_TEST_SUITE_P(DuringTheUnload, SessionEndDuringThePortsCloseTest,
                         testing::Values("framedemo.exe", "lampdemo.exe"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

INSTANTIATE_TEST_SUITE_P(
    DuringTheUnload, UnloadOverlapTest,
    testing::Values(
        UnloadCase{"PostedCloseServed", kCloseServesMessages, kCloseServesBegins, closePosted},
        UnloadCase{"SentCloseServed", kCloseServesMessages, kCloseServesBegins, closeSent},
        UnloadCase{"SystemCloseServed", kCloseServesMessages, kCloseServesBegins,
                   systemClosePosted},
        UnloadCase{"TaskkillServed", kCloseServesMessages, kCloseServesBegins,
                   UnloadOverlapTest::taskkill},
        UnloadCase{"SessionEndServed", kCloseServesMessages, kCloseServesBegins,
                   UnloadOverlapTest::askToEndTheSession},
        UnloadCase{"SentCloseWhileTitlesAreRead", kReadsTitles, kReadsTitlesBegins, closeSent},
        UnloadCase{"SentSystemCloseWhileTitlesAreRead", kReadsTitles, kReadsTitlesBegins,
                   systemCloseSent},
        UnloadCase{"TaskkillWhileTitlesAreRead", kReadsTitles, kReadsTitlesBegins,
                   UnloadOverlapTest::taskkill},
        UnloadCase{"SessionEndWhileTitlesAreRead", kReadsTitles, kReadsTitlesBegins,
                   UnloadOverlapTest::askToEndTheSession}),
    [](const testing::TestParamInfo<UnloadCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Random sequences of what users and other programs do, over a library that reads its process's
// window titles in every call (so that what is sent to the window's thread is served inside
// calls): clicks, real keys, close requests of every kind and session-end queries, some called
// off, some carried out, at random moments. However they fall, the program ends with exit code 0
// and CAM_ClosePort once, as the last call. The seed is the case's parameter, printed with any
// failure; OVERLAP_SEED=N runs that seed alone, as "Seed1" and so on name it.
class RandomOverlapTest : public OverlapTest, public testing::WithParamInterface<unsigned> {};

TEST_P(RandomOverlapTest, ThePortIsClosedOnceAndLastWhateverComes) {
    const char* only = std::getenv("OVERLAP_SEED");
    if (only != nullptr && std::to_string(GetParam()) != only) {
        GTEST_SKIP() << "OVERLAP_SEED=" << only << " runs another seed";
    }
    SCOPED_TRACE("seed " + std::to_string(GetParam()) +
                 " (OVERLAP_SEED=" + std::to_string(GetParam()) + " runs it again)");
    std::mt19937 random(GetParam());
    const auto chance = [&](unsigned below) {
        return std::uniform_int_distribution<unsigned>(0, below - 1)(random);
    };
    open("framedemo.exe", {{"KIV_READ_TITLES_MS", "30"}, {"KIV_DUMP_DELAY_MS", "400"}});
    const HWND form = program->form();
    ASSERT_TRUE(driver::activate(form, kStepTimeoutMs));
    const HWND dumpButton = program->control(IDC_DF);
    // From the picture, where the focus starts, to "Dump Frame", which Enter and Space click.
    driver::pressKey(VK_TAB);

    const unsigned steps = 6 + chance(10);
    for (unsigned step = 0; step < steps && program->running(); ++step) {
        DWORD_PTR answer = 0;
        // Clicks and keys come more often than closes, which end the run once served.
        switch (chance(13)) {
            case 0:
            case 1:
            case 2:
            case 3:
                program->click(dumpButton);
                break;
            case 4:
            case 5:
                driver::pressKey(chance(2) == 0 ? VK_RETURN : VK_SPACE);
                break;
            case 6:
                PostMessageA(form, WM_CLOSE, 0, 0);
                break;
            case 7:
                SendMessageTimeoutA(form, WM_CLOSE, 0, 0, SMTO_NORMAL, 200, &answer);
                break;
            case 8:
                PostMessageA(form, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case 9:
                askToCloseWithTaskkill();
                break;
            default: {
                answer = FALSE;
                SendMessageTimeoutA(form, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                    200 + chance(800), &answer);
                // The user cancels the shutdown now and then, even one the program accepted.
                const bool ends = answer == TRUE && chance(3) != 0;
                SendNotifyMessageA(form, WM_ENDSESSION, ends, ENDSESSION_LOGOFF);
                break;
            }
        }
        Sleep(chance(300));
    }
    PostMessageA(form, WM_CLOSE, 0, 0);

    const std::optional<DWORD> exitCode = program->waitForExit(kShowTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 0u);
    const std::vector<std::string> calls = loggedCallTexts();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CAM_ClosePort -> 1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CAM_ClosePort reads window titles"), 1)
        << "the port's close began more than once";
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

INSTANTIATE_TEST_SUITE_P(RandomSequence, RandomOverlapTest, testing::Range(1u, 9u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

}  // namespace
