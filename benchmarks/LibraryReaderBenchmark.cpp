// The library file reader on the files that cost it most: the most sections the loader takes,
// an export table that claims 4 GiB of names with far more names than are read, each in the
// last section, and a 64 MB file (the most that is read of one).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CraftedLibrary.h"
#include "LibraryDiagnosis.h"

namespace {

using camera::diagnosis::kMostNames;
using camera::diagnosis::kMostSections;
using camera::diagnosis::readLibraryFile;

std::vector<std::uint8_t> mostCostlyLibrary(std::size_t padTo) {
    CraftedLibrary crafted;
    crafted.sectionCount = kMostSections;
    for (std::uint32_t i = 0; i < 16 * kMostNames; ++i) {
        crafted.exportNames.push_back(std::string(200, 'N') + std::to_string(i));
    }
    crafted.claimedNameCount = 0xFFFFFFFF;
    std::vector<std::uint8_t> bytes = crafted.bytes();
    if (bytes.size() < padTo) {
        bytes.resize(padTo, 0x5A);
    }
    return bytes;
}

void readMostCostlyLibrary(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes =
        mostCostlyLibrary(static_cast<std::size_t>(state.range(0)) * 1024 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(readLibraryFile(bytes));
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / (1024 * 1024);
}
BENCHMARK(readMostCostlyLibrary)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
