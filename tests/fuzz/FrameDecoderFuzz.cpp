// Feeds arbitrary bytes, from buffer index 0 on, to the frame decoder and checks on every canvas
// call what must always hold. Bytes the decoder may never read (index 0, and everything past
// 34409) are poisoned, so AddressSanitizer stops at the first such read.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FrameDecoder.h"

namespace {

constexpr std::size_t kFurthestRead = FrameDecoder::kLastTokenPosition + 2;

[[noreturn]] void violated(const char* what, int x, int y) {
    std::fprintf(stderr, "violated: %s (x=%d, y=%d)\n", what, x, y);
    std::abort();
}

class CheckingCanvas : public FrameCanvas {
  public:
    explicit CheckingCanvas(std::size_t frameStarts) : allowedClears_(frameStarts) {}

    void clear() override {
        if (++clears_ > allowedClears_) {
            violated("more clears than frame starts", 0, 0);
        }
    }
    void setPixel(int x, int y, Color) override {
        if (x < 0 || y < 0 || x > 32767 || y > 11469) {
            violated("pixel outside the range a decode can reach", x, y);
        }
    }

  private:
    std::size_t allowedClears_;
    std::size_t clears_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FrameDumpBuffer buffer;
    std::memcpy(buffer.data(), data, std::min(size, buffer.size()));
    const std::vector<std::uint8_t> before(buffer.data(), buffer.data() + buffer.size());

    const auto* first = buffer.data() + FrameDecoder::kFirstTokenPosition;
    const auto* last = buffer.data() + FrameDecoder::kLastTokenPosition + 1;
    CheckingCanvas canvas(static_cast<std::size_t>(std::count(first, last, 1)));

    ASAN_POISON_MEMORY_REGION(buffer.data(), 1);
    ASAN_POISON_MEMORY_REGION(buffer.data() + kFurthestRead + 1, buffer.size() - kFurthestRead - 1);
    FrameDecoder::decode(buffer, canvas);
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());

    if (!std::equal(before.begin(), before.end(), buffer.data())) {
        violated("the buffer was written", 0, 0);
    }
    return 0;
}
