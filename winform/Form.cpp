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

void serveMessages(HWND form) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!IsWindow(form) || !IsDialogMessageA(form, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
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

void repaintNow(HWND window) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
}

void reportUncaughtError(HWND window, const char* programName, const char* what) {
    // A window that is being destroyed, or not yet shown, cannot own the report.
    HWND owner = window != nullptr && IsWindowVisible(window) ? window : nullptr;
    const std::string text = std::string(what) + "\r\n\r\n" + programName + " will now close.";
    MessageBoxA(owner, text.c_str(), programName, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(EXIT_FAILURE);
}

}  // namespace winform
