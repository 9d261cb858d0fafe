// Exits with the DPI that the system gives a program that is not DPI-aware, as the camera demos
// are not: the test of the DPI settings tells by it whether a setting it made takes for such a
// program in this session. Windows reads the DPI setting at logon, and from Windows 8.1 on (as
// Wine 10 does) gives such a program 96 DPI at any setting and scales its windows itself.
#include <windows.h>

int main() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}
