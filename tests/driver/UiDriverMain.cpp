// uidriver: runs a program and works its window from the command line, for demos without a
// person at the screen.
//
//   uidriver PROGRAM.exe [--click CAPTION] [--wait-for TEXT] [--pause MS] [--screenshot FILE.png]
//
// The steps run in the order given; then the window is closed. Exits non-zero when a step
// fails or the program does not end cleanly.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Driver.h"

namespace {

constexpr DWORD kStepTimeoutMs = 60000;

bool anyControlShows(const driver::RunningProgram& program, const std::string& text) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return fail(
            "usage: uidriver PROGRAM.exe [--click CAPTION] [--wait-for TEXT] "
            "[--pause MS] [--screenshot FILE.png]");
    }
    driver::RunningProgram program(argv[1], {});
    if (program.waitForForm(kStepTimeoutMs) == nullptr) {
        return fail("the program showed no window");
    }
    const std::vector<std::string> steps(argv + 2, argv + argc);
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
            if (!driver::waitUntil(kStepTimeoutMs,
                                   [&] { return anyControlShows(program, value); })) {
                return fail("\"" + value + "\" did not appear");
            }
        } else if (step == "--pause") {
            Sleep(static_cast<DWORD>(std::atoi(value.c_str())));
        } else if (step == "--screenshot") {
            // Let the window's ordinary repaint catch up with the last change.
            Sleep(300);
            if (!driver::savePng(
                    value, driver::captureScreen(driver::windowRectOnScreen(program.form())))) {
                return fail("cannot write " + value);
            }
            std::printf("%s\n", value.c_str());
        } else {
            return fail("unknown step " + step);
        }
    }
    const std::optional<DWORD> exitCode = program.close(kStepTimeoutMs);
    if (!exitCode) {
        return fail("the program did not end after its window was closed");
    }
    return *exitCode == 0 ? EXIT_SUCCESS
                          : fail("the program ended with " + std::to_string(*exitCode));
}
