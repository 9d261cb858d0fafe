// uidriver: runs a program and works its window from the command line, for demos without a
// person at the screen.
//
//   uidriver PROGRAM.exe [--click CAPTION] [--wait-for TEXT] [--pause MS]
//                        [--wait-for-report SECONDS] [--screenshot FILE.png]
//
// The steps run in the order given; then the window is closed. Exits non-zero when a step
// fails or the program does not end cleanly. When the program shows a message box (its error
// report) instead, the box's text is printed at once, the screenshot is taken of the box, and
// the program's exit code is told.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Driver.h"

namespace {

constexpr DWORD kStepTimeoutMs = 60000;
// A window whose thread answers repaints well within this; a longer wait means it hangs.
constexpr DWORD kDrawnTimeoutMs = 10000;

bool anyControlShows(const driver::RunningProgram& program, const std::string& text) {
    // A program whose thread waits in a crashed library call, its report up, answers no message:
    // its controls are read only when it answers.
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(program.form(), WM_NULL, 0, 0, SMTO_NORMAL, 200, &ignored)) {
        return false;
    }
    for (const driver::ControlInfo& control : program.controls()) {
        if (control.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "uidriver: %s\n", message.c_str());
    return EXIT_FAILURE;
}

bool saveScreenshot(const std::string& path, HWND window) {
    // The window's ordinary repaint catches up with the last change first.
    driver::waitUntilDrawn(window, kDrawnTimeoutMs);
    return driver::savePng(path, driver::captureScreen(driver::windowRectOnScreen(window)));
}

// A message box where the window should be is the program's error report: its text is shown at
// once, the screenshot is taken of it, and the program's exit code is told.
int reportMessageBox(driver::RunningProgram& program, const driver::MessageBoxInfo& box,
                     const std::string& screenshot) {
    std::fprintf(stderr, "uidriver: the program showed a message box \"%s\":\n%s\n",
                 box.caption.c_str(), box.text.c_str());
    std::fflush(stderr);
    if (!screenshot.empty() && !saveScreenshot(screenshot, box.window)) {
        std::fprintf(stderr, "uidriver: cannot write %s\n", screenshot.c_str());
    }
    program.pressOk(box);
    const std::optional<DWORD> exitCode = program.waitForExit(kStepTimeoutMs);
    if (!exitCode) {
        return fail("the program did not end after its message was answered");
    }
    return fail("the program ended with exit code " + std::to_string(*exitCode));
}

// The program's own boxes carry its name ("framedemo"), the recording library's its own title;
// any other box comes from the camera library itself.
bool isTheProgramsBox(const std::string& programPath, const driver::MessageBoxInfo& box) {
    std::string name = programPath.substr(programPath.find_last_of("\\/") + 1);
    name = name.substr(0, name.rfind('.'));
    return box.caption == name || box.caption == "Camera library recorder";
}

// A box of the camera library's own is told as such, and answered, so that the library goes on.
void answerLibraryBox(driver::RunningProgram& program, const driver::MessageBoxInfo& box) {
    std::fprintf(stderr,
                 "uidriver: the camera library showed a message box of its own, \"%s\":\n%s\n",
                 box.caption.c_str(), box.text.c_str());
    std::fflush(stderr);
    program.pressOk(box);
    driver::waitUntil(kStepTimeoutMs, [&] { return !IsWindow(box.window); });
}

// The program's own box, when one is up; a box of the camera library's own is answered on the
// way, so that the library goes on, and is none.
std::optional<driver::MessageBoxInfo> programsBox(driver::RunningProgram& program,
                                                  const std::string& programPath) {
    std::optional<driver::MessageBoxInfo> box = program.findMessageBox();
    if (box && !isTheProgramsBox(programPath, *box)) {
        answerLibraryBox(program, *box);
        box.reset();
    }
    return box;
}

std::string screenshotStep(const std::vector<std::string>& steps) {
    for (std::size_t i = 0; i + 1 < steps.size(); i += 2) {
        if (steps[i] == "--screenshot") {
            return steps[i + 1];
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return fail(
            "usage: uidriver PROGRAM.exe [--click CAPTION] [--wait-for TEXT] "
            "[--pause MS] [--wait-for-report SECONDS] [--screenshot FILE.png]");
    }
    driver::RunningProgram program(argv[1], {});
    const std::vector<std::string> steps(argv + 2, argv + argc);
    const std::string screenshot = screenshotStep(steps);
    std::optional<driver::MessageBoxInfo> box;
    driver::waitUntil(kStepTimeoutMs, [&] {
        box = programsBox(program, argv[1]);
        return box || program.waitForForm(0) != nullptr || !program.running();
    });
    if (box) {
        return reportMessageBox(program, *box, screenshot);
    }
    if (program.form() == nullptr) {
        const std::optional<DWORD> exitCode = program.waitForExit(0);
        return fail(exitCode ? "the program ended with exit code " + std::to_string(*exitCode) +
                                   " and showed no window"
                             : "the program showed no window");
    }
    for (std::size_t i = 0; i + 1 < steps.size(); i += 2) {
        const std::string& step = steps[i];
        const std::string& value = steps[i + 1];
        if (step == "--click") {
            HWND button = program.controlWithText(value);
            if (button == nullptr) {
                return fail("no button \"" + value + "\"");
            }
            program.click(button);
        } else if (step == "--wait-for") {
            std::optional<driver::MessageBoxInfo> report;
            // A handler that has run and ended without the text will not show it later: the
            // wait ends there rather than at its timeout.
            bool sawTheHandler = false;
            bool handlerEnded = false;
            bool shown = false;
            if (!driver::waitUntil(kStepTimeoutMs,
                                   [&] {
                                       report = programsBox(program, argv[1]);
                                       const bool running =
                                           program.running() && program.handlerRunning();
                                       handlerEnded = sawTheHandler && !running;
                                       sawTheHandler = sawTheHandler || running;
                                       shown = anyControlShows(program, value);
                                       return report || !program.running() || shown || handlerEnded;
                                   }) ||
                (!report && program.running() && !shown)) {
                if (!screenshot.empty()) {
                    saveScreenshot(screenshot, program.form());
                }
                return fail("\"" + value + "\" did not appear" +
                            (handlerEnded ? " (the handler ended without it)" : ""));
            }
            if (!report && !program.running()) {
                const std::optional<DWORD> exitCode = program.waitForExit(0);
                return fail("the program ended with exit code " +
                            std::to_string(exitCode.value_or(0)) + " before \"" + value +
                            "\" appeared");
            }
            if (report) {
                return reportMessageBox(program, *report, screenshot);
            }
        } else if (step == "--wait-for-report") {
            // A report that comes after the steps' own ends (a replayed crash of a library's
            // thread, after the last call): the run waits for it, for the seconds given.
            std::optional<driver::MessageBoxInfo> report;
            driver::waitUntil(static_cast<DWORD>(std::atoi(value.c_str())) * 1000, [&] {
                report = programsBox(program, argv[1]);
                return report.has_value() || !program.running();
            });
            if (report) {
                return reportMessageBox(program, *report, screenshot);
            }
            if (!program.running()) {
                const std::optional<DWORD> exitCode = program.waitForExit(0);
                return fail("the program ended with exit code " +
                            std::to_string(exitCode.value_or(0)) + " before its report came");
            }
            return fail("the report that the recording holds did not come within " + value + " s");
        } else if (step == "--pause") {
            Sleep(static_cast<DWORD>(std::atoi(value.c_str())));
        } else if (step == "--screenshot") {
            if (!saveScreenshot(value, program.form())) {
                return fail("cannot write " + value);
            }
        } else {
            return fail("unknown step " + step);
        }
    }
    // The port's close may bring a box too: the camera library's own is answered, the
    // program's is told.
    PostMessageA(program.form(), WM_CLOSE, 0, 0);
    std::optional<DWORD> exitCode;
    std::optional<driver::MessageBoxInfo> atClose;
    driver::waitUntil(kStepTimeoutMs, [&] {
        exitCode = program.waitForExit(0);
        if (exitCode) {
            return true;
        }
        atClose = programsBox(program, argv[1]);
        return atClose.has_value();
    });
    if (atClose) {
        return reportMessageBox(program, *atClose, screenshot);
    }
    if (!exitCode) {
        return fail("the program did not end after its window was closed");
    }
    return *exitCode == 0 ? EXIT_SUCCESS
                          : fail("the program ended with " + std::to_string(*exitCode));
}
