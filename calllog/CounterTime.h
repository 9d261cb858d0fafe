#pragma once

#include <cstdint>

// A performance counter's reading in milliseconds or microseconds. The counter runs at its
// frequency since the machine started, so counter * 1000 would leave 64 bits after weeks of
// uptime with a fast counter; divided first, it stays exact for any reading.
constexpr std::int64_t counterToUnits(std::int64_t counter, std::int64_t frequency,
                                      std::int64_t unitsPerSecond) {
    return (counter / frequency) * unitsPerSecond +
           (counter % frequency) * unitsPerSecond / frequency;
}
