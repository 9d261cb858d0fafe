// lampdemo end to end: the real executable under Wine, driven from outside its process. Colours
// are what the screen shows, as the system packs them (RGB), never computed with the program's
// own helpers.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "LampControls.h"
#include "ProgramFixture.h"

namespace {

using testing::ElementsAre;

constexpr DWORD kStepTimeoutMs = 5000;
constexpr DWORD kShowTimeoutMs = 40000;
constexpr POINT kIndicatorCentre = {156, 68};  // client pixels at 96 DPI
constexpr const char* kOn = "CAM_TrackLight light=49 -> ";
constexpr const char* kOff = "CAM_TrackLight light=48 -> ";

class LampdemoTest : public ProgramFixture {
  protected:
    driver::RunningProgram& open(driver::Environment settings = {}) {
        driver::RunningProgram& running = start("lampdemo.exe", std::move(settings));
        EXPECT_NE(running.waitForForm(kStartTimeoutMs), nullptr) << "no window";
        return running;
    }

    COLORREF clientPixel(POINT point) const {
        const RECT client = driver::clientRectOnScreen(program->form());
        const RECT one = {client.left + point.x, client.top + point.y, client.left + point.x + 1,
                          client.top + point.y + 1};
        return driver::captureScreen(one).at(0, 0);
    }
    COLORREF indicator() const { return clientPixel(kIndicatorCentre); }

    // Wine copies drawing to the screen shortly after it is made; read until it shows.
    COLORREF indicatorOnceItShows(COLORREF expected) const {
        COLORREF shown = 0;
        driver::waitUntil(kStepTimeoutMs, [&] { return (shown = indicator()) == expected; });
        return shown;
    }

    std::vector<std::string> trackLightCalls() const {
        std::vector<std::string> calls;
        for (const std::string& call : loggedCallTexts()) {
            if (call.rfind("CAM_TrackLight", 0) == 0) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    void clickAndWaitForCalls(int controlId, std::size_t callsAfter) {
        program->click(program->control(controlId));
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            return trackLightCalls().size() >= callsAfter;
        })) << "no light command";
    }
};

TEST_F(LampdemoTest, LayoutAt96DpiMatchesTheStoredTwips) {
    open();
    const SIZE client = program->clientSize();
    EXPECT_EQ(client.cx, 312);
    EXPECT_EQ(client.cy, 213);

    struct Expected {
        int id;
        const char* caption;
        RECT rect;
    };
    const Expected expected[] = {
        {IDC_LIGHTON, "Light On", {8, 16, 73, 73}},
        {IDC_LIGHTOFF, "Light Off", {240, 16, 305, 73}},
        {IDC_LIGHTCLICK, "Start Show", {88, 144, 225, 201}},
    };
    const std::vector<driver::ControlInfo> controls = program->controls();
    ASSERT_EQ(controls.size(), std::size(expected)) << "the indicator is no window";
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.caption);
        const auto control = std::find_if(controls.begin(), controls.end(),
                                          [&](const auto& c) { return c.id == want.id; });
        ASSERT_NE(control, controls.end());
        EXPECT_STRCASEEQ(control->windowClass.c_str(), "Button");
        EXPECT_EQ(control->text, want.caption);
        EXPECT_EQ(control->rect.left, want.rect.left);
        EXPECT_EQ(control->rect.top, want.rect.top);
        EXPECT_EQ(control->rect.right, want.rect.right);
        EXPECT_EQ(control->rect.bottom, want.rect.bottom);
        // No default button: Enter must not press any of them.
        EXPECT_EQ(GetWindowLongA(control->window, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    }
    EXPECT_THAT(program->tabOrder(), ElementsAre(IDC_LIGHTCLICK, IDC_LIGHTON, IDC_LIGHTOFF));
    EXPECT_EQ(program->focusedControlId(), IDC_LIGHTCLICK);

    // The indicator fills 88..224 x 8..128 with rounded corners and no border line.
    const COLORREF atOpen = RGB(0, 64, 0);
    EXPECT_EQ(indicatorOnceItShows(atOpen), atOpen);
    EXPECT_EQ(clientPixel({88, 68}), atOpen);
    EXPECT_EQ(clientPixel({224, 68}), atOpen);
    EXPECT_EQ(clientPixel({156, 8}), atOpen);
    EXPECT_EQ(clientPixel({156, 128}), atOpen);
    EXPECT_NE(clientPixel({88, 8}), atOpen) << "corners are rounded";
    EXPECT_NE(clientPixel({224, 128}), atOpen);
    EXPECT_NE(clientPixel({87, 68}), atOpen);
    EXPECT_NE(clientPixel({156, 129}), atOpen);
    closeCleanly();
}

struct LightCase {
    const char* name;
    const char* trackLightResult;
};

void PrintTo(const LightCase& c, std::ostream* out) {
    *out << c.name;
}

class LampdemoLightTest : public LampdemoTest, public testing::WithParamInterface<LightCase> {};

// Each click sends its command, repeated or not, and moves the indicator whatever the camera
// answers.
TEST_P(LampdemoLightTest, EachClickSendsItsCommandAndSetsTheIndicator) {
    const std::string result = GetParam().trackLightResult;
    open({{"KIV_TRACKLIGHT_RESULT", result}});
    EXPECT_EQ(indicatorOnceItShows(RGB(0, 64, 0)), RGB(0, 64, 0));

    clickAndWaitForCalls(IDC_LIGHTOFF, 1);
    EXPECT_EQ(indicatorOnceItShows(RGB(0, 75, 0)), RGB(0, 75, 0));
    clickAndWaitForCalls(IDC_LIGHTON, 2);
    EXPECT_EQ(indicatorOnceItShows(RGB(0, 255, 0)), RGB(0, 255, 0));
    clickAndWaitForCalls(IDC_LIGHTON, 3);
    EXPECT_EQ(indicatorOnceItShows(RGB(0, 255, 0)), RGB(0, 255, 0));
    clickAndWaitForCalls(IDC_LIGHTOFF, 4);
    EXPECT_EQ(indicatorOnceItShows(RGB(0, 75, 0)), RGB(0, 75, 0));

    EXPECT_THAT(trackLightCalls(),
                ElementsAre(kOff + result, kOn + result, kOn + result, kOff + result));
    closeCleanly();
}

INSTANTIATE_TEST_SUITE_P(Results, LampdemoLightTest,
                         testing::Values(LightCase{"Succeeds", "1"}, LightCase{"Fails", "0"},
                                         LightCase{"OddValue", "-40000"}),
                         [](const testing::TestParamInfo<LightCase>& info) {
                             return info.param.name;
                         });

TEST_F(LampdemoTest, ShowBlinksSixteenTimesThenSaysDemoDoneAndTheWindowWorksAgain) {
    // The stand-in reads the indicator off the screen as each light command begins: what the
    // last step put there, read where a sampler outside could miss it on a busy machine.
    open({{"KIV_READ_SCREEN_AT",
           std::to_string(kIndicatorCentre.x) + "," + std::to_string(kIndicatorCentre.y)}});
    // The window's first picture reaches the screen a little after it shows.
    ASSERT_EQ(indicatorOnceItShows(RGB(0, 64, 0)), RGB(0, 64, 0));
    program->click(program->control(IDC_LIGHTCLICK));

    // Part way through the show, try a click on "Light On" the way a mouse would, which the busy
    // window must not act on.
    std::optional<driver::MessageBoxInfo> box;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const auto now = [&] {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return counter.QuadPart * 1000 / frequency.QuadPart;
    };
    bool clickedDuringShow = false;
    driver::waitUntil(kShowTimeoutMs, [&] {
        box = program->findMessageBox();
        if (box) {
            return true;
        }
        if (!clickedDuringShow && trackLightCalls().size() >= 10) {
            HWND lightOn = program->control(IDC_LIGHTON);
            PostMessageA(lightOn, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            PostMessageA(lightOn, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
            clickedDuringShow = true;
        }
        Sleep(40);
        return false;
    });
    const long long boxSeen = now();
    ASSERT_TRUE(box.has_value()) << "no message box after the show";

    const std::vector<LoggedCall> calls = loggedCalls();
    std::vector<LoggedCall> lights;
    // The colour the screen showed as each light command began, "" where none was read.
    std::vector<std::string> shownBefore;
    std::string lastRead;
    for (const LoggedCall& logged : calls) {
        if (logged.call.rfind("screen at=", 0) == 0) {
            lastRead = logged.call.substr(logged.call.find("colour=") + 7);
        } else if (logged.call.rfind("CAM_TrackLight", 0) == 0) {
            lights.push_back(logged);
            shownBefore.push_back(lastRead);
            lastRead.clear();
        }
    }
    ASSERT_EQ(lights.size(), 32u);
    std::string gaps;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        EXPECT_EQ(lights[i].call, std::string(i % 2 == 0 ? kOn : kOff) + "1") << i;
        if (i > 0) {
            const long long gap = lights[i].milliseconds - lights[i - 1].milliseconds;
            gaps += std::to_string(gap) + " ";
            EXPECT_GE(gap, 400) << i;
            EXPECT_LE(gap, 1000) << i;
        }
    }
    std::printf("gaps between light commands (ms): %s\n", gaps.c_str());

    const long long boxAfterLastOff = boxSeen - lights.back().milliseconds;
    std::printf("message box seen %lld ms after the last light-off\n", boxAfterLastOff);
    EXPECT_GE(boxAfterLastOff, 400);
    EXPECT_LE(boxAfterLastOff, 2000);

    // Every step reached the screen while the program waited: as each light command begins,
    // the indicator shows the colour the one before set (the opening colour before the first).
    for (std::size_t i = 0; i < shownBefore.size(); ++i) {
        const char* expected = i == 0 ? "004000" : (i - 1) % 2 == 0 ? "00FF00" : "004B00";
        EXPECT_EQ(shownBefore[i], expected) << "the screen as light command " << i << " began";
    }
    // And the last one's, which no command follows, is there under the box.
    const COLORREF on = RGB(0, 255, 0);
    const COLORREF off = RGB(0, 75, 0);

    EXPECT_EQ(box->caption, "lampdemo");
    EXPECT_EQ(box->text, "Demo Done");
    EXPECT_THAT(box->buttons, ElementsAre("OK"));
    EXPECT_FALSE(box->hasIcon);
    EXPECT_EQ(GetWindow(box->window, GW_OWNER), program->form());
    EXPECT_FALSE(IsWindowEnabled(program->form())) << "the message box is modal";
    EXPECT_EQ(indicatorOnceItShows(off), off);

    program->pressOk(*box);
    ASSERT_TRUE(
        driver::waitUntil(kStepTimeoutMs, [&] { return IsWindowEnabled(program->form()); }));
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    Sleep(kNothingHappensMs);
    EXPECT_EQ(trackLightCalls().size(), 32u) << "the click made during the show was acted on";
    EXPECT_FALSE(program->findMessageBox().has_value());

    clickAndWaitForCalls(IDC_LIGHTON, 33);
    EXPECT_EQ(indicatorOnceItShows(on), on);
    closeCleanly();
}

// Real keys: Enter on the first focus starts the show, the keys made during it (Esc and Enter
// among them) are dropped, and Space and Enter click each light button. (Alt+F4 made during the
// show is the user's close, held until the show is over: see the tests of overlapping events.)
TEST_F(LampdemoTest, KeysClickTheFocusedButtonFromTheFirstFocusOn) {
    open();
    ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs));
    ASSERT_TRUE(program->waitForFocus(IDC_LIGHTCLICK, kStepTimeoutMs));

    driver::pressKey(VK_RETURN);
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return trackLightCalls().size() >= 2; }))
        << "Enter on the first focus did not start the show";
    EXPECT_TRUE(program->handlerRunning());
    driver::pressKey(VK_ESCAPE);
    driver::pressKey(VK_RETURN);
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kShowTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
    EXPECT_EQ(box->text, "Demo Done");

    // Enter on the box's OK button dismisses it, and the focus is on "Start Show" again.
    ASSERT_TRUE(driver::activate(box->window, kStepTimeoutMs));
    driver::pressKey(VK_RETURN);
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return !program->findMessageBox(); }));
    EXPECT_TRUE(program->waitForFocus(IDC_LIGHTCLICK, kStepTimeoutMs))
        << "focus on " << program->focusedControlId();
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
    Sleep(kNothingHappensMs);
    EXPECT_EQ(trackLightCalls().size(), 32u) << "a key made during the show was acted on";

    struct KeyCase {
        WORD key;
        const char* call;
        COLORREF indicator;
    };
    const KeyCase onLightOn[] = {{VK_SPACE, kOn, RGB(0, 255, 0)}, {VK_RETURN, kOn, RGB(0, 255, 0)}};
    const KeyCase onLightOff[] = {{VK_SPACE, kOff, RGB(0, 75, 0)},
                                  {VK_RETURN, kOff, RGB(0, 75, 0)}};
    std::size_t calls = 32;
    for (const auto& [button, cases] :
         {std::pair{IDC_LIGHTON, std::span<const KeyCase>(onLightOn)},
          std::pair{IDC_LIGHTOFF, std::span<const KeyCase>(onLightOff)}}) {
        driver::pressKey(VK_TAB);
        ASSERT_TRUE(program->waitForFocus(button, kStepTimeoutMs));
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.call);
            driver::pressKey(c.key);
            ++calls;
            ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs,
                                          [&] { return trackLightCalls().size() >= calls; }));
            EXPECT_EQ(trackLightCalls().back(), std::string(c.call) + "1");
            EXPECT_EQ(indicatorOnceItShows(c.indicator), c.indicator);
            ASSERT_TRUE(program->waitUntilNoHandlerRuns(kStepTimeoutMs));
        }
    }
    closeCleanly();
}

// A close request from outside (the taskbar, another program) that comes during the show waits
// until "Demo Done" is dismissed; then the window closes with the port closed once.
TEST_F(LampdemoTest, CloseRequestDuringTheShowIsServedAfterDemoDone) {
    open();
    program->click(program->control(IDC_LIGHTCLICK));
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] { return trackLightCalls().size() >= 4; }));
    PostMessageA(program->form(), WM_CLOSE, 0, 0);

    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kShowTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no \"Demo Done\"";
    // One more request while the box is up.
    PostMessageA(program->form(), WM_CLOSE, 0, 0);
    Sleep(kNothingHappensMs);
    EXPECT_TRUE(program->findMessageBox().has_value()) << "the box vanished unseen";
    EXPECT_TRUE(IsWindow(program->form()));
    const std::vector<std::string> during = loggedCallTexts();
    EXPECT_EQ(std::count_if(during.begin(), during.end(),
                            [](const std::string& c) { return c.rfind("CAM_ClosePort", 0) == 0; }),
              0)
        << "the window was unloaded under the box";
    EXPECT_EQ(trackLightCalls().size(), 32u);

    program->pressOk(*box);
    const std::optional<DWORD> exitCode = program->waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the held close request was lost";
    EXPECT_EQ(*exitCode, 0u);
    const std::vector<std::string> calls = loggedCallTexts();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CAM_ClosePort -> 1"), 1);
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

TEST_F(LampdemoTest, PortOpensBeforeTheWindowShowsWithCom1) {
    open({{"KIV_INIT_RESULT", "0"}});
    clickAndWaitForCalls(IDC_LIGHTON, 1);
    closeCleanly();
    EXPECT_EQ(firstLoggedCall(), "CAM_Init port=43 4F 4D 31 00 window=hidden -> 0");
}

TEST_F(LampdemoTest, WithoutTheCameraLibraryNoWindowOpensAndTheErrorIsReported) {
    installCameraLibrary("");
    start("lampdemo.exe");
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStartTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no error report";
    EXPECT_EQ(box->caption, "lampdemo");
    EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll"));
    EXPECT_EQ(program->waitForForm(0), nullptr);
    program->pressOk(*box);
    const std::optional<DWORD> exitCode = program->waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 1u);
}

}  // namespace
