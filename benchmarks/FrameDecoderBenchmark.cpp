// The decoder alone over the stand-in's full 80 x 143 frame, onto a canvas that does nothing.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "FrameDecoder.h"
#include "NullCanvas.h"
#include "TestPicture.h"

namespace {

void decodeFullFrame(benchmark::State& state) {
    FrameDumpBuffer buffer;
    const std::vector<std::uint8_t> picture = test_picture::stream();
    std::copy(picture.begin(), picture.end(), buffer.data() + 1);
    NullCanvas canvas;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameDecoder::decode(buffer, canvas));
    }
    const double pixels = test_picture::kColumns * test_picture::kRows;
    state.counters["pixels/s"] = benchmark::Counter(
        pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(decodeFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
