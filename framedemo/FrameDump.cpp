#include "FrameDump.h"

#include "FrameDecoder.h"
#include "FrameDumpBuffer.h"

namespace {

constexpr const char* kLineBreak = "\r\n";

}  // namespace

void dumpFrame(camera::CameraLibrary& camera, FrameDumpView& view) {
    FrameDumpBuffer buffer;

    const bool pinged = camera::isCameraSuccess(camera.ping());
    view.setLogText(std::string(pinged ? "Ping....OK" : "Ping....FAILED") + kLineBreak);
    view.repaintLog();

    view.appendLog("Dumping Frame....");
    view.repaintLog();

    const bool dumped = camera::isCameraSuccess(camera.dumpFrame(buffer.data()));
    view.appendLog(std::string(dumped ? "OK" : "FAILED") + kLineBreak);
    view.repaintLog();

    // The picture is decoded whatever the camera said: an untouched buffer simply paints nothing.
    const FrameDecodeResult result = FrameDecoder::decode(buffer, view.pictureInPixels());
    if (result == FrameDecodeResult::Complete) {
        // Left for the window's next ordinary repaint, after the click has ended.
        view.appendLog("Image Dump Complete");
    }
}
