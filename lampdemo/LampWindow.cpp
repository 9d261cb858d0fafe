// lampdemo: one window that switches the camera's tracking light and runs a blink show.
#include <windows.h>

#include "CameraPort.h"
#include "Form.h"
#include "CrashWatch.h"
#include "Kernel32.h"
#include "LampControls.h"
#include "LampHandlers.h"
#include "Module1.h"
#include "Twips.h"

namespace {

constexpr const char* kProgramName = "lampdemo";

constexpr winform::ControlLayout kControls[] = {
    {IDC_LIGHTON, "BUTTON", "Light On", WS_TABSTOP | BS_PUSHBUTTON, 0, 120, 240, 975, 855, 1},
    {IDC_LIGHTOFF, "BUTTON", "Light Off", WS_TABSTOP | BS_PUSHBUTTON, 0, 3600, 240, 975, 855, 2},
    {IDC_LIGHTCLICK, "BUTTON", "Start Show", WS_TABSTOP | BS_PUSHBUTTON, 0, 1320, 2160, 2055, 855,
     0},
};

// The indicator shape sh1 is drawn by Form1 itself: it is no window and takes no input.
struct ShapeLayout {
    int left;
    int top;
    int width;
    int height;
};
constexpr ShapeLayout kIndicatorTwips = {1320, 120, 2055, 1815};
constexpr int kIndicatorCornerTwips = 240;

// Like a control's own settings, the indicator's colour is kept with the window that shows it.
constexpr const char* kIndicatorColorProperty = "sh1.BackColor";

Color indicatorColor(HWND form) {
    return static_cast<Color>(reinterpret_cast<UINT_PTR>(GetPropA(form, kIndicatorColorProperty)));
}

void setIndicatorColor(HWND form, Color color) {
    SetPropA(form, kIndicatorColorProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(color)));
}

int toPixels(HDC dc, int twips, int axis) {
    return winform::twipsToPixels(twips, GetDeviceCaps(dc, axis));
}

void paintIndicator(HWND form, HDC dc) {
    const Color color = indicatorColor(form);
    // The outline is drawn in the fill colour, so no border line shows. A shape drawn with no
    // pen at all would be filled one pixel short on some systems and not on others.
    HBRUSH fill = CreateSolidBrush(color);
    HPEN outline = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ previousBrush = SelectObject(dc, fill);
    HGDIOBJ previousPen = SelectObject(dc, outline);
    const int left = toPixels(dc, kIndicatorTwips.left, LOGPIXELSX);
    const int top = toPixels(dc, kIndicatorTwips.top, LOGPIXELSY);
    const int corner = toPixels(dc, kIndicatorCornerTwips, LOGPIXELSX);
    RoundRect(dc, left, top, left + toPixels(dc, kIndicatorTwips.width, LOGPIXELSX),
              top + toPixels(dc, kIndicatorTwips.height, LOGPIXELSY), corner, corner);
    SelectObject(dc, previousPen);
    SelectObject(dc, previousBrush);
    DeleteObject(outline);
    DeleteObject(fill);
}

// The tracking-light window as the handlers see it.
class LampWindowPanel final : public LampPanel {
  public:
    explicit LampWindowPanel(HWND form) : form_(form) {}

    void setIndicatorColor(Color color) override { ::setIndicatorColor(form_, color); }
    void repaintNow() override { winform::repaintNow(form_); }
    void wait(int milliseconds) override {
        kernel32::Sleep(static_cast<unsigned long>(milliseconds));
    }
    void showMessage(const char* text) override { winform::showMessage(form_, kProgramName, text); }

  private:
    HWND form_;
};

void onLoad(HWND form) {
    setIndicatorColor(form, kIndicatorAtOpen);
    camera::CameraPort::open(camera::Module1());
}

void onUnload(HWND form) {
    RemovePropA(form, kIndicatorColorProperty);
    camera::CameraPort::close(camera::Module1());
}

void onHandlerEnd(HWND) {
    camera::Module1().handlerEnded();
}

void onPaint(HWND form) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(form, &paint);
    paintIndicator(form, dc);
    EndPaint(form, &paint);
}

void onLightOnClick(HWND form) {
    LampWindowPanel panel(form);
    lightOn(camera::Module1(), panel);
}

void onLightOffClick(HWND form) {
    LampWindowPanel panel(form);
    lightOff(camera::Module1(), panel);
}

void onStartShowClick(HWND form) {
    LampWindowPanel panel(form);
    blinkShow(camera::Module1(), panel);
}

LRESULT onCommand(HWND form, WPARAM wParam) {
    if (HIWORD(wParam) != BN_CLICKED) {
        return 0;
    }
    switch (LOWORD(wParam)) {
        case IDC_LIGHTON:
            winform::runHandler(form, onLightOnClick);
            break;
        case IDC_LIGHTOFF:
            winform::runHandler(form, onLightOffClick);
            break;
        case IDC_LIGHTCLICK:
            winform::runHandler(form, onStartShowClick);
            break;
    }
    return 0;
}

LRESULT CALLBACK form1Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            onPaint(form);
            return 0;
        case WM_COMMAND:
            return onCommand(form, wParam);
    }
    return winform::defaultFormProcedure(form, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // Static: the library's binding keeps a pointer to it until the process ends.
    static camera::CrashWatch crashWatch(kProgramName, camera::kCameraLibraryPath);
    camera::Module1().watchCalls(&crashWatch);
    const winform::FormLayout layout = {
        kProgramName,   "lampdemoForm1", "Form1", 4680,     3195,         kControls,
        form1Procedure, nullptr,         onLoad,  onUnload, onHandlerEnd,
    };
    return winform::runForm(instance, layout, showCommand);
}
