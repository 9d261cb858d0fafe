// Writes the decoder's fuzzing seeds, one file per stream case, each the buffer's bytes from
// index 0.
//
//   write_fuzz_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FrameStreamCases.h"
#include "TestPicture.h"

namespace {

// Puts firstIndex zero bytes before the stream, since the fuzzer copies a seed to the buffer from
// index 0 on, while the stream cases start at index 1.
bool writeSeed(const std::string& folder, const std::string& name,
               const std::vector<std::uint8_t>& fromIndexOne, std::size_t firstIndex = 1) {
    std::vector<std::uint8_t> buffer(firstIndex, 0);
    buffer.insert(buffer.end(), fromIndexOne.begin(), fromIndexOne.end());
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data()),
              static_cast<std::streamsize>(buffer.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool written = true;
    for (const stream_cases::StreamCase& c : stream_cases::table()) {
        // With &= the call is made whatever came before, so one failed file doesn't keep the rest
        // from being written; it only turns the exit code to 1.
        written &= writeSeed(folder, c.name, c.bytes);
    }
    written &= writeSeed(folder, "TooManyColumnStarts", stream_cases::tooManyColumnStarts());
    written &= writeSeed(folder, "NoFrameEnd", {1, 200, 0, 0});
    // The 1 lands at index 34406, the 9 at 34407 and the last 3 at 34410, one past the furthest
    // index the decoder may read.
    written &= writeSeed(folder, "PixelAtLastTokenPosition", {1, 9, 3, 7, 3}, 34406);
    written &= writeSeed(folder, "BuiltInPicture", test_picture::stream());
    return written ? 0 : 1;
}
