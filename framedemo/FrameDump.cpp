#include "FrameDump.h"

#include "FrameDecoder.h"
#include "FrameDumpBuffer.h"

namespace {

constexpr const char* kLineBreak = "\r\n";

void appendLog(FrameDumpView& view, const std::string& text) {
    view.setLogText(view.logText() + text);
}

}  // namespace

void dumpFrame(camera::CameraLibrary& camera, FrameDumpView& view) {
    FrameDumpBuffer buffer;

    const bool pinged = camera::isCameraSuccess(camera.ping());
    view.setLogText(std::string(pinged ? "Ping....OK" : "Ping....FAILED") + kLineBreak);
    view.repaintLog();

    appendLog(view, "Dumping Frame....");
    view.repaintLog();

    const bool dumped = camera::isCameraSuccess(camera.dumpFrame(buffer.data()));
    appendLog(view, std::string(dumped ? "OK" : "FAILED") + kLineBreak);
    view.repaintLog();

    // The picture is decoded whatever the camera said: an untouched buffer simply paints nothing.
    const FrameDecodeResult result = FrameDecoder::decode(buffer, view.pictureInPixels());
    if (result == FrameDecodeResult::Complete) {
        // Left for the window's next ordinary repaint, after the click has ended.
        appendLog(view, "Image Dump Complete");
    }
}
