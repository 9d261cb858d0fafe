#pragma once

#include <windows.h>

#include "Form.h"
#include "FormState.h"

// What the parts of the form plumbing share among themselves; the programs use Form.h alone.
namespace winform::internal {

// Form.cpp: creation.
bool belongsTo(HWND form, HWND window);

// FormLifetime.cpp: the form's state, through its user data; null before it is set.
FormState* stateOf(HWND form);

// FormKeys.cpp: the keys a form deals with itself, and the focus.
// Returns true when the key needs nothing more.
bool takeFormKey(HWND form, const MSG& message);
void moveFocus(HWND form, WPARAM wParam, LPARAM lParam);
void rememberFocus(HWND form);
void restoreFocus(HWND form);

// FormLifetime.cpp: the procedure every Form1 is created with. It runs the unload hook, serves
// the program's own procedure, and keeps exceptions from unwinding into the window system.
LRESULT CALLBACK formProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam);
// Removes the keyboard and mouse input that arrived while a handler held the thread. A close
// made with the title bar's close button or Alt+F4 among it is held as a close request. Called
// only inside the handler scope (see dropPendingInput itself).
void dropPendingInput(HWND form);

}  // namespace winform::internal
