#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Png.h"

// Drives a program's window from another process in the same Wine session, the way a person
// would: find its window, read its controls and the screen, click, close.
namespace driver {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ControlInfo {
    HWND window;
    int id;
    std::string windowClass;
    std::string text;
    RECT rect;  // in the client coordinates of the form
};

struct MessageBoxInfo {
    HWND window;
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
    bool hasIcon;
};

class RunningProgram {
  public:
    // Starts the program with extra environment variables on top of this process's own.
    RunningProgram(const std::string& path, const Environment& environment);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits for the program's visible top-level window captioned "Form1".
    HWND waitForForm(DWORD timeoutMs);
    HWND form() const { return form_; }
    // The top-level window captioned "Form1" as soon as it exists, shown or not (its load runs
    // while it is hidden); null when there is none.
    HWND formEvenIfHidden() const;

    SIZE clientSize() const;
    // The form's child windows, in their window order (the keyboard order for dialog keys).
    std::vector<ControlInfo> controls() const;
    HWND control(int id) const { return GetDlgItem(form_, id); }
    HWND controlWithText(const std::string& text) const;
    // The control ID of the window that has the keyboard focus in the program's thread; 0 if
    // the form itself or nothing has it.
    int focusedControlId() const;
    // Waits until the control has the focus (the program serves key presses in its own time);
    // false after the timeout.
    bool waitForFocus(int controlId, DWORD timeoutMs) const;
    // Whether a click handler runs. The program drops the input made while one runs, and a
    // handler's results (a log line, a painted indicator) show before it ends: a key meant for
    // after a handler is pressed only once this is false.
    bool handlerRunning() const;
    bool waitUntilNoHandlerRuns(DWORD timeoutMs) const;
    std::string text(HWND window) const;
    // The keyboard order as dialog navigation walks it, starting from the first tab stop.
    std::vector<int> tabOrder() const;

    // Posts a click: sending it would block until the program's handler ends.
    void click(HWND button) const;
    // Sends a click and returns once its handler has ended, or false after the timeout. Only for
    // handlers known to be short: a posted click followed by a sent message would not do, since
    // the program serves sent messages before posted ones.
    bool clickAndWait(HWND button, DWORD timeoutMs) const;

    std::optional<MessageBoxInfo> waitForMessageBox(DWORD timeoutMs) const;
    std::optional<MessageBoxInfo> findMessageBox() const;
    void pressOk(const MessageBoxInfo& box) const;
    // Presses the box's button of that command ID (IDYES, IDNO, ...).
    void pressButton(const MessageBoxInfo& box, int commandId) const;

    // Asks the window to close and waits for the process to end; the exit code, or nothing if it
    // did not end in time.
    std::optional<DWORD> close(DWORD timeoutMs);
    std::optional<DWORD> waitForExit(DWORD timeoutMs);
    bool running() const;

    DWORD processId() const { return process_.dwProcessId; }
    HANDLE processHandle() const { return process_.hProcess; }

  private:
    PROCESS_INFORMATION process_{};
    HWND form_ = nullptr;
};

// Real key presses, through the system's input queue to the window that has the activation, the
// way a keyboard makes them: each modifier goes down, then the key goes down and up, then the
// modifiers come up in reverse order.
void pressKey(WORD virtualKey, std::initializer_list<WORD> modifiers = {});
// A real left click at the middle of the window, through the system's input queue, the way a
// mouse makes it.
void clickWithMouse(HWND window);
// The same at a point of the screen.
void clickWithMouseAt(POINT point);
// Gives the window the activation and waits until it has it.
bool activate(HWND window, DWORD timeoutMs);

// A top-level window of the driver's own process that takes the activation from the program, as
// another program's window would, and gives it up when closed.
class ForeignWindow {
  public:
    ForeignWindow();
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    // Shows the window and waits until it is the foreground window.
    bool takeActivation(DWORD timeoutMs);
    // Destroys the window, which hands the activation on.
    void close();
    HWND window() const { return window_; }

  private:
    HWND window_ = nullptr;
};

// Serves the messages of the driver's own windows for a while.
void serveOwnMessages(DWORD milliseconds);

// The screen's pixels, read through the screen device context: the exact colours on display.
Picture captureScreen(const RECT& area);
RECT clientRectOnScreen(HWND window);
RECT windowRectOnScreen(HWND window);
// Polls until the condition holds or the time is up.
template <typename Condition>
bool waitUntil(DWORD timeoutMs, Condition condition) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

// Waits until the window and its children have no repaint due and the window's thread has
// waited for input since, when Wine copies what it drew to the screen; at most the time given.
// False when a repaint was still due then, or the thread did not answer.
bool waitUntilDrawn(HWND window, DWORD timeoutMs);

}  // namespace driver
