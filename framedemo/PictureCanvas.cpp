#include "PictureCanvas.h"

#include <stdexcept>

namespace {

// The picture area's background: the system's colour for an application's workspace, unless
// the colour scheme makes that black (a camera's black pixels would vanish against it) or the
// same as the window around the area (it would have no visible edge), as high-contrast schemes
// do; then a grey that is neither, a middle one first, which stands apart from black pixels and
// from either extreme.
COLORREF pictureBackground() {
    const COLORREF window = GetSysColor(COLOR_BTNFACE);
    for (const COLORREF candidate : {GetSysColor(COLOR_APPWORKSPACE), RGB(128, 128, 128),
                                     RGB(192, 192, 192), RGB(64, 64, 64)}) {
        if (candidate != RGB(0, 0, 0) && candidate != window) {
            return candidate;
        }
    }
    return RGB(128, 128, 128);  // Not reached: three greys cannot all be the window's colour.
}

LRESULT CALLBACK pictureProcedure(HWND picture, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        SetFocus(picture);
        return 0;
    }
    return DefWindowProcA(picture, message, wParam, lParam);
}

}  // namespace

void registerPictureWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = pictureProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Made once, for the class's life, which is the program's.
    windowClass.hbrBackground = CreateSolidBrush(pictureBackground());
    windowClass.lpszClassName = kPictureWindowClass;
    if (!RegisterClassExA(&windowClass)) {
        throw std::runtime_error("The picture window class could not be registered.");
    }
}

PictureCanvas::PictureCanvas(HWND picture) : picture_(picture), deviceContext_(GetDC(picture)) {
    if (deviceContext_ == nullptr) {
        throw std::runtime_error("The picture area cannot be drawn on.");
    }
    SetMapMode(deviceContext_, MM_TEXT);
    SetWindowOrgEx(deviceContext_, 0, 0, nullptr);
    SetViewportOrgEx(deviceContext_, 0, 0, nullptr);
}

PictureCanvas::~PictureCanvas() {
    ReleaseDC(picture_, deviceContext_);
}

void PictureCanvas::clear() {
    RECT area;
    GetClientRect(picture_, &area);
    HBRUSH background = CreateSolidBrush(pictureBackground());
    FillRect(deviceContext_, &area, background);
    DeleteObject(background);
}

void PictureCanvas::setPixel(int x, int y, Color color) {
    // The device context clips anything outside the client area.
    SetPixelV(deviceContext_, x, y, color);
}
