#pragma once

#include <windows.h>

namespace winform {

struct FormLayout;

// Everything the form plumbing keeps for one Form1, in one place. runForm makes it, outliving
// the window, and the window reaches it through its user data (GWLP_USERDATA), set as the window
// is created. Plain data, so that a test driver in another process can read it as it is.
struct FormState {
    const FormLayout* layout;
    // The control that had the focus when the form last lost the activation; 0 for none.
    int activeControlId;
    // A handler runs: the load, or a click handler.
    bool handlerRunning;
    // The running handler shows a message and waits for the user ("Demo Done"): no library call
    // is under way.
    bool waitingForUser;
    // A close request came while the handler ran; it is served once the handler has ended.
    bool closeHeld;
    // The window was destroyed while the handler was inside a library call; the unload runs
    // once the handler has ended, so that the port is never closed inside another call.
    bool unloadHeld;
};

}  // namespace winform
