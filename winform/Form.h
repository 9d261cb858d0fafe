#pragma once

#include <windows.h>

#include <cstddef>
#include <exception>
#include <span>

// The plumbing both programs' windows share: a top-level Form1 sized in twips, its child
// controls made from a stored layout table, the load and unload moments, one click handler at a
// time, a synchronous repaint, and the one path for errors that nothing else catches.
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

using FormHandler = void (*)(HWND form);

struct FormLayout {
    const char* programName;  // the application title, also used for error reports
    const char* windowClass;
    const char* caption;
    int clientWidth;  // twips
    int clientHeight;
    std::span<const ControlLayout> controls;
    // The program's own procedure: it dispatches the messages it handles and passes every other
    // one to defaultFormProcedure.
    WNDPROC windowProcedure;
    // Registers the window classes of the program's own controls; may be null.
    void (*registerControlClasses)(HINSTANCE instance);
    // Runs once, after the window and its controls exist and before the window is first shown.
    FormHandler onLoad;
    // Runs once, while the window is being destroyed.
    FormHandler onUnload;
    // Runs as each handler ends, the load's among them, however it ends: what was asked of the
    // program during that handler (a close request its camera calls' watch saw) goes with it.
    FormHandler onHandlerEnd;
};

// The resource ID of the application icon in each program.
inline constexpr int kApplicationIconId = 1;

// Builds the window hidden, runs its load, shows it with the focus on the first control in
// keyboard order, and serves its messages until it is gone; the unload runs as it goes. Returns
// the exit code. A window that cannot be built takes the uncaught-error path.
int runForm(HINSTANCE instance, const FormLayout& layout, int showCommand);

// What every Form1 does with the messages its own procedure leaves alone, in place of
// DefWindowProc: keyboard order from every control (WM_NEXTDLGCTL), the focus given back to the
// control that had it when the form is activated again, close requests and the session's end
// held while a handler runs, and the unload at the session's end.
LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam);

// Runs a handler (the load, or a click handler) as the only one. A click that arrives while
// another handler runs (from the mouse, a key, or a message loop of the camera library's own) is
// ignored, not queued. When the handler ends, by returning or by an exception, the input made
// meanwhile is dropped, and a close request that came meanwhile (the close button and Alt+F4
// among that input) is served; a window destroyed inside a library call is unloaded only then.
void runHandler(HWND form, FormHandler handler);

// Shows a modal message owned by the form, with only an OK button and the program's name as
// its caption, once the input made while the handler held the thread is dropped: a stale click
// or key would otherwise answer the box or start the handler again. Shows nothing when the form
// is gone. While it waits for the user, no library call is under way: the session may end.
void showMessage(HWND form, const char* programName, const char* text);

// Repaints a window and its children and returns once the new picture is on the screen.
void repaintNow(HWND window);

// Shows what failed in a message box titled with the program's name, then ends the process with
// a non-zero exit code.
[[noreturn]] void reportUncaughtError(HWND window, const char* programName, const char* what);

// Runs one step so that no C++ exception unwinds into the window system: whatever escapes the
// step takes the uncaught-error path.
template <typename Step>
auto guarded(HWND window, const char* programName, Step&& step) noexcept {
    try {
        return step();
    } catch (const std::exception& error) {
        reportUncaughtError(window, programName, error.what());
    } catch (...) {
        reportUncaughtError(window, programName, "An unexpected error occurred.");
    }
}

}  // namespace winform
