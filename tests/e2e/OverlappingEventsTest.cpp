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
#include <functional>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "ProgramFixture.h"

namespace {

constexpr DWORD kStepTimeoutMs = 5000;
constexpr DWORD kShowTimeoutMs = 45000;
// "Within a few seconds": a window destroyed by its program may take about 2 s to end the
// process under Wine.
constexpr DWORD kGoneTimeoutMs = 6000;

constexpr const char* kServeMessages = "KIV_SERVE_MESSAGES_MS";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool servesMessages(const driver::Environment& settings) {
    return std::any_of(settings.begin(), settings.end(),
                       [](const auto& setting) { return setting.first == kServeMessages; });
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
    open("framedemo.exe", GetParam().settings);
    // The keyboard cases need the focus on "Dump Frame", the mouse case the window in front.
    ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs));
    ASSERT_TRUE(program->waitForFocus(IDC_PIC, kStepTimeoutMs));
    driver::pressKey(VK_TAB);
    ASSERT_TRUE(program->waitForFocus(IDC_DF, kStepTimeoutMs));

    program->click(program->control(IDC_DF));
    // The ping comes just before the dump call; a library that serves messages logs its begin.
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return returnedCalls("CAM_Ping") == 1; }));
    if (servesMessages(GetParam().settings)) {
        ASSERT_TRUE(
            driver::waitUntil(kStepTimeoutMs, [&] { return logged("CAM_DumpFrame begin"); }));
    }
    Sleep(100);
    GetParam().intrusion(*program);

    if (GetParam().closes) {
        expectClosedAfter("CAM_DumpFrame zero=1 -> 1");
    } else {
        ASSERT_TRUE(driver::waitUntil(kShowTimeoutMs, [&] {
            return log() == "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete";
        })) << log();
        Sleep(1000);
        EXPECT_EQ(returnedCalls("CAM_Ping"), 1) << "a second dump ran";
        EXPECT_EQ(returnedCalls("CAM_DumpFrame"), 1);
        EXPECT_FALSE(program->findMessageBox().has_value());
        closeCleanly();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Intrusions, FramedemoOverlapTest,
    testing::Values(
        OverlapCase{
            "PostedCloseInsideTheLibrarysLoop", {{kServeMessages, "1500"}}, postClose, true},
        OverlapCase{"ClickInsideTheLibrarysLoop",
                    {{kServeMessages, "1500"}},
                    [](driver::RunningProgram& p) { p.click(p.control(IDC_DF)); },
                    false},
        OverlapCase{"SentCloseDuringASlowDump",
                    {{"KIV_DUMP_DELAY_MS", "1500"}},
                    sendCloseWithoutWaiting,
                    true},
        OverlapCase{"RealEnterDuringASlowDump",
                    {{"KIV_DUMP_DELAY_MS", "1500"}},
                    [](driver::RunningProgram&) { driver::pressKey(VK_RETURN); },
                    false},
        OverlapCase{"RealClickDuringASlowDump",
                    {{"KIV_DUMP_DELAY_MS", "1500"}},
                    [](driver::RunningProgram& p) { driver::clickWithMouse(p.control(IDC_DF)); },
                    false}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

// lampdemo: something arrives during the blink show. "Demo Done" always comes after all 32
// light commands, with the port still open; a close request is served once it is dismissed.
class LampdemoOverlapTest : public OverlapTest, public testing::WithParamInterface<OverlapCase> {};

TEST_P(LampdemoOverlapTest, TheShowRunsOnceAndACloseRequestWaitsForDemoDone) {
    open("lampdemo.exe", GetParam().settings);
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
        Sleep(1000);
        EXPECT_TRUE(program->running());
        EXPECT_TRUE(IsWindowVisible(program->form())) << "the window closed";
        EXPECT_FALSE(program->findMessageBox().has_value()) << "a second show ran";
        EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32) << "a click made during the show ran";
        closeCleanly();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Intrusions, LampdemoOverlapTest,
    testing::Values(
        OverlapCase{"PostedCloseInsideTheLibrarysLoop", {{kServeMessages, "50"}}, postClose, true},
        OverlapCase{"ClicksInsideTheLibrarysLoop",
                    {{kServeMessages, "50"}},
                    [](driver::RunningProgram& p) {
                        p.click(p.control(IDC_LIGHTCLICK));
                        p.click(p.control(IDC_LIGHTON));
                    },
                    false},
        OverlapCase{"SessionEndInsideTheLibrarysLoop",
                    {{kServeMessages, "50"}},
                    [](driver::RunningProgram& p) {
                        SendNotifyMessageA(p.form(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                    },
                    true},
        OverlapCase{"SentClose", {}, sendCloseWithoutWaiting, true},
        // The title bar's close button, as the mouse's non-client messages.
        OverlapCase{"ClickOnTheCloseButton",
                    {},
                    [](driver::RunningProgram& p) {
                        PostMessageA(p.form(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
                        PostMessageA(p.form(), WM_NCLBUTTONUP, HTCLOSE, 0);
                    },
                    false}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

// The system asks whether the session may end: not while the show runs, and again once it is
// over.
TEST_F(OverlapTest, SessionEndIsRefusedDuringTheShowAndAcceptedAfterIt) {
    open("lampdemo.exe", {});
    program->click(program->control(IDC_LIGHTCLICK));
    ASSERT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return returnedCalls("CAM_TrackLight") >= 3; }));
    // The program answers once it next serves messages, at the latest under "Demo Done".
    DWORD_PTR answer = TRUE;
    ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, kShowTimeoutMs, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE)) << "the session end was accepted mid-show";

    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kShowTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
    program->pressOk(*box);
    // The show's handler ends a little after its box is gone; only then is the form idle.
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, kStepTimeoutMs, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the session end was refused when idle";
    EXPECT_EQ(returnedCalls("CAM_TrackLight"), 32);
    closeCleanly();
}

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
    Sleep(1000);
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

}  // namespace
