// Creation of Form1 and its controls from the stored layout, the message loop and the repaint.
#include "Form.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FormInternal.h"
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

// The DPI the layout is made at: the screen's, or, where the window would then not fit the
// screen's work area (240 DPI on a 1024 x 768 screen), the largest DPI at which it fits, so
// that no part of the window is out of reach. The picture keeps two screen pixels per camera
// pixel at any DPI.
ScreenDpi layoutDpi(const FormLayout& layout, ScreenDpi screen) {
    RECT workArea = {};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0)) {
        return screen;
    }
    const auto fits = [&](ScreenDpi dpi) {
        RECT frame = {0, 0, twipsToPixels(layout.clientWidth, dpi.horizontal),
                      twipsToPixels(layout.clientHeight, dpi.vertical)};
        AdjustWindowRect(&frame, kFormStyle, FALSE);
        return frame.right - frame.left <= workArea.right - workArea.left &&
               frame.bottom - frame.top <= workArea.bottom - workArea.top;
    };
    ScreenDpi dpi = screen;
    while (!fits(dpi) && (dpi.horizontal > 96 || dpi.vertical > 96)) {
        // Both axes shrink together, so that the layout keeps its proportions.
        dpi = {std::max(96, dpi.horizontal - 1), std::max(96, dpi.vertical - 1)};
    }
    return dpi;
}

// The layout is fixed in twips, which fits a font of a fixed point size, not the user's text
// size: the face of the font Windows uses for message boxes (the controls would otherwise get
// the bold System font), at 8 points for the screen's DPI.
constexpr int kControlFontPoints = 8;

// Whether a font came at about the size asked for: a face the system put in place of one it
// lacks may be of any height (under an East Asian locale without an East Asian font, a face 46
// pixels tall for 11 asked for), and the fixed layout would then show one line of the log.
bool cameAtItsSize(HFONT font, int pixels) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICA metrics = {};
    const bool measured = GetTextMetricsA(screen, &metrics) != 0;
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return measured && metrics.tmHeight <= 2 * pixels;
}

// A face the system has, to take when the message font's face is not to be had at its size: a
// plain sans-serif TrueType face, one with the wanted character set if there is one.
struct FaceSearch {
    BYTE charSet;
    char withCharSet[LF_FACESIZE];
    char any[LF_FACESIZE];
};

int CALLBACK considerFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM search) {
    auto* found = reinterpret_cast<FaceSearch*>(search);
    const bool plain = (type & TRUETYPE_FONTTYPE) && font->lfFaceName[0] != '@' &&
                       (font->lfPitchAndFamily & 0xF0) == FF_SWISS &&
                       font->lfCharSet != SYMBOL_CHARSET;
    if (!plain) {
        return TRUE;
    }
    if (found->any[0] == '\0') {
        lstrcpynA(found->any, font->lfFaceName, LF_FACESIZE);
    }
    if (font->lfCharSet == found->charSet) {
        lstrcpynA(found->withCharSet, font->lfFaceName, LF_FACESIZE);
        return FALSE;
    }
    return TRUE;
}

// Fills in a sans-serif face the system has; false when it has none.
bool findSystemFace(LOGFONTA& font) {
    FaceSearch search = {font.lfCharSet, {}, {}};
    LOGFONTA all = {};
    all.lfCharSet = DEFAULT_CHARSET;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExA(screen, &all, considerFace, reinterpret_cast<LPARAM>(&search), 0);
    ReleaseDC(nullptr, screen);
    if (search.withCharSet[0] != '\0') {
        lstrcpynA(font.lfFaceName, search.withCharSet, LF_FACESIZE);
        return true;
    }
    if (search.any[0] != '\0') {
        lstrcpynA(font.lfFaceName, search.any, LF_FACESIZE);
        font.lfCharSet = DEFAULT_CHARSET;
        return true;
    }
    return false;
}

HFONT createControlFont(ScreenDpi dpi) {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return nullptr;
    }
    const int pixels = MulDiv(kControlFontPoints, dpi.vertical, 72);
    LOGFONTA font = metrics.lfMessageFont;
    font.lfHeight = -pixels;
    font.lfWidth = 0;
    // The message font's face in its own character set first; then in the default set, which
    // takes the locale's glyphs from any font that has them. Where the face is not to be had
    // at that size (its name stands for a font the system lacks, and the face put in its place
    // may be of any height), a sans-serif face the system has, with the character set if one
    // has it: every text of the programs is Latin.
    HFONT made = CreateFontIndirectA(&font);
    if (made != nullptr && !cameAtItsSize(made, pixels)) {
        DeleteObject(made);
        font.lfCharSet = DEFAULT_CHARSET;
        made = CreateFontIndirectA(&font);
        if (made != nullptr && !cameAtItsSize(made, pixels)) {
            font.lfCharSet = metrics.lfMessageFont.lfCharSet;
            if (findSystemFace(font)) {
                DeleteObject(made);
                made = CreateFontIndirectA(&font);
            }
        }
    }
    return made;
}

HWND createForm(HINSTANCE instance, FormState& state, ScreenDpi dpi) {
    const FormLayout& layout = *state.layout;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = internal::formProcedure;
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
    // The state travels with the creation, so that the form's procedure finds it, and through
    // it the layout's hooks, from the first message on.
    HWND form = CreateWindowExA(0, layout.windowClass, layout.caption, kFormStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, &state);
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

// Serves messages for as long as the form exists. The loop ends with the form, not only at
// WM_QUIT: a camera library's own message loop, run inside a handler, may take the quit.
void serveMessages(HWND form) {
    MSG message;
    while (IsWindow(form) && GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsWindow(form) && internal::takeFormKey(form, message)) {
            continue;
        }
        if (!IsWindow(form) || !IsDialogMessageA(form, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

}  // namespace

namespace internal {

bool belongsTo(HWND form, HWND window) {
    return window != nullptr && (window == form || IsChild(form, window));
}

}  // namespace internal

int runForm(HINSTANCE instance, const FormLayout& layout, int showCommand) {
    // The handlers hold the thread on purpose (a dump or a blink show); a "not responding" ghost
    // would hide the repaints they make meanwhile.
    DisableProcessWindowsGhosting();

    const ScreenDpi dpi = layoutDpi(layout, screenDpi());
    HFONT font = createControlFont(dpi);
    FormState state = {&layout, 0, FormActivity::idle, HeldRequest::none, false};
    HWND form = nullptr;
    try {
        if (layout.registerControlClasses != nullptr) {
            layout.registerControlClasses(instance);
        }
        form = createForm(instance, state, dpi);
        createControls(form, layout, dpi, font);
    } catch (const std::exception& error) {
        reportUncaughtError(form, layout.programName, error.what());
    }

    // The load opens the port inside the same scope as a click handler: a close request or the
    // session's end that a library serves inside CAM_Init is held until it has returned.
    guarded(form, layout.programName, [&] { runHandler(form, layout.onLoad); });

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
    // A wait for messages that times out at once removes or dispatches no message, so the
    // handler still gives nothing back to the message loop; it lets the drawing reach the screen
    // now, which Wine does only when the thread next waits for messages.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
}

}  // namespace winform
