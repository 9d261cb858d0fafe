/*
 * Runs one frame dump in a fixed order: the camera library fills a guarded buffer, the guard bytes
 * are checked, then the decoder paints the bytes onto the view's picture. Failure results from the
 * camera change only the log text. Damaged guard bytes end the run with an exception, whose
 * message is also built here.
 */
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
    // Painted before the camera call, which blocks this thread, so the user sees the stage in
    // progress.
    view.repaintLog();

    const bool dumped = camera::isCameraSuccess(camera.dumpFrame(buffer.data()));
    // damagedBytes() tests the end before the start, as guardDamage() does, so the count belongs
    // to the side named.
    switch (buffer.guardDamage()) {
        case FrameDumpBuffer::GuardDamage::None:
            break;
        case FrameDumpBuffer::GuardDamage::PastTheEnd:
            throw BufferOverrunError(bufferOverrunReport(camera.path(), BufferSide::PastTheEnd,
                                                         "wrote", buffer.damagedBytes()));
        case FrameDumpBuffer::GuardDamage::BeforeTheStart:
            throw BufferOverrunError(bufferOverrunReport(camera.path(), BufferSide::BeforeTheStart,
                                                         "wrote", buffer.damagedBytes()));
    }
    view.appendLog(std::string(dumped ? "OK" : "FAILED") + kLineBreak);
    view.repaintLog();

    // The picture is decoded whatever the camera said: an untouched buffer simply paints nothing.
    const FrameDecodeResult result = FrameDecoder::decode(buffer, view.pictureInPixels());
    // Other results add no line, and pixels already painted stay.
    if (result == FrameDecodeResult::Complete) {
        // Left for the window's next ordinary repaint, after the click has ended.
        view.appendLog("Image Dump Complete");
    }
}

std::string bufferOverrunReport(const std::string& libraryPath, BufferSide side, const char* access,
                                std::size_t bytes, ReachKnown known) {
    const std::string size = std::to_string(FrameDumpBuffer::kSize);
    // With 1 byte, "wrote" and PastTheEnd this reads "<path> wrote 1 byte past the end of the
    // 40001-byte frame buffer."
    return libraryPath + " " + access + (known == ReachKnown::AtLeast ? " at least " : " ") +
           std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
           (side == BufferSide::PastTheEnd ? " past the end" : " before the start") + " of the " +
           size + "-byte frame buffer. It expects a larger buffer than this camera's " + size +
           " bytes: it is likely a library for another camera or version. Copy the library "
           "that came with this camera there.";
}
