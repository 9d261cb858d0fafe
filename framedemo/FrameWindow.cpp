// framedemo: one window that dumps a frame from the camera, logs each stage and paints it.
#include <windows.h>

#include <optional>
#include <string>

#include "CameraPort.h"
#include "Form.h"
#include "CrashWatch.h"
#include "FrameControls.h"
#include "FrameDump.h"
#include "FrameDumpBuffer.h"
#include "Module1.h"
#include "PictureCanvas.h"

namespace {

constexpr const char* kProgramName = "framedemo";

constexpr winform::ControlLayout kControls[] = {
    {IDC_TEXT1, "EDIT", "Text1",
     WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, WS_EX_CLIENTEDGE,
     3120, 1440, 3735, 855, 2},
    {IDC_DF, "BUTTON", "Dump Frame", WS_TABSTOP | BS_PUSHBUTTON, 0, 4080, 360, 1815, 735, 1},
    {IDC_PIC, kPictureWindowClass, "", WS_TABSTOP, 0, 240, 240, 2415, 2175, 0},
};

// What the picture is decoded onto once the window is gone: a camera library may destroy it
// inside its own call, and the dump then has nothing left to show.
class GoneCanvas final : public FrameCanvas {
  public:
    void clear() override {}
    void setPixel(int, int, Color) override {}
};

// The frame viewer's controls as the dump sees them.
class FrameWindowView final : public FrameDumpView {
  public:
    explicit FrameWindowView(HWND form)
        : log_(GetDlgItem(form, IDC_TEXT1)), picture_(GetDlgItem(form, IDC_PIC)) {}

    // The text is changed by replacing the selection: the edit control then updates its scroll
    // bar once, where setting the whole text updates it twice, and under Wine each update costs
    // milliseconds.
    void setLogText(const std::string& text) override { replaceLog(0, -1, text); }
    void appendLog(const std::string& text) override {
        const int end = GetWindowTextLengthA(log_);
        replaceLog(end, end, text);
    }
    void repaintLog() override { winform::repaintNow(log_); }
    FrameCanvas& pictureInPixels() override {
        if (!IsWindow(picture_)) {
            return gone_;
        }
        // A repaint that came due while the handler held the thread (the area was uncovered
        // during the library call) is served now, before the picture: served after it, at the
        // loop's next pass, it would wipe the picture the user just asked for.
        UpdateWindow(picture_);
        return canvas_.emplace(picture_);
    }

  private:
    void replaceLog(int from, int to, const std::string& text) {
        SendMessageA(log_, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
        SendMessageA(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    }

    HWND log_;
    HWND picture_;
    std::optional<PictureCanvas> canvas_;
    GoneCanvas gone_;
};

void onLoad(HWND) {
    camera::CameraPort::open(camera::Module1());
}

void onUnload(HWND) {
    camera::CameraPort::close(camera::Module1());
}

void onHandlerEnd(HWND) {
    camera::Module1().handlerEnded();
}

// A library that goes outside the dump buffer, beyond its guard bytes on either side, faults in
// the inaccessible memory around them; that crash is reported as what it is.
std::string explainBufferFault(const std::string& libraryPath, const void* address,
                               const char* access) {
    const FrameDumpBuffer::Reach reach = FrameDumpBuffer::faultReach(address);
    switch (reach.side) {
        case FrameDumpBuffer::GuardDamage::PastTheEnd:
            return bufferOverrunReport(libraryPath, BufferSide::PastTheEnd, access, reach.bytes,
                                       ReachKnown::AtLeast);
        case FrameDumpBuffer::GuardDamage::BeforeTheStart:
            return bufferOverrunReport(libraryPath, BufferSide::BeforeTheStart, access, reach.bytes,
                                       ReachKnown::AtLeast);
        case FrameDumpBuffer::GuardDamage::None:
            break;
    }
    return std::string();
}

void onDumpFrameClick(HWND form) {
    FrameWindowView view(form);
    dumpFrame(camera::Module1(), view);
}

// The colour scheme changed (a high-contrast one switched on, say): the picture area, whose
// background follows it, shows it at once, as the window around it does.
void onSystemColoursChange(HWND form) {
    InvalidateRect(GetDlgItem(form, IDC_PIC), nullptr, TRUE);
}

LRESULT CALLBACK form1Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_DF && HIWORD(wParam) == BN_CLICKED) {
        winform::runHandler(form, onDumpFrameClick);
        return 0;
    }
    if (message == WM_SYSCOLORCHANGE) {
        onSystemColoursChange(form);
    }
    return winform::defaultFormProcedure(form, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // Static: the library's binding keeps a pointer to it until the process ends.
    static camera::CrashWatch crashWatch(kProgramName, camera::kCameraLibraryPath,
                                         explainBufferFault);
    camera::Module1().watchCalls(&crashWatch);
    const winform::FormLayout layout = {
        kProgramName,   "framedemoForm1",           "Form1", 7230,     2640,         kControls,
        form1Procedure, registerPictureWindowClass, onLoad,  onUnload, onHandlerEnd,
    };
    return winform::runForm(instance, layout, showCommand);
}
