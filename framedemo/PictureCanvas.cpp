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

// The one place the background is painted, by a repaint and by a clear alike: worked out anew
// each time, so that both follow a colour scheme changed while the program runs.
void fillWithBackground(HWND picture, HDC deviceContext) {
    RECT area;
    GetClientRect(picture, &area);
    HBRUSH background = CreateSolidBrush(pictureBackground());
    FillRect(deviceContext, &area, background);
    DeleteObject(background);
}

LRESULT CALLBACK pictureProcedure(HWND picture, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
            SetFocus(picture);
            return 0;
        case WM_ERASEBKGND:
            fillWithBackground(picture, reinterpret_cast<HDC>(wParam));
            return 1;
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
    // None: the window paints its background itself (WM_ERASEBKGND), in the colour of the moment.
    windowClass.hbrBackground = nullptr;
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
    fillWithBackground(picture_, deviceContext_);
}

void PictureCanvas::setPixel(int x, int y, Color color) {
    // The device context clips anything outside the client area.
    SetPixelV(deviceContext_, x, y, color);
}
