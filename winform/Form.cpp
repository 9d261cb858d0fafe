#include "Form.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Twips.h"

namespace winform {
namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW;

struct ScreenDpi {
    int horizontal;
    int vertical;
};

ScreenDpi screenDpi() {
    HDC screen = GetDC(nullptr);
    const ScreenDpi dpi = {GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The font Windows uses for message boxes: the controls would otherwise get the bold System font.
HFONT createMessageFont() {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return nullptr;
    }
    return CreateFontIndirectA(&metrics.lfMessageFont);
}

HWND createForm(HINSTANCE instance, const FormLayout& layout, ScreenDpi dpi) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = layout.windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kApplicationIconId));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(kApplicationIconId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = layout.windowClass;
    if (!RegisterClassExA(&windowClass)) {
        throw std::runtime_error("The window class could not be registered.");
    }

    RECT frame = {0, 0, twipsToPixels(layout.clientWidth, dpi.horizontal),
                  twipsToPixels(layout.clientHeight, dpi.vertical)};
    AdjustWindowRect(&frame, kFormStyle, FALSE);
    HWND form = CreateWindowExA(0, layout.windowClass, layout.caption, kFormStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, nullptr);
    if (form == nullptr) {
        throw std::runtime_error("The window could not be created.");
    }
    return form;
}

// Creates the controls in their stored order, then arranges them in keyboard order: dialog
// navigation follows the order of the child windows, not the order they were made in.
void createControls(HWND form, const FormLayout& layout, ScreenDpi dpi, HFONT font) {
    std::vector<std::pair<int, HWND>> byTabIndex;
    for (const ControlLayout& control : layout.controls) {
        HWND child = CreateWindowExA(
            control.extendedStyle, control.windowClass, control.text,
            WS_CHILD | WS_VISIBLE | control.style, twipsToPixels(control.left, dpi.horizontal),
            twipsToPixels(control.top, dpi.vertical), twipsToPixels(control.width, dpi.horizontal),
            twipsToPixels(control.height, dpi.vertical), form,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
            reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(form, GWLP_HINSTANCE)), nullptr);
        if (child == nullptr) {
            throw std::runtime_error(std::string("The control ") + control.windowClass +
                                     " could not be created.");
        }
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        byTabIndex.emplace_back(control.tabIndex, child);
    }
    std::stable_sort(byTabIndex.begin(), byTabIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    HWND previous = HWND_TOP;
    for (const auto& [tabIndex, child] : byTabIndex) {
        SetWindowPos(child, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = child;
    }
}

// Where a form keeps, like a control keeps its own settings, the control that had the focus when
// the form last lost the activation, and a close request that came while a modal box was up.
constexpr const char* kFocusedControlProperty = "Form1.ActiveControl";
constexpr const char* kHeldCloseProperty = "Form1.HeldClose";

bool belongsTo(HWND form, HWND window) {
    return window != nullptr && (window == form || IsChild(form, window));
}

bool isPushButton(HWND window) {
    const LRESULT code = SendMessageA(window, WM_GETDLGCODE, 0, 0);
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The keys a form deals with itself, before dialog navigation or the focused control sees them.
// Returns true when the key needs nothing more.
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
            // Enter clicks the focused push button, every time; there is no default button, so
            // on any other control Enter is that control's own.
            if (message.message == WM_KEYDOWN && message.hwnd != form &&
                isPushButton(message.hwnd)) {
                SendMessageA(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(message.hwnd), BN_CLICKED),
                             reinterpret_cast<LPARAM>(message.hwnd));
                return true;
            }
            return false;
    }
    return false;
}

void serveMessages(HWND form) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsWindow(form) && takeFormKey(form, message)) {
            continue;
        }
        if (!IsWindow(form) || !IsDialogMessageA(form, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

// Puts the focus on a control the way dialog navigation does: an edit's text is selected whole.
void focusControl(HWND control) {
    SetFocus(control);
    if (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        SendMessageA(control, EM_SETSEL, 0, -1);
    }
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
    if (focus != nullptr && IsChild(form, focus)) {
        SetPropA(form, kFocusedControlProperty,
                 reinterpret_cast<HANDLE>(static_cast<INT_PTR>(GetDlgCtrlID(focus))));
    }
}

void restoreFocus(HWND form) {
    const int id =
        static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(form, kFocusedControlProperty)));
    HWND control = id != 0 ? GetDlgItem(form, id) : nullptr;
    if (control == nullptr || !IsWindowVisible(control) || !IsWindowEnabled(control)) {
        control = GetNextDlgTabItem(form, nullptr, FALSE);
    }
    SetFocus(control != nullptr ? control : form);
}

}  // namespace

int runForm(HINSTANCE instance, const FormLayout& layout, int showCommand) {
    // The handlers hold the thread on purpose (a dump or a blink show); a "not responding" ghost
    // would hide the repaints they make meanwhile.
    DisableProcessWindowsGhosting();

    const ScreenDpi dpi = screenDpi();
    HFONT font = createMessageFont();
    HWND form = nullptr;
    try {
        if (layout.registerControlClasses != nullptr) {
            layout.registerControlClasses(instance);
        }
        form = createForm(instance, layout, dpi);
        createControls(form, layout, dpi, font);
    } catch (const std::exception& error) {
        reportUncaughtError(form, layout.programName, error.what());
    }

    SendMessageA(form, WM_FORM_LOAD, 0, 0);

    ShowWindow(form, showCommand);
    UpdateWindow(form);
    if (HWND first = GetNextDlgTabItem(form, nullptr, FALSE)) {
        SetFocus(first);
    }
    serveMessages(form);
    if (font != nullptr) {
        DeleteObject(font);
    }
    return EXIT_SUCCESS;
}

LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NEXTDLGCTL:
            moveFocus(form, wParam, lParam);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                rememberFocus(form);
                return 0;
            }
            if (HIWORD(wParam) == 0) {  // not minimised
                restoreFocus(form);
                return 0;
            }
            break;
        case WM_CLOSE:
            // A disabled form has a modal box up, inside a handler: closing now would unload the
            // window under the box. The close comes once the box has gone.
            if (!IsWindowEnabled(form)) {
                SetPropA(form, kHeldCloseProperty, reinterpret_cast<HANDLE>(1));
                return 0;
            }
            break;
        case WM_ENABLE:
            if (wParam && RemovePropA(form, kHeldCloseProperty) != nullptr) {
                PostMessageA(form, WM_CLOSE, 0, 0);
            }
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The process may be ended as soon as this returns: unload now.
            if (wParam) {
                DestroyWindow(form);
            }
            return 0;
        case WM_NCDESTROY:
            RemovePropA(form, kFocusedControlProperty);
            RemovePropA(form, kHeldCloseProperty);
            break;
    }
    return DefWindowProcA(form, message, wParam, lParam);
}

void dropPendingInput() {
    MSG stale;
    while (PeekMessageA(&stale, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
}

void repaintNow(HWND window) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    // Under Wine the drawing reaches the screen only when the thread next waits for messages.
    // A wait that times out at once hands it over, and removes or dispatches no message: the
    // handler still gives nothing back to the message loop.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
}

void reportUncaughtError(HWND window, const char* programName, const char* what) {
    // A window that is being destroyed, or not yet shown, cannot own the report.
    HWND owner = window != nullptr && IsWindowVisible(window) ? window : nullptr;
    const std::string text = std::string(what) + "\r\n\r\n" + programName + " will now close.";
    MessageBoxA(owner, text.c_str(), programName, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(EXIT_FAILURE);
}

}  // namespace winform
