// A camera library whose call does not return, played by the stand-in: CAM_DumpFrame waits on
// an event of the test's. A close request for the whole program (taskkill, without /f) while
// the call hangs brings, once the call has run about five seconds, a box of the program's own
// that asks whether to end it now; without one nothing is shown, since a slow camera is no fault.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "HeldCall.h"
#include "ProgramFixture.h"
#include "TestFiles.h"

namespace {

constexpr DWORD kStepTimeoutMs = 30000;
// The question comes once the call has run this long, the time after which the system calls a
// window that does not answer hung.
constexpr DWORD kQuestionAfterMs = 5000;

// What the user, or the camera, does once the question is up.
enum class Then {
    EndNow,           // the user ends the program: exit code 1, the port left open
    KeepWaiting,      // the user waits; the call returns later, and the held close goes on
    CallReturnsFirst  // the call returns under the question, which goes by itself
};

struct HungCase {
    const char* name;
    Then then;
};

void PrintTo(const HungCase& c, std::ostream* out) {
    *out << c.name;
}

// framedemo with a dump that hangs until the test lets it go on.
class HungDumpTest : public ProgramFixture {
  protected:
    void TearDown() override {
        // A program still in the call must not be left behind waiting.
        dump_.release();
        ProgramFixture::TearDown();
    }

    // With logDetach the library logs its detach code too, which a program ended at the user's
    // word must not run.
    void startAndHangInADump(bool logDetach = false) {
        driver::Environment settings = {{"KIV_HANG_UNTIL", dump_.name()}};
        if (logDetach) {
            settings.emplace_back("KIV_LOG_DETACH", "1");
        }
        start("framedemo.exe", settings);
        ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
        startAndHangInADumpOfTheOpenProgram();
    }

    void startAndHangInADumpOfTheOpenProgram() {
        const auto hangs = [&] {
            const std::vector<std::string> calls = loggedCallTexts();
            return std::count(calls.begin(), calls.end(), "CAM_DumpFrame hangs");
        };
        const auto before = hangs();
        program->click(program->control(IDC_DF));
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return hangs() > before; }))
            << "the dump did not begin";
        hungSince_ = GetTickCount64();
    }

    void releaseTheCall() const { dump_.release(); }

    // taskkill once the program watches for it: once the call has run past a second.
    void askToCloseOnceWatched() {
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            return closeWatchWindow() != nullptr;
        })) << "no close watch during the hung call";
        askToCloseWithTaskkill();
    }

    HeldCall dump_;
    ULONGLONG hungSince_ = 0;
};

class HungCallTest : public HungDumpTest, public testing::WithParamInterface<HungCase> {};

TEST_P(HungCallTest, ACloseRequestDuringAHungCallAsksWhetherToEndTheProgram) {
    ASSERT_NO_FATAL_FAILURE(startAndHangInADump(true));
    ASSERT_NO_FATAL_FAILURE(askToCloseOnceWatched());
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no question; the program "
                                 << (program->running() ? "still runs" : "ended");
    EXPECT_GE(GetTickCount64() - hungSince_, kQuestionAfterMs - 500)
        << "asked before the call could be called hung";
    EXPECT_EQ(box->caption, "framedemo");
    EXPECT_THAT(
        box->text,
        testing::AllOf(testing::HasSubstr("CAM_DumpFrame of the camera's library C:\\KIV.dll has "
                                          "not returned for "),
                       testing::HasSubstr("may be hung"), testing::HasSubstr("End framedemo now?"),
                       testing::HasSubstr("port will not be closed")));
    EXPECT_THAT(box->buttons, testing::ElementsAre("&Yes", "&No"));
    EXPECT_EQ(GetWindow(box->window, GW_OWNER), nullptr) << "owned by the window that hangs";

    switch (GetParam().then) {
        case Then::EndNow:
            program->pressButton(*box, IDYES);
            EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
            EXPECT_THAT(loggedCallTexts(),
                        testing::Not(testing::Contains(testing::StartsWith("CAM_Close"))));
            EXPECT_THAT(loggedCallTexts(), testing::Not(testing::Contains("detach")))
                << "ended through ExitProcess, which runs the library's detach code";
            return;
        case Then::KeepWaiting:
            program->pressButton(*box, IDNO);
            ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
                return !program->findMessageBox().has_value();
            })) << "the question stayed";
            ASSERT_TRUE(program->running()) << "No ended the program";
            releaseTheCall();
            break;
        case Then::CallReturnsFirst:
            releaseTheCall();
            ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
                return !program->findMessageBox().has_value();
            })) << "the question stayed after the call returned";
            break;
    }
    // The close that was held goes on once the call is back: the port closed, once and last,
    // and then the library's detach code, as the process ends.
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(0));
    std::vector<std::string> calls = loggedCallTexts();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "detach");
    calls.pop_back();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& call) { return call.rfind("CAM_Close", 0) == 0; }),
        1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

INSTANTIATE_TEST_SUITE_P(AfterTheQuestion, HungCallTest,
                         testing::Values(HungCase{"EndNow", Then::EndNow},
                                         HungCase{"KeepWaiting", Then::KeepWaiting},
                                         HungCase{"CallReturnsFirst", Then::CallReturnsFirst}),
                         [](const testing::TestParamInfo<HungCase>& info) {
                             return std::string(info.param.name);
                         });

// The hidden window that close requests reach exists only while a call has run past a second, so
// that a library that reads its process's window titles in every call meets it only then; it goes
// once the call has returned.
TEST_F(HungDumpTest, TheCloseWatchExistsOnlyWhileACallRunsLong) {
    start("framedemo.exe", {{"KIV_HANG_UNTIL", dump_.name()}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    EXPECT_EQ(closeWatchWindow(), nullptr) << "a close watch with no call under way";
    ASSERT_NO_FATAL_FAILURE(startAndHangInADumpOfTheOpenProgram());
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return closeWatchWindow() != nullptr; }));
    EXPECT_GE(GetTickCount64() - hungSince_, 900u) << "made before the call ran a second";
    releaseTheCall();
    EXPECT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return closeWatchWindow() == nullptr; }))
        << "the close watch outlived the call";
    closeCleanly();
}

// A close held through a handler whose calls each run long, as a show of slow light commands: the
// question comes in the call the request came in and, answered No, again in the next one, where
// Yes ends the program.
TEST_F(HungDumpTest, AHeldCloseIsAskedAboutAgainInTheNextLongCall) {
    start("lampdemo.exe", {{"KIV_LIGHT_DELAY_MS", "6000"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    program->click(program->control(IDC_LIGHTCLICK));
    ASSERT_NO_FATAL_FAILURE(askToCloseOnceWatched());
    std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no question in the first call";
    program->pressButton(*box, IDNO);
    ASSERT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return !program->findMessageBox().has_value(); }));
    box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "the held close was forgotten after the first question";
    const std::vector<std::string> calls = loggedCallTexts();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CAM_TrackLight light=49 -> 1"), 1)
        << "asked again in the same call, or only after more than one";
    program->pressButton(*box, IDYES);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// "No" keeps waiting for the call, and does not make the user's next request a dead letter: each
// new close request during the call asks again, and Yes to that ends the program.
TEST_F(HungDumpTest, EachNewCloseRequestDuringAHungCallAsksAgain) {
    ASSERT_NO_FATAL_FAILURE(startAndHangInADump());
    ASSERT_NO_FATAL_FAILURE(askToCloseOnceWatched());
    std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no question at the first request";
    program->pressButton(*box, IDNO);
    ASSERT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return !program->findMessageBox().has_value(); }));
    // Nothing more is asked until the user asks again.
    Sleep(kNothingHappensMs);
    EXPECT_FALSE(program->findMessageBox().has_value()) << "asked again with no new request";
    askToCloseWithTaskkill();
    box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "the second request brought no question";
    program->pressButton(*box, IDYES);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// A close request that only the watch's hidden window got (the form never saw it, so the
// program does not close after the call) goes with the handler it came in: a later dump that runs
// as long, with no request, asks nothing, and the program closes as usual.
TEST_F(HungDumpTest, ARequestGoesWithTheHandlerItCameIn) {
    ASSERT_NO_FATAL_FAILURE(startAndHangInADump());
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return closeWatchWindow() != nullptr; }));
    PostMessageA(closeWatchWindow(), WM_CLOSE, 0, 0);
    std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no question";
    program->pressButton(*box, IDNO);
    releaseTheCall();
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));

    dump_.hold();
    ASSERT_NO_FATAL_FAILURE(startAndHangInADumpOfTheOpenProgram());
    // Past the time a held close would have brought the question.
    Sleep(kQuestionAfterMs + kNothingHappensMs);
    EXPECT_FALSE(program->findMessageBox().has_value())
        << "the request of the handler before asks in this one";
    releaseTheCall();
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    closeCleanly();
}

// The question is about the call it names: once that call returns, the box goes by itself, so
// that a late Yes cannot end a program that works again. Here only the watch's window was asked
// to close, so the form holds no close and the program goes on.
TEST_F(HungDumpTest, TheQuestionGoesOnceTheCallReturns) {
    ASSERT_NO_FATAL_FAILURE(startAndHangInADump());
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return closeWatchWindow() != nullptr; }));
    PostMessageA(closeWatchWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(program->waitForMessageBox(kStepTimeoutMs).has_value()) << "no question";
    releaseTheCall();
    EXPECT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return !program->findMessageBox().has_value();
    })) << "the question stayed after the call returned";
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    EXPECT_TRUE(program->running());
    EXPECT_EQ(program->close(kExitTimeoutMs), std::optional<DWORD>(0));
}

// The user's own close of a window whose call hangs: a click on its close button, or Alt+F4 with
// the window in front. Both wait in the hung thread's queue; the program sees them through the
// system's low-level input hooks on its reporter thread, and asks the same question as for
// taskkill.
struct UsersCloseCase {
    const char* name;
    void (*close)(HWND form);
};

void PrintTo(const UsersCloseCase& c, std::ostream* out) {
    *out << c.name;
}

class UsersCloseTest : public HungDumpTest, public testing::WithParamInterface<UsersCloseCase> {};

TEST_P(UsersCloseTest, TheUsersCloseOfAHungCallAsksWhetherToEndTheProgram) {
    if (const std::string wine = test_files::wineVersion(); !wine.empty()) {
        GTEST_SKIP() << "Wine " << wine
                     << " passes a hung thread's clicks and keys to no low-level input hook, as "
                        "far as this test shows; this shows only on Windows";
    }
    start("framedemo.exe", {{"KIV_HANG_UNTIL", dump_.name()}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(startAndHangInADumpOfTheOpenProgram());
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return closeWatchWindow() != nullptr; }));
    GetParam().close(program->form());
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "the user's close brought no question";
    EXPECT_THAT(box->text, testing::HasSubstr("End framedemo now?"));
    program->pressButton(*box, IDNO);
    releaseTheCall();
    // The close itself waited in the window's queue: it is served once the call is back.
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(
    TheUsersOwnClose, UsersCloseTest,
    testing::Values(UsersCloseCase{"CloseButton",
                                   [](HWND form) {
                                       // The title bar's rightmost button, by the system's
                                       // metrics: the middle of its square.
                                       RECT window = {};
                                       GetWindowRect(form, &window);
                                       const int frame = GetSystemMetrics(SM_CXFRAME) +
                                                         GetSystemMetrics(SM_CXPADDEDBORDER);
                                       const int size = GetSystemMetrics(SM_CYSIZE);
                                       driver::clickWithMouseAt(
                                           {window.right - frame - size / 2,
                                            window.top + GetSystemMetrics(SM_CYFRAME) + size / 2});
                                   }},
                    UsersCloseCase{"AltF4", [](HWND) { driver::pressKey(VK_F4, {VK_MENU}); }}),
    [](const testing::TestParamInfo<UsersCloseCase>& info) { return info.param.name; });

// A call that takes long with no close request is a slow camera, not a fault: nothing is asked,
// and the dump ends as any other.
TEST_F(HungDumpTest, ALongCallWithNoCloseRequestAsksNothing) {
    ASSERT_NO_FATAL_FAILURE(startAndHangInADump());
    // Past the time a held close would have brought the question.
    Sleep(kQuestionAfterMs + kNothingHappensMs);
    EXPECT_FALSE(program->findMessageBox().has_value()) << "asked with no close request";
    releaseTheCall();
    EXPECT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    EXPECT_FALSE(program->findMessageBox().has_value());
    closeCleanly();
}

}  // namespace
