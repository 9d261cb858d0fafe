// What both programs' windows do as Windows forms, driven with real key presses, activation
// changes and session messages from outside the program's process.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "ProgramFixture.h"

namespace {

// Upper limit for one awaited step inside a test: an activation, a focus change or the answer to a
// session message. Program start and exit are waited for with limits of their own.
constexpr DWORD kStepTimeoutMs = 5000;

struct FormCase {
    const char* name;
    const char* program;
    // Lists every stop of the Tab key, since the tests expect the focus to wrap from the last
    // entry to the first. It needs at least three entries: the activation test reads indexes 1 and
    // 2.
    std::vector<int> keyboardOrder;  // from the control that has the first focus
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter;
// without it the struct would appear as raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.name;
}

class FormBehaviourTest : public ProgramFixture, public testing::WithParamInterface<FormCase> {
  protected:
    const std::vector<int>& order() const { return GetParam().keyboardOrder; }

    // The order matters: injected keys go to the foreground window, so the form must exist and be
    // active before the first focus is checked and a test presses anything.
    void openActive() {
        start(GetParam().program);
        ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
        ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs)) << "no activation";
        ASSERT_EQ(focusOnceItIs(order().front()), order().front());
    }

    // The focus moves when the program has served the key; read until it shows.
    int focusOnceItIs(int expected) const {
        // The wait's result is not needed: after a timeout the read below returns the control that
        // really has the focus, and the caller's comparison reports it.
        program->waitForFocus(expected, kStepTimeoutMs);
        return program->focusedControlId();
    }

    bool portClosed() const {
        const std::vector<std::string> calls = loggedCallTexts();
        // Matches the start of the entry only, so a close counts whatever result is logged after
        // the name.
        return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("CAM_ClosePort", 0) == 0;
        });
    }
};

TEST_P(FormBehaviourTest, TabAndShiftTabGoRoundTheWholeKeyboardOrderFromEveryControl) {
    openActive();
    const std::size_t count = order().size();
    // Two full rounds: with three controls the expected indexes are 1, 2, 0, 1, 2, 0. The focus
    // ends on the first control, where the Shift+Tab loop begins.
    for (std::size_t step = 1; step <= 2 * count; ++step) {
        driver::pressKey(VK_TAB);
        const int expected = order()[step % count];
        EXPECT_EQ(focusOnceItIs(expected), expected) << "Tab number " << step;
    }
    for (std::size_t step = 1; step <= 2 * count; ++step) {
        driver::pressKey(VK_TAB, {VK_SHIFT});
        // Counting down from 2 * count keeps the unsigned value from going below zero. With three
        // controls, step 1 gives 5 % 3 = 2 and step 6 gives 0.
        const int expected = order()[(2 * count - step) % count];
        EXPECT_EQ(focusOnceItIs(expected), expected) << "Shift+Tab number " << step;
    }
    closeCleanly();
}

TEST_P(FormBehaviourTest, EscClosesNothingInAnyControl) {
    openActive();
    const std::size_t count = order().size();
    for (std::size_t step = 0; step < count; ++step) {
        driver::pressKey(VK_ESCAPE);
        // Keys are served in order: once the Tab after it has moved the focus, Esc was served.
        driver::pressKey(VK_TAB);
        const int next = order()[(step + 1) % count];
        ASSERT_EQ(focusOnceItIs(next), next) << "after Esc in control " << order()[step];
    }
    // An absence cannot be polled for, so a late close gets this time to show before the checks.
    Sleep(kNothingHappensMs);
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(IsWindowVisible(program->form()));
    EXPECT_FALSE(portClosed()) << "the window was unloaded";
    closeCleanly();
}

TEST_P(FormBehaviourTest, FocusComesBackToItsControlWhenTheFormIsActivatedAgain) {
    openActive();
    driver::pressKey(VK_TAB);
    // Moves off the first control, so that a form which merely focuses its first control on
    // activation fails below.
    ASSERT_EQ(focusOnceItIs(order()[1]), order()[1]);

    {
        // Another program's window comes and goes: the activation returns to the form.
        driver::ForeignWindow other;
        ASSERT_TRUE(other.takeActivation(kStepTimeoutMs));
        other.close();
        EXPECT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            return GetForegroundWindow() == program->form();
        })) << "the activation did not come back when the other window closed";
        EXPECT_EQ(focusOnceItIs(order()[1]), order()[1]);
    }
    {
        // The user switches to another program and back while it stays open.
        driver::ForeignWindow other;
        ASSERT_TRUE(other.takeActivation(kStepTimeoutMs));
        ASSERT_TRUE(driver::activate(program->form(), kStepTimeoutMs));
        EXPECT_EQ(focusOnceItIs(order()[1]), order()[1]);
    }
    // The keyboard works there again.
    driver::pressKey(VK_TAB);
    EXPECT_EQ(focusOnceItIs(order()[2]), order()[2]);
    closeCleanly();
}

TEST_P(FormBehaviourTest, SessionEndUnloadsTheWindowWithThePortClosedOnce) {
    openActive();
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(program->form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, kStepTimeoutMs, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the session end was refused";
    // The send's own result is not checked; the exit awaited below decides.
    SendMessageTimeoutA(program->form(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                        kStepTimeoutMs, &answer);
    const std::optional<DWORD> exitCode = program->waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program went on after the session ended";
    EXPECT_EQ(*exitCode, 0u);
    const std::vector<std::string> calls = loggedCallTexts();
    ASSERT_FALSE(calls.empty());
    // Counts closes with any result; together with the last check, the only close is the final
    // call and returned 1.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("CAM_ClosePort", 0) == 0; }),
              1);
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

// The name becomes part of the test's name, where GoogleTest allows no dot, hence a field apart
// from the executable's file name.
INSTANTIATE_TEST_SUITE_P(
    Programs, FormBehaviourTest,
    testing::Values(
        FormCase{"lampdemo", "lampdemo.exe", {IDC_LIGHTCLICK, IDC_LIGHTON, IDC_LIGHTOFF}},
        FormCase{"framedemo", "framedemo.exe", {IDC_PIC, IDC_DF, IDC_TEXT1}}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

}  // namespace
