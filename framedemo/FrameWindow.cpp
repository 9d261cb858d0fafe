// framedemo: one window that dumps a frame from the camera, logs each stage and paints it.
#include <windows.h>

#include <optional>
#include <string>

#include "CameraPort.h"
#include "Form.h"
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
    FrameCanvas& pictureInPixels() override { return canvas_.emplace(picture_); }

  private:
    void replaceLog(int from, int to, const std::string& text) {
        SendMessageA(log_, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
        SendMessageA(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    }

    HWND log_;
    HWND picture_;
    std::optional<PictureCanvas> canvas_;
};

void onLoad(HWND) {
    camera::CameraPort::open(camera::Module1());
}

void onUnload(HWND) {
    camera::CameraPort::close(camera::Module1());
}

// A camera library that writes past the end of the dump buffer faults at the buffer's guard page;
// that is reported as what it is, through the one path for uncaught errors. Any other fault is
// left to the system.
LONG CALLBACK reportBufferOverrun(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 &&
        FrameDumpBuffer::isPastTheEnd(
            reinterpret_cast<const void*>(record.ExceptionInformation[1]))) {
        const bool write = record.ExceptionInformation[0] == 1;
        const std::string what = std::string(camera::kCameraLibraryPath) +
                                 (write ? " wrote" : " read") + " past the end of the " +
                                 std::to_string(FrameDumpBuffer::kSize) +
                                 "-byte frame buffer. It expects a larger buffer than this "
                                 "camera's " +
                                 std::to_string(FrameDumpBuffer::kSize) +
                                 " bytes: it is likely a library for another camera or "
                                 "version. Copy the library that came with this camera there.";
        winform::reportUncaughtError(nullptr, kProgramName, what.c_str());
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Watches for buffer overruns for as long as it lives.
class BufferOverrunReport {
  public:
    BufferOverrunReport() : handler_(AddVectoredExceptionHandler(1, reportBufferOverrun)) {}
    ~BufferOverrunReport() { RemoveVectoredExceptionHandler(handler_); }
    BufferOverrunReport(const BufferOverrunReport&) = delete;
    BufferOverrunReport& operator=(const BufferOverrunReport&) = delete;

  private:
    void* handler_;
};

void onDumpFrameClick(HWND form) {
    BufferOverrunReport overrunReport;
    FrameWindowView view(form);
    dumpFrame(camera::Module1(), view);
}

LRESULT CALLBACK form1Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_DF && HIWORD(wParam) == BN_CLICKED) {
        winform::runHandler(form, onDumpFrameClick);
        return 0;
    }
    return winform::defaultFormProcedure(form, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    const winform::FormLayout layout = {
        kProgramName,   "framedemoForm1",           "Form1", 7230,     2640, kControls,
        form1Procedure, registerPictureWindowClass, onLoad,  onUnload,
    };
    return winform::runForm(instance, layout, showCommand);
}
