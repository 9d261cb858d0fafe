#include "FrameDecoder.h"

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint8_t kFrameStart = 1;
constexpr std::uint8_t kColumnStart = 2;
constexpr std::uint8_t kFrameEnd = 3;
constexpr std::int16_t kColumnWidth = 2;

}  // namespace

FrameDecodeResult FrameDecoder::decode(const FrameDumpBuffer& buffer, FrameCanvas& canvas,
                                       FrameDecodeTrace* trace) {
    // The column and row positions are 16-bit by design; x is checked before every step so that
    // a stream with too many column starts is reported instead of wrapping around.
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool started = false;
    std::size_t position = kFirstTokenPosition;

    // Every read lies within the buffer by construction, so the loop reads it directly rather
    // than through a bounds check per byte.
    static_assert(kLastTokenPosition + 2 < FrameDumpBuffer::kSize);
    const std::uint8_t* const bytes = buffer.data();

    while (position <= kLastTokenPosition) {
        const std::uint8_t token = bytes[position];
        if (token == kFrameStart) {
            if (trace != nullptr && !trace->firstFrameStart) {
                trace->firstFrameStart = position;
            }
            canvas.clear();
            started = true;
            position += 1;
        } else if (token == kColumnStart) {
            if (x > std::numeric_limits<std::int16_t>::max() - kColumnWidth) {
                return FrameDecodeResult::Malformed;
            }
            x = static_cast<std::int16_t>(x + kColumnWidth);
            y = 0;
            if (trace != nullptr) {
                ++trace->columnStarts;
            }
            position += 1;
        } else if (token == kFrameEnd) {
            if (trace != nullptr) {
                trace->frameEnd = position;
            }
            return FrameDecodeResult::Complete;
        } else if (!started) {
            position += 1;
        } else {
            const Color color = makeColor(token, bytes[position + 1], bytes[position + 2]);
            canvas.setPixel(x, y, color);
            canvas.setPixel(x + 1, y, color);
            // At most (34407 - 1) / 3 + 1 = 11469 pixels fit in one scan, so y cannot overflow.
            y = static_cast<std::int16_t>(y + 1);
            position += 3;
        }
    }
    return FrameDecodeResult::Incomplete;
}
