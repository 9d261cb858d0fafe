/*
 * Decodes a frame dump into a picture in memory and turns the outcome into printable lines. render
 * copies the dump into the decoder's fixed buffer and gives the decoder an ImageCanvas, which
 * paints straight into the Report being filled. describe works from that finished Report alone.
 */
#include "FrameDumpImage.h"

#include <algorithm>
#include <stdexcept>

namespace frame_dump {
namespace {

// framedemo's picture area: clipped to its size, cleared to its background.
class ImageCanvas final : public FrameCanvas {
  public:
    // Keeps references to the image and the counter, so both must outlive the canvas. The vector
    // gets its full size here, 161 * 145 = 23345 pixels by default, because setPixel writes by
    // index and does not grow it.
    ImageCanvas(Image& image, std::uint32_t background, std::size_t& pixels)
        : image_(image), background_(background), pixels_(pixels) {
        image_.pixels.assign(static_cast<std::size_t>(image_.width) * image_.height, background_);
    }

    void clear() override { std::fill(image_.pixels.begin(), image_.pixels.end(), background_); }
    void setPixel(int x, int y, Color color) override {
        // Each stream pixel comes as two calls side by side; the left one counts it.
        if (x % 2 == 0) {
            // Counted before the clipping below, so a stream pixel outside the picture still adds
            // to the total.
            ++pixels_;
        }
        if (x < image_.width && y < image_.height) {
            image_.pixels[static_cast<std::size_t>(y) * image_.width + x] = color;
        }
    }

  private:
    Image& image_;
    std::uint32_t background_;
    std::size_t& pixels_;
};

std::string indexOrNone(const std::optional<std::size_t>& index) {
    return index ? "index " + std::to_string(*index) : "none";
}

}  // namespace

Report render(const std::vector<std::uint8_t>& dump) {
    // Checked before the copy, which has no bound of its own and would run past the buffer's end.
    if (dump.size() > FrameDumpBuffer::kSize) {
        throw std::length_error("a frame dump holds at most 40001 bytes");
    }
    FrameDumpBuffer buffer;
    std::copy(dump.begin(), dump.end(), buffer.data());
    Report report;
    ImageCanvas canvas(report.image, kWineBackground, report.pixels);
    report.result = FrameDecoder::decode(buffer, canvas, &report.trace);
    return report;
}

std::vector<std::string> describe(const Report& report) {
    const char* result = report.result == FrameDecodeResult::Complete     ? "complete"
                         : report.result == FrameDecodeResult::Incomplete ? "no frame end"
                                                                          : "malformed";
    return {
        std::string("result: ") + result,
        "frame start: " + indexOrNone(report.trace.firstFrameStart),
        "frame end: " + indexOrNone(report.trace.frameEnd),
        "columns: " + std::to_string(report.trace.columnStarts),
        "pixels: " + std::to_string(report.pixels),
    };
}

}  // namespace frame_dump
