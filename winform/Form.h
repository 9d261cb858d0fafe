#pragma once

#include <windows.h>

#include <cstddef>
#include <exception>
#include <span>

// The plumbing both programs' windows share: a top-level Form1 sized in twips, its child
// controls made from a stored layout table, the load and unload moments, a synchronous repaint,
// and the one path for errors that nothing else catches.
namespace winform {

// One control of a window's stored layout. Positions and sizes are in twips, relative to the
// client area; keyboard order follows tabIndex, not the order of the table.
struct ControlLayout {
    int id;
    const char* windowClass;
    const char* text;
    DWORD style;
    DWORD extendedStyle;
    int left;
    int top;
    int width;
    int height;
    int tabIndex;
};

struct FormLayout {
    const char* programName;  // the application title, also used for error reports
    const char* windowClass;
    const char* caption;
    int clientWidth;  // twips
    int clientHeight;
    std::span<const ControlLayout> controls;
    WNDPROC windowProcedure;
    // Registers the window classes of the program's own controls; may be null.
    void (*registerControlClasses)(HINSTANCE instance);
};

// The resource ID of the application icon in each program.
inline constexpr int kApplicationIconId = 1;

// Sent to the window procedure once, after the window and its controls exist and before the
// window is first shown.
inline constexpr UINT WM_FORM_LOAD = WM_APP + 1;

// Builds the window hidden, sends WM_FORM_LOAD, shows it with the focus on the first control in
// keyboard order, and serves its messages until it is destroyed. Returns the exit code. A window
// that cannot be built takes the uncaught-error path.
int runForm(HINSTANCE instance, const FormLayout& layout, int showCommand);

// What every Form1 does with the messages its own procedure leaves alone, in place of
// DefWindowProc: keyboard order from every control (WM_NEXTDLGCTL), the focus given back to the
// control that had it when the form is activated again, a close request held while a modal box
// of the form is up and served once the box is gone, and the unload at the session's end.
LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam);

// Removes the keyboard and mouse input (the title bar and Alt+F4 included) that arrived while a
// handler held the thread: the window was taking no input then.
void dropPendingInput();

// Repaints a window and its children and returns once the new picture is on the screen.
void repaintNow(HWND window);

// Shows what failed in a message box titled with the program's name, then ends the process with
// a non-zero exit code.
[[noreturn]] void reportUncaughtError(HWND window, const char* programName, const char* what);

// Runs one step of a window procedure so that no C++ exception unwinds into the window system:
// whatever escapes the step takes the uncaught-error path.
template <typename Step>
LRESULT guarded(HWND window, const char* programName, Step&& step) noexcept {
    try {
        return step();
    } catch (const std::exception& error) {
        reportUncaughtError(window, programName, error.what());
    } catch (...) {
        reportUncaughtError(window, programName, "An unexpected error occurred.");
    }
}

}  // namespace winform
