#pragma once

#include <windows.h>

namespace winform {

struct FormLayout;

// What the form is doing, as its close requests and the session's end see it.
enum class FormActivity : unsigned char {
    // No handler runs: a close request or the session's end is served at once.
    idle,
    // A handler runs, inside a library call or the show between its calls: the port must not be
    // closed now, and the session is asked to wait.
    working,
    // The running handler waits for the user at a message ("Demo Done"): no call is under way.
    waitingForUser,
    // The handler is done with the camera and drops the input made meanwhile.
    finishing,
    // The window's unload has begun: the port is being closed, or is closed, and the program
    // ends. Every later request (a close of any kind, the session's end, a destroy) finds the
    // program closing already, also one that a library serves inside CAM_ClosePort.
    unloading,
};

// What was asked of the form while a handler ran, served once it has ended. A later request
// takes the place of an earlier one only when it goes further.
enum class HeldRequest : unsigned char {
    none,
    // The session asked to end and was refused: the window closes once the handler has ended,
    // unless the session's end is called off meanwhile.
    sessionEnd,
    // A close request: the user's, another program's, or the session's end itself.
    close,
    // The window was destroyed inside a library call; the unload runs once the call returned.
    unload,
};

// Everything the form plumbing keeps for one Form1, in one place. runForm makes it, outliving
// the window, and the window reaches it through its user data (GWLP_USERDATA), set as the window
// is created. Plain data, so that a test driver in another process can read it as it is.
struct FormState {
    const FormLayout* layout;
    // The control that had the focus when the form last lost the activation; 0 for none.
    int activeControlId;
    FormActivity activity;
    HeldRequest held;
    // Whether the system said the session was ending (SM_SHUTTINGDOWN) when the held session's
    // end was refused: then it is carried out only while the system still says so. Windows sends
    // the call-off (WM_ENDSESSION with FALSE) only to the programs that said yes, so a program
    // that refused learns of a cancelled shutdown only from that metric.
    bool sessionEndSeenBySystem;
};

// The form's three questions of its state. Whether the program is closing already: its unload
// has begun, and no request starts another.
inline bool alreadyClosing(const FormState& state) {
    return state.activity == FormActivity::unloading;
}
// Whether the window may close now: not while a handler runs, whatever it does; a close request
// waits for its end.
inline bool mayCloseNow(const FormState& state) {
    return state.activity == FormActivity::idle;
}
// Whether the port may be closed now, so that the window may be destroyed and the session may
// end: not while a library call, or the show between its calls, is under way. (While the
// port's close itself runs, the form answers every request as already closing before it asks.)
inline bool portMayCloseNow(const FormState& state) {
    return state.activity != FormActivity::working;
}

}  // namespace winform
