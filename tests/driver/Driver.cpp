/*
 * Starts a program as a child process and works it from outside, through window messages,
 * simulated input and reads of its memory and of the screen. A RunningProgram is useful once
 * waitForForm has found the window captioned "Form1": it stores the handle in form_, on which the
 * control, focus, tab order and close methods depend. Window lookups go through findTopLevel, and
 * the waiting methods mostly poll such a lookup until it succeeds, the time is up or, in some, the
 * program has ended. Simulated keys and mouse clicks go to the desktop as a whole and not to a
 * chosen program, so a test brings its window to the front with activate first. ForeignWindow is a
 * window of the driver's own that can take the activation away.
 */
#include "Driver.h"

#include "FormState.h"
#include "TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace driver {
namespace {

// GetClassNameA returns 0 on failure, for instance for a window that has just gone, and the result
// is then an empty string.
std::string classOf(HWND window) {
    char name[256];
    const int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? length : 0);
}

std::string textOf(HWND window) {
    // Asked of the program itself, also for its top-level windows: a window found by its caption
    // is then one whose program serves messages, past its start.
    // WM_GETTEXT crosses the process boundary; bound the wait in case the program is busy.
    DWORD_PTR length = 0;
    // A program that does not answer yields an empty text, which a search by caption treats as no
    // match.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return {};
    }
    // WM_GETTEXT counts the closing NUL in the size it is given, hence one more than the length.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    // The count copied leaves out the NUL, so this cuts it off. It also shortens the string if the
    // text shrank between the two messages, and empties it if the second got no answer.
    text.resize(copied);
    return text;
}

// Holds both the conditions of a search and its result. It lives on findTopLevel's stack, which is
// enough because EnumWindows returns only after its last callback.
struct WindowSearch {
    DWORD processId;
    const char* windowClass;  // or null for any
    const char* caption;      // or null for any
    bool visibleOnly;
    HWND found;
};

// The order of the tests matters: the process is compared first, so that textOf, which may wait 5
// seconds for each of its two messages, is never sent to another program's window.
bool matches(HWND window, const WindowSearch& search) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId == search.processId && (!search.visibleOnly || IsWindowVisible(window)) &&
           (search.windowClass == nullptr || classOf(window) == search.windowClass) &&
           (search.caption == nullptr || textOf(window) == search.caption);
}

// No exception may unwind through the window system's enumeration.
BOOL CALLBACK matchTopLevel(HWND window, LPARAM parameter) noexcept {
    // Returning TRUE goes on to the next window and FALSE ends the enumeration, so the first match
    // wins. A window whose check throws counts as no match.
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    try {
        if (!matches(window, *search)) {
            return TRUE;
        }
    } catch (...) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND findTopLevel(DWORD processId, const char* windowClass, const char* caption,
                  bool visibleOnly = true) {
    WindowSearch search = {processId, windowClass, caption, visibleOnly, nullptr};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring wide(const std::string& utf8) {
    return test_files::widePath(utf8);
}

// Sets variables in this process for the child to inherit, and puts them back afterwards. Names
// and values are UTF-8, so that a path in any characters reaches the child whole.
class ScopedEnvironment {
  public:
    // The environment belongs to the whole process, so other threads see these values too until
    // the destructor runs.
    explicit ScopedEnvironment(const Environment& environment) {
        for (const auto& [name, value] : environment) {
            // 32767 characters is the longest value Windows allows, and one more holds the NUL.
            std::vector<wchar_t> previous(32768);
            const DWORD length = GetEnvironmentVariableW(wide(name).c_str(), previous.data(),
                                                         static_cast<DWORD>(previous.size()));
            saved_.emplace_back(
                wide(name), length > 0 && length < previous.size()
                                ? std::optional<std::wstring>(std::wstring(previous.data(), length))
                                : std::nullopt);
            SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            // A null value deletes the variable, which is how one saved as nullopt is put back.
            SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
        }
    }

  private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace

RunningProgram::RunningProgram(const std::string& path, const Environment& environment) {
    // With no environment block passed, CreateProcessA gives the child a copy of this process's
    // variables as they are at the call. They must be set before it, and can be put back as soon
    // as the constructor ends, by a throw as well.
    ScopedEnvironment scoped(environment);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces together as the child's first argument. The string is a
    // named variable because CreateProcessA takes a writable buffer for it.
    std::string commandLine = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
        throw std::runtime_error("cannot start " + path);
    }
}

// A test that ends early leaves no program behind. TerminateProcess only starts the ending, so the
// wait gives the process time to be gone before the next test starts.
RunningProgram::~RunningProgram() {
    if (running()) {
        TerminateProcess(process_.hProcess, 255);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

// Also stops waiting when the program ends, so a crash at the start does not use up the whole
// timeout; the result is then null. Since the caption is asked of the program itself, a form that
// is found already belongs to a thread that answers messages.
HWND RunningProgram::waitForForm(DWORD timeoutMs) {
    waitUntil(timeoutMs, [&] {
        form_ = findTopLevel(processId(), nullptr, "Form1");
        return form_ != nullptr || !running();
    });
    return form_;
}

// Leaves form_ as it is, so a hidden form found here is not the one the other methods use.
HWND RunningProgram::formEvenIfHidden() const {
    return findTopLevel(processId(), nullptr, "Form1", false);
}

// A client rectangle starts at 0,0, so its right and bottom are the width and height.
SIZE RunningProgram::clientSize() const {
    RECT client;
    GetClientRect(form_, &client);
    return {client.right, client.bottom};
}

// Lists the form's direct children in Z order, hidden ones included, with their rectangles in the
// form's client coordinates.
std::vector<ControlInfo> RunningProgram::controls() const {
    std::vector<ControlInfo> found;
    for (HWND child = GetWindow(form_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        // Null stands for the screen, and the 2 makes the call treat the RECT as two points, its
        // top left and bottom right corners.
        MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&rect), 2);
        found.push_back({child, GetDlgCtrlID(child), classOf(child), textOf(child), rect});
    }
    return found;
}

// The text must match in full, including any ampersand that marks an access key. Of several equal
// texts, the first in Z order is taken.
HWND RunningProgram::controlWithText(const std::string& text) const {
    for (const ControlInfo& control : controls()) {
        if (control.text == text) {
            return control.window;
        }
    }
    return nullptr;
}

// Returns 0 when nothing has the focus or the form itself has it. GetFocus would see only the
// caller's own thread, so the child's first thread is asked about instead; the form must have been
// made on that thread.
int RunningProgram::focusedControlId() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(process_.dwThreadId, &info) || info.hwndFocus == nullptr ||
        info.hwndFocus == form_) {
        return 0;
    }
    return GetDlgCtrlID(info.hwndFocus);
}

bool RunningProgram::waitForFocus(int controlId, DWORD timeoutMs) const {
    return waitUntil(timeoutMs, [&] { return focusedControlId() == controlId; });
}

// Copies the raw bytes of a FormState, so the driver and the program must be built with the same
// layout of it, pointer size included. A state that cannot be read, as when the program has ended,
// counts as no handler running.
bool RunningProgram::handlerRunning() const {
    // The form's state, which its user data points to, read from the program's memory: the
    // program answers no message while a handler holds its thread.
    const auto address = reinterpret_cast<const void*>(GetWindowLongPtrA(form_, GWLP_USERDATA));
    winform::FormState state = {};
    SIZE_T read = 0;
    return address != nullptr &&
           ReadProcessMemory(process_.hProcess, address, &state, sizeof state, &read) &&
           read == sizeof state && !winform::mayCloseNow(state);
}

bool RunningProgram::waitUntilNoHandlerRuns(DWORD timeoutMs) const {
    return waitUntil(timeoutMs, [&] { return !handlerRunning(); });
}

std::string RunningProgram::text(HWND window) const {
    return textOf(window);
}

// Follows the dialog's own tab search, which goes round in a circle. With controls 1, 2 and 3 it
// records each and stops when the search after 3 gives 1 again. The size limit ends a search that
// settles into a circle without its first item.
std::vector<int> RunningProgram::tabOrder() const {
    std::vector<int> order;
    HWND first = GetNextDlgTabItem(form_, nullptr, FALSE);
    for (HWND item = first; item != nullptr;) {
        order.push_back(GetDlgCtrlID(item));
        item = GetNextDlgTabItem(form_, item, FALSE);
        if (item == first || order.size() > 32) {
            break;
        }
    }
    return order;
}

// Posted, so it returns before the click is handled. That suits a handler that opens a message
// box, which would hold a sent message until the box is closed.
void RunningProgram::click(HWND button) const {
    PostMessageA(button, BM_CLICK, 0, 0);
}

// The message is answered only when the button's click handler has returned, so true means that
// the handler is finished. After a timeout the handler may still be running.
bool RunningProgram::clickAndWait(HWND button, DWORD timeoutMs) const {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}

// "#32770" is the system's class for dialogs, so any visible dialog of the program is taken for a
// message box. Its visible children are sorted by class and style into button captions, icon and
// text.
std::optional<MessageBoxInfo> RunningProgram::findMessageBox() const {
    HWND box = findTopLevel(processId(), "#32770", nullptr);
    if (box == nullptr) {
        return std::nullopt;
    }
    MessageBoxInfo info = {box, textOf(box), {}, {}, false};
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) {
            continue;
        }
        const std::string kind = classOf(child);
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if (kind == "Button") {
            info.buttons.push_back(textOf(child));
        } else if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
            // A message box without an icon may still keep an empty icon control.
            DWORD_PTR icon = 0;
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
            info.hasIcon = info.hasIcon || icon != 0;
        } else if (kind == "Static") {
            const std::string text = textOf(child);
            if (!text.empty()) {
                // Several texts are joined by line breaks: "a" and "b" become "a\nb", with no
                // break before the first.
                info.text += info.text.empty() ? text : "\n" + text;
            }
        }
    }
    return info;
}

// Empty when the time is up or the program ended without showing a box.
std::optional<MessageBoxInfo> RunningProgram::waitForMessageBox(DWORD timeoutMs) const {
    std::optional<MessageBoxInfo> box;
    waitUntil(timeoutMs, [&] {
        box = findMessageBox();
        return box.has_value() || !running();
    });
    return box;
}

void RunningProgram::pressOk(const MessageBoxInfo& box) const {
    pressButton(box, IDOK);
}

// Posts to the dialog what the button itself would send when clicked, so the box need not be in
// front. The call returns before the box has closed.
void RunningProgram::pressButton(const MessageBoxInfo& box, int commandId) const {
    PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(commandId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box.window, commandId)));
}

// Empty if the program is still running after the timeout, for instance because it refused to
// close.
std::optional<DWORD> RunningProgram::close(DWORD timeoutMs) {
    PostMessageA(form_, WM_CLOSE, 0, 0);
    return waitForExit(timeoutMs);
}

// The exit code is read only once the process has ended, since before that GetExitCodeProcess
// gives a placeholder value for a running process.
std::optional<DWORD> RunningProgram::waitForExit(DWORD timeoutMs) {
    if (WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

// A wait of 0 ms returns at once, and WAIT_TIMEOUT then means that the process has not ended.
bool RunningProgram::running() const {
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

// Modifiers go down in the given order and come up in reverse: Ctrl and Shift with A gives Ctrl
// down, Shift down, A down, A up, Shift up, Ctrl up. All of it goes in a single SendInput call, so
// no other input can come between the events and no modifier is left held.
void pressKey(WORD virtualKey, std::initializer_list<WORD> modifiers) {
    std::vector<INPUT> inputs;
    const auto key = [&](WORD code, bool up) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(code, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD modifier : modifiers) {
        key(modifier, false);
    }
    key(virtualKey, false);
    key(virtualKey, true);
    for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier) {
        key(*modifier, true);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void clickWithMouse(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    clickWithMouseAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

void clickWithMouseAt(POINT point) {
    const int x = point.x;
    const int y = point.y;
    // Absolute positions run from 0 to 65535 across the primary screen.
    const LONG absoluteX = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    // MulDiv keeps the product in 64 bits and rounds the quotient. Dividing by the size less one
    // maps the last pixel to the end of the range: on a screen 1080 high, y=1079 gives 65535.
    const LONG absoluteY = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = absoluteX;
        input.mi.dy = absoluteY;
    }
    // The move comes first so that the press and the release both happen at the new position.
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, inputs, sizeof(INPUT));
}

namespace {

// Windows lets a process take the foreground only when the process in front allows it, or the
// caller's thread shares its input: behind a foreground lock (a console that the test runner
// started in front, as on hosted build machines) a plain SetForegroundWindow only flashes the
// taskbar. Attached to the input of the thread in front for the call, the caller may.
void bringToFront(HWND window) {
    if (SetForegroundWindow(window) && GetForegroundWindow() == window) {
        return;
    }
    const HWND front = GetForegroundWindow();
    // There can be no foreground window for a moment while the activation changes, and then there
    // is no thread to attach to.
    const DWORD frontThread = front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0;
    const DWORD ownThread = GetCurrentThreadId();
    const bool attached = frontThread != 0 && frontThread != ownThread &&
                          AttachThreadInput(ownThread, frontThread, TRUE);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    if (attached) {
        // Detached again at once: while attached, the two threads share their input state, and one
        // that stalls could hold up the other.
        AttachThreadInput(ownThread, frontThread, FALSE);
    }
}

// The window in front, for a failure's message: its title, class and process.
std::string describeWindow(HWND window) {
    if (window == nullptr) {
        return "no window";
    }
    char title[128] = {};
    char windowClass[64] = {};
    // For another program's window GetWindowTextA reads the stored caption without sending a
    // message, so a hung window in front cannot hold up the report, as textOf could.
    GetWindowTextA(window, title, sizeof title);
    GetClassNameA(window, windowClass, sizeof windowClass);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char description[256];
    std::snprintf(description, sizeof description, "\"%s\" (class %s, process %lu)", title,
                  windowClass, static_cast<unsigned long>(processId));
    return description;
}

}  // namespace

// Tries again until the window is in front or the time is up. The driver's own messages are served
// after each try because the window may be a ForeignWindow, which can be activated only if this
// thread handles its messages.
bool activate(HWND window, DWORD timeoutMs) {
    const bool inFront = waitUntil(timeoutMs, [&] {
        if (GetForegroundWindow() != window) {
            bringToFront(window);
            serveOwnMessages(20);
        }
        return GetForegroundWindow() == window;
    });
    if (!inFront) {
        std::fprintf(stderr, "driver: %s could not be brought to the front; in front is %s\n",
                     describeWindow(window).c_str(), describeWindow(GetForegroundWindow()).c_str());
    }
    return inFront;
}

// Empties the queue of the calling thread at least once, even for 0 milliseconds. The short sleep
// keeps the loop from taking a whole processor.
void serveOwnMessages(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    } while (GetTickCount64() < end);
}

namespace {

constexpr const char* kForeignWindowClass = "DriverForeignWindow";

}  // namespace

// The window belongs to the thread that makes it, and that thread must serve its messages and
// destroy it. It starts hidden, and takeActivation shows it.
ForeignWindow::ForeignWindow() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kForeignWindowClass;
    RegisterClassExA(&windowClass);  // fails harmlessly when already registered
    window_ = CreateWindowExA(0, kForeignWindowClass, "Another program", WS_OVERLAPPEDWINDOW, 600,
                              400, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot make a window of the driver's own");
    }
}

ForeignWindow::~ForeignWindow() {
    close();
}

bool ForeignWindow::takeActivation(DWORD timeoutMs) {
    ShowWindow(window_, SW_SHOW);
    return activate(window_, timeoutMs);
}

// May be called more than once: the handle is cleared, so the destructor does nothing after an
// explicit close.
void ForeignWindow::close() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
        serveOwnMessages(20);
    }
}

namespace {

BOOL CALLBACK findRepaintDue(HWND window, LPARAM due) {
    // The FALSE asks only whether an area is due, without having the background erased.
    if (GetUpdateRect(window, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(due) = true;
        return FALSE;
    }
    return TRUE;
}

// Each child window has an update region of its own, so a parent that is up to date can still have
// a button waiting to be painted.
bool repaintDue(HWND window) {
    bool due = GetUpdateRect(window, nullptr, FALSE) != FALSE;
    if (!due) {
        EnumChildWindows(window, findRepaintDue, reinterpret_cast<LPARAM>(&due));
    }
    return due;
}

}  // namespace

// An empty update region is not enough, since BeginPaint clears it before the drawing is done.
// WM_NULL does nothing, but it is answered only when the window's thread takes messages again,
// after its paint handler. Each of the two steps may take the full timeout.
bool waitUntilDrawn(HWND window, DWORD timeoutMs) {
    const bool drawn = waitUntil(timeoutMs, [&] { return !repaintDue(window); });
    DWORD_PTR ignored = 0;
    const bool answered =
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &ignored) != 0;
    return drawn && answered;
}

Picture captureScreen(const RECT& area) {
    Picture picture;
    // A window that is gone has no area to read.
    picture.width = std::max(0, static_cast<int>(area.right - area.left));
    picture.height = std::max(0, static_cast<int>(area.bottom - area.top));
    // If either side is 0 both are set to 0, so the size agrees with the empty list of pixels.
    if (picture.width == 0 || picture.height == 0) {
        picture.width = 0;
        picture.height = 0;
        return picture;
    }
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied = bits != nullptr && BitBlt(memory, 0, 0, picture.width, picture.height,
                                                  screen, area.left, area.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch. They must be finished before the bitmap's memory
    // is read directly.
    GdiFlush();
    if (!copied) {
        // The screen could not be read: every pixel is CLR_INVALID, which no colour on the
        // screen is, rather than the black of an empty bitmap.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        std::fill(picture.pixels.begin(), picture.pixels.end(), CLR_INVALID);
        return picture;
    }
    const auto* bgra = static_cast<const std::uint32_t*>(bits);
    // At 32 bits a pixel the rows have no padding, so one index runs through both arrays, row by
    // row from the top.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        // A DIB holds 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
        const std::uint32_t p = bgra[i];
        // For example, 0x00112233 becomes 0x00332211. The masks clear the top byte, so a pixel
        // that was read never equals CLR_INVALID.
        picture.pixels[i] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }
    // The bitmap has to be out of the memory DC before it can be deleted, so the previous one is
    // selected back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

RECT clientRectOnScreen(HWND window) {
    // Empty for a window that is gone.
    RECT rect = {};
    GetClientRect(window, &rect);
    // Moves both corners from the window's client coordinates to the screen's, for which null
    // stands, so that the result can be passed to captureScreen.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Includes the frame and the title bar, and is in screen coordinates already. For a window that is
// gone it stays all zero, which captureScreen turns into an empty picture.
RECT windowRectOnScreen(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

}  // namespace driver
