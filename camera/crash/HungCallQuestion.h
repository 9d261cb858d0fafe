#pragma once

#include <windows.h>

#include "ScreenCalls.h"

namespace camera {

class CrashWatch;

// The question put to the user when a library call has not returned and the program was asked to
// close. The window's own close waits in the hung thread's queue, so the requests are seen
// elsewhere, on the reporter's thread: a hidden top-level window of its own gets a request to
// close every window of the program (as taskkill makes it) and the session's end, and low-level
// hooks see the user's click on the form's close button and Alt+F4. Both exist only while a call
// has run past a second: a library that reads the titles of its process's windows in every call
// would otherwise send a message to the reporter's thread each time.
//
// Once a call with a close request held has run for a few seconds the user is asked, in a box of
// the reporter's, whether to end the program now or to keep waiting. "No" keeps waiting for that
// call; each new request during it asks again, and each later call of the same handler that runs
// as long is asked about again: a request goes with the handler it came in. Without a request
// nothing is shown: a slow camera is not a fault.
class HungCallQuestion final {
  public:
    // Made on the reporter's thread, which alone uses it: its window, hooks and box are that
    // thread's. The watch tells it about the calls.
    explicit HungCallQuestion(const CrashWatch& watch);
    // Takes the window and the hooks down.
    ~HungCallQuestion();
    HungCallQuestion(const HungCallQuestion&) = delete;
    HungCallQuestion& operator=(const HungCallQuestion&) = delete;

    // How long the reporter may wait before the question has something to check.
    DWORD millisecondsUntilNextCheck() const;
    // Keeps the window and the hooks while the call now running runs long, and asks the user
    // once a close request held for it is due its question; "Yes" ends the process.
    void check();

  private:
    static LRESULT CALLBACK closeWatchProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);
    static void CALLBACK checkWhetherMoot(HWND, UINT, UINT_PTR, DWORD);
    static LRESULT CALLBACK watchTheMouse(int code, WPARAM message, LPARAM event);
    static LRESULT CALLBACK watchTheKeyboard(int code, WPARAM message, LPARAM event);
    // Whether the outermost call now running has run long enough to want the close watch.
    bool callRunningLong() const;
    // Makes the hidden close window and the hooks for the call now running, or removes them.
    void keepCloseWatch(bool wanted);
    // Watches for the user's own close of the form (a click on its close button, Alt+F4), or
    // stops watching.
    void watchTheUsersClose(bool wanted);
    void closeRequested();
    // Whether a close request is held for the handler now running.
    bool closeHeldNow() const;
    // How long until a held close request is due its question.
    DWORD millisecondsUntilQuestionDue() const;
    void askWhetherToEnd();

    const CrashWatch& watch_;
    // The handlers ended before the one whose call the last close request came in (-1 for none
    // yet): a request is held while that handler runs. Whether one came since the question was
    // last asked, and the call it was asked for.
    LONG closeHeldAfter_ = -1;
    bool closeAskedAgain_ = false;
    LONG askedInCall_ = 0;
    // The hidden close window while a call runs long, and the call it was made for.
    HWND closeWatch_ = nullptr;
    LONG closeWatchCall_ = 0;
    // The low-level hooks that see the user's close while a call runs long, and the form they
    // watch.
    HHOOK mouseHook_ = nullptr;
    HHOOK keyboardHook_ = nullptr;
    HWND watchedForm_ = nullptr;
    ScreenCalls screenCalls_;
    // The call the question's box asks about while it is up.
    LONG questionCall_ = 0;
};

}  // namespace camera
