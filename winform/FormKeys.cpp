// The keys a form deals with itself, and where its focus goes: keyboard order from every
// control, and the focus given back to its control when the form is activated again.
#include "FormInternal.h"

namespace winform::internal {
namespace {

bool isPushButton(HWND window) {
    const LRESULT code = SendMessageA(window, WM_GETDLGCODE, 0, 0);
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Bit 30 of a key message: the key was already down, so this press is the keyboard's repeat.
bool isKeyRepeat(const MSG& message) {
    return (static_cast<DWORD>(message.lParam) & (1UL << 30)) != 0;
}

// Puts the focus on a control the way dialog navigation does: an edit's text is selected whole.
void focusControl(HWND control) {
    SetFocus(control);
    if (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        SendMessageA(control, EM_SETSEL, 0, -1);
    }
}

}  // namespace

bool takeFormKey(HWND form, const MSG& message) {
    const bool keyMessage =
        message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR;
    if (!keyMessage || !belongsTo(form, message.hwnd)) {
        return false;
    }
    switch (message.wParam) {
        case VK_ESCAPE:
            // Nothing closes the window but the user's close: a multi-line edit would otherwise
            // take Esc as a dialog's cancel and ask the form to close.
            return true;
        case VK_TAB:
            if (message.message == WM_KEYDOWN && GetKeyState(VK_CONTROL) >= 0) {
                SendMessageA(form, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
                return true;
            }
            return false;
        case VK_RETURN:
            // Enter clicks the focused push button once per press; there is no default button,
            // so on any other control Enter is that control's own. A held-down Enter repeats
            // its key-down, and each repeat would otherwise click again.
            if (message.message == WM_KEYDOWN && message.hwnd != form &&
                isPushButton(message.hwnd)) {
                if (!isKeyRepeat(message)) {
                    SendMessageA(form, WM_COMMAND,
                                 MAKEWPARAM(GetDlgCtrlID(message.hwnd), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(message.hwnd));
                }
                return true;
            }
            return false;
    }
    return false;
}

void moveFocus(HWND form, WPARAM wParam, LPARAM lParam) {
    HWND target = nullptr;
    if (LOWORD(lParam) != 0) {
        target = reinterpret_cast<HWND>(wParam);
    } else {
        HWND focus = GetFocus();
        target = GetNextDlgTabItem(form, belongsTo(form, focus) && focus != form ? focus : nullptr,
                                   wParam != 0);
    }
    if (target != nullptr && IsChild(form, target)) {
        focusControl(target);
    }
}

void rememberFocus(HWND form) {
    HWND focus = GetFocus();
    FormState* state = stateOf(form);
    if (state != nullptr && focus != nullptr && IsChild(form, focus)) {
        state->activeControlId = GetDlgCtrlID(focus);
    }
}

void restoreFocus(HWND form) {
    const FormState* state = stateOf(form);
    const int id = state != nullptr ? state->activeControlId : 0;
    HWND control = id != 0 ? GetDlgItem(form, id) : nullptr;
    if (control == nullptr || !IsWindowVisible(control) || !IsWindowEnabled(control)) {
        control = GetNextDlgTabItem(form, nullptr, FALSE);
    }
    SetFocus(control != nullptr ? control : form);
}

}  // namespace winform::internal
