// Decodes the stand-in's full frame a given number of times, for counting instructions with
// callgrind: the difference between two counts divided by the extra decodes is one decode's.
//
//   decode_repeatedly COUNT
#include <algorithm>
#include <cstdlib>

#include "FrameDecoder.h"
#include "NullCanvas.h"
#include "TestPicture.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    FrameDumpBuffer buffer;
    const std::vector<std::uint8_t> picture = test_picture::stream();
    std::copy(picture.begin(), picture.end(), buffer.data() + 1);
    NullCanvas canvas;
    int complete = 0;
    for (int i = 0; i < count; ++i) {
        complete += FrameDecoder::decode(buffer, canvas) == FrameDecodeResult::Complete;
    }
    return complete == count ? 0 : 1;
}
