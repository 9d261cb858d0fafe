#include "PictureCanvas.h"

#include <stdexcept>

namespace {

constexpr int kBackgroundColour = COLOR_APPWORKSPACE;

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
    windowClass.hbrBackground = GetSysColorBrush(kBackgroundColour);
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
    FillRect(deviceContext_, &area, GetSysColorBrush(kBackgroundColour));
}

void PictureCanvas::setPixel(int x, int y, Color color) {
    // The device context clips anything outside the client area.
    SetPixelV(deviceContext_, x, y, color);
}
